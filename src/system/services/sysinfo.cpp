/*
 * Writes the start-up system report to the log and keeps its findings in SystemReport.
 * OutputSystemInfoFrom reads the machine only through a SystemReportSources table, which
 * OutputSystemInfo fills with the real Windows, CPUID, counter and timer calls. The OS step sets
 * the description and version code before the processor step identifies the CPU, measures its
 * clock and sets the MMX flag; the getters at the end just read that state.
 */
#include "system/services/sysinfo.h"

#include <cstring>

#include "system/services/clock.h"
#include "system/services/log.h"
#include "system/services/math.h"
#include "system/services/text.h"

SystemReportState SystemReport;

namespace {
constexpr unsigned kFeatureTimeStampCounter = 1u << 4;
constexpr unsigned kFeatureMmx = 1u << 23;
constexpr unsigned kFeatureSse = 1u << 25;
constexpr unsigned kFeatureSse2 = 1u << 26;
// The length of the clock measurement; its tick difference is multiplied by 10, that is 1000 ms /
// 100 ms, to give ticks per second.
constexpr DWORD kClockMeasureMilliseconds = 100;

std::uint64_t ReadSystemTimeStampCounter() { return PlatformReadTimeStampCounter(); }

// Appends the OS name part to "Windows" and sets the version code; any other
// combination appends nothing and keeps the code.
void NameWindows(const OSVERSIONINFOA& info, char* name) {
    const char* part = "";
    switch (info.dwPlatformId) {
    case 0:
        part = "3.1";
        SystemReport.WindowsVersionCode = WINDOWS_VERSION_31;
        break;
    case VER_PLATFORM_WIN32_WINDOWS:
        if (info.dwMinorVersion == 0) {
            // Only the first letter of the service-pack text separates the later releases: 'C'
            // names 95 OSR2 and 'A' names 98 SE, both with the same version code as the plain
            // release.
            part = info.szCSDVersion[0] == 'C' ? "95OSR2" : "95";
            SystemReport.WindowsVersionCode = WINDOWS_VERSION_95;
        } else if (info.dwMinorVersion == 10) {
            part = info.szCSDVersion[0] == 'A' ? "98SE" : "98";
            SystemReport.WindowsVersionCode = WINDOWS_VERSION_98;
        } else if (info.dwMinorVersion == 90) {
            part = "Me";
            SystemReport.WindowsVersionCode = WINDOWS_VERSION_ME;
        }
        break;
    case VER_PLATFORM_WIN32_NT:
        if (info.dwMajorVersion == 3) {
            part = "NT 3.51";
            SystemReport.WindowsVersionCode = WINDOWS_VERSION_NT31;
        } else if (info.dwMajorVersion == 4) {
            part = "4.0";
            SystemReport.WindowsVersionCode = WINDOWS_VERSION_NT40;
        } else if (info.dwMajorVersion == 5 && info.dwMinorVersion == 0) {
            part = "2000";
            SystemReport.WindowsVersionCode = WINDOWS_VERSION_2000;
        } else if (info.dwMajorVersion == 5 && info.dwMinorVersion == 1) {
            part = "XP";
            SystemReport.WindowsVersionCode = WINDOWS_VERSION_XP;
        } else if (info.dwMajorVersion == 6) {
            part = "Vista";
            SystemReport.WindowsVersionCode = WINDOWS_VERSION_VISTA;
        }
        break;
    default: break;
    }
    AppendText(name, part);
}

void ReportWindows(const SystemReportSources& sources) {
    WriteLog("ＯＳ  ");
    char name[64] = "Windows";
    OSVERSIONINFOA info;
    std::memset(&info, 0, sizeof(info));
    info.dwOSVersionInfoSize = sizeof(info);
    sources.GetVersionEx(&info);
    info.szCSDVersion[sizeof(info.szCSDVersion) - 1] = '\0';
    NameWindows(info, name);
    // The appended part follows "Windows" with no space, so major 5, minor 1 on the NT platform
    // with build 2600 gives "WindowsXP ( Build 2600 ", then the service-pack text and " )".
    FormatString(SystemReport.Record.OSDescription, sizeof(SystemReport.Record.OSDescription),
                 "%s ( Build %d %s )", name, static_cast<int>(info.dwBuildNumber), info.szCSDVersion);
    WriteLogFormat("%s", SystemReport.Record.OSDescription);
}

// Vendor and Brand each keep one byte past the CPUID data, left 0 by the zero-initialisation, so
// both end as texts.
struct ProcessorIdentity {
    int Level;  // 0 no CPUID, 1 CPUID, 3 MMX, 4 SSE, 5 SSE2
    int TimeStampCounter;
    char Vendor[13];
    char Brand[49];
};

ProcessorIdentity IdentifyProcessor(const SystemReportSources& sources) {
    ProcessorIdentity id{};
    if (sources.HasCpuid == 0) return id;
    unsigned r[4];
    sources.Cpuid(0, 0, r);
    // The vendor text is EBX, EDX, ECX.
    std::memcpy(id.Vendor, &r[1], 4);
    std::memcpy(id.Vendor + 4, &r[3], 4);
    std::memcpy(id.Vendor + 8, &r[2], 4);
    id.Level = 1;
    sources.Cpuid(1, 0, r);
    const unsigned features = r[3];
    id.TimeStampCounter = (features & kFeatureTimeStampCounter) != 0 ? 1 : 0;
    sources.Cpuid(0x80000000u, 0, r);
    // Leaf 0x80000000 reports the highest extended leaf; the 48-byte brand needs leaves up to
    // 0x80000004, else it stays empty.
    if (r[0] >= 0x80000004u) {
        for (unsigned leaf = 0; leaf < 3; ++leaf) {
            sources.Cpuid(0x80000002u + leaf, 0, r);
            std::memcpy(id.Brand + 16 * leaf, r, 16);
        }
    }
    // The checks nest, so SSE counts only with MMX and SSE2 only with SSE; level 2 is never set,
    // and any level from 3 up means MMX.
    if ((features & kFeatureMmx) != 0) {
        id.Level = 3;
        if ((features & kFeatureSse) != 0) {
            id.Level = 4;
            if ((features & kFeatureSse2) != 0) id.Level = 5;
        }
    }
    return id;
}

// Busy-waits >= 100 ms of millisecond-timer time between two counter reads.
void MeasureProcessorClock(const SystemReportSources& sources) {
    const std::uint64_t startTicks = sources.ReadTimeStampCounter();
    const DWORD startTime = sources.TimeGetTime();
    while (sources.TimeGetTime() - startTime < kClockMeasureMilliseconds) {}
    const std::uint64_t ticks = sources.ReadTimeStampCounter() - startTicks;
    SetTimeStampCounterState(1, ticks * 10u);
    WriteLogFormat("ＣＰＵ動作速度：大体%.2fGHz",
                   static_cast<double>(MegahertzToGigahertz(TicksToMegahertz(ticks))));
}

void ReportProcessor(const SystemReportSources& sources) {
    // Cleared first, so a report without MMX, including the early return when there is no CPUID,
    // never keeps a 1 from an earlier report.
    SystemReport.MmxFlag = 0;
    const ProcessorIdentity id = IdentifyProcessor(sources);
    // Records whether the counter exists with 0 as the second value, which the measurement then
    // replaces with its ticks per second.
    SetTimeStampCounterState(id.TimeStampCounter, 0);
    if (id.TimeStampCounter == 1) MeasureProcessorClock(sources);
    switch (id.Level) {
    case 0: WriteLog("ＣＰＵＩＤ命令は使えません\n"); return;
    case 1: WriteLog("ＭＭＸは使えません\n"); break;
    default:
        WriteLog("ＭＭＸ命令を使用します\n");
        if (id.Level >= 4) WriteLog("ＳＳＥ命令が使用可能です\n");
        if (id.Level >= 5) WriteLog("ＳＳＥ２命令が使用可能です\n");
        SystemReport.MmxFlag = 1;
        break;
    }
    WriteLog("ＣＰＵベンダ：");
    for (int i = 0; i < 3; ++i) {
        char part[5] = {};
        std::memcpy(part, id.Vendor + 4 * i, 4);
        WriteLog(part);
    }
    WriteLog("\n");
    if (id.Brand[0] != '\0') WriteLogFormat("ＣＰＵ名：%s", id.Brand);
}
}  // namespace

