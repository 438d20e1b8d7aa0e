// Member streams: read, seek and tell within one member of an open archive.
// Compressed members are expanded whole at open; stored ones are read on
// demand from the archive file or the whole image.
#include <climits>
#include <cstring>

#include "file/archive_reader.h"
#include "system/services/log.h"
#include "system/services/memory.h"

namespace {

int LogBrokenMember(const ArchiveRecord* record) { return LogArchiveDamage(record, kArchiveDamageMember); }
int LogReadFailure(const ArchiveRecord* record) { return LogArchiveDamage(record, kArchiveDamageRead); }

// Versions below 2 use 40-byte entries that end before ARCHIVE_ENTRY_COMPRESSED_SIZE, so every
// member there is stored. From version 2 on, ARCHIVE_STORED_MARK in that field marks a stored
// member.
bool IsStored(const ArchiveRecord* record, const std::uint8_t* entry) {
    return record->Header.Version < 2 ||
           LoadU32(entry + ARCHIVE_ENTRY_COMPRESSED_SIZE) == ARCHIVE_STORED_MARK;
}

// File offset of the member's data: data-area offset + data address.
std::uint64_t MemberStart(const ArchiveRecord* record, const std::uint8_t* entry) {
    // Widened to 64 bits so that adding two 32-bit values cannot wrap before the sum is compared
    // against FileSize.
    return static_cast<std::uint64_t>(record->Header.DataAreaOffset) +
           LoadU32(entry + ARCHIVE_ENTRY_DATA_ADDRESS);
}

// Expands a compressed block into the member's copy, which holds exactly the
// member's size: a block that promises another size is refused unread.
bool ExpandMember(ArchiveMemberStream* stream, const std::uint8_t* block, std::uint32_t blockBytes) {
    // The first call, with a null output, only reads the size the block promises. A mismatch
    // therefore stops here, before anything is written into Expanded, which holds exactly Size
    // bytes.
    if (ExpandArchiveData(block, blockBytes, nullptr) != stream->Size ||
        ExpandArchiveData(block, blockBytes, stream->Expanded) != stream->Size) {
        LogBrokenMember(stream->Archive);
        return false;
    }
    return true;
}

// Polls until the posted read lands, waiting for the file between polls. Every stream call below
// runs this first, so Position, Failed and the buffers reflect a finished read.
void CompletePending(ArchiveMemberStream* stream) {
    while (!PollArchiveMemberRead(stream)) WaitPlainFileIdle(stream->Archive->File);
}

}  // namespace

