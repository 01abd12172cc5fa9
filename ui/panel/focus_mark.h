#pragma once

class QPainter;
class QColor;
class QWidget;

namespace zephra {

// Each ring of the focus mark, in device-independent pixels.
inline constexpr int FOCUS_RING_WIDTH = 2;

// Draws the keyboard focus mark on the edge of `key`, over what the key
// drew: an outer ring that stands out from the key's surroundings (its
// parent's background) and an inner ring that stands out from `face`.
void drawFocusMark(QPainter &painter, const QWidget &key, const QColor &face);

} // namespace zephra
