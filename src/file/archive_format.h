// The MVA archive format: record layouts, name search keys, the scrambling key
// and the escape-byte LZ coding of compressed members. Pure byte work with no
// file or memory-manager access, shared by the reader and the test writer.
#pragma once

#include <cstdint>
#include <cstring>

// ------------------------------------------------------------- little-endian
inline std::uint16_t LoadU16(const void* p) {
    const auto* b = static_cast<const std::uint8_t*>(p);
    return static_cast<std::uint16_t>(b[0] | (b[1] << 8));
}
inline std::uint32_t LoadU32(const void* p) {
    const auto* b = static_cast<const std::uint8_t*>(p);
    return static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
           (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
}
inline void StoreU16(void* p, std::uint16_t v) {
    auto* b = static_cast<std::uint8_t*>(p);
    b[0] = static_cast<std::uint8_t>(v);
    b[1] = static_cast<std::uint8_t>(v >> 8);
}
inline void StoreU32(void* p, std::uint32_t v) {
    auto* b = static_cast<std::uint8_t*>(p);
    for (int i = 0; i < 4; ++i) b[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// -------------------------------------------------------------------- layout
constexpr int ARCHIVE_KEY_BYTES = 12;
constexpr int ARCHIVE_MAX_VERSION = 3;
constexpr std::uint32_t ARCHIVE_NO_PARENT = 0xFFFFFFFFu;
constexpr std::uint32_t ARCHIVE_STORED_MARK = 0xFFFFFFFFu;
constexpr std::uint32_t ARCHIVE_DIRECTORY_ATTRIBUTE = 0x10;

// ArchiveHeader: 24 bytes at file offset 0.
constexpr int ARCHIVE_HEADER_BYTES = 24;
struct ArchiveHeader {
    std::uint8_t Magic[2];  // "MV"
    std::uint16_t Version;  // 0 to 3
    std::uint32_t DirectoryBlockSize;
    std::uint32_t DataAreaOffset;  // what member data addresses count from
    std::uint32_t DirectoryBlockOffset;
    std::uint32_t FileTableOffset;  // within the directory block
    std::uint32_t DirectoryTableOffset;
};
void DecodeArchiveHeader(const std::uint8_t raw[ARCHIVE_HEADER_BYTES], ArchiveHeader* header);
void EncodeArchiveHeader(const ArchiveHeader& header, std::uint8_t raw[ARCHIVE_HEADER_BYTES]);
bool ArchiveHeaderHasMagic(const ArchiveHeader& header);

// ArchiveFileEntry: 40 bytes below version 2, 44 from version 2 on.
constexpr int ARCHIVE_ENTRY_NAME_OFFSET = 0;
constexpr int ARCHIVE_ENTRY_ATTRIBUTES = 4;
constexpr int ARCHIVE_ENTRY_CREATION_TIME = 8;
constexpr int ARCHIVE_ENTRY_ACCESS_TIME = 16;
constexpr int ARCHIVE_ENTRY_WRITE_TIME = 24;
constexpr int ARCHIVE_ENTRY_DATA_ADDRESS = 32;
constexpr int ARCHIVE_ENTRY_SIZE = 36;
constexpr int ARCHIVE_ENTRY_COMPRESSED_SIZE = 40;
inline int ArchiveEntryBytes(int version) { return version < 2 ? 40 : 44; }

// ArchiveDirectoryRecord: 16 bytes in the directory table.
constexpr int ARCHIVE_DIRECTORY_RECORD_BYTES = 16;
constexpr int ARCHIVE_DIRECTORY_PARENT = 4;
constexpr int ARCHIVE_DIRECTORY_ENTRY_COUNT = 8;
constexpr int ARCHIVE_DIRECTORY_FIRST_ENTRY = 12;

// ArchiveCompressedBlock: expanded size, block size, escape byte, code stream.
constexpr int ARCHIVE_COMPRESSED_HEADER_BYTES = 9;

// ------------------------------------------------------------------ name keys
// The search form of one path component: upper-cased Latin letters (Shift-JIS
// pairs untouched), zero-padded to whole 4-byte words, with its byte sum.
constexpr int ARCHIVE_NAME_KEY_BYTES = 1024;
struct ArchiveNameKey {
    std::uint8_t SearchName[ARCHIVE_NAME_KEY_BYTES];
    std::uint16_t CheckSum;
    std::uint16_t Length;  // in 4-byte units
};

// Takes the text up to its first backslash or NUL; a name that does not fit
// the key is cut at the last whole character that fits (such a name can never
// be stored in an archive, so it simply matches nothing). `taken` receives the
// number of text bytes consumed.
void MakeArchiveNameKey(const char* text, ArchiveNameKey* key, int* taken);

// ------------------------------------------------------------ scrambling key
using ArchiveKey = std::uint8_t[ARCHIVE_KEY_BYTES];

// The built-in fill and the fallback key, defaults of the archive key setting.
// Values of our own choosing; whatever writes archives must use the same.
inline constexpr std::uint8_t DEFAULT_ARCHIVE_KEY_FILL[ARCHIVE_KEY_BYTES] = {'M', 'o', 'r', 'v', 'e', 'l',
                                                                             'A', 'r', 'c', 'h', 'i', 'v'};
inline constexpr std::uint8_t DEFAULT_ARCHIVE_FALLBACK_KEY[ARCHIVE_KEY_BYTES] = {
    0x3C, 0x91, 0x5E, 0x07, 0xD2, 0x68, 0xAB, 0x14, 0xF9, 0x40, 0x86, 0x2B};

// The 12 source bytes from a key text (repeated to fill 12; empty or null
// means `fill`), each then passed through the fixed per-byte transform.
void DeriveArchiveKeyFrom(ArchiveKey key, const char* keyText, const std::uint8_t fill[ARCHIVE_KEY_BYTES]);
// XOR with key[(fileOffset + i) mod 12]; applying it twice restores the data.
void ApplyArchiveKey(std::uint32_t byteCount, void* buffer, std::uint32_t fileOffset, const ArchiveKey key);

// ------------------------------------------------------------ LZ expansion
// Expands the ArchiveCompressedBlock of `blockBytes` available bytes into
// `output` (which holds the block's expanded size), or with a null output only
// reports that size. Answers the expanded size, or -1 when the block is
// malformed: sizes that disagree with the available bytes, a token cut off, a
// distance-size code 3, a reference before the start of the output, or an
// output that does not come out at exactly the expanded size. A malformed
// block never writes outside the output.
long long ExpandArchiveData(const std::uint8_t* block, std::uint32_t blockBytes, std::uint8_t* output);

// The forms of the expansion's bulk loop: one for every processor, and one
// on the newer bit-manipulation instructions (variable shifts and bit counts
// that shorten the chain from one token to the next), chosen at start-up
// where the processor has them. Both give the same results; tests force each.
enum class ArchiveExpandForm { Portable, BitManipulation };
bool IsArchiveExpandFormAvailable(ArchiveExpandForm form);
// False (and nothing changed) when the form is not available here.
bool SetArchiveExpandForm(ArchiveExpandForm form);
ArchiveExpandForm ActiveArchiveExpandForm();