// Answers 0 on success. On failure it answers -1, or whatever LogBrokenMember gives. A stored
// member leaves with no buffer and is read piece by piece later. A compressed one is expanded
// here, or, when asyncFlag is set, its read is posted with Pending 1 and expanded in
// PollArchiveMemberRead.
int OpenArchiveMember(ArchiveMemberStream* stream, ArchiveRecord* record, const char* innerPath,
                      int asyncFlag) {
    CompleteArchiveImageLoad(record);
    const std::uint8_t* entry = FindArchiveEntry(innerPath, record);
    if (!entry) return -1;
    std::memset(stream, 0, sizeof *stream);
    stream->Archive = record;
    stream->Entry = entry;
    stream->AsyncFlag = asyncFlag;

    const std::uint32_t size = LoadU32(entry + ARCHIVE_ENTRY_SIZE);
    const bool stored = IsStored(record, entry);
    const std::uint32_t span = stored ? size : LoadU32(entry + ARCHIVE_ENTRY_COMPRESSED_SIZE);
    const std::uint64_t start = MemberStart(record, entry);
    // Size and Position are ints, so larger sizes are refused.
    if (size > INT_MAX || start + span > static_cast<std::uint64_t>(record->FileSize))
        return LogBrokenMember(record);
    // A compressed block gives at most 8,195 bytes for every 3 code bytes, so a
    // size no block of this length can give is refused before it is allocated.
    if (!stored &&
        (span < static_cast<std::uint32_t>(ARCHIVE_COMPRESSED_HEADER_BYTES) ||
         size > (static_cast<std::uint64_t>(span) - ARCHIVE_COMPRESSED_HEADER_BYTES) / 3 * 8195 + 8195))
        return LogBrokenMember(record);
    // An example of the bound above: a 12-byte block allows at most (12 - 9) / 3 * 8195 + 8195 =
    // 16,390 expanded bytes.
    stream->Size = static_cast<int>(size);
    if (stored) return 0;
    if (size > ArchiveExpandLimit) {
        // Refused before anything is allocated for it; logged once per archive.
        if (!(record->LoggedDamage & kArchiveDamageTooLarge)) {
            record->LoggedDamage |= kArchiveDamageTooLarge;
            WriteLogFormat(
                "アーカイブ内のファイル %s の展開後の大きさ %u バイトは上限の %u バイトを超えています",
                innerPath, size, ArchiveExpandLimit);
        }
        return -1;
    }

    // Never asks for zero bytes. A zero-size compressed member still gets a buffer, so a null
    // answer is treated as failure.
    stream->Expanded = static_cast<std::uint8_t*>(TrackedAlloc(size ? size : 1));
    if (!stream->Expanded) return -1;
    if (record->WholeImage) {
        if (ExpandMember(stream, record->Image + start, span)) return 0;
        TrackedFree(stream->Expanded);
        stream->Expanded = nullptr;
        return -1;
    }
    stream->Compressed = static_cast<std::uint8_t*>(TrackedAlloc(span));
    if (!stream->Compressed) {
        TrackedFree(stream->Expanded);
        stream->Expanded = nullptr;
        return -1;
    }
    // Kept for the poll. PendingOffset also gives the key's phase when ApplyArchiveKey runs there.
    stream->PendingOffset = static_cast<int>(start);  // within the file, so below 2 GiB
    stream->PendingLength = static_cast<int>(span);
    // The seek and the posted read are done under ArchiveFileLock so another stream's seek on the
    // same file cannot come between them.
    if (asyncFlag) {
        std::lock_guard<std::mutex> hold(ArchiveFileLock);
        PlainFileSeek(record->File, stream->PendingOffset, SEEK_FROM_START);
        PlainFilePostRead(record->File, stream->Compressed, stream->PendingLength, &stream->PendingDelivered);
        stream->Pending = 1;
        return 0;
    }
    // Here ReadArchiveBytes is given the key. On the async path, the poll applies the key itself.
    bool ok = ReadArchiveBytes(stream->PendingOffset, record->File, stream->Compressed, stream->PendingLength,
                               record->Key) == stream->PendingLength;
    if (!ok) LogReadFailure(record);
    ok = ok && ExpandMember(stream, stream->Compressed, span);
    TrackedFree(stream->Compressed);
    stream->Compressed = nullptr;
    if (ok) return 0;
    TrackedFree(stream->Expanded);
    stream->Expanded = nullptr;
    return -1;
}

// Answers 1 when nothing is pending or the read has finished, and 0 while the file is still busy.
// Pending 1 is a compressed block posted at open. Pending 2 is a stored piece posted by
// ReadArchiveMember.
int PollArchiveMemberRead(ArchiveMemberStream* stream) {
    if (!stream->AsyncFlag || stream->Pending == 0) return 1;
    ArchiveRecord* record = stream->Archive;
    if (!PlainFileIdle(record->File)) return 0;
    const int delivered = stream->PendingDelivered;
    if (stream->Pending == 1) {
        bool ok = delivered == stream->PendingLength;
        if (!ok) LogReadFailure(record);
        if (ok) {
            ApplyArchiveKey(static_cast<std::uint32_t>(delivered), stream->Compressed,
                            static_cast<std::uint32_t>(stream->PendingOffset), record->Key);
            ok = ExpandMember(stream, stream->Compressed, static_cast<std::uint32_t>(delivered));
        }
        // With Failed set, every later read answers 0.
        if (!ok) stream->Failed = 1;
        TrackedFree(stream->Compressed);
        stream->Compressed = nullptr;
    } else {
        // Only the delivered bytes are unscrambled. PendingOffset keeps the key aligned with their
        // place in the file.
        ApplyArchiveKey(static_cast<std::uint32_t>(delivered), stream->PendingDestination,
                        static_cast<std::uint32_t>(stream->PendingOffset), record->Key);
        if (delivered != stream->PendingLength) {
            // The file shrank under us: what did not arrive reads as zeros.
            std::memset(static_cast<std::uint8_t*>(stream->PendingDestination) + delivered, 0,
                        static_cast<std::size_t>(stream->PendingLength - delivered));
            LogReadFailure(record);
            stream->Failed = 1;
        }
    }
    stream->Pending = 0;
    return 1;
}

