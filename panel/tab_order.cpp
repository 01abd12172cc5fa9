/*
 * Gathers push keys and arrows into one list and sorts it by group and height. That list is then
 * cut into rows, and each row is sorted by left edge. The cut relies on the first sort, which puts
 * a row's highest key first.
 */
#include "panel/tab_order.h"

#include "panel/key_table.h"

#include <algorithm>

namespace zephra {
namespace {

struct Place
{
    std::string_view control;
    Group group;
    int middle; // vertical middle in twips
    int left;
};

// Integer division makes this 187 twips: middles 186 apart share a row, 187 apart do not.
constexpr int ROW_TOLERANCE = 375 / 2; // half a push key's height

std::vector<Place> allKeys()
{
    std::vector<Place> places;
    for (const PushKey &key : pushKeys())
        places.push_back(
            {key.control, key.group, key.rect.top + key.rect.height / 2, key.rect.left});
    for (const ArrowKey &key : arrowKeys())
        places.push_back(
            {key.control, key.group, key.rect.top + key.rect.height / 2, key.rect.left});
    return places;
}

} // namespace

std::vector<std::string_view> readingOrder()
{
    std::vector<Place> places = allKeys();
    std::stable_sort(places.begin(), places.end(), [](const Place &a, const Place &b) {
        return a.group != b.group ? a.group < b.group : a.middle < b.middle;
    });
    // Each row starts at its highest key; within a row, left to right.
    auto rowStart = places.begin();
    for (auto it = places.begin(); it != places.end(); ++it) {
        if (it->group != rowStart->group || it->middle - rowStart->middle >= ROW_TOLERANCE) {
            std::stable_sort(rowStart, it, [](auto &a, auto &b) { return a.left < b.left; });
            rowStart = it;
        }
    }
    // The loop closes a row only on meeting the next one, so the last row is sorted here.
    std::stable_sort(rowStart, places.end(), [](auto &a, auto &b) { return a.left < b.left; });

    std::vector<std::string_view> order;
    for (const Place &place : places)
        order.push_back(place.control);
    return order;
}

} // namespace zephra
