// The system report written to the log at start-up (engine version, OS,
// processor), and what it learns for the rest of the engine: the Windows
// version code, the MMX flag and the measured processor clock.
#pragma once

#include <cstdint>

#include "platform/kernel/win32.h"

constexpr const char* MORVEL_VERSION_TEXT = "2.25b";

// Windows version codes.
constexpr int WINDOWS_VERSION_31 = 0;
constexpr int WINDOWS_VERSION_95 = 1;
constexpr int WINDOWS_VERSION_98 = 2;
constexpr int WINDOWS_VERSION_ME = 3;
constexpr int WINDOWS_VERSION_NT31 = 0x104;
constexpr int WINDOWS_VERSION_NT40 = 0x105;
constexpr int WINDOWS_VERSION_2000 = 0x106;
constexpr int WINDOWS_VERSION_XP = 0x107;
constexpr int WINDOWS_VERSION_VISTA = 0x108;  // every NT 6 system

// The report record. The OS description comes first, so the record's address
// is also the text's; the graphics core fills the video-card fields.
struct SystemReportRecord {
    char OSDescription[256];
    char DriverName[256];
    char DriverDescription[256];
    int FreeVideoMemory;
    int TotalVideoMemory;
};

struct SystemReportState {
    int WindowsVersionCode;  // 0 before the report
    int MmxFlag;
    SystemReportRecord Record;
};
extern SystemReportState SystemReport;

// Where the report reads the machine. Every member is required.
struct SystemReportSources {
    BOOL (*GetVersionEx)(OSVERSIONINFOA* info);
    int HasCpuid;  // whether bit 21 of the flags register can be toggled
    void (*Cpuid)(unsigned leaf, unsigned subleaf, unsigned registers[4]);
    std::uint64_t (*ReadTimeStampCounter)();
    DWORD (*TimeGetTime)();
};

// Writes the report with the machine's own sources. Returns 0.
int OutputSystemInfo();
int OutputSystemInfoFrom(const SystemReportSources& sources);

char* GetOSDescriptionText();
SystemReportRecord* GetSystemReportRecord();
int GetWindowsVersionCode();
// 1 when the report found MMX: the blit and the software renderer then take
// their MMX forms.
int GetMMXUsableFlag();

// The clock line's numbers from a time-stamp difference over >= 100 ms: the
// MHz value (d x 0.00001, truncated) and the GHz value the line shows.
int TicksToMegahertz(std::uint64_t ticks);
float MegahertzToGigahertz(int megahertz);
