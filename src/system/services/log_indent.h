// A scope's log indent: one more level for the lines the scope writes, taken
// back on every way out of it, early returns included.
#pragma once

#include "morvel.h"  // IncreaseLogIndent, DecreaseLogIndent

class LogIndentScope {
public:
    LogIndentScope() { IncreaseLogIndent(); }
    ~LogIndentScope() { Close(); }
    LogIndentScope(const LogIndentScope&) = delete;
    LogIndentScope& operator=(const LogIndentScope&) = delete;
    // Takes the level back early, for a closing line at the outer level.
    void Close() {
        if (open_) DecreaseLogIndent();
        open_ = false;
    }

private:
    bool open_ = true;
};
