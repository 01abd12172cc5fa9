#pragma once

#include <array>

namespace zephra {

// The sizes, in pixels, at which the window icon is drawn and installed for
// launchers: the 32-pixel original and copies scaled without smoothing.
constexpr std::array<int, 8> ICON_SIZES {16, 22, 24, 32, 48, 64, 128, 256};
constexpr int ICON_ORIGINAL_SIZE = 32;

} // namespace zephra
