#pragma once

#include "link/port_discovery.h"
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
};

// The system's devices through udev.
class SystemDeviceWatch : public DeviceWatch
{
public:
    std::vector<SerialDevice> devices() override { return discoverSerialDevices(); }
    int fd() const override { return monitor_.fd(); }
    bool takeEvents() override { return monitor_.takeEvents(); }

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
    // current: the devices of COM1: to COM4: now; lastFailure: the panel's
    // record of the last failed command, which outlives the window.
    PortDevicesWindow(std::string portMapPath, const std::array<std::string, 4> &current,
                      const SendFailure &lastFailure, std::unique_ptr<DeviceWatch> watch,
                      QWidget *parent = nullptr);
    ~PortDevicesWindow() override;

    // Shows the last failure again (the panel calls this after each failure).
    void showLastFailure();

Q_SIGNALS:
    // The port map file was saved with new devices.
    void applied();

private:
    void buildRows();
    void refreshDevices();
    void fillChoices(QComboBox *choice);
    void showState(int port);
    void accept();

    std::string portMapPath_;
    std::array<std::string, 4> current_;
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
