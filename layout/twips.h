#pragma once

namespace zephra {

// The windows were drawn in twips; 15 twips make one device-independent pixel.
constexpr int TWIPS_PER_PIXEL = 15;

constexpr int px(int twips)
{
    return twips / TWIPS_PER_PIXEL;
}

// A control's place inside its group (or a group's place in the window).
struct Twips
{
    int left, top, width, height;
};

} // namespace zephra
