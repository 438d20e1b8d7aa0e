// The program's module, its debugger output and its end.
#include <stdio.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/kernel_objects.h"
#include "platform/path_model.h"
#include "platform/text_convert.h"

namespace {

// The one module there is; its address is the module handle.
char programModule;

bool DebugOutputEnabled() {
    const char* setting = std::getenv("MORVEL_DEBUG_OUTPUT");
    return setting != nullptr && std::strcmp(setting, "1") == 0;
}

std::string ExecutablePath() {
    std::string path(4096, '\0');
    const ssize_t length = readlink("/proc/self/exe", path.data(), path.size());
    if (length <= 0) return {};
    path.resize(static_cast<std::size_t>(length));
    return path;
}

}  // namespace

HMODULE GetModuleHandleA(LPCSTR moduleName) {
    if (moduleName == nullptr) return &programModule;
    morvel::platform::FailWith(ERROR_MOD_NOT_FOUND);
    return nullptr;
}

DWORD GetModuleFileNameA(HMODULE module, LPSTR fileName, DWORD size) {
    if (module != nullptr && module != &programModule) {
        morvel::platform::FailWith(ERROR_MOD_NOT_FOUND);
        return 0;
    }
    if (fileName == nullptr || size == 0) {
        morvel::platform::FailWith(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    const std::string windows = morvel::platform::PosixToWindowsPath(ExecutablePath());
    // A name that does not fit is cut and still terminated.
    if (windows.size() >= size) {
        std::memcpy(fileName, windows.data(), size - 1);
        fileName[size - 1] = '\0';
        morvel::platform::FailWith(ERROR_INSUFFICIENT_BUFFER);
        return size;
    }
    std::memcpy(fileName, windows.c_str(), windows.size() + 1);
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(windows.size());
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
