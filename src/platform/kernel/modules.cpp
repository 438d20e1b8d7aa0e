/*
 * Answers library and function lookups from a fixed table instead of loading code. A module handle
 * is the address of an entry in kLibraries: LoadLibraryA finds the entry by file name without
 * regard to case, and GetProcAddress and FreeLibrary accept only such addresses. A mutex-guarded
 * set of hidden names, filled by the test hook, is checked by both lookups, so a library or one of
 * its functions can be made to look absent. No reference counts are kept, so FreeLibrary only
 * checks that the handle is one of the table's entries.
 */
#include "platform/kernel/modules.h"

#include <strings.h>

#include <mutex>
#include <set>
#include <string>
#include <utility>

#include "platform/dsound/dsound.h"

namespace {

struct ExportEntry {
    const char* name;
    FARPROC function;
};
struct LibraryEntry {
    const char* fileName;
    const ExportEntry* exports;
    // Must equal the length of the exports array, since it alone bounds the search in
    // GetProcAddress.
    int exportCount;
};

const ExportEntry kDirectSoundExports[] = {
    {"DirectSoundEnumerateA", reinterpret_cast<FARPROC>(&DirectSoundEnumerateA)},
};
const LibraryEntry kLibraries[] = {
    {"DSOUND.DLL", kDirectSoundExports, 1},
};

std::mutex g_HiddenMutex;
std::set<std::pair<std::string, std::string>> g_Hidden;  // upper-case file name, export ("" whole library)

// Upper-cases ASCII letters only, so a hidden key matches whatever case the caller used for the
// file name.
std::string Upper(const char* text) {
    std::string upper = text;
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return upper;
}

bool Hidden(const char* fileName, const char* exportName) {
    std::lock_guard lock(g_HiddenMutex);
    // A null exportName looks up the whole-library key "", so hiding a library does not hide its
    // functions from GetProcAddress on a handle already obtained.
    return g_Hidden.count({Upper(fileName), exportName ? exportName : ""}) != 0;
}

const LibraryEntry* FromModule(HMODULE module) {
    for (const LibraryEntry& library : kLibraries)
        if (module == static_cast<HMODULE>(const_cast<LibraryEntry*>(&library))) return &library;
    return nullptr;
}

}  // namespace

HMODULE LoadLibraryA(LPCSTR fileName) {
    if (!fileName) return nullptr;
    for (const LibraryEntry& library : kLibraries) {
        if (strcasecmp(library.fileName, fileName) != 0 || Hidden(library.fileName, nullptr)) continue;
        return static_cast<HMODULE>(const_cast<LibraryEntry*>(&library));
    }
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
}

FARPROC GetProcAddress(HMODULE module, LPCSTR procName) {
    const LibraryEntry* library = FromModule(module);
    if (!library || !procName) return nullptr;
    for (int i = 0; i < library->exportCount; ++i) {
        const ExportEntry& entry = library->exports[i];
        // Function names compare with case, unlike file names.
        if (std::string(entry.name) == procName && !Hidden(library->fileName, entry.name))
            return entry.function;
    }
    SetLastError(127);  // the procedure was not found
    return nullptr;
}

// Nothing is unloaded; TRUE just confirms the handle names a table entry.
BOOL FreeLibrary(HMODULE module) { return FromModule(module) ? TRUE : FALSE; }

void PlatformHideLibraryExportForTest(const char* fileName, const char* exportName, bool hidden) {
    std::lock_guard lock(g_HiddenMutex);
    std::pair<std::string, std::string> key{Upper(fileName), exportName ? exportName : ""};
    if (hidden)
        g_Hidden.insert(key);
    else
        g_Hidden.erase(key);
}
