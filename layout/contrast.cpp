/*
 * Measures contrast by relative luminance and picks colours from it: a wanted colour if it is
 * readable, or black or white for a focus mark.
 */
#include "layout/contrast.h"

#include <algorithm>
#include <cmath>

namespace zephra {
namespace {

double linear(uint8_t channel)
{
    const double value = channel / 255.0;
    return value <= 0.03928 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
}

} // namespace

double relativeLuminance(Rgb colour)
{
    return 0.2126 * linear(colour.red) + 0.7152 * linear(colour.green)
        + 0.0722 * linear(colour.blue);
}

double contrastRatio(Rgb a, Rgb b)
{
    const double first = relativeLuminance(a);
    const double second = relativeLuminance(b);
    // White on black gives 1.05 / 0.05 = 21, equal colours give 1; the order of the arguments does
    // not matter.
    return (std::max(first, second) + 0.05) / (std::min(first, second) + 0.05);
}

Rgb readableOn(Rgb background, Rgb wanted, Rgb fallback)
{
    return contrastRatio(background, wanted) >= READABLE_CONTRAST ? wanted : fallback;
}

} // namespace zephra

namespace zephra {
namespace {

Rgb strongestOn(Rgb background)
{
    constexpr Rgb BLACK {0, 0, 0};
    constexpr Rgb WHITE {255, 255, 255};
    // Grey 128 has a contrast of about 5.3 with black and 3.9 with white, so black wins.
    return contrastRatio(background, BLACK) >= contrastRatio(background, WHITE) ? BLACK : WHITE;
}

} // namespace

FocusMarkColours focusMarkColours(Rgb face, Rgb surroundings)
{
    return {strongestOn(surroundings), strongestOn(face)};
}

} // namespace zephra
