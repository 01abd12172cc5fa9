#pragma once

#include <cstdint>
#include <string>

namespace zephra {

// What a session tells its front end (the panel window, zephra-send, the
// browser panel). Every call but wake() comes on the front end's own thread,
// from inside a call the front end made into the session (deliver()
// included); none of them may call back into the session except as noted.
class SessionView
{
public:
    virtual ~SessionView() = default;

    // The snapshot or the hold's due time may have changed: read them again
    // (Session::snapshot(), Session::holdDue()). May come often; cheap.
    virtual void changed() = 0;

    // A message box with an OK button only and no icon; details, where
    // given, say why. A window may show it modally (a nested loop): the
    // session is ready to be called from inside, and has ended any hold
    // before the box comes, since the release would go to the box.
    virtual void box(const std::string &message, const std::string &title,
                     const std::string &details)
        = 0;

    // One short beep (after a command when BEEP is on, a double-click, a
    // confirmed port choice, the start-up prompt).
    virtual void beep() = 0;

    // Why something failed, for standard error: one or more lines without
    // the program's name; the front end prefixes each line with its own.
    virtual void report(const std::string &lines) = 0;

    // A command's byte has left on the line (in the order they were given).
    virtual void sent(uint8_t /*code*/) { }

    // Called on the LINE THREAD (at times on the front end's own) when the
    // line has results for the front end. Must be thread-safe, return at once and not call into the
    // session: it only asks the front end's own loop to call Session::deliver() soon on the front
    // end's thread (Qt: QMetaObject::invokeMethod(context, ..., Qt::QueuedConnection); Asio: post
    // to the strand that owns the session; a program without a loop: notify the condition it sleeps
    // on). A wake that finds nothing to deliver is harmless.
    virtual void wake() = 0;
};

} // namespace zephra
