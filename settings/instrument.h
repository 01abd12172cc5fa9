#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zephra {

// An instrument's name (--instrument NAME) gives it a configuration folder of
// its own inside the panel's, so that two panels on one PC keep their own
// settings, port map and window place.

inline constexpr size_t INSTRUMENT_NAME_MAX = 64; // bytes

// Why `name` cannot name an instrument (it must be a single folder name,
// portable to Windows); nullopt when it can.
std::optional<std::string> instrumentNameProblem(std::string_view name);

// The instrument's folder inside the panel's configuration folder `base`;
// `base` itself without an instrument. Nothing is created here: the files
// make their folder when they are first written, as the panel's own do.
std::string instrumentConfigDir(const std::string &base, const std::optional<std::string> &name);

// Whether the instrument has its folder in `base`.
bool instrumentIsSetUp(const std::string &base, const std::string &name);

// The instruments set up in the panel's configuration folder `base`: its
// folders whose names are instrument names, sorted.
std::vector<std::string> instrumentsIn(const std::string &base);

// The panel's title with the instrument's name after it.
std::string instrumentTitle(std::string_view title, const std::optional<std::string> &name);

// The name as a part of an application id or window class: letters, digits,
// '-' and '_' kept, anything else '_'.
std::string instrumentIdPart(std::string_view name);

} // namespace zephra
