#pragma once

#include <QObject>

#include <csignal>
#include <vector>

class QSocketNotifier;

namespace zephra {

// Turns the signals that ask a program to end (SIGTERM, SIGHUP, SIGINT) into
// a Qt signal delivered by the event loop, so the panel ends between two
// commands, the normal way, never halfway through one. The handler only
// writes the signal's number into a pipe that the event loop watches. A
// signal the program was started with ignored (as by nohup) stays ignored.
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
    void readPipe();

    struct Watched
    {
        int signal;
        struct sigaction before;
    };
    std::vector<Watched> watched_;
    QSocketNotifier *notifier_ = nullptr;
    int received_ = 0;
};

// Ends the process by `signal` with the signal's default action, after the
// program has tidied up: its parent (a shell, a service manager) then learns
// the true cause, as from any program that a signal ended.
[[noreturn]] void endBySignal(int signal);

} // namespace zephra
