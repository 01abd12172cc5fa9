#pragma once

#include "panel/key_table.h"

#include <QPixmap>

namespace zephra {

// The picture of a raised or pushed-in arrow key, 32 x 32 pixels, 16 colours,
// for a screen of the given pixel ratio: each pixel of the art becomes a
// block of whole screen pixels (nearest neighbour), never a blend, and the
// picture covers 32 x 32 device-independent pixels.
QPixmap arrowPicture(Direction direction, bool pressed, qreal devicePixelRatio = 1.0);

// The window icon: a monitor, 32 x 32 pixels, 16 colours.
QPixmap monitorPicture();

} // namespace zephra
