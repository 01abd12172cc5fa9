/*
 * Turns a window position into one line of text and back, and keeps that line in a small file.
 * Saving makes the folder, then replaces the file whole. Loading caps the size and parses
 * strictly, so a missing, oversized or malformed file gives nullopt, never half a point.
 */
#include "settings/window_place.h"

#include "settings/regular_file.h"

#include <charconv>

namespace zephra {
namespace {

// A place file is one short line; anything longer is not ours.
constexpr std::size_t MAX_PLACE_FILE_BYTES = 256;

// Places far outside any desktop are not places.
constexpr int MAX_COORDINATE = 1'000'000;

std::string_view trimmed(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

std::optional<int> coordinate(std::string_view text)
{
    text = trimmed(text);
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character that is no part of the number, so the end check
    // refuses "12px" and "3.5"; an empty text or an overflow sets error instead.
    if (error != std::errc() || end != text.data() + text.size() || value < -MAX_COORDINATE
        || value > MAX_COORDINATE)
        return std::nullopt;
    return value;
}

} // namespace

std::string windowPlaceText(Point place)
{
    return "place = " + std::to_string(place.x) + ", " + std::to_string(place.y) + "\n";
}

std::optional<Point> parseWindowPlace(const std::string &text)
{
    const std::string_view line = trimmed(text);
    const auto equals = line.find('=');
    if (equals == std::string_view::npos || trimmed(line.substr(0, equals)) != "place")
        return std::nullopt;
    const std::string_view value = line.substr(equals + 1);
    const auto comma = value.find(',');
    if (comma == std::string_view::npos)
        return std::nullopt;
    const auto x = coordinate(value.substr(0, comma));
    // Split at the first comma only: " 320, 180" gives 320 and 180, while in "1, 2, 3" this part
    // is " 2, 3" and is refused.
    const auto y = coordinate(value.substr(comma + 1));
    if (!x || !y)
        return std::nullopt;
    return Point {*x, *y};
}

std::optional<Point> readWindowPlace(const std::string &path)
{
    const auto text = readRegularFile(path, MAX_PLACE_FILE_BYTES);
    return text ? parseWindowPlace(*text) : std::nullopt;
}

bool saveWindowPlace(const std::string &path, Point place)
{
    makeFoldersFor(path);
    // An empty string means success here; otherwise it holds the reason, which is dropped.
    return replaceRegularFile(path, windowPlaceText(place)).empty();
}

} // namespace zephra
