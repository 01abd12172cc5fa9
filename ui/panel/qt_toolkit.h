#pragma once

#include "panel/toolkit.h"

#include <memory>

class QMessageBox;

namespace zephra {

// The toolkit services on Qt Widgets.
class QtToolkit : public Toolkit
{
public:
    QtToolkit();
    ~QtToolkit() override;
    QtToolkit(const QtToolkit &) = delete;
    QtToolkit &operator=(const QtToolkit &) = delete;

    void messageBox(const std::string &message, const std::string &title,
                    const std::string &details) override;
    void report(const std::string &lines) override;
    void beep() override;

    // How the last beep was sounded: the platform's bell (X11 and others),
    // or the desktop's sound theme where the platform has no bell (Wayland).
    enum class BeepPath { None, SystemBell, SoundTheme };
    BeepPath lastBeepPath() const { return lastBeepPath_; }

    // From now on no box waits for a user: the program is ending on its own
    // (a signal), and its messages go to standard error instead.
    void stopAsking() { asking_ = false; }

    // Makes a box wide enough for its whole title under a window manager,
    // and keeps its buttons to text only.
    static void fitTitleAndPlainButtons(QMessageBox &box);

private:
    class SoundTheme;

    std::unique_ptr<SoundTheme> soundTheme_;
    BeepPath lastBeepPath_ = BeepPath::None;
    bool asking_ = true;
};

} // namespace zephra
