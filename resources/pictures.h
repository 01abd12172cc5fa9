#pragma once

#include "layout/direction.h"

#include <QPixmap>

namespace zephra {

// The picture of a raised or pushed-in arrow key, 32 x 32 pixels, 16 colours.
QPixmap arrowPicture(Direction direction, bool pressed);

// The window icon: a monitor, 32 x 32 pixels, 16 colours.
QPixmap monitorPicture();

} // namespace zephra
