#pragma once

#include "panel/toolkit.h"

namespace zephra {

// The toolkit services on Qt Widgets.
class QtToolkit : public Toolkit
{
public:
    void messageBox(const std::string &message, const std::string &title) override;
    void beep() override;
    int doEvents() override;
    bool mouseButtonDown() const override;

    // Number of visible top-level windows.
    static int openWindowCount();

    // From now on no box waits for a user: the program is ending on its own
    // (a signal), and its messages go to standard error instead.
    void stopAsking() { asking_ = false; }

private:
    bool asking_ = true;
};

} // namespace zephra
