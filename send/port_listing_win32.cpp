#include "send/port_listing.h"

#include "settings/wide_text.h"

#include <algorithm>

#include <windows.h>

namespace zephra::send {

std::vector<FoundDevice> findSerialDevices()
{
    // The system lists every COM port it has a driver for, present or not
    // plugged in at the moment, as values of this key.
    std::vector<FoundDevice> found;
    HKEY ports = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &ports)
        != ERROR_SUCCESS)
        return found;
    for (DWORD index = 0;; ++index) {
        wchar_t name[256];
        wchar_t port[256];
        DWORD nameLength = ARRAYSIZE(name);
        DWORD portSize = sizeof port - sizeof(wchar_t);
        DWORD type = 0;
        const LSTATUS status = RegEnumValueW(ports, index, name, &nameLength, nullptr, &type,
                                             reinterpret_cast<BYTE *>(port), &portSize);
        if (status == ERROR_NO_MORE_ITEMS)
            break;
        if (status != ERROR_SUCCESS || type != REG_SZ)
            continue;
        port[portSize / sizeof(wchar_t)] = L'\0';
        const std::string path = utf8FromWide(port);
        found.push_back({path, nodeOf(path)});
    }
    RegCloseKey(ports);
    // COM2 before COM10.
    std::sort(found.begin(), found.end(), [](const FoundDevice &a, const FoundDevice &b) {
        return std::pair(a.path.size(), a.path) < std::pair(b.path.size(), b.path);
    });
    return found;
}

} // namespace zephra::send
