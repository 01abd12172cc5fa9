#pragma once

#include <cstdint>

namespace zephra {

struct Rgb
{
    uint8_t red, green, blue;
    bool operator==(const Rgb &) const = default;
};

// The smallest contrast at which normal text reads (WCAG 2, level AA).
constexpr double READABLE_CONTRAST = 4.5;

// Relative luminance of an sRGB colour, 0 (black) to 1 (white), as WCAG 2
// defines it.
double relativeLuminance(Rgb colour);

// Contrast ratio of two colours, 1 (none) to 21 (black on white).
double contrastRatio(Rgb a, Rgb b);

// `wanted` where it reads on `background`, else `fallback`.
Rgb readableOn(Rgb background, Rgb wanted, Rgb fallback);

} // namespace zephra

namespace zephra {

// The least contrast of a keyboard focus mark against what borders it
// (WCAG 2, non-text contrast).
constexpr double FOCUS_MARK_CONTRAST = 3.0;

// The focus mark is a ring in two parts: the outer borders the key's
// surroundings, the inner the key's face. Each is black or white, whichever
// contrasts more with what it borders; one of the two always reaches 4.5:1.
struct FocusMarkColours
{
    Rgb outer, inner;
};
FocusMarkColours focusMarkColours(Rgb face, Rgb surroundings);

} // namespace zephra
