// What the serial layer tells of a device a user named, on this platform.

#include "plain_check.h"
#include "plain_files.h"

#include "discovery/port_discovery.h"

using namespace zephra;
using namespace zephra::plain;

namespace {

#ifdef _WIN32
// A well-formed name with a number too high to be met on an ordinary machine.
const std::string NO_SUCH_PORT = "COM200";
// The null device exists on the platform and needs no special rights, so the test depends on no
// hardware.
const std::string OPEN_TO_ALL = "NUL";
#else
const std::string NO_SUCH_PORT = "/dev/ttyZEPHRA200";
const std::string OPEN_TO_ALL = "/dev/null";
#endif

} // namespace

PLAIN_TEST(aDeviceThatIsNotThereIsAbsentWithTheFix)
{
    TempFolder folder;
    // The second path lies in a new, empty folder, so it is sure to be missing.
    for (const std::string &path : {NO_SUCH_PORT, folder / "no-such-port"}) {
        Row row(path);
        const SerialDevice device = inspectDevice(path);
        CHECK(!device.present);
        // With no device to look up, the name the user gave is kept.
        CHECK_EQ(device.stableName, path);
        CHECK_EQ(stateLine(device),
                 "absent: Plug the adapter in, or choose a device that is present.");
    }
}

PLAIN_TEST(aDeviceAnyoneMayOpenIsPresentWithNothingToFix)
{
    const SerialDevice device = inspectDevice(OPEN_TO_ALL);
    CHECK(device.present);
    // Presence alone is not enough: the state must not be one that reports missing access.
    CHECK(stateOf(device) == DeviceState::Present);
    CHECK_EQ(stateLine(device), "present");
    CHECK_EQ(accessAdvice(device), "");
}
