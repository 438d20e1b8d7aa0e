// The plain file-access set: handles are indexes into a table of records,
// find handles indexes into a table of system finds.
#include <cstring>

#include "file/plain_file.h"
#include "system/services/clock.h"

namespace {

constexpr int kPlainFileSlots = 4096;
constexpr int kPlainFindSlots = 512;
PlainFileRecord* g_PlainFiles[kPlainFileSlots];
HANDLE g_PlainFinds[kPlainFindSlots];

// Takes the first free slot by a linear scan. The handle is the slot plus 1, so 0 always means
// failure: a full table, or an open that failed.
int PlainSetOpen(const char* path, int cacheFlag, int reserved, int asyncFlag) {
    int slot = 0;
    while (slot < kPlainFileSlots && g_PlainFiles[slot]) ++slot;
    if (slot == kPlainFileSlots) return 0;
    PlainFileRecord* file = PlainFileOpen(path, cacheFlag, reserved, asyncFlag);
    if (!file) return 0;
    g_PlainFiles[slot] = file;
    return slot + 1;
}

// The slot is cleared before the record is closed, so the handle is gone whatever the close
// answers.
int PlainSetClose(int handle) {
    PlainFileRecord* file = PlainFileFromHandle(handle);
    if (!file) return -1;
    g_PlainFiles[handle - 1] = nullptr;
    return PlainFileClose(file);
}

// Each of these forwards to the record's function and answers -1 for a handle that names no open
// file.
int PlainSetTell(int handle) {
    PlainFileRecord* file = PlainFileFromHandle(handle);
    return file ? PlainFileTell(file) : -1;
}
int PlainSetSeek(int handle, int offset, int origin) {
    PlainFileRecord* file = PlainFileFromHandle(handle);
    return file ? PlainFileSeek(file, offset, origin) : -1;
}
int PlainSetRead(void* buffer, int size, int count, int handle) {
    PlainFileRecord* file = PlainFileFromHandle(handle);
    return file ? PlainFileRead(buffer, size, count, file) : -1;
}
int PlainSetEof(int handle) {
    PlainFileRecord* file = PlainFileFromHandle(handle);
    return file ? PlainFileEof(file) : -1;
}
int PlainSetIdle(int handle) {
    PlainFileRecord* file = PlainFileFromHandle(handle);
    return file ? PlainFileIdle(file) : -1;
}

// Find handles, unlike file handles, are the slot indexes themselves, so 0 is a valid find.
HANDLE FindFromHandle(int findHandle) {
    if (findHandle < 0 || findHandle >= kPlainFindSlots) return nullptr;
    return g_PlainFinds[findHandle];
}

}  // namespace

// The order of the entries follows the FileAccessFunctions table: the file operations first, then
// the directory and find operations.
const FileAccessFunctions PlainFileAccessFunctions = {
    PlainSetOpen, PlainSetClose,     PlainSetTell,      PlainSetSeek,   PlainSetRead,  PlainSetEof,
    PlainSetIdle, PlainSetDirectory, PlainGetDirectory, PlainFindFirst, PlainFindNext, PlainFindClose};

PlainFileRecord* PlainFileFromHandle(int handle) {
    if (handle < 1 || handle > kPlainFileSlots) return nullptr;
    return g_PlainFiles[handle - 1];
}

// Answers the Win32 result, which is nonzero on success.
int PlainSetDirectory(const char* path) { return SetCurrentDirectoryA(path); }
// A directory the buffer cannot hold gives an empty text (and the size it
// needs), never what the buffer held before.
int PlainGetDirectory(char* buffer) {
    // GetCurrentDirectoryA answers the size it needs, terminator included, when the buffer is too
    // small, and 0 on failure.
    const DWORD length = GetCurrentDirectoryA(MAX_PATH, buffer);
    if (buffer && (length == 0 || length >= MAX_PATH)) buffer[0] = 0;
    return static_cast<int>(length);
}

// The name is cut to the record's buffer and always terminated. The size joins the two 32-bit
// halves, high half first.
void FillFindFileInfo(const WIN32_FIND_DATAA* data, FileInfoRecord* info) {
    std::memcpy(info->Name, data->cFileName, sizeof info->Name);
    info->Name[sizeof info->Name - 1] = 0;
    info->DirFlag = (data->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? 1 : 0;
    info->Size = (static_cast<std::uint64_t>(data->nFileSizeHigh) << 32) | data->nFileSizeLow;
    FileTimeToLocalDate(&data->ftCreationTime, &info->CreationTime);
    FileTimeToLocalDate(&data->ftLastWriteTime, &info->LastWriteTime);
}

// A free slot is found before the search opens, so a full table never leaves a system find open. A
// pattern with no match answers -1 as well.
int PlainFindFirst(const char* pattern, FileInfoRecord* info) {
    int slot = 0;
    while (slot < kPlainFindSlots && g_PlainFinds[slot]) ++slot;
    if (slot == kPlainFindSlots) return -1;
    WIN32_FIND_DATAA data;
    HANDLE find = FindFirstFileA(pattern, &data);
    // A null handle is refused too, because null marks a free slot in the table.
    if (find == INVALID_HANDLE_VALUE || !find) return -1;
    g_PlainFinds[slot] = find;
    if (info) FillFindFileInfo(&data, info);
    return slot;
}

// Answers -1 at the end of the listing as well as for an unknown handle; `info` is filled only on
// success.
int PlainFindNext(int findHandle, FileInfoRecord* info) {
    HANDLE find = FindFromHandle(findHandle);
    WIN32_FIND_DATAA data;
    if (!find || !FindNextFileA(find, &data)) return -1;
    if (info) FillFindFileInfo(&data, info);
    return 0;
}

// The slot is freed even when FindClose fails.
int PlainFindClose(int findHandle) {
    HANDLE find = FindFromHandle(findHandle);
    if (!find) return -1;
    g_PlainFinds[findHandle] = nullptr;
    return FindClose(find) ? 0 : -1;
}
