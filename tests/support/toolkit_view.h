#pragma once

#include "panel/toolkit.h"
#include "session/session.h"

#include <cstdint>
#include <string>
#include <vector>

namespace zephra::test {

// A session's view that passes boxes, reports and beeps to a toolkit and
// notes each byte sent; the test waits for the line itself
// (Session::waitForLine), so a wake asks for nothing.
class ToolkitView : public SessionView
{
public:
    explicit ToolkitView(Toolkit &toolkit)
        : toolkit_(toolkit)
    { }

    void changed() override { }
    void box(const std::string &message, const std::string &title,
             const std::string &details) override
    {
        toolkit_.messageBox(message, title, details);
    }
    void beep() override { toolkit_.beep(); }
    void report(const std::string &lines) override { toolkit_.report(lines); }
    void sent(uint8_t code) override { codes.push_back(code); }
    void wake() override { }

    std::vector<uint8_t> codes; // sent, in order

private:
    Toolkit &toolkit_;
};

} // namespace zephra::test
