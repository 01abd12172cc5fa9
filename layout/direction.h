#pragma once

namespace zephra {

// Where an arrow key points, for its key table row and its pictures.
enum class Direction { Up, Down, Left, Right };

} // namespace zephra
