#pragma once

#include <optional>
#include <string>

namespace zephra {

// The first symbolic link on the way to `path` that this user should not
// follow: one in a sticky folder that everybody may write to (/tmp), made by
// neither this user nor the folder's owner. Anyone could have planted it
// there to lead a command to another device, as the kernel's
// protected_symlinks rule says, which some systems leave off. nullopt when
// there is none (or the path leads nowhere: opening it tells why).
std::optional<std::string> plantedLinkOnPath(const std::string &path);

} // namespace zephra
