#pragma once

#include <QObject>

#include <memory>

namespace zephra {

// Turns the requests to end that come from outside the window into a Qt
// signal delivered on the panel's thread, so the panel ends between two
// commands, the normal way, never halfway through one.
//
// POSIX: SIGTERM, SIGHUP and SIGINT, caught as every program of ours catches
// them (platform/stop_signals.h), read from the descriptor the event loop
// watches. A signal the program was started with ignored (as by nohup) stays
// ignored.
//
// Windows: the end of the session (WM_ENDSESSION, after log-off or shut-down
// was agreed) arrives as SIGTERM, and Ctrl+C or Ctrl+Break in a console the
// program is attached to as SIGINT or SIGBREAK.
class SignalBridge : public QObject
{
    Q_OBJECT
public:
    explicit SignalBridge(QObject *parent = nullptr);
    ~SignalBridge() override;
    SignalBridge(const SignalBridge &) = delete;
    SignalBridge &operator=(const SignalBridge &) = delete;

    // The first of the signals that arrived; 0 while none has.
    int received() const { return received_; }

Q_SIGNALS:
    // Emitted from the event loop for each signal that arrives.
    void arrived(int signal);

private:
    // Records the signal and emits arrived(); on the panel's thread only.
    void deliver(int signal);

    struct Platform; // what the platform's file keeps
    std::unique_ptr<Platform> platform_;
    int received_ = 0;
};

// Ends the panel by `signal` after it has tidied up: its parent (a shell, a
// service manager) then learns the true cause. POSIX: the signal's default
// action (endBySignal()). Windows: the exit status Windows gives a program
// that Ctrl+C ended (STATUS_CONTROL_C_EXIT), 0 at the end of the session.
[[noreturn]] void endPanelBySignal(int signal);

} // namespace zephra
