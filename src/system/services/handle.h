// ResourceHandle: the int that names every engine object.
//   bit 31      clear (a negative value means "none" or failure)
//   bits 27-30  handle type
//   bits 16-26  check code, from a per-type counter that wraps to 0 after 2047
//   bits 0-15   slot in the type's table
// Each family keeps its own table and validates its own handles through these
// helpers: type, slot below the table size, record present, check code equal.
#pragma once

#include <cstdint>

enum ResourceHandleType : int {
    HANDLETYPE_GRAPH = 1,
    HANDLETYPE_SOUND = 2,
    HANDLETYPE_MOVIE = 3,
    HANDLETYPE_FONT = 4,
    HANDLETYPE_SURFACE2D = 5,
    HANDLETYPE_TEXTURE_PIECE = 6,
    HANDLETYPE_SURFACE_DATA = 7,
    HANDLETYPE_MASK_DATA = 8,
    HANDLETYPE_NETWORK = 9,
    HANDLETYPE_INPUT_STRING = 10,
    HANDLETYPE_MIDI = 11,
    HANDLETYPE_LIGHT = 12,
    HANDLETYPE_GRAPH_IMAGE = 14,
};

constexpr int HANDLE_TYPE_SHIFT = 27;
constexpr int HANDLE_CHECK_SHIFT = 16;
constexpr std::uint32_t HANDLE_TYPE_MASK = 0x78000000u;
constexpr std::uint32_t HANDLE_CHECK_MASK = 0x07FF0000u;
constexpr std::uint32_t HANDLE_SLOT_MASK = 0x0000FFFFu;
constexpr int HANDLE_CHECK_CODE_MAX = 2047;

// slot | (checkCode << 16) | (type << 27); the parts are masked to their bits.
constexpr int MakeResourceHandle(int type, int checkCode, int slot) {
    return static_cast<int>(
        ((static_cast<std::uint32_t>(type) << HANDLE_TYPE_SHIFT) & HANDLE_TYPE_MASK) |
        ((static_cast<std::uint32_t>(checkCode) << HANDLE_CHECK_SHIFT) & HANDLE_CHECK_MASK) |
        (static_cast<std::uint32_t>(slot) & HANDLE_SLOT_MASK));
}
constexpr int GetResourceHandleType(int handle) {
    return static_cast<int>((static_cast<std::uint32_t>(handle) & HANDLE_TYPE_MASK) >> HANDLE_TYPE_SHIFT);
}
constexpr int GetResourceHandleCheckCode(int handle) {
    return static_cast<int>((static_cast<std::uint32_t>(handle) & HANDLE_CHECK_MASK) >> HANDLE_CHECK_SHIFT);
}
constexpr int GetResourceHandleSlot(int handle) {
    return static_cast<int>(static_cast<std::uint32_t>(handle) & HANDLE_SLOT_MASK);
}

// The first checks every family makes: not negative, the family's type, slot
// below the table size. Returns the slot, or -1.
constexpr int CheckResourceHandleSlot(int handle, int type, int tableSize) {
    if (handle < 0 || GetResourceHandleType(handle) != type) return -1;
    const int slot = GetResourceHandleSlot(handle);
    return slot < tableSize ? slot : -1;
}

// The full test over a family's table of record pointers whose records carry
// an int `CheckCode`: the record, or null for an invalid handle.
template <class Record>
Record* FindResourceHandleRecord(int handle, int type, Record* const* table, int tableSize) {
    const int slot = CheckResourceHandleSlot(handle, type, tableSize);
    if (slot < 0) return nullptr;
    Record* record = table[slot];
    if (record == nullptr || record->CheckCode != GetResourceHandleCheckCode(handle)) return nullptr;
    return record;
}

// Per-type check-code counters: returns the type's current code and advances
// it, 2047 wrapping to 0. Only a successful creation should take one.
int TakeResourceCheckCode(int type);
// Sets a type's counter (families that rebuild handles, and tests).
void SetResourceCheckCodeCounter(int type, int value);
