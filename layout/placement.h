#pragma once

#include <optional>
#include <vector>

namespace zephra {

// Window placement in the desktop's device-independent pixels, with no
// toolkit: where the panel opens and where its own windows go beside it.

struct Point
{
    int x = 0, y = 0;
    bool operator==(const Point &) const = default;
};

struct Box
{
    int x = 0, y = 0, width = 0, height = 0;
    int right() const { return x + width; } // one past the last column
    int bottom() const { return y + height; }
    bool contains(const Box &other) const;
    int overlap(const Box &other) const; // the area both cover
    bool operator==(const Box &) const = default;
};

// `frame` moved the least so that it lies fully inside `screen`; where it is
// larger, its top-left corner (the title bar) lies on the screen.
Point fitInto(const Box &frame, const Box &screen);

// Where a window's frame of `width` x `height` opens. `screens` are the
// screens' usable areas, the primary first. The saved place is kept when the
// frame there overlaps a screen, moved fully onto the screen it overlaps
// most; a place off every screen is not used, and the frame opens at
// `fallback` on the primary screen instead, again fully on it.
Point placeFrame(std::optional<Point> saved, int width, int height, const std::vector<Box> &screens,
                 Point fallback);

// Where a window of `width` x `height` goes beside `owner` (its owner's
// frame) on `screen`, always fully on the screen where it fits: right of
// the owner, else left, below or above, the first of these that covers none
// of the owner once on the screen; where each covers some, the one that
// covers least.
Point besideOwner(const Box &owner, int width, int height, const Box &screen);

// The gap between a window and its owner.
inline constexpr int BESIDE_GAP = 8;

} // namespace zephra
