#pragma once

#include "support/pty.h"
#include "support/recording_toolkit.h"
#include "ui/panel/form1.h"

#include <QTemporaryDir>

#include <memory>
#include <string>

namespace zephra::test {

// Runs events until the panel's session has nothing on its way to the line
// and has told the window all the line did (within a generous bound).
bool settled(Form1 &form);
// Runs events until no arrow is held any more and the session has settled.
bool holdOver(Form1 &form);

// A panel window in a temporary configuration folder whose port 1 is a
// pseudo-terminal, with the box and the beep recorded.
struct PanelFixture
{
    QTemporaryDir dir;
    Pty pty;
    RecordingToolkit toolkit;
    std::unique_ptr<Form1> form;

    // settings: the bytes of the settings file (port 1, beep off by default).
    explicit PanelFixture(const std::string &settings = std::string("\x01\x00\x00\x00", 4));
    ~PanelFixture();

    std::string configDir() const;
    void writeFile(const std::string &name, const std::string &bytes) const;
    // Serial options that look for lock files in the temporary folder only.
    MSComm::Options commOptions() const;

    // Creates the window and runs its start-up by showing it.
    Form1 &open();
    // See settled() and holdOver().
    bool settle() { return settled(*form); }
    bool waitHoldOver() { return holdOver(*form); }
};

} // namespace zephra::test
