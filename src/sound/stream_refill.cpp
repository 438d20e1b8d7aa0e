// Topping up stream sounds: each pump pass keeps about three seconds queued
// ahead of the play cursor (an eighth of a second when the queue is already
// long), moves on through the entries and their loops, and after the end
// writes silence until the play cursor has passed it, then stops.
#include "sound/sound_system.h"
#include "sound/stream_sound.h"

namespace {

// Below this many seconds queued a pass writes the shortfall to it; above, an
// eighth of a second.
constexpr int kTopUpSeconds = 3;

int Eighth(const WAVEFORMATEX& f) {
    return static_cast<int>(f.nAvgBytesPerSec / 8 / f.nBlockAlign * f.nBlockAlign);
}

// The buffer offset the next written byte goes to.
int WriteOffset(const StreamLockRegions& r) {
    return r.Written[0] < r.Length[0] ? r.StartOffset + r.Written[0] : r.Written[1];
}

// Fills the lock's unwritten bytes, first part before second, from the
// converter until it gives nothing; the bytes written.
int ReadStreamPcm(StreamLockRegions* r, SoundConverter* converter, int bytes) {
    int total = 0;
    for (int i = 0; i < 2 && bytes > 0; ++i) {
        int room = r->Length[i] - r->Written[i];
        if (room > bytes) room = bytes;
        if (room <= 0) continue;
        const int got = ReadSoundConverter(converter, r->Part[i] + r->Written[i], room);
        if (got <= 0) break;
        r->Written[i] += got;
        total += got;
        bytes -= got;
        if (got < room) break;
    }
    return total;
}

void FillStreamSilence(const SoundHandleData* record, StreamLockRegions* r, int bytes) {
    const unsigned char silence = record->Format.wBitsPerSample == 8 ? 127 : 0;
    for (int i = 0; i < 2 && bytes > 0; ++i) {
        int room = r->Length[i] - r->Written[i];
        if (room > bytes) room = bytes;
        if (room <= 0) continue;
        for (int k = 0; k < room; ++k) r->Part[i][r->Written[i] + k] = silence;
        r->Written[i] += room;
        bytes -= room;
    }
}

// The data ends here: silence follows, and the buffer stops once the play
// cursor has passed this point.
int MarkStreamEnd(SoundHandleData* record, StreamLockRegions* r, int playCursor) {
    StreamSoundPart& part = record->Stream;
    part.EndReached = 1;
    part.EndPosition = WriteOffset(*r);
    part.EndPlayCursor = playCursor;
    FillStreamSilence(record, r, Eighth(record->Format));
    return -1;
}

// The current entry has no more data: loop it, go to the next entry, wrap
// to the first (play type 3) or end. -1 at the end.
int AdvanceStreamEntry(SoundHandleData* record, StreamLockRegions* r, int playCursor) {
    StreamSoundPart& part = record->Stream;
    const int blockAlign = record->Format.nBlockAlign;
    ++part.PlayCounter;
    StreamSoundEntry& entry = part.Entries[part.CurrentEntry];
    if (entry.LoopCount == -1) {
        part.PositionInEntry = part.JumpPosition = entry.LoopStart * blockAlign;
        part.LoopJumpPending = 1;
        part.LoopJumpBufferPosition = WriteOffset(*r);
        SeekSoundConverter(&entry.Converter, entry.LoopStart);
        return 0;
    }
    if (part.PlayCounter > entry.LoopCount) {
        part.PlayCounter = 0;
        if (++part.CurrentEntry >= part.EntryCount) {
            part.Wrapped = 1;
            if (record->PlayType != SOUND_PLAY_LOOP) {
                part.CurrentEntry = part.EntryCount - 1;
                return MarkStreamEnd(record, r, playCursor);
            }
            part.LoopJumpPending = 1;
            part.CurrentEntry = 0;
            part.JumpPosition = 0;
            part.LoopJumpBufferPosition = WriteOffset(*r);
        }
    }
    part.PositionInEntry = 0;
    SeekSoundConverter(&part.Entries[part.CurrentEntry].Converter, 0);
    return 0;
}

// Decodes `bytes` into the lock. Entries that give no data at all, however
// often they are started, end the sound rather than spin.
void WriteStreamData(SoundHandleData* record, StreamLockRegions* r, int bytes, int playCursor) {
    StreamSoundPart& part = record->Stream;
    // One pass through every entry and its repeats, plus the wrap.
    int emptyLimit = 2;
    for (int i = 0; i < part.EntryCount; ++i)
        emptyLimit += part.Entries[i].LoopCount < 0 ? 1 : part.Entries[i].LoopCount + 1;
    int emptyStarts = 0;
    int left = bytes;
    while (left > 0 && !part.EndReached) {
        const int got = ReadStreamPcm(r, &part.Entries[part.CurrentEntry].Converter, left);
        if (got > 0) {
            part.PositionInEntry += got;
            left -= got;
            emptyStarts = 0;
            continue;
        }
        if (++emptyStarts > emptyLimit) {
            MarkStreamEnd(record, r, playCursor);
            break;
        }
        if (AdvanceStreamEntry(record, r, playCursor) != 0) break;
    }
}

int Modulo(int value, int size) { return ((value % size) + size) % size; }

}  // namespace

