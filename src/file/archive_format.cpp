#include "file/archive_format.h"

#include <algorithm>

#include "system/services/text.h"

// ---------------------------------------------------------------------- header
void DecodeArchiveHeader(const std::uint8_t raw[ARCHIVE_HEADER_BYTES], ArchiveHeader* header) {
    header->Magic[0] = raw[0];
    header->Magic[1] = raw[1];
    header->Version = LoadU16(raw + 2);
    header->DirectoryBlockSize = LoadU32(raw + 4);
    header->DataAreaOffset = LoadU32(raw + 8);
    header->DirectoryBlockOffset = LoadU32(raw + 12);
    header->FileTableOffset = LoadU32(raw + 16);
    header->DirectoryTableOffset = LoadU32(raw + 20);
}

void EncodeArchiveHeader(const ArchiveHeader& header, std::uint8_t raw[ARCHIVE_HEADER_BYTES]) {
    raw[0] = header.Magic[0];
    raw[1] = header.Magic[1];
    StoreU16(raw + 2, header.Version);
    StoreU32(raw + 4, header.DirectoryBlockSize);
    StoreU32(raw + 8, header.DataAreaOffset);
    StoreU32(raw + 12, header.DirectoryBlockOffset);
    StoreU32(raw + 16, header.FileTableOffset);
    StoreU32(raw + 20, header.DirectoryTableOffset);
}

bool ArchiveHeaderHasMagic(const ArchiveHeader& header) {
    return header.Magic[0] == 'M' && header.Magic[1] == 'V';
}

// -------------------------------------------------------------------- name keys

void MakeArchiveNameKey(const char* text, ArchiveNameKey* key, int* taken) {
    const auto* src = reinterpret_cast<const std::uint8_t*>(text);
    // The longest name whose padded form still fits the key.
    constexpr int kMaxNameBytes = ARCHIVE_NAME_KEY_BYTES - 4;
    int n = 0;       // bytes taken from the text
    int stored = 0;  // bytes written to the key
    bool fits = true;
    unsigned sum = 0;
    while (src[n] != 0 && src[n] != '\\') {
        std::uint8_t b = src[n];
        int width = 1;
        if (IsShiftJisLeadByte(b)) {
            if (src[n + 1] == 0) break;  // a lead byte with nothing after it ends the name
            width = 2;
        }
        if (stored + width > kMaxNameBytes) fits = false;
        for (int i = 0; i < width; ++i) {
            std::uint8_t c = src[n + i];
            if (width == 1 && c >= 0x61 && c <= 0x7A) c = static_cast<std::uint8_t>(c - 32);
            if (fits) key->SearchName[stored++] = c;
            sum += c;
        }
        n += width;
    }
    int padded = (stored / 4 + 1) * 4;
    std::memset(key->SearchName + stored, 0, static_cast<std::size_t>(ARCHIVE_NAME_KEY_BYTES - stored));
    key->CheckSum = static_cast<std::uint16_t>(sum);
    // An over-long name gets length 0, which no stored name has: it matches nothing.
    key->Length = fits ? static_cast<std::uint16_t>(padded / 4) : 0;
    if (taken) *taken = n;
}

// ------------------------------------------------------------ scrambling key
// Rotate left by three, then mix in the position, so equal source bytes give
// different key bytes at different positions.
static std::uint8_t TransformKeyByte(std::uint8_t b, int position) {
    auto rotated = static_cast<std::uint8_t>((b << 3) | (b >> 5));
    return static_cast<std::uint8_t>(rotated ^ (0xA5 + position * 0x1D));
}

void DeriveArchiveKeyFrom(ArchiveKey key, const char* keyText, const std::uint8_t fill[ARCHIVE_KEY_BYTES]) {
    std::uint8_t source[ARCHIVE_KEY_BYTES];
    std::size_t textLength = keyText ? std::strlen(keyText) : 0;
    for (int i = 0; i < ARCHIVE_KEY_BYTES; ++i) {
        source[i] = textLength ? static_cast<std::uint8_t>(keyText[static_cast<std::size_t>(i) % textLength])
                               : fill[i];
    }
    for (int i = 0; i < ARCHIVE_KEY_BYTES; ++i) key[i] = TransformKeyByte(source[i], i);
}

