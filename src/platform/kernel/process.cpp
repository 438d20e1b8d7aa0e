// The program's module, its debugger output and its end.
#include <stdio.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/kernel/kernel_objects.h"
#include "platform/kernel/text_convert.h"

namespace {

// The one module there is; its address is the module handle.
char programModule;

bool DebugOutputEnabled() {
    const char* setting = std::getenv("MORVEL_DEBUG_OUTPUT");
    return setting != nullptr && std::strcmp(setting, "1") == 0;
}

}  // namespace

HMODULE GetModuleHandleA(LPCSTR moduleName) {
    if (moduleName == nullptr) return &programModule;
    morvel::platform::FailWith(ERROR_MOD_NOT_FOUND);
    return nullptr;
}

void OutputDebugStringA(LPCSTR text) {
    if (text == nullptr || !DebugOutputEnabled()) return;
    const std::string utf8 = morvel::platform::Cp932ToUtf8(text);
    std::fwrite(utf8.data(), 1, utf8.size(), stderr);
}

// Ends at once: static destructors would race threads that still run.
void ExitProcess(UINT exitCode) {
    std::fflush(nullptr);
    _exit(static_cast<int>(exitCode));
}
