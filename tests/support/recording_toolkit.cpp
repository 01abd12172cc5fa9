/*
 * Turns boxes and beeps into records a test can compare, with one list keeping their common order.
 */
#include "support/recording_toolkit.h"

namespace zephra::test {

void RecordingToolkit::messageBox(const std::string &message, const std::string &title,
                                  const std::string &details)
{
    boxes.push_back({message, title, details});
    events.push_back("box:" + title);
    // The box is already recorded, so the callback can count it.
    if (whileBoxShown)
        whileBoxShown();
}

void RecordingToolkit::beep()
{
    ++beeps;
    events.push_back("beep");
    if (soundBeeps)
        QtToolkit::beep();
}

} // namespace zephra::test
