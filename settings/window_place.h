#pragma once

#include "layout/placement.h"

#include <optional>
#include <string>

namespace zephra {

// Where the user left the panel, kept in the configuration folder (an
// instrument's own with --instrument) as one line of text:
//     place = 320, 180
// the frame's top-left corner in the desktop's device-independent pixels.
inline constexpr const char *WINDOW_PLACE_FILE_NAME = "window.conf";

// The place in the file; nullopt when there is none or it is not understood.
std::optional<Point> readWindowPlace(const std::string &path);

// Stores the place; false when the file cannot be written.
bool saveWindowPlace(const std::string &path, Point place);

// The line's text, and back; exposed for the tests.
std::string windowPlaceText(Point place);
std::optional<Point> parseWindowPlace(const std::string &text);

} // namespace zephra
