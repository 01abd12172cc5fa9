#pragma once

#include "discovery/port_discovery.h"
#include "panel/send_command.h"

#include <QWidget>

#include <array>
#include <memory>
#include <string>
#include <vector>

class QComboBox;
class QLabel;
class QSocketNotifier;

namespace zephra {

// Where the window learns which serial devices exist and when that changes.
class DeviceWatch
{
public:
    virtual ~DeviceWatch() = default;
    virtual std::vector<SerialDevice> devices() = 0;
    // Readable when devices may have come or gone; -1 when never.
    virtual int fd() const = 0;
    // Reads what is pending; true when the devices should be looked at again.
    virtual bool takeEvents() = 0;
    // A message the window got from the system (a Windows MSG); true when
    // the devices should be looked at again.
    virtual bool takeWindowMessage(const void *) { return false; }
};

// The system's devices: through udev, or on Windows the registry's list of
// serial ports, looked at again on the window's WM_DEVICECHANGE.
class SystemDeviceWatch : public DeviceWatch
{
public:
    std::vector<SerialDevice> devices() override { return discoverSerialDevices(); }
    int fd() const override { return monitor_.fd(); }
    bool takeEvents() override { return monitor_.takeEvents(); }
    bool takeWindowMessage(const void *message) override
    {
        return monitor_.takeWindowMessage(message);
    }

private:
    SerialHotplugMonitor monitor_;
};

// PORT DEVICES: which device each of COM1: to COM4: opens, chosen from the
// devices present or typed as a path, with the state of each and the reason
// of the last failed command. OK saves the port map; the panel applies it.
class PortDevicesWindow : public QWidget
{
    Q_OBJECT
public:
    // current: the devices of COM1: to COM4: now (empty for none), whyNone:
    // why a port has none; lastFailure: the panel's record of the last failed
    // command, which outlives the window.
    PortDevicesWindow(std::string portMapPath, const std::array<std::string, 4> &current,
                      const std::array<std::string, 4> &whyNone, const SendFailure &lastFailure,
                      std::unique_ptr<DeviceWatch> watch, QWidget *parent = nullptr);
    ~PortDevicesWindow() override;

    // Shows the last failure again (the panel calls this after each failure).
    void showLastFailure();

Q_SIGNALS:
    // The port map file was saved with new devices.
    void applied();

protected:
    // Enter is OK (or clicks the focused button), Escape closes the window
    // without saving.
    void keyPressEvent(QKeyEvent *event) override;
    bool nativeEvent(const QByteArray &eventType, void *message, qintptr *result) override;

private:
    void buildRows();
    void refreshDevices();
    void fillChoices(QComboBox *choice);
    void showState(int port);
    void accept();

    std::string portMapPath_;
    std::array<std::string, 4> current_;
    std::array<std::string, 4> whyNone_;
    const SendFailure &lastFailure_;
    std::unique_ptr<DeviceWatch> watch_;
    std::vector<SerialDevice> devices_;
    std::array<QComboBox *, 4> choices_ {};
    std::array<QLabel *, 4> states_ {};
    QLabel *failure_ = nullptr;
    QLabel *saveError_ = nullptr;
    QSocketNotifier *notifier_ = nullptr;
};

} // namespace zephra
