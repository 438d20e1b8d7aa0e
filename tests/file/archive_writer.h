// Test-only MVA archive writer with the escape-byte LZ encoder. It builds
// fixtures for the tests, the benchmarks and the fuzz corpus; the engine
// itself never writes archives. Header-only so single-file benchmarks and
// fuzz targets can use it too.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "file/archive_format.h"
#include "system/services/text.h"

namespace test_archive {

using Bytes = std::vector<std::uint8_t>;

// ------------------------------------------------------------------ encoder
// Greedy LZ over a hash chain. The escape byte is the rarest byte of the data.
// Matches reach back at most `maxDistance` bytes (the format allows 16 MiB; a
// shorter window keeps what expansion reads back in the processor's caches).
inline Bytes CompressBlock(const Bytes& data, int maxChain = 32,
                           std::size_t maxDistance = std::size_t{1} << 24) {
    // Counts each byte value and picks the rarest as the escape; only a strictly smaller count
    // replaces the current pick, so ties go to the lowest value, and data that never uses byte 0
    // gets escape 0.
    std::size_t counts[256] = {};
    for (std::uint8_t b : data) ++counts[b];
    int escape = 0;
    for (int b = 1; b < 256; ++b)
        if (counts[b] < counts[escape]) escape = b;
    const auto E = static_cast<std::uint8_t>(escape);

    // Compressed header: uncompressed size at offset 0, compressed size at offset 4 (filled in at
    // the end, once known) and the escape byte at offset 8.
    Bytes out(ARCHIVE_COMPRESSED_HEADER_BYTES);
    StoreU32(out.data(), static_cast<std::uint32_t>(data.size()));
    out[8] = E;

    // A length is stored minus 4 in 13 bits, 5 in the marker and 8 in an optional extra byte, so 4
    // + 8191 = 8195 is the longest match; anything under 4 goes out as literals.
    constexpr std::size_t kMinMatch = 4, kMaxMatch = 8195;
    // Three distance bytes hold distance minus 1 up to 0xFFFFFF, so no window can exceed 1 << 24
    // whatever the caller asks.
    const std::size_t kMaxDistance = std::min(maxDistance, std::size_t{1} << 24);
    constexpr int kHashBits = 16;
    // head keeps the newest position for each hash bucket and prev links each position to the
    // older one with the same hash, giving newest-first chains ended by -1.
    std::vector<std::int64_t> head(1u << kHashBits, -1), prev(data.size(), -1);
    // The hash reads the four bytes at i, so callers ensure i + 4 does not pass the end.
    auto hash = [&](std::size_t i) {
        std::uint32_t v = LoadU32(&data[i]);
        return (v * 2654435761u) >> (32 - kHashBits);
    };
    auto insert = [&](std::size_t i) {
        // The last three positions lack four bytes to hash, so they are never inserted and never
        // become match sources.
        if (i + 4 > data.size()) return;
        auto h = hash(i);
        prev[i] = head[h];
        head[h] = static_cast<std::int64_t>(i);
    };
    // A literal equal to the escape is written twice, which is how a decoder tells it from a match
    // marker.
    auto literal = [&](std::uint8_t b) {
        out.push_back(b);
        if (b == E) out.push_back(E);
    };
    std::size_t i = 0;
    while (i < data.size()) {
        std::size_t bestLength = 0, bestDistance = 0;
        if (i + kMinMatch <= data.size()) {
            std::int64_t candidate = head[hash(i)];
            // Candidates come newest first, so the first one beyond the window ends the walk; a
            // hash collision just yields a short length, and equal lengths keep the nearer
            // candidate.
            for (int chain = 0; candidate >= 0 && chain < maxChain; ++chain) {
                auto c = static_cast<std::size_t>(candidate);
                if (i - c > kMaxDistance) break;
                // c + length may run past i, so a match may overlap its own output: "aaaaaaaa"
                // becomes one literal 'a' and a 7-byte match at distance 1.
                std::size_t length = 0, limit = std::min(kMaxMatch, data.size() - i);
                while (length < limit && data[c + length] == data[i + length]) ++length;
                if (length > bestLength) {
                    bestLength = length;
                    bestDistance = i - c;
                }
                candidate = prev[c];
            }
        }
        if (bestLength < kMinMatch) {
            literal(data[i]);
            // Literal positions are inserted too, so later data can match against them.
            insert(i);
            ++i;
            continue;
        }
        std::uint32_t lengthValue = static_cast<std::uint32_t>(bestLength - 4);
        std::uint32_t distanceValue = static_cast<std::uint32_t>(bestDistance - 1);
        // distanceSize 0, 1 or 2 means one, two or three distance bytes, written low byte first
        // below.
        unsigned distanceSize = distanceValue < 0x100 ? 0 : distanceValue < 0x10000 ? 1 : 2;
        unsigned m;
        // Marker bits: 3-7 carry the length's low bits, bit 2 flags an extra length byte, 0-1 the
        // distance size. Length 40 at distance 300 gives lengthValue 36 and distanceValue 299:
        // marker (4 << 3) | 4 | 1 = 37, then extra byte 1, then 0x2B, 0x01.
        bool extra = lengthValue >= 32;
        if (extra)
            m = ((lengthValue & 31) << 3) | 4 | distanceSize;
        else
            m = (lengthValue << 3) | distanceSize;
        out.push_back(E);
        // The marker is at most 254, so raising values at or above the escape by one still fits a
        // byte, and a marker can never equal E, which would read as a doubled escape literal.
        out.push_back(static_cast<std::uint8_t>(m >= E ? m + 1 : m));
        if (extra) out.push_back(static_cast<std::uint8_t>(lengthValue >> 5));
        for (unsigned k = 0; k <= distanceSize; ++k)
            out.push_back(static_cast<std::uint8_t>(distanceValue >> (8 * k)));
        // Every position in the match is inserted so later data can reach into it; insert skips
        // the final positions itself.
        for (std::size_t k = 0; k < bestLength; ++k) insert(i + k);
        i += bestLength;
    }
    // The compressed size counts the header as well as the encoded bytes.
    StoreU32(out.data() + 4, static_cast<std::uint32_t>(out.size()));
    return out;
}

// -------------------------------------------------------------------- writer
enum class KeyKind { Derived, Fallback, None };

// Version selects the entry size and whether entries carry a compressed-size field (2 and up);
// version 1 entries always hold raw data.
struct WriterOptions {
    int version = 3;
    bool compress = true;        // versions 2 and 3: compress where it helps
    bool forceCompress = false;  // compress even when it does not help
    KeyKind key = KeyKind::Derived;
    std::string keyText;  // Derived: empty means the built-in fill
};

// One tree node: directories use children, files use data; the root is a directory with an empty
// name that never gets an entry of its own.
struct Node {
    std::string name;
    bool directory = false;
    Bytes data;
    std::vector<Node> children;
};

// Search form of a stored name: Latin letters upper-cased, Shift-JIS pairs kept.
inline Bytes SearchForm(const std::string& name) {
    // A Shift-JIS lead byte takes the next byte unchanged, so a trail byte in the a-z range is not
    // upper-cased; a lead byte in the last position is treated as a single byte.
    Bytes s;
    for (std::size_t i = 0; i < name.size(); ++i) {
        auto b = static_cast<std::uint8_t>(name[i]);
        if (IsShiftJisLeadByte(b) && i + 1 < name.size()) {
            s.push_back(b);
            s.push_back(static_cast<std::uint8_t>(name[++i]));
        } else {
            s.push_back(b >= 'a' && b <= 'z' ? static_cast<std::uint8_t>(b - 32) : b);
        }
    }
    return s;
}

// None leaves the bytes as they are; Fallback uses the fixed key, and Derived derives one from
// keyText, passing null when it is empty.
inline void ScrambleArchive(Bytes& bytes, const WriterOptions& options) {
    ArchiveKey key;
    if (options.key == KeyKind::None) return;
    if (options.key == KeyKind::Fallback)
        std::memcpy(key, DEFAULT_ARCHIVE_FALLBACK_KEY, sizeof key);
    else
        DeriveArchiveKeyFrom(key, options.keyText.empty() ? nullptr : options.keyText.c_str(),
                             DEFAULT_ARCHIVE_KEY_FILL);
    // The whole buffer, header included, is passed from offset 0.
    ApplyArchiveKey(static_cast<std::uint32_t>(bytes.size()), bytes.data(), 0, key);
}

class ArchiveWriter {
public:
    // Adds a file under a backslash-separated path; missing directories are made.
    void AddFile(const std::string& path, Bytes data) { Place(path, false)->data = std::move(data); }
    void AddFile(const std::string& path, const std::string& text) {
        AddFile(path, Bytes(text.begin(), text.end()));
    }
    // A path that already exists comes back unchanged, even if it was made as a file.
    void AddDirectory(const std::string& path) { Place(path, true); }