int RefillStreamSound(int sound) {
    SoundHandleData* record = FindSoundHandle(sound);
    if (!record || record->Kind != SOUND_KIND_STREAM) return -1;
    SoundBufferObject* buffer = nullptr;
    StreamSoundPart& part = record->Stream;
    if (AcquireStreamBuffer(sound, record, &buffer, 0) != 0 || !part.Primed) return 0;
    UpdateStreamPlayedBytes(sound, -1);

    const WAVEFORMATEX& format = record->Format;
    const int avg = static_cast<int>(format.nAvgBytesPerSec);
    const int blockAlign = format.nBlockAlign;
    const int size = part.BufferBytes;
    if (avg <= 0 || blockAlign <= 0 || size <= 0) return -1;
    const int queueLimit = STREAM_QUEUE_SECONDS * avg;
    DWORD cursor = 0;
    GetSoundBufferPosition(buffer, &cursor);
    const int playCursor = static_cast<int>(cursor);
    DWORD status = 0;
    GetSoundBufferStatus(buffer, &status);
    const bool playing = (status & DSBSTATUS_PLAYING) != 0;
    const int writeCursor = part.WriteCursor;
    const bool priming = writeCursor == STREAM_CURSOR_UNPRIMED;

    int queued = 0;
    if (!priming) {
        queued = Modulo(writeCursor - playCursor, size);
        if (playCursor == writeCursor) queued = writeCursor >= queueLimit ? 0 : size;
    }
    const bool overFull = !priming && queued > queueLimit;

    if (part.EndReached) {
        // Equal end and end-time cursors count as "written ahead of the cursor",
        // so such a sound stops too.
        if (part.EndPosition < playCursor &&
            (part.EndPlayCursor <= part.EndPosition || part.EndPlayCursor > playCursor)) {
            StopSoundBufferObject(buffer);
            part.EndReached = 0;
            return 0;
        }
        if (overFull || priming) return 0;
        StreamLockRegions regions;
        const int eighth = Eighth(format);
        if (LockSoundBufferObject(buffer, writeCursor, eighth, &regions) != 0) return -1;
        FillStreamSilence(record, &regions, eighth);
        UnlockSoundBufferObject(buffer, &regions);
        part.WriteCursor = Modulo(writeCursor + eighth, size);
        part.RefillBound = Modulo(part.WriteCursor - queueLimit, size);
        return 0;
    }

    int amount;
    int offset;
    if (priming) {
        amount = queueLimit / blockAlign * blockAlign;
        offset = 0;
    } else {
        if (!playing || overFull) return 0;
        if (queued >= kTopUpSeconds * avg) {
            amount = Eighth(format);
        } else {
            const unsigned long long q =
                static_cast<unsigned long long>(static_cast<unsigned>(queued)) * 128 / avg;
            amount = static_cast<int>((kTopUpSeconds * 128 - q) * static_cast<unsigned long long>(avg) / 128 /
                                      blockAlign * blockAlign);
        }
        offset = writeCursor;
    }
    if (amount <= 0) return 0;
    StreamLockRegions regions;
    if (LockSoundBufferObject(buffer, offset, amount, &regions) != 0) return -1;
    WriteStreamData(record, &regions, amount, priming ? 0 : playCursor);
    UnlockSoundBufferObject(buffer, &regions);
    if (priming) {
        part.WriteCursor = queueLimit;
        part.RefillBound = 0;
    } else {
        part.WriteCursor = writeCursor + amount >= size ? writeCursor + amount - size : writeCursor + amount;
        part.RefillBound = Modulo(part.WriteCursor - queueLimit, size);
    }
    return 0;
}

int RefillAllStreamSounds() {
    if (!IsSoundSystemUp()) return -1;
    HandleListNode* node = SoundSystem.StreamSoundList.Head.Next;
    while (node && node != &SoundSystem.StreamSoundList.Tail) {
        HandleListNode* next = node->Next;
        RefillStreamSound(node->Id);
        node = next;
    }
    return 0;
}
