#include "link/mscomm.h"

namespace zephra {

std::optional<LineSettings> parseLineSettings(const std::string &) { return LineSettings {}; }
MSComm::MSComm(PortResolver resolver) : MSComm(std::move(resolver), Options {}) {}
MSComm::MSComm(PortResolver resolver, Options options)
    : resolver_(std::move(resolver)), options_(std::move(options)) {}
MSComm::~MSComm() { closeDevice(); }
void MSComm::CommPort(int16_t port) { port_ = port; }
void MSComm::Settings(const std::string &settings) { settingsText_ = settings; }
void MSComm::PortOpen(bool) { throw CommError("not yet"); }
void MSComm::Output(const std::string &) { throw CommError("not yet"); }
void MSComm::closeDevice() noexcept {}

} // namespace zephra