// Answers the number of bytes taken. For an async stored read, n is counted and Position advanced
// before the data arrives, so the caller must poll before using the destination. EndFlag is set
// only when a read starts at or past Size.
int ReadArchiveMember(ArchiveMemberStream* stream, void* destination, int byteCount) {
    CompletePending(stream);
    if (stream->EndFlag || stream->Failed) return 0;
    if (stream->Position >= stream->Size) {
        stream->EndFlag = 1;
        return 0;
    }
    if (byteCount <= 0) return 0;
    int n = stream->Size - stream->Position;
    if (byteCount < n) n = byteCount;
    ArchiveRecord* record = stream->Archive;
    const std::uint64_t at =
        MemberStart(record, stream->Entry) + static_cast<std::uint64_t>(stream->Position);
    // Expanded exists only for compressed members. Stored ones come from the image, a posted read,
    // or a blocking read, in that order of choice.
    if (stream->Expanded) {
        std::memcpy(destination, stream->Expanded + stream->Position, static_cast<std::size_t>(n));
    } else if (record->WholeImage) {
        std::memcpy(destination, record->Image + at, static_cast<std::size_t>(n));
    } else if (stream->AsyncFlag) {
        std::lock_guard<std::mutex> hold(ArchiveFileLock);
        PlainFileSeek(record->File, static_cast<int>(at), SEEK_FROM_START);
        PlainFilePostRead(record->File, destination, n, &stream->PendingDelivered);
        stream->Pending = 2;
        stream->PendingDestination = destination;
        stream->PendingLength = n;
        stream->PendingOffset = static_cast<int>(at);
    } else {
        int got = ReadArchiveBytes(static_cast<int>(at), record->File, destination, n, record->Key);
        if (got != n) {
            // Partial reads are reported as such.
            LogReadFailure(record);
            stream->Failed = 1;
            // Position then advances only by what actually arrived.
            n = got;
        }
    }
    stream->Position += n;
    stream->EndFlag = 0;
    return n;
}

// The target is clamped to the range 0 to Size. For example, with Size 100 and a base of 90, an
// offset of 30 gives 120, which becomes 100. Seeking always answers 0 and clears EndFlag.
int SeekArchiveMember(ArchiveMemberStream* stream, int offset, int origin) {
    CompletePending(stream);
    long long base = SeekOriginPosition(origin, stream->Position, stream->Size);
    long long target = base + offset;
    if (target < 0) target = 0;
    if (target > stream->Size) target = stream->Size;
    stream->Position = static_cast<int>(target);
    stream->EndFlag = 0;
    return 0;
}

int TellArchiveMember(ArchiveMemberStream* stream) {
    CompletePending(stream);
    return stream->Position;
}

// Answers -1 only after a read has reached the end. Seeking resets it.
int EofArchiveMember(ArchiveMemberStream* stream) {
    CompletePending(stream);
    return stream->EndFlag ? -1 : 0;
}

// The pending read is completed first so that the file does not write into Compressed after it is
// freed.
int CloseArchiveMember(ArchiveMemberStream* stream) {
    CompletePending(stream);
    TrackedFree(stream->Expanded);
    TrackedFree(stream->Compressed);
    std::memset(stream, 0, sizeof *stream);
    return 0;
}