// The ticks of a 100 ms window times 0.00001 is ticks per second divided by a million; 299,512,345
// ticks give 2995.12345, kept as 2995.
int TicksToMegahertz(std::uint64_t ticks) { return DoubleToInt(static_cast<double>(ticks) * 0.00001); }

float MegahertzToGigahertz(int megahertz) {
    // Single precision on purpose: 2995 x 0.001f shows as 3.00.
    return static_cast<float>(static_cast<std::uint32_t>(megahertz)) * 0.001f;
}

int OutputSystemInfoFrom(const SystemReportSources& sources) {
    WriteLog("システムの情報を出力します\n");
    IncreaseLogIndent();
    char version[64];
    FormatString(version, sizeof(version), "ＭＯＲＶＥＬライブラリ Ver%s\n", MORVEL_VERSION_TEXT);
    WriteLog(version);
    ReportWindows(sources);
    TIMECAPS caps{};
    // Sets the timer to its finest period before the processor step, whose clock measurement
    // busy-waits on the millisecond timer; a failed caps query leaves the period as it was.
    if (timeGetDevCaps(&caps, sizeof(caps)) == TIMERR_NOERROR) timeBeginPeriod(caps.wPeriodMin);
    ReportProcessor(sources);
    DecreaseLogIndent();
    return 0;
}

int OutputSystemInfo() {
    const SystemReportSources sources = {
        &GetVersionExA, PlatformHasCpuid() ? 1 : 0, &PlatformCpuid, &ReadSystemTimeStampCounter, &timeGetTime,
    };
    return OutputSystemInfoFrom(sources);
}

char* GetOSDescriptionText() { return SystemReport.Record.OSDescription; }
SystemReportRecord* GetSystemReportRecord() { return &SystemReport.Record; }
int GetWindowsVersionCode() { return SystemReport.WindowsVersionCode; }
int GetMMXUsableFlag() { return SystemReport.MmxFlag; }
