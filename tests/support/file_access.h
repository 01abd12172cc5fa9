#pragma once

#include <cstdint>

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace zephra::test {

// Root opens any file whatever its permissions; while this lives, the test
// gives up that power (from its effective set only, so it can take it back).
class WithoutFileAccessOverride
{
public:
    WithoutFileAccessOverride()
        : active_(adjust(false))
    { }
    ~WithoutFileAccessOverride()
    {
        if (active_)
            adjust(true);
    }
    WithoutFileAccessOverride(const WithoutFileAccessOverride &) = delete;
    WithoutFileAccessOverride &operator=(const WithoutFileAccessOverride &) = delete;

    bool active() const { return active_; }

private:
    static bool adjust(bool raise)
    {
        __user_cap_header_struct header {_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[2] {};
        if (::syscall(SYS_capget, &header, data) != 0)
            return false;
        const uint32_t override = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH);
        if (raise)
            data[0].effective |= override & data[0].permitted;
        else
            data[0].effective &= ~override;
        return ::syscall(SYS_capset, &header, data) == 0;
    }

    bool active_;
};

} // namespace zephra::test
