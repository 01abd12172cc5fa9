/*
 * Converts between QColor and the Rgb of the contrast code; alpha is dropped, and colourOf returns
 * opaque colours.
 */
#pragma once

#include "layout/contrast.h"

#include <QColor>

namespace zephra {

inline Rgb rgbOf(const QColor &colour)
{
    return {static_cast<uint8_t>(colour.red()), static_cast<uint8_t>(colour.green()),
            static_cast<uint8_t>(colour.blue())};
}

inline QColor colourOf(Rgb rgb)
{
    return {rgb.red, rgb.green, rgb.blue};
}

} // namespace zephra
