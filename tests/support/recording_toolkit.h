#pragma once

#include "ui/panel/qt_toolkit.h"

#include <functional>
#include <string>
#include <vector>

namespace zephra::test {

// The real Qt toolkit, except that the modal box and the beep are recorded
// instead of shown and sounded.
class RecordingToolkit : public QtToolkit
{
public:
    struct Box
    {
        std::string message;
        std::string title;
        std::string details = {};
        // What the box shows; the details (the system's reason) are checked
        // where a test is about them.
        bool operator==(const Box &other) const
        {
            return message == other.message && title == other.title;
        }
    };

    void messageBox(const std::string &message, const std::string &title,
                    const std::string &details) override;
    void beep() override;

    std::vector<Box> boxes;
    int beeps = 0;
    // Everything in order: "box:<title>" and "beep".
    std::vector<std::string> events;
    // Runs while a box is "shown", as a user's actions would.
    std::function<void()> whileBoxShown;
    // Sounds the beeps as well, through the real toolkit (lastBeepPath()).
    bool soundBeeps = false;
};

} // namespace zephra::test