    // The archive, unscrambled when `scramble` is false.
    Bytes Build(const WriterOptions& options, bool scramble = true) const {
        const int entryBytes = ArchiveEntryBytes(options.version);
        // Breadth-first: each directory's entries are contiguous in the file table.
        struct Pending {
            const Node* node;
            std::uint32_t record;
        };
        // The queue is walked by index while directories are appended to it, which gives
        // breadth-first order; the root's record sits at offset 0 of dirs.
        std::vector<Pending> queue{{&root_, 0}};
        // Each section grows on its own and is joined at the end, so stored offsets count from the
        // start of their section: name offsets into names, data addresses into data, directory
        // records into dirs.
        Bytes names, files, dirs(ARCHIVE_DIRECTORY_RECORD_BYTES), data;
        StoreU32(dirs.data() + ARCHIVE_DIRECTORY_PARENT, ARCHIVE_NO_PARENT);
        for (std::size_t q = 0; q < queue.size(); ++q) {
            const Node* dir = queue[q].node;
            std::uint32_t record = queue[q].record;
            StoreU32(dirs.data() + record + ARCHIVE_DIRECTORY_ENTRY_COUNT,
                     static_cast<std::uint32_t>(dir->children.size()));
            // First entry is a byte offset into the file table, not an index; it is valid because
            // entries are appended in exactly the queue order.
            StoreU32(dirs.data() + record + ARCHIVE_DIRECTORY_FIRST_ENTRY,
                     static_cast<std::uint32_t>(files.size()));
            for (const Node& child : dir->children) {
                Bytes entry(static_cast<std::size_t>(entryBytes));
                StoreU32(&entry[ARCHIVE_ENTRY_NAME_OFFSET], static_cast<std::uint32_t>(names.size()));
                AppendName(names, child.name);
                StoreU32(&entry[ARCHIVE_ENTRY_ATTRIBUTES],
                         child.directory ? ARCHIVE_DIRECTORY_ATTRIBUTE : 0x20);
                // 2001-01-01 00:00:00 UTC as a FILETIME, plus one second per entry.
                std::uint64_t time = 126227808000000000ull + 10000000ull * (files.size() / entryBytes);
                for (int t :
                     {ARCHIVE_ENTRY_CREATION_TIME, ARCHIVE_ENTRY_ACCESS_TIME, ARCHIVE_ENTRY_WRITE_TIME}) {
                    StoreU32(&entry[t], static_cast<std::uint32_t>(time));
                    StoreU32(&entry[t + 4], static_cast<std::uint32_t>(time >> 32));
                }
                if (child.directory) {
                    // A directory entry's data address holds the byte offset of its own directory
                    // record, which in turn points back to the parent record.
                    auto childRecord = static_cast<std::uint32_t>(dirs.size());
                    dirs.resize(dirs.size() + ARCHIVE_DIRECTORY_RECORD_BYTES);
                    StoreU32(&dirs[childRecord + ARCHIVE_DIRECTORY_PARENT], record);
                    StoreU32(&entry[ARCHIVE_ENTRY_DATA_ADDRESS], childRecord);
                    if (options.version >= 2)
                        StoreU32(&entry[ARCHIVE_ENTRY_COMPRESSED_SIZE], ARCHIVE_STORED_MARK);
                    queue.push_back({&child, childRecord});
                } else {
                    StoreU32(&entry[ARCHIVE_ENTRY_DATA_ADDRESS], static_cast<std::uint32_t>(data.size()));
                    StoreU32(&entry[ARCHIVE_ENTRY_SIZE], static_cast<std::uint32_t>(child.data.size()));
                    std::uint32_t compressedSize = ARCHIVE_STORED_MARK;
                    // Compression is kept only if it is shorter or forced; a 3-byte file, for one,
                    // cannot beat the compressed header and stays raw with the stored mark.
                    if (options.version >= 2 && options.compress) {
                        Bytes block = CompressBlock(child.data);
                        if (options.forceCompress || block.size() < child.data.size()) {
                            compressedSize = static_cast<std::uint32_t>(block.size());
                            data.insert(data.end(), block.begin(), block.end());
                        }
                    }
                    if (compressedSize == ARCHIVE_STORED_MARK)
                        data.insert(data.end(), child.data.begin(), child.data.end());
                    if (options.version >= 2) StoreU32(&entry[ARCHIVE_ENTRY_COMPRESSED_SIZE], compressedSize);
                }
                files.insert(files.end(), entry.begin(), entry.end());
            }
        }
        Bytes out(ARCHIVE_HEADER_BYTES);
        // The header gives the three tables' total size, data starting right after the header,
        // tables right after the data, and the file and directory tables' positions counted from
        // the start of the names.
        ArchiveHeader header{{'M', 'V'},
                             static_cast<std::uint16_t>(options.version),
                             static_cast<std::uint32_t>(names.size() + files.size() + dirs.size()),
                             static_cast<std::uint32_t>(ARCHIVE_HEADER_BYTES),
                             static_cast<std::uint32_t>(ARCHIVE_HEADER_BYTES + data.size()),
                             static_cast<std::uint32_t>(names.size()),
                             static_cast<std::uint32_t>(names.size() + files.size())};
        EncodeArchiveHeader(header, out.data());
        // This order (data, names, files, dirs) is the one the header offsets assume.
        for (const Bytes* part : {&data, &names, &files, &dirs})
            out.insert(out.end(), part->begin(), part->end());
        if (scramble) ScrambleArchive(out, options);
        return out;
    }

private:
    // Name record: a 16-bit count of 4-byte words, the search form's byte sum truncated to 16
    // bits, the search form zero-padded to that many words, then the stored name and a NUL. words
    // = size / 4 + 1 always leaves padding: "ABCD" gets 2 words, four of them zero bytes.
    static void AppendName(Bytes& names, const std::string& name) {
        Bytes search = SearchForm(name);
        std::uint32_t sum = 0;
        for (std::uint8_t b : search) sum += b;
        std::size_t words = search.size() / 4 + 1;
        std::size_t at = names.size();
        names.resize(at + 4);
        StoreU16(&names[at], static_cast<std::uint16_t>(words));
        StoreU16(&names[at + 2], static_cast<std::uint16_t>(sum));
        search.resize(words * 4, 0);
        names.insert(names.end(), search.begin(), search.end());
        names.insert(names.end(), name.begin(), name.end());
        names.push_back(0);
    }

    // Splits on backslashes, finding or creating each component; intermediate components are made
    // directories and only the last takes `directory`. The pointer returned lives only until the
    // next push_back into the same children list, so callers use it at once.
    Node* Place(const std::string& path, bool directory) {
        Node* dir = &root_;
        std::size_t start = 0;
        while (true) {
            std::size_t slash = path.find('\\', start);
            std::string part =
                path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
            bool last = slash == std::string::npos;
            Node* found = nullptr;
            for (Node& child : dir->children)
                if (child.name == part) found = &child;
            if (!found) {
                dir->children.push_back(Node{part, !last || directory, {}, {}});
                found = &dir->children.back();
            }
            if (last) return found;
            dir = found;
            start = slash + 1;
        }
    }

    Node root_{"", true, {}, {}};
};

}  // namespace test_archive
