// Where the panel opens and its windows go, the file that keeps its place,
// instrument names and the focus mark's colours: the plain rules.

#include "plain_check.h"
#include "plain_files.h"

#include "layout/contrast.h"
#include "layout/placement.h"
#include "settings/instrument.h"
#include "settings/window_place.h"

#include <fstream>

using namespace zephra;
using namespace zephra::plain;

// Found by the runner's messages through the type's own namespace.
namespace zephra {
std::ostream &operator<<(std::ostream &out, const Point &point)
{
    return out << point.x << "," << point.y;
}
} // namespace zephra

namespace {

// Left, top, width and height. The right edge is exclusive: x = 1279 is the last column on it and
// x = 1280 is already off.
const Box SCREEN {0, 0, 1280, 1024};

} // namespace

// The frame is 520 x 300 throughout. A saved place is used if the frame would touch a screen
// there, and is then moved until it fits; otherwise the fallback applies.
PLAIN_TEST(framePlacedFullyOnAScreen)
{
    struct Case
    {
        const char *name;
        std::optional<Point> saved;
        std::vector<Box> screens;
        Point expected;
    };
    // Counted from the first screen's own corner and not from 0,0: with that screen starting at x
    // = 1280 the frame goes to 1280 + 154 = 1434.
    const Point fallback {154, 154};
    // The moved places follow from screen size less frame size: from {1000, 900} to 1280 - 520 =
    // 760 and 1024 - 300 = 724, and on the 600 x 400 screen to 80 and 100. Where that difference
    // is negative the result is the screen's corner, so the top left of the frame stays reachable.
    // The first screen in the list counts as the primary.
    const Case cases[] {
        {"first run", std::nullopt, {SCREEN}, {154, 154}},
        {"a saved place on the screen is kept", Point {600, 300}, {SCREEN}, {600, 300}},
        {"sticking out right and below: moved onto it", Point {1000, 900}, {SCREEN}, {760, 724}},
        {"above and left of it: moved onto it", Point {-100, -20}, {SCREEN}, {0, 0}},
        {"off every screen: not used", Point {5000, 4000}, {SCREEN}, {154, 154}},
        {"just off the right edge: not used", Point {1280, 100}, {SCREEN}, {154, 154}},
        {"fallback on a small screen", std::nullopt, {{0, 0, 600, 400}}, {80, 100}},
        {"on the second screen", Point {1400, 50}, {SCREEN, {1280, 0, 1024, 768}}, {1400, 50}},
        {"the second screen gone", Point {1400, 50}, {SCREEN}, {154, 154}},
        {"fallback on the primary, whatever its origin",
         std::nullopt,
         {{1280, 0, 1024, 768}, SCREEN},
         {1434, 154}},
        {"larger than the screen: its top-left corner on it",
         std::nullopt,
         {{0, 0, 400, 200}},
         {0, 0}},
    };
    for (const Case &c : cases) {
        Row row(c.name);
        CHECK_EQ(placeFrame(c.saved, 520, 300, c.screens, fallback), c.expected);
    }
}

// Sides are tried in the order right, left, below, above, with a gap of 8 between the windows.
PLAIN_TEST(ownWindowsGoBesideTheOwner)
{
    struct Case
    {
        const char *name;
        Box owner;
        Point expected;
    };
    // The window is 580 x 390; the owner 520 x 300.
    const Case cases[] {
        {"right of it", {100, 100, 520, 300}, {628, 100}},
        {"left of it when the right has no room", {700, 100, 520, 300}, {112, 100}},
        {"below when neither side has room", {380, 100, 520, 300}, {380, 408}},
        {"above when only that has room", {380, 620, 520, 300}, {380, 222}},
        {"kept on the screen along the owner's side", {100, 800, 520, 224}, {628, 634}},
    };
    for (const Case &c : cases) {
        Row row(c.name);
        const Point place = besideOwner(c.owner, 580, 390, SCREEN);
        CHECK_EQ(place, c.expected);
        // These two hold for each row whatever the exact place: wholly on the screen, and covering
        // nothing of the owner.
        CHECK(SCREEN.contains({place.x, place.y, 580, 390}));
        CHECK_EQ(c.owner.overlap({place.x, place.y, 580, 390}), 0);
    }
    // No room anywhere: on the screen, covering the least it can.
    const Box small {0, 0, 800, 600};
    const Box owner {154, 154, 520, 300};
    const Point place = besideOwner(owner, 580, 390, small);
    CHECK(small.contains({place.x, place.y, 580, 390}));
    CHECK(owner.overlap({place.x, place.y, 580, 390}) < 520 * 300);
}

