// The bookkeeping every handle table of the graphics core shares: a fixed
// array of record pointers, the count in use, the end (one past the highest
// slot in use), and the rule for a new slot (the end while there is room
// behind it, else the lowest free slot). Handles are built from the slot and
// the record's check code, which comes from the type's counter.
#pragma once

#include "system/services/handle.h"

template <class Record, int Size, int Type>
struct HandleTable {
    static constexpr int Capacity = Size;
    Record* Slots[Size];
    int Count;
    int End;

    // The record behind a handle, or null (negative, foreign type, slot out
    // of range, empty slot or stale check code).
    Record* Find(int handle) const { return FindResourceHandleRecord(handle, Type, Slots, Size); }
    int HandleOf(int slot) const {
        const Record* record = Slots[slot];
        return record ? MakeResourceHandle(Type, record->CheckCode, slot) : -1;
    }
    // The slot a new record takes, or -1 when the table is full.
    int FreeSlot() const {
        if (Count >= Size) return -1;
        if (End < Size) return End;
        for (int slot = 0; slot < Size; ++slot)
            if (!Slots[slot]) return slot;
        return -1;
    }
    // Puts a record into a slot FreeSlot gave, takes its check code and
    // answers its handle.
    int Insert(int slot, Record* record) {
        record->CheckCode = TakeResourceCheckCode(Type);
        Slots[slot] = record;
        ++Count;
        if (slot == End) ++End;
        return MakeResourceHandle(Type, record->CheckCode, slot);
    }
    // Empties a slot; the end moves down past every free slot below it.
    void Remove(int slot) {
        Slots[slot] = nullptr;
        --Count;
        if (slot == End - 1)
            while (End > 0 && !Slots[End - 1]) --End;
    }
    void Clear() {
        for (int slot = 0; slot < End; ++slot) Slots[slot] = nullptr;
        Count = 0;
        End = 0;
        SetResourceCheckCodeCounter(Type, 0);
    }
};
