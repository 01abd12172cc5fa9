#pragma once

#include <string_view>
#include <vector>

namespace zephra {

// The keys (push keys and arrows) in reading order: group by group, CONTROL,
// DISPLAY, WAVEFORM, VECTOR; in a group row by row from the top, and left to
// right in a row. Keys whose middles lie less than half a push key's height
// apart share a row, so an arrow beside a row of push keys reads with it.
std::vector<std::string_view> readingOrder();

} // namespace zephra
