/*
 * Works out window positions as plain arithmetic on boxes and keeps no state between calls. Each
 * axis is clamped on its own and fitInto pairs the two results. Wherever a screen is known,
 * placeFrame and besideOwner pass their positions through fitInto.
 */
#include "layout/placement.h"

#include <algorithm>

namespace zephra {
namespace {

int clampStart(int start, int length, int areaStart, int areaLength)
{
    // Past the far edge first, so a window larger than the area keeps its
    // start edge on it.
    start = std::min(start, areaStart + areaLength - length);
    // On an area from 0 to 1000, a length of 300 at 900 moves to 700; a length of 1200 at 50 goes
    // to -200 and then back to 0.
    return std::max(start, areaStart);
}

} // namespace

bool Box::contains(const Box &other) const
{
    return other.x >= x && other.y >= y && other.right() <= right() && other.bottom() <= bottom();
}

int Box::overlap(const Box &other) const
{
    const int w = std::min(right(), other.right()) - std::max(x, other.x);
    const int h = std::min(bottom(), other.bottom()) - std::max(y, other.y);
    // Both spans are tested because two negative ones would multiply to a positive area. Boxes
    // that only touch give 0.
    return w > 0 && h > 0 ? w * h : 0;
}

Point fitInto(const Box &frame, const Box &screen)
{
    return {clampStart(frame.x, frame.width, screen.x, screen.width),
            clampStart(frame.y, frame.height, screen.y, screen.height)};
}

Point placeFrame(std::optional<Point> saved, int width, int height, const std::vector<Box> &screens,
                 Point fallback)
{
    if (screens.empty())
        return saved.value_or(fallback);
    if (saved) {
        const Box frame {saved->x, saved->y, width, height};
        // On a tie max_element returns the first, so the earlier screen in the list wins.
        const auto most = std::max_element(
            screens.begin(), screens.end(),
            [&frame](const Box &a, const Box &b) { return a.overlap(frame) < b.overlap(frame); });
        if (most->overlap(frame) > 0)
            return fitInto(frame, *most);
    }
    // Here `fallback` counts from the primary's corner; with no screens it is returned as it
    // stands.
    const Box &primary = screens.front();
    return fitInto({primary.x + fallback.x, primary.y + fallback.y, width, height}, primary);
}

Point besideOwner(const Box &owner, int width, int height, const Box &screen)
{
    const Box candidates[] = {
        {owner.right() + BESIDE_GAP, owner.y, width, height},
        {owner.x - BESIDE_GAP - width, owner.y, width, height},
        {owner.x, owner.bottom() + BESIDE_GAP, width, height},
        {owner.x, owner.y - BESIDE_GAP - height, width, height},
    };
    Point best;
    int bestCover = -1;
    for (const Box &candidate : candidates) {
        const Point fitted = fitInto(candidate, screen);
        // The cover is measured after fitting, which can push a window back over its owner. With
        // an owner from 700 to 950 on a screen 1000 wide, a 200 wide window on the right moves
        // from 958 to 800 and covers 150 columns.
        const int cover = owner.overlap({fitted.x, fitted.y, width, height});
        if (bestCover < 0 || cover < bestCover) {
            best = fitted;
            bestCover = cover;
        }
    }
    return best;
}

} // namespace zephra
