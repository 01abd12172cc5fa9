#include "send/port_choice.h"

namespace zephra::send {

std::optional<std::string> permissionHint(const std::string &)
{
    // Windows has no device permissions to set right; a port that refuses
    // access is held by another program, which the reason already says.
    return std::nullopt;
}

} // namespace zephra::send
