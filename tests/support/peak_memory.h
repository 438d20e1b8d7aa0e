// How much a piece of work raises the process's peak resident memory, for
// tests that a small hostile file cannot make the engine allocate much.
#pragma once

#include <cstring>
#include <fstream>
#include <string>

namespace peak_memory {

inline long StatusKb(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::strlen(field)));
    return -1;
}

// The growth of the peak in KiB while `work` runs (the peak is reset to the
// present size first); -1 where the system cannot reset it.
template <typename Work>
long GrowthKb(Work&& work) {
    const long before = StatusKb("VmRSS:");
    {
        std::ofstream reset("/proc/self/clear_refs");
        reset << "5";
        reset.flush();
        if (!reset || before < 0) return -1;
    }
    if (StatusKb("VmHWM:") > before + 1024) return -1;  // the reset did not take
    work();
    return StatusKb("VmHWM:") - before;
}

}  // namespace peak_memory
