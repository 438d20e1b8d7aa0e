// The current directory and temporary files.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/files/path_model.h"
#include "platform/kernel/kernel_objects.h"
#include "platform/kernel/text_convert.h"

namespace morvel::platform {
namespace {

// Copies `text` with its terminator when it fits; answers its length, or
// the buffer size it needs (terminator included) when it does not.
DWORD CopyOut(const std::string& text, DWORD bufferLength, LPSTR buffer) {
    // Example: for the 3-character text "C:\", a length of 3 returns 4 and writes nothing, while a
    // length of 4 copies the text and returns 3. A null buffer always gets the needed size.
    if (buffer == nullptr || text.size() + 1 > bufferLength) {
        return static_cast<DWORD>(text.size() + 1);
    }
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return static_cast<DWORD>(text.size());
}

std::string TemporaryPosixDirectory() {
    // TMPDIR counts only if it is absolute and names an existing directory; otherwise "/tmp" is
    // used.
    const char* fromEnvironment = std::getenv("TMPDIR");
    struct stat info;
    if (fromEnvironment && fromEnvironment[0] == '/' && stat(fromEnvironment, &info) == 0 &&
        S_ISDIR(info.st_mode)) {
        return fromEnvironment;
    }
    return "/tmp";
}

// Whether Shift-JIS text ends in a separator (a 0x5C trail byte does not).
bool EndsWithSeparator(std::string_view text) {
    return !text.empty() && LastPathSeparator(text) == text.size() - 1;
}

// At most three characters of the prefix, never half a character.
std::string_view PrefixCharacters(std::string_view prefix) {
    // Example: for 'X', a two-byte character, 'Y', 'Z', the loop advances end to 1, 3 and 4,
    // keeping "X", the two-byte character and "Y". A lead byte that is the prefix's last byte
    // advances by one.
    std::size_t end = 0;
    for (int count = 0; count < 3 && end < prefix.size(); ++count) {
        end += IsShiftJisLeadByte(static_cast<unsigned char>(prefix[end])) && end + 1 < prefix.size() ? 2 : 1;
    }
    return prefix.substr(0, end);
}

std::string TempFileName(const std::string& directory, std::string_view prefix, unsigned value) {
    char number[8];
    // Only the low 16 bits are used, as four uppercase hex digits, so 0x1ABCD gives "ABCD". The
    // 8-byte array holds those four digits and the terminator.
    std::snprintf(number, sizeof number, "%04X", value & 0xFFFFu);
    return directory + std::string(prefix) + number + ".TMP";
}

// Counts calls in this process, so successive searches start at different numbers.
std::atomic<unsigned> tempCounter{0};

}  // namespace
}  // namespace morvel::platform

using namespace morvel::platform;

DWORD GetCurrentDirectoryA(DWORD bufferLength, LPSTR buffer) {
    const std::string current = CurrentPosixDirectory();
    // An empty string means the directory could not be read; the function then returns 0.
    if (current.empty()) return 0;
    return CopyOut(PosixToWindowsPath(current), bufferLength, buffer);
}

BOOL SetCurrentDirectoryA(LPCSTR pathName) {
    std::optional<ResolvedPath> resolved = ResolveWindowsPath(pathName);
    if (!resolved) return FALSE;
    if (!resolved->exists) {
        return FailWith(resolved->parentExists ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND);
    }
    if (chdir(resolved->posix.c_str()) != 0) {
        // A path to something other than a directory reports ERROR_DIRECTORY.
        return FailWith(errno == ENOTDIR ? ERROR_DIRECTORY : ErrorFromErrno(errno));
    }
    return TRUE;
}

DWORD GetTempPathA(DWORD bufferLength, LPSTR buffer) {
    std::string path = PosixToWindowsPath(TemporaryPosixDirectory());
    // A backslash is added unless the path already ends in one.
    if (!EndsWithSeparator(path)) path += '\\';
    return CopyOut(path, bufferLength, buffer);
}

UINT GetTempFileNameA(LPCSTR pathName, LPCSTR prefix, UINT unique, LPSTR tempFileName) {
    if (pathName == nullptr || tempFileName == nullptr) {
        FailWith(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::string directory = pathName;
    if (!EndsWithSeparator(directory)) directory += '\\';
    const std::string_view prefixText = PrefixCharacters(prefix ? prefix : "");
    auto finish = [&](const std::string& name, UINT value) -> UINT {
        // The name and its terminator must fit in MAX_PATH bytes.
        if (name.size() >= MAX_PATH) {
            FailWith(ERROR_FILENAME_EXCED_RANGE);
            return 0;
        }
        std::memcpy(tempFileName, name.c_str(), name.size() + 1);
        return value;
    };
    // With a caller-given number, only the name is formed; no file is created or checked.
    if (unique != 0) return finish(TempFileName(directory, prefixText, unique), unique & 0xFFFFu);

    // Try fresh numbers until one names no file; O_EXCL makes the creation
    // itself the test, so two processes never get the same name.
    const unsigned start = static_cast<unsigned>(getpid()) * 2654435761u + tempCounter.fetch_add(1) * 7919u;
    // 0x10000 attempts cover every 16-bit value once before the search gives up.
    for (unsigned attempt = 0; attempt < 0x10000; ++attempt) {
        // A result of 0 would read as failure, so it becomes 1. For example, start+attempt =
        // 0x20000 has low bits 0 and uses 1.
        const unsigned value = ((start + attempt) & 0xFFFFu) ? (start + attempt) & 0xFFFFu : 1;
        const std::string name = TempFileName(directory, prefixText, value);
        // Every candidate has the same length (four digits), so a name that is too long now will
        // be too long on every attempt.
        if (name.size() >= MAX_PATH) return finish(name, 0);
        std::optional<ResolvedPath> resolved = ResolveWindowsPath(name.c_str());
        if (!resolved) return 0;
        // The directory itself is missing, so no number can succeed.
        if (!resolved->parentExists) {
            FailWith(ERROR_DIRECTORY);
            return 0;
        }
        if (resolved->exists) continue;
        const int descriptor = open(resolved->posix.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (descriptor < 0) {
            if (errno == EEXIST) continue;
            FailWithErrno();
            return 0;
        }
        // The empty file is left on disk, reserving the name for the caller.
        close(descriptor);
        return finish(name, value);
    }
    FailWith(ERROR_FILE_EXISTS);
    return 0;
}
