/*
 * Carries out the port commands in Impl, to which MSComm forwards its calls. CommPort and Settings
 * only store the device and the line parameters; PortOpen uses them to open a network connection
 * or a serial device, and Output writes to whichever is open. LineClaim objects are counted in
 * claims_; the claim is dropped when the last one ends, when opening or writing fails, and on
 * destruction.
 */
#include "link/mscomm_p.h"

#include "network/net_address.h"

#include <utility>

namespace zephra {

MSComm::Impl::Impl(PortResolver resolver, Options options)
    : resolver_(std::move(resolver))
    , options_(std::move(options))
{ }

MSComm::Impl::~Impl()
{
    closeDevice();
    dropClaim();
}

void MSComm::Impl::CommPort(int16_t port)
{
    port_ = port;
    device_.clear(); // the resolver may throw its own reason
    const auto device = resolver_ ? resolver_(port) : std::nullopt;
    if (!device)
        throw CommError("port " + std::to_string(port) + " has no device");
    device_ = *device;
}

void MSComm::Impl::Settings(const std::string &settings)
{
    const auto line = parseLineSettings(settings);
    if (!line)
        throw CommError("line settings \"" + settings + "\" are not of the form 9600,N,8,1");
    // Assigned only after a successful parse, so a malformed string leaves the earlier parameters
    // in place.
    line_ = *line;
}

void MSComm::Impl::PortOpen(bool open)
{
    if (!open) {
        closeDevice();
        return;
    }
    // Opening an open port does nothing, so a device or settings stored since then are not applied
    // here.
    if (anyOpen())
        return;
    // A failed CommPort leaves device_ empty, so the previously chosen device cannot be opened
    // under the new number.
    if (device_.empty())
        throw CommError("port " + std::to_string(port_) + " has no device");
    try {
        if (looksLikeAnyAddress(device_)) {
            openNetwork();
            return;
        }
        openConfigured();
        if (claims_ > 0)
            claimOpenedLine();
    } catch (...) {
        closeDevice();
        // claims_ keeps its count, so a later successful open of a serial device claims the line
        // again.
        dropClaim();
        throw;
    }
}

void MSComm::Impl::openNetwork()
{
    // A device that looks like an address but does not parse is an error; it is not tried as a
    // serial device.
    const auto address = parseNetAddress(device_);
    if (!address)
        throw CommError(netAddressProblem(device_));
    net_.open(*address, line_, options_.writeTimeout);
}

void MSComm::Impl::Output(const std::string &bytes)
{
    if (!anyOpen())
        throw CommError(device_, "write to", "the port is not open");
    // Writing and draining share one deadline: if the write takes 1500 of 2000 ms, 500 remain for
    // the drain.
    const auto deadline = Clock::now() + options_.writeTimeout;
    try {
        if (net_.isOpen()) {
            net_.output(bytes, deadline, claims_ == 0);
        } else {
            writeAll(bytes, deadline);
            waitUntilSent(deadline);
        }
    } catch (...) {
        dropClaim();
        throw;
    }
}

void MSComm::Impl::closeDevice() noexcept
{
    net_.release();
    releaseDevice();
}

MSComm::MSComm(PortResolver resolver)
    : MSComm(std::move(resolver), Options {})
{ }

MSComm::MSComm(PortResolver resolver, Options options)
    : impl_(std::make_unique<Impl>(std::move(resolver), std::move(options)))
{ }

MSComm::~MSComm() = default;

void MSComm::CommPort(int16_t port)
{
    impl_->CommPort(port);
}

void MSComm::Settings(const std::string &settings)
{
    impl_->Settings(settings);
}

void MSComm::PortOpen(bool open)
{
    impl_->PortOpen(open);
}

bool MSComm::PortOpen() const
{
    return impl_->anyOpen();
}

const std::string &MSComm::DevicePath() const
{
    return impl_->device_;
}

void MSComm::Output(const std::string &bytes)
{
    impl_->Output(bytes);
}

void MSComm::Finish()
{
    // Closing comes first and cannot throw, so the port is closed even when finish throws.
    impl_->closeDevice();
    impl_->net_.finish(impl_->options_.writeTimeout);
}

LineClaim::LineClaim(MSComm &comm)
    : comm_(comm)
{
    // Only counts; the line is claimed at the next PortOpen(true) that opens a serial device.
    ++comm_.impl_->claims_;
}

LineClaim::~LineClaim()
{
    // Claims may overlap, and only the last to end drops the lock. The MSComm must outlive them,
    // as comm_ is a reference.
    if (--comm_.impl_->claims_ == 0)
        comm_.impl_->dropClaim();
}

} // namespace zephra