void ApplyArchiveKey(std::uint32_t byteCount, void* buffer, std::uint32_t fileOffset, const ArchiveKey key) {
    auto* bytes = static_cast<std::uint8_t*>(buffer);
    // The key rotated to this piece's starting offset, so every whole 12-byte
    // group of the piece takes it as three 32-bit words.
    std::uint8_t rotated[ARCHIVE_KEY_BYTES];
    unsigned phase = fileOffset % ARCHIVE_KEY_BYTES;
    for (int i = 0; i < ARCHIVE_KEY_BYTES; ++i) rotated[i] = key[(phase + i) % ARCHIVE_KEY_BYTES];
    std::uint32_t words[3];
    std::memcpy(words, rotated, sizeof words);
    std::uint32_t i = 0;
    for (; byteCount - i >= ARCHIVE_KEY_BYTES; i += ARCHIVE_KEY_BYTES) {
        for (int w = 0; w < 3; ++w) {
            std::uint32_t v;
            std::memcpy(&v, bytes + i + 4 * w, 4);
            v ^= words[w];
            std::memcpy(bytes + i + 4 * w, &v, 4);
        }
    }
    for (int k = 0; i < byteCount; ++i, ++k) bytes[i] ^= rotated[k];
}

// ---------------------------------------------------------------- LZ expansion
// Copies a match of `length` bytes from `distance` bytes back. Overlapping
// matches repeat the last `distance` bytes. When the output has room to
// spare, whole 8- or 16-byte chunks are copied and the overshoot is written
// over by what follows; a chunk never reads bytes not yet written because
// the distance is at least the chunk size.
static inline void CopyMatch(std::uint8_t* out, std::size_t distance, std::size_t length, std::size_t room) {
    const std::uint8_t* src = out - distance;
    if (distance >= 16 && room >= length + 16) {
        for (std::size_t i = 0; i < length; i += 16) std::memcpy(out + i, src + i, 16);
        return;
    }
    if (distance >= 8 && room >= length + 8) {
        for (std::size_t i = 0; i < length; i += 8) std::memcpy(out + i, src + i, 8);
        return;
    }
    if (distance >= length) {
        std::memcpy(out, src, length);
        return;
    }
    if (distance == 1) {
        std::memset(out, *src, length);
        return;
    }
    // The span copied doubles each step: the output behind `src` is periodic.
    while (length > 0) {
        std::size_t span = std::min(static_cast<std::size_t>(out - src), length);
        std::memcpy(out, src, span);
        out += span;
        length -= span;
    }
}

long long ExpandArchiveData(const std::uint8_t* block, std::uint32_t blockBytes, std::uint8_t* output) {
    if (blockBytes < ARCHIVE_COMPRESSED_HEADER_BYTES) return -1;
    std::uint32_t expanded = LoadU32(block);
    std::uint32_t size = LoadU32(block + 4);
    if (size < ARCHIVE_COMPRESSED_HEADER_BYTES || size > blockBytes) return -1;
    if (!output) return expanded;

    const std::uint8_t escape = block[8];
    const std::uint8_t* in = block + ARCHIVE_COMPRESSED_HEADER_BYTES;
    const std::uint8_t* const inEnd = block + size;
    std::uint8_t* out = output;
    std::uint8_t* const outEnd = output + expanded;

    while (in < inEnd) {
        if (*in != escape) {
            // A run of literals up to the next escape byte. Most runs are
            // short, so a few bytes are looked at before memchr is paid for.
            const std::uint8_t* stop = in + 1;
            while (stop < inEnd && stop - in < 8 && *stop != escape) ++stop;
            if (stop - in == 8) {
                const void* hit = std::memchr(stop, escape, static_cast<std::size_t>(inEnd - stop));
                stop = hit ? static_cast<const std::uint8_t*>(hit) : inEnd;
            }
            std::size_t n = static_cast<std::size_t>(stop - in);
            if (n > static_cast<std::size_t>(outEnd - out)) return -1;
            std::memcpy(out, in, n);
            out += n;
            in = stop;
            continue;
        }
        if (inEnd - in < 2) return -1;
        std::uint8_t code = in[1];
        in += 2;
        if (code == escape) {
            if (out == outEnd) return -1;
            *out++ = escape;
            continue;
        }
        unsigned m = code > escape ? code - 1u : code;
        std::size_t length = m >> 3;
        if (m & 4) {
            if (in == inEnd) return -1;
            length |= static_cast<std::size_t>(*in++) << 5;
        }
        length += 4;
        unsigned distanceBytes = (m & 3) + 1;
        if (distanceBytes == 4 || static_cast<std::size_t>(inEnd - in) < distanceBytes) return -1;
        std::size_t distance = 0;
        for (unsigned i = 0; i < distanceBytes; ++i) distance |= static_cast<std::size_t>(in[i]) << (8 * i);
        distance += 1;
        in += distanceBytes;
        if (distance > static_cast<std::size_t>(out - output)) return -1;
        std::size_t room = static_cast<std::size_t>(outEnd - out);
        if (length > room) return -1;
        CopyMatch(out, distance, length, room);
        out += length;
    }
    return out == outEnd ? static_cast<long long>(expanded) : -1;
}
