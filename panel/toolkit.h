#pragma once

#include <algorithm>
#include <iostream>
#include <string>

namespace zephra {

// The few services of a window toolkit that a front end of the panel's
// session passes the session's boxes, reports and beeps to, so tests can
// record the box and the beep.
class Toolkit
{
protected:
    // Each line of text on standard error after "program: ".
    static void reportLines(const char *program, const std::string &text);

public:
    virtual ~Toolkit() = default;

    // Modal box with an OK button only and no icon; returns once dismissed.
    // Details, where given, say why: the user may show them in the box.
    virtual void messageBox(const std::string &message, const std::string &title,
                            const std::string &details)
        = 0;
    // Writes why something failed where this program's user reads it (standard
    // error, each line after the program's own name).
    virtual void report(const std::string &lines) = 0;
    // One short system beep.
    virtual void beep() = 0;
};

inline void Toolkit::reportLines(const char *program, const std::string &text)
{
    std::string lines;
    for (size_t start = 0; start <= text.size();) {
        const size_t end = std::min(text.find('\n', start), text.size());
        lines += std::string(program) + ": " + text.substr(start, end - start) + "\n";
        start = end + 1;
    }
    std::cerr << lines << std::flush; // one write, whole lines
}

} // namespace zephra
