#include "resources/pictures.h"

// The pictures are compiled in: decoding an XPM held in memory needs no
// image plugin look-up, which would cost more than the whole panel.
#include "resources/arrow-down-pressed.xpm"
#include "resources/arrow-down.xpm"
#include "resources/arrow-left-pressed.xpm"
#include "resources/arrow-left.xpm"
#include "resources/arrow-right-pressed.xpm"
#include "resources/arrow-right.xpm"
#include "resources/arrow-up-pressed.xpm"
#include "resources/arrow-up.xpm"
#include "resources/zephra.xpm"

namespace zephra {

QPixmap arrowPicture(Direction direction, bool pressed)
{
    static const char *const *const raisedPictures[]
        = {arrow_up, arrow_down, arrow_left, arrow_right};
    static const char *const *const pressedPictures[]
        = {arrow_up_pressed, arrow_down_pressed, arrow_left_pressed, arrow_right_pressed};
    const auto index = static_cast<size_t>(direction);
    return QPixmap(pressed ? pressedPictures[index] : raisedPictures[index]);
}

QPixmap monitorPicture()
{
    return QPixmap(zephra_monitor);
}

} // namespace zephra
