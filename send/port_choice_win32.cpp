#include "send/port_choice.h"

#include "settings/config_paths.h"

namespace zephra::send {

std::string configFolder()
{
    return defaultConfigDir(); // the panel's, in the roaming folder
}

} // namespace zephra::send
