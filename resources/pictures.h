#pragma once

#include "layout/direction.h"

#include <QIcon>
#include <QImage>
#include <QPixmap>

namespace zephra {

// The picture of a raised or pushed-in arrow key, 32 x 32 pixels, 16 colours,
// for a screen of the given pixel ratio: each pixel of the art becomes a
// block of whole screen pixels (nearest neighbour), never a blend, and the
// picture covers 32 x 32 device-independent pixels.
QPixmap arrowPicture(Direction direction, bool pressed, qreal devicePixelRatio = 1.0);

// The window icon: a monitor, 32 x 32 pixels, 16 colours.
QPixmap monitorPicture();

// The monitor at `size` pixels square, scaled without smoothing so that every
// pixel keeps one of the original's colours.
QImage monitorImage(int size);

// The window icon at every size of ICON_SIZES; 32 pixels is the original.
QIcon monitorIcon();

} // namespace zephra
