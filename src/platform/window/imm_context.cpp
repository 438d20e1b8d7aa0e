// The input-method context of a window, filled from SDL's text-editing
// events (sdl_events.cpp). SDL reports neither candidates nor reading text.
#include <algorithm>
#include <cstring>

#include "platform/window/imm.h"
#include "platform/window/window_internal.h"

using namespace platform_window;

namespace {

// The context is the window's id shifted left by four bits (id 3 gives 0x30); RecordOfContext
// later finds the window again by passing that same value to FindRecord as a window handle.
HIMC ContextOf(std::uintptr_t id) { return reinterpret_cast<HIMC>(id << 4); }

WindowRecord* RecordOfContext(HIMC context) { return FindRecord(reinterpret_cast<HWND>(context)); }

LONG CopyOut(const void* data, std::size_t size, LPVOID buffer, DWORD length) {
    // A zero length or null buffer only asks for the size: the full byte count comes back and
    // nothing is copied.
    if (length == 0 || !buffer) return static_cast<LONG>(size);
    // Longer data is cut to the buffer, with no terminator added; 10 bytes into a 4-byte buffer
    // copies and returns 4.
    std::size_t n = std::min<std::size_t>(size, length);
    std::memcpy(buffer, data, n);
    return static_cast<LONG>(n);
}

}  // namespace

HIMC ImmGetContext(HWND window) {
    std::lock_guard lock(World().mutex);
    WindowRecord* record = FindRecord(window);
    return record ? ContextOf(record->id) : nullptr;
}

// The context holds nothing to release, so this only reports whether a context was given.
BOOL ImmReleaseContext(HWND, HIMC context) { return context ? TRUE : FALSE; }

LONG ImmGetCompositionStringA(HIMC context, DWORD index, LPVOID buffer, DWORD bufferLength) {
    std::lock_guard lock(World().mutex);
    WindowRecord* record = RecordOfContext(context);
    // An unknown or stale context answers -1 for every index.
    if (!record) return -1;
    const ImeContextData& ime = record->ime;
    switch (index) {
    case GCS_COMPSTR: return CopyOut(ime.composition.data(), ime.composition.size(), buffer, bufferLength);
    case GCS_RESULTSTR: return CopyOut(ime.result.data(), ime.result.size(), buffer, bufferLength);
    // The cursor offset is the answer itself, and the buffer is left untouched.
    case GCS_CURSORPOS: return ime.cursorBytes;
    case GCS_COMPCLAUSE:
        // Each clause offset is a DWORD, so three clauses need 12 bytes.
        return CopyOut(ime.clauses.data(), ime.clauses.size() * sizeof(DWORD), buffer, bufferLength);
    default: return 0;
    }
}

BOOL ImmSetCompositionStringA(HIMC context, DWORD index, LPCVOID composition, DWORD compositionLength,
                              LPCVOID, DWORD) {
    std::lock_guard lock(World().mutex);
    WindowRecord* record = RecordOfContext(context);
    // Only SCS_SETSTR is handled, and the reading text is ignored.
    if (!record || index != SCS_SETSTR) return FALSE;
    const char* text = static_cast<const char*>(composition);
    // A null pointer gives an empty composition; otherwise exactly compositionLength bytes are
    // taken.
    record->ime.composition.assign(text ? text : "", text ? compositionLength : 0);
    record->ime.cursorBytes = static_cast<int>(record->ime.composition.size());
    return TRUE;
}

BOOL ImmNotifyIME(HIMC context, DWORD action, DWORD index, DWORD) {
    std::lock_guard lock(World().mutex);
    WindowRecord* record = RecordOfContext(context);
    if (!record) return FALSE;
    // A cancel clears the composition, cursor and clauses but keeps the result string; any other
    // request succeeds without changing anything.
    if (action == NI_COMPOSITIONSTR && index == CPS_CANCEL) {
        record->ime.composition.clear();
        record->ime.cursorBytes = 0;
        record->ime.clauses.clear();
    }
    return TRUE;
}

BOOL ImmGetOpenStatus(HIMC context) {
    std::lock_guard lock(World().mutex);
    WindowRecord* record = RecordOfContext(context);
    return record && record->ime.open ? TRUE : FALSE;
}

BOOL ImmSetOpenStatus(HIMC context, BOOL open) {
    std::lock_guard lock(World().mutex);
    WindowRecord* record = RecordOfContext(context);
    if (!record) return FALSE;
    // WM_IME_NOTIFY is posted only on a real change, and it goes to the window's owning thread
    // while the world lock is still held.
    if (record->ime.open != (open != FALSE)) {
        record->ime.open = open != FALSE;
        PostLocked(record->threadId, ToHandle(record->id), WM_IME_NOTIFY, IMN_SETOPENSTATUS, 0);
    }
    return TRUE;
}

DWORD ImmGetCandidateListA(HIMC, DWORD, CANDIDATELIST*, DWORD) { return 0; }
