#pragma once

#include "line/line_settings.h"
#include "link/mscomm.h"
#include "panel/arrow_rules.h"
#include "panel/key_table.h"
#include "panel/send_command.h"
#include "session/line.h"
#include "session/session_view.h"
#include "settings/panel_settings.h"
#include "settings/port_map.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// One panel session: the panel's state, its port map, its line and its
// settings file, behind what a person does with the panel. The panel window,
// zephra-send and the browser panel are its front ends: they pass on what
// the person does and show what the session tells them (SessionView).
//
// Threads. A session has two: the front end's thread (the one that made it;
// every method below is called there, never from two threads at once) and a
// line thread of its own, on which the commands go out one at a time in the
// order they were given. No call waits for the line, except close() and
// waitForLine(). When the line has results, it calls SessionView::wake();
// the front end then calls deliver() on its own thread, which applies them
// (a failure's box, the beep after a command, the state) and calls the
// view's other methods from there. So every SessionView call but wake()
// comes on the front end's thread, inside a call into the session.
//
// A held arrow. Nothing in the session waits or pumps events: the front end
// drives the hold with its own timer (a QTimer in the window, a sleep in
// zephra-send, the server's timer in the browser panel). After each call
// into the session, and after changed(), it reads holdDue() and calls tick()
// at that time. press() sends the first repetition at once. The hold ends on
// release(), on close(), on a failed command and before any box; the
// repetitions already due then still go out (at most a wake's worth), none
// after them.

namespace zephra {

// What a front end shows; a copy, taken on the front end's thread.
struct PanelSnapshot
{
    int16_t port = 0; // PORT_NUMBER: 0 none chosen, 1..4 COM1: to COM4:, 27 after a failure
    std::string device; // the port's device; empty when it has none
    std::string whyNoDevice; // why it has none (empty when it has one)
    OptionMarks marks; // the OPTIONS check marks: BEEP ON/OFF and COM1: to COM4:
    bool beep = true; // BEEP ON/OFF is ticked: a command beeps when it has gone out
    bool storeArmed = false;
    bool recallArmed = false;
    int extRefState = 0; // EXT REF's cycle: 0 before the first use, then 1, 2 or 3
    const ArrowKey *held = nullptr; // the arrow held down, nullptr when none
    SendFailure lastFailure; // the last failed command's port (0: none), device and reason
    // Commands are queued or on the line and not yet delivered. While a
    // network port connects (up to the bound) this stays set: a front end
    // may show that it is connecting.
    bool busy = false;
    bool closed = false; // close() has run: every call but snapshot() is ignored
};

// How a session is made. The defaults are the panel's own.
struct SessionConfig
{
    using Clock = HoldSchedule::Clock;

    // The instrument's configuration folder (instrumentConfigDir() in
    // settings/instrument.h): ZEPHRA.SET and ports.conf.
    std::string configDir;
    // Options of the serial object MSComm1 (lock folders, write timeout).
    MSComm::Options commOptions = {};
    // Where a port's device comes from; empty: the port map of configDir.
    // zephra-send sets it for a device given by path (port 0).
    PortResolver resolver = {};
    // The line; empty: a SerialLine (session/serial_line.h) with
    // commOptions. Tests put a fake in.
    std::unique_ptr<Line> line = {};
    // The clock the hold's schedule runs on; tests put a fake in.
    std::function<Clock::time_point()> clock = [] { return Clock::now(); };
    // One character time of the instrument's line: a hold repeats at it.
    std::chrono::nanoseconds characterTime = zephra::characterTime(INSTRUMENT_LINE);
};

// The keys by their control name ("SIZE_COM") or their accessible name
// ("SIZE", "SHIFT up"); nullptr when no key has it.
const PushKey *findPushKey(std::string_view name);
const ArrowKey *findArrowKey(std::string_view name);

class Session
{
public:
    using Clock = HoldSchedule::Clock;

    Session(SessionView &view, SessionConfig config);
    // Ends the line thread; what is still queued is dropped (close() first
    // to send the closing command). Waits for a command on the line, which
    // ends within the line's bound.
    ~Session();
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    // Start-up, as the window does when it is first shown: reads ZEPHRA.SET
    // (tells "WHICH SERIAL PORT?" and beeps when none is stored) and
    // ports.conf (tells PORT MAP ERROR when it has lines not understood).
    void load();
    // zephra-send's port for this session only: nothing is read or saved.
    void usePort(int16_t port);

    // Keys. A click sends its code by the key rules (STORE and R'CALL arm).
    void click(const PushKey &key);
    // An arrow pressed with `input`: a hold that repeats its code, or (a GRAT
    // arrow with STORE or R'CALL armed) the store or recall code once. A
    // press while another arrow is held ends that hold first.
    void press(const ArrowKey &key, HoldInput input);
    // The arrow held by `input` comes up; a release of another input, or
    // with no hold, does nothing.
    void release(HoldInput input);
    // One press without a hold (Enter, an assistive tool's press action).
    void pressOnce(const ArrowKey &key);
    // The arrow's double-click code, then a beep.
    void doubleClick(const ArrowKey &key);
    // Puts a code on the line as it is, not through a key (zephra-send's
    // numbered codes), on the session's port.
    void SEND_COMMAND(uint8_t code);

    // The hold, driven from outside: when tick() is due next; nullopt when
    // no arrow is held or the line has a wake's worth of repetitions still
    // to send (changed() comes when it may go on).
    std::optional<Clock::time_point> holdDue() const;
    // Queues the repetitions due now by the schedule (at most `most`, and no
    // more than the line has room for: HoldSchedule::MOST_PER_WAKE on its
    // way at once); returns how many.
    int tick(int most = HoldSchedule::MOST_PER_WAKE);

    // OPTIONS: BEEP ON/OFF set to `on`, COMn: chosen (1..4); both saved
    // (SAVE_SETTINGS), a choice confirmed by a beep when BEEP is on.
    void chooseBeep(bool on);
    void choosePort(int port);
    // ports.conf was changed (PORT DEVICES... saved it): read it again; it
    // holds from the next command on.
    void reloadPortMap();
    // Ends what outlives the commands queued so far (a network port's
    // connection, kept for the next command) once the server has had the
    // time to put them on its line; a failure is told as a command's.
    // zephra-send does it at the end of a call; close() does it itself.
    void finishLine();
    // Keeps the line claimed for a run of commands (a whole zephra-send
    // call) until claimLine(false). A hold claims it by itself.
    void claimLine(bool claimed);

    // The window closes: ends a hold, sends the closing command behind what
    // is queued, finishes the line (finishLine()) and waits for it (each
    // step ends within the line's bound), delivering the results (a
    // failure's box) before it returns.
    void close();

    // Applies what the line has done since the last call (see wake());
    // returns how many of its results it applied.
    int deliver();
    // Blocks this thread until the line has done everything queued (each
    // command ends within the line's bound) and delivers it. Returns false
    // when a command failed meanwhile (its box has been shown). For a front
    // end without a loop (zephra-send) and for close(); a window never
    // needs it.
    bool waitForLine();

    PanelSnapshot snapshot() const;
    // The panel state as the key rules keep it.
    const PanelState &state() const;
    const PortMap &portMap() const;
    std::string settingsPath() const;
    std::string portMapPath() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace zephra