// Reading gives nothing for a missing file or a malformed text, so a caller can fall back as on a
// first run.
PLAIN_TEST(windowPlaceFileReadsWhatItWrote)
{
    TempFolder folder;
    // The BENCH folder does not exist yet; saving has to make it.
    const std::string path = folder / "BENCH/window.conf";
    CHECK(!readWindowPlace(path));
    CHECK(saveWindowPlace(path, {-40, 1200}));
    // Negative coordinates must survive, since a screen left of or above the primary has them.
    CHECK_EQ(readWindowPlace(path).value_or(Point {}), (Point {-40, 1200}));
    CHECK_EQ(windowPlaceText({3, 4}), std::string("place = 3, 4\n"));
    // Refused as a whole, with no half-read place: a missing or extra number, a word for a number,
    // another key, and a value out of range.
    for (const char *bad : {"", "place = 3", "place = x, 4", "where = 3, 4", "place = 3, 4, 5",
                            "place = 99999999, 1"}) {
        Row row(bad);
        CHECK(!parseWindowPlace(bad));
    }
    // Spaces around the parts and a Windows line end are tolerated, as someone may edit the file
    // by hand.
    CHECK_EQ(parseWindowPlace("  place=10 ,20 \r\n").value_or(Point {}), (Point {10, 20}));
}

// A name becomes a folder below the configuration folder, so it must not lead elsewhere or be
// unusable as a folder. The rules are the same on each platform.
PLAIN_TEST(instrumentNamesAreSingleFolderNames)
{
    for (const char *good : {"BENCH-2", "Studio A", "vectorscope_1", "a.b", "Zweites Gerät"}) {
        Row row(good);
        CHECK(!instrumentNameProblem(good));
    }
    // Besides separators and "..", this covers what Windows will not take as a folder name: a
    // trailing dot, "*", and the device names in either case, even with an extension as in
    // "nul.txt".
    for (const char *bad : {"", ".", "..", "../x", "a/b", "a\\b", "x..y", "-x", "C:", "a*",
                            "trailing.", " lead", "CON", "com1", "nul.txt", "tab\there"}) {
        Row row(bad);
        CHECK(instrumentNameProblem(bad));
    }
    // The limit is inclusive: exactly INSTRUMENT_NAME_MAX passes and one more is refused.
    CHECK(!instrumentNameProblem(std::string(INSTRUMENT_NAME_MAX, 'x')));
    CHECK(instrumentNameProblem(std::string(INSTRUMENT_NAME_MAX + 1, 'x')));
    // Without a name the configuration folder itself is used, so a single unnamed instrument needs
    // no subfolder.
    CHECK_EQ(instrumentConfigDir("/home/u/.config/zephra", std::nullopt),
             std::string("/home/u/.config/zephra"));
    CHECK_EQ(instrumentConfigDir("/home/u/.config/zephra", std::string("B")),
             std::string("/home/u/.config/zephra/B"));
    CHECK_EQ(instrumentTitle("ORBECK ZEPHRA", std::nullopt), std::string("ORBECK ZEPHRA"));
    CHECK_EQ(instrumentTitle("ORBECK ZEPHRA", std::string("B")), std::string("ORBECK ZEPHRA - B"));
    // Space and dot are allowed in a name but not in an identifier, and both become "_".
    CHECK_EQ(instrumentIdPart("Studio A.1"), std::string("Studio_A_1"));
}

// The mark has two colours because one might not stand out from both neighbours: the outer one is
// measured against the surroundings, the inner one against the key's face.
PLAIN_TEST(focusMarkStandsOutFromKeyAndSurroundings)
{
    const Rgb cyan {0, 255, 255};
    // From nearly white to black, with a middle grey, which leaves the least contrast in either
    // direction.
    const Rgb faces[] {{239, 239, 239}, {192, 192, 192}, {53, 53, 53}, {0, 0, 0}, {128, 128, 128}};
    for (const Rgb face : faces) {
        Row row(std::to_string(face.red));
        const FocusMarkColours mark = focusMarkColours(face, cyan);
        CHECK(contrastRatio(mark.outer, cyan) >= FOCUS_MARK_CONTRAST);
        CHECK(contrastRatio(mark.inner, face) >= FOCUS_MARK_CONTRAST);
    }
}
