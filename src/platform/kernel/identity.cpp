// Identity of the system the engine believes it runs on.
#include <sys/sysinfo.h>

#include <algorithm>
#include <cstring>

#include "platform/kernel/kernel_objects.h"

namespace {

// Caps a byte count at 0xFFFFFFFF: with 16 GiB of memory the field reports 0xFFFFFFFF.
SIZE_T ClampTo32Bits(unsigned long long value) {
    return static_cast<SIZE_T>(std::min<unsigned long long>(value, 0xFFFFFFFFull));
}

// What a 32-bit process's address space offered: 2 GiB less the guard areas.
constexpr SIZE_T kUserAddressSpace = 0x7FFE0000;

}  // namespace

// Code page 932 is Shift-JIS, the same code page the layer's text conversions use.
UINT GetOEMCP() { return 932; }

BOOL GetVersionExA(OSVERSIONINFOA* info) {
    // Only a size field at least as large as OSVERSIONINFOA is accepted; the answer is always
    // version 5.1, build 2600, with an empty service-pack string.
    if (info == nullptr || info->dwOSVersionInfoSize < sizeof(OSVERSIONINFOA)) {
        return morvel::platform::FailWith(ERROR_INSUFFICIENT_BUFFER);
    }
    info->dwMajorVersion = 5;
    info->dwMinorVersion = 1;
    info->dwBuildNumber = 2600;
    info->dwPlatformId = VER_PLATFORM_WIN32_NT;
    std::memset(info->szCSDVersion, 0, sizeof info->szCSDVersion);
    return TRUE;
}

void GlobalMemoryStatus(MEMORYSTATUS* status) {
    if (status == nullptr) return;
    struct sysinfo system {};
    // A failed sysinfo leaves every count at zero, so total is 0 and the load below takes its zero
    // branch instead of dividing by zero.
    if (sysinfo(&system) != 0) system = {};
    // sysinfo counts in units of mem_unit bytes; a unit of 0 is treated as 1.
    const unsigned long long unit = system.mem_unit ? system.mem_unit : 1;
    const unsigned long long total = system.totalram * unit;
    const unsigned long long available = (system.freeram + system.bufferram) * unit;
    const unsigned long long swapTotal = system.totalswap * unit;
    const unsigned long long swapFree = system.freeswap * unit;
    status->dwLength = sizeof(MEMORYSTATUS);
    // The percentage in use: with 8 GiB total and 2 GiB available, 100 - 200 / 8 = 75; available
    // is capped at total so the result never drops below 0.
    status->dwMemoryLoad =
        total == 0 ? 0 : static_cast<DWORD>(100 - std::min(available, total) * 100 / total);
    status->dwTotalPhys = ClampTo32Bits(total);
    status->dwAvailPhys = ClampTo32Bits(available);
    status->dwTotalPageFile = ClampTo32Bits(total + swapTotal);
    status->dwAvailPageFile = ClampTo32Bits(available + swapFree);
    // Both virtual figures are fixed rather than measured.
    status->dwTotalVirtual = kUserAddressSpace;
    status->dwAvailVirtual = kUserAddressSpace;
}
