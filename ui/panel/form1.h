#pragma once

#include "link/mscomm.h"
#include "panel/key_table.h"
#include "panel/panel_state.h"
#include "panel/send_command.h"
#include "panel/toolkit.h"
#include "session/session.h"
#include "settings/panel_settings.h"
#include "ui/help/help_form.h"
#include "ui/settings/port_devices_window.h"

#include <QElapsedTimer>
#include <QMainWindow>
#include <QPointer>
#include <QTimer>

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QAction;
class QGroupBox;
class QMenu;

namespace zephra {

class ArrowButton;
class HoldInputWatch;

// The panel window: the keys laid out like the instrument's front panel and
// the HELP and OPTIONS menus, in front of the panel's session, which keeps
// the state and the line and lives as long as the window. The window passes
// the user's actions on, shows what the session tells it and drives a held
// arrow's repetitions with a timer.
class Form1 : public QMainWindow
{
    Q_OBJECT
public:
    // configDir holds the settings file, ports.conf and a site's help text.
    Form1(Toolkit &toolkit, std::string configDir, MSComm::Options commOptions = {},
          QWidget *parent = nullptr);
    ~Form1() override;

    Session &session() { return *session_; }
    const Session &session() const { return *session_; }

    void setVisible(bool visible) override;

Q_SIGNALS:
    // The window shows a new state of the session (after each command done,
    // each key, each choice).
    void stateShown();

public:
    std::string settingsPath() const;
    std::string portMapPath() const;
    HELP_FORM *helpForm() const { return helpForm_; }
    PortDevicesWindow *portDevicesWindow() const { return portDevicesWindow_; }
    const SendFailure &lastFailure() const { return lastFailure_; }
    // Where the PORT DEVICES... window learns of devices: the system's.
    std::function<std::unique_ptr<DeviceWatch>()> makeDeviceWatch
        = [] { return std::make_unique<SystemDeviceWatch>(); };

    // Check marks as the panel has always used them: -1 set, 0 clear.
    static int16_t checkOf(const QAction *item);
    static void setCheck(QAction *item, int16_t value);
    OptionMarks marks() const;
    void showMarks(const OptionMarks &marks);

    // Where the panel's place is kept (window.conf in the configuration folder).
    std::string placePath() const;
    // Moves one of the panel's own windows beside it, on the panel's screen.
    void placeBeside(QWidget *window) const;

protected:
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;
    void moveEvent(QMoveEvent *event) override;

private:
    void buildPanel();
    void setTextColours();
    void buildMenus();
    void addMenuKeys(QMenu *options);
    QGroupBox *groupBox(Group group) const;

    void placeOnScreen();
    void keepOnScreen();
    void savePlace();

    void Form_Load();
    void Form_Unload();
    void showPortTips();
    void showPortStates();
    void applyPortMap();

    // What the session tells: its state, and when the hold's next
    // repetition is due.
    class View;
    void deliverLine();
    void showState();
    void scheduleHold();
    void holdTimer_Timer();
    void showLineWait(bool busy);

    // Every push key, by the key rules (clickPushKey).
    void pushKey_Click(const PushKey &key);
    void arrow_MouseDown(const ArrowKey &key, ArrowButton *arrow);
    void arrow_PressOnce(const ArrowKey &key);
    void arrow_MouseUp(ArrowButton *arrow);
    void arrow_DblClick(const ArrowKey &key);

    void HELP_Click();
    void BEEPCOM_Click();
    void COMCOM_Click(int port);
    void PORTDEVCOM_Click();

    Toolkit &toolkit_;
    std::string configDir_;
    std::unique_ptr<View> view_;
    std::unique_ptr<Session> session_;
    std::unique_ptr<HoldInputWatch> holdInput_;
    QTimer holdTimer_; // rings when the hold's next repetition is due
    std::optional<std::chrono::steady_clock::time_point> holdDue_; // of the timer running
    QPointer<ArrowButton> heldArrow_;
    // The line's progress: a busy cursor over the panel once commands have
    // waited for it a while (a network port's connect), none for the
    // moment each command takes.
    QTimer lineWaitTimer_; // rings when the wait would be long enough to show
    QElapsedTimer lineQuiet_; // since the line last told something, or was given work
    bool lineBusy_ = false;
    bool lineWaitShown_ = false;
    std::array<QGroupBox *, 4> groups_ {};
    QAction *HELP = nullptr;
    QAction *BEEPCOM = nullptr;
    std::array<QAction *, 4> COMCOM_ {}; // COM1COM to COM4COM
    QAction *PORTDEVCOM = nullptr;
    QPointer<HELP_FORM> helpForm_;
    QPointer<PortDevicesWindow> portDevicesWindow_;
    SendFailure lastFailure_; // as the session last told it
    bool loaded_ = false;
    QElapsedTimer framing_; // runs while the window manager may still frame the panel
};

} // namespace zephra
