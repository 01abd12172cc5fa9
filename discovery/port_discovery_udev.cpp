// Discovery and hot-plug on Linux, through libudev. Where the udev daemon
// runs it has named the adapters and made the /dev/serial/by-id links; in a
// container without it, the same facts are read from sysfs and /dev.
#include "discovery/port_discovery.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <libudev.h>
#include <unistd.h>

namespace zephra {
namespace {

struct UdevDeleter
{
    void operator()(udev *context) const { udev_unref(context); }
    void operator()(udev_device *device) const { udev_device_unref(device); }
    void operator()(udev_enumerate *enumeration) const { udev_enumerate_unref(enumeration); }
    void operator()(udev_monitor *monitor) const { udev_monitor_unref(monitor); }
};
template<typename T> using Owned = std::unique_ptr<T, UdevDeleter>;

std::string text(const char *value)
{
    return value ? value : "";
}

// The first of the properties udev set, else the attribute of the USB device.
std::string fact(udev_device *device, udev_device *usb, std::initializer_list<const char *> keys,
                 const char *attribute)
{
    for (const char *key : keys) {
        const std::string value = text(udev_device_get_property_value(device, key));
        if (!value.empty())
            return value;
    }
    return usb ? text(udev_device_get_sysattr_value(usb, attribute)) : std::string();
}

// The driver that serves the port. The serial core's own "port" and "ctrl"
// devices stand between a UART and its tty; look past them.
std::string driverOf(udev_device *tty)
{
    for (udev_device *at = udev_device_get_parent(tty); at; at = udev_device_get_parent(at)) {
        if (text(udev_device_get_subsystem(at)) == "serial-base")
            continue;
        const std::string driver = text(udev_device_get_driver(at));
        if (!driver.empty())
            return driver;
    }
    return {};
}

std::optional<int> uartTypeOf(udev_device *tty)
{
    const char *type = udev_device_get_sysattr_value(tty, "type");
    if (!type)
        return std::nullopt;
    char *end = nullptr;
    const long value = std::strtol(type, &end, 10);
    if (end == type)
        return std::nullopt;
    return static_cast<int>(value);
}

std::optional<DeviceRecord> recordOf(udev_device *tty)
{
    // Consoles and pseudo-terminals live under /sys/devices/virtual and have
    // no device behind them.
    if (!udev_device_get_parent(tty) || !udev_device_get_devnode(tty))
        return std::nullopt;
    udev_device *usb = udev_device_get_parent_with_subsystem_devtype(tty, "usb", "usb_device");
    DeviceRecord record;
    record.sysname = text(udev_device_get_sysname(tty));
    record.node = text(udev_device_get_devnode(tty));
    record.driver = driverOf(tty);
    record.uartType = uartTypeOf(tty);
    record.vendor = fact(tty, usb, {"ID_VENDOR_FROM_DATABASE", "ID_VENDOR"}, "manufacturer");
    record.model = fact(tty, usb, {"ID_MODEL_FROM_DATABASE", "ID_MODEL"}, "product");
    record.serial = fact(tty, usb, {"ID_SERIAL_SHORT"}, "serial");
    udev_list_entry *link = nullptr;
    udev_list_entry_foreach(link, udev_device_get_devlinks_list_entry(tty))
        record.links.push_back(text(udev_list_entry_get_name(link)));
    record.nodeInfo = nodeInfoOf(record.node);
    return record;
}

std::vector<DeviceRecord> ttyRecords()
{
    std::vector<DeviceRecord> records;
    Owned<udev> context(udev_new());
    if (!context)
        return records;
    Owned<udev_enumerate> enumeration(udev_enumerate_new(context.get()));
    if (!enumeration || udev_enumerate_add_match_subsystem(enumeration.get(), "tty") < 0
        || udev_enumerate_scan_devices(enumeration.get()) < 0)
        return records;
    udev_list_entry *entry = nullptr;
    udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(enumeration.get()))
    {
        Owned<udev_device> tty(
            udev_device_new_from_syspath(context.get(), udev_list_entry_get_name(entry)));
        if (!tty)
            continue;
        if (auto record = recordOf(tty.get()))
            records.push_back(std::move(*record));
    }
    return records;
}

} // namespace

std::vector<SerialDevice> discoverSerialDevices()
{
    SystemSnapshot snapshot;
    snapshot.devices = ttyRecords();
    snapshot.byIdLinks = byIdLinks();
    snapshot.credentials = currentCredentials();
    return interpretSnapshot(snapshot);
}

struct SerialHotplugMonitor::Impl
{
    Owned<udev> context {udev_new()};
    Owned<udev_monitor> monitor;
};

SerialHotplugMonitor::SerialHotplugMonitor()
    : impl_(std::make_unique<Impl>())
{
    if (!impl_->context)
        return;
    // Events from the udev daemon come after it has made the links; without
    // the daemon (a container) only the kernel's own events exist.
    const char *source = ::access("/run/udev/control", F_OK) == 0 ? "udev" : "kernel";
    Owned<udev_monitor> monitor(udev_monitor_new_from_netlink(impl_->context.get(), source));
    if (!monitor
        || udev_monitor_filter_add_match_subsystem_devtype(monitor.get(), "tty", nullptr) < 0
        || udev_monitor_enable_receiving(monitor.get()) < 0)
        return;
    impl_->monitor = std::move(monitor);
}

SerialHotplugMonitor::~SerialHotplugMonitor() = default;

int SerialHotplugMonitor::fd() const
{
    return impl_->monitor ? udev_monitor_get_fd(impl_->monitor.get()) : -1;
}

bool SerialHotplugMonitor::takeWindowMessage(const void *)
{
    return false; // udev tells through fd()
}

bool SerialHotplugMonitor::takeEvents()
{
    if (!impl_->monitor)
        return false;
    bool changed = false;
    // The monitor's socket does not block: this ends once nothing is pending.
    while (Owned<udev_device> device {udev_monitor_receive_device(impl_->monitor.get())}) {
        // A removed device's sysfs folder is gone: judge it by its path.
        const std::string path = text(udev_device_get_devpath(device.get()));
        const std::string action = text(udev_device_get_action(device.get()));
        if (path.rfind("/devices/virtual/", 0) != 0 && action != "bind" && action != "unbind")
            changed = true;
    }
    return changed;
}

} // namespace zephra
