#include "link/mscomm_p.h"

#include "link/net_address.h"
#include "link/precise_wait.h"

#include <utility>

namespace zephra {

MSComm::Impl::Impl(PortResolver resolver, Options options)
    : resolver_(std::move(resolver))
    , options_(std::move(options))
{ }

MSComm::Impl::~Impl()
{
    closeDevice();
}

void MSComm::Impl::CommPort(int16_t port)
{
    port_ = port;
    const auto device = resolver_ ? resolver_(port) : std::nullopt;
    device_ = device.value_or(std::string());
    if (!device)
        throw CommError("port " + std::to_string(port) + " has no device");
}

void MSComm::Impl::Settings(const std::string &settings)
{
    const auto line = parseLineSettings(settings);
    if (!line)
        throw CommError("line settings \"" + settings + "\" are not of the form 9600,N,8,1");
    line_ = *line;
}

void MSComm::Impl::PortOpen(bool open)
{
    if (!open) {
        closeDevice();
        return;
    }
    if (anyOpen())
        return;
    if (device_.empty())
        throw CommError("port " + std::to_string(port_) + " has no device");
    try {
        if (looksLikeNetAddress(device_))
            openNetwork();
        else
            openConfigured();
    } catch (...) {
        closeDevice();
        throw;
    }
}

void MSComm::Impl::openNetwork()
{
    const auto address = parseNetAddress(device_);
    if (!address)
        throw CommError(netAddressProblem(device_));
    net_.open(*address, line_, options_.writeTimeout);
}

void MSComm::Impl::Output(const std::string &bytes)
{
    if (!anyOpen())
        throw CommError("port " + std::to_string(port_) + " is not open");
    waitPreciselyUntil(std::exchange(notBefore_, {}));
    const auto deadline = Clock::now() + options_.writeTimeout;
    if (net_.isOpen()) {
        net_.output(bytes, deadline, outputTime_);
        return;
    }
    writeAll(bytes, deadline);
    waitUntilSent(deadline);
}

void MSComm::Impl::closeDevice() noexcept
{
    notBefore_ = {}; // a send that failed before its output keeps no moment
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

void MSComm::OutputNoSoonerThan(std::chrono::steady_clock::time_point moment)
{
    impl_->notBefore_ = moment;
}

std::chrono::steady_clock::time_point MSComm::outputTime() const
{
    return impl_->outputTime_;
}

const std::string &MSComm::DevicePath() const
{
    return impl_->device_;
}

void MSComm::Output(const std::string &bytes)
{
    impl_->Output(bytes);
}

} // namespace zephra
