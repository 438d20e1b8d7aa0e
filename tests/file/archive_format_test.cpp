/*
 * Checks the archive block coding and the two key helpers beside it. Blocks built by the test
 * writer must expand back to their input, hand-written token streams must decode to known bytes,
 * and malformed streams must be refused with -1 without any write past the promised size. A
 * byte-at-a-time reference decoder and a seeded random token generator hold every bulk-copy form
 * of the expansion to the same results; a fixture switches forms and puts back the previous one.
 * The last two tests cover search-name keys (padding, checksum, case folding around double-byte
 * characters) and the repeating 12-byte scrambling key.
 */
#include <gtest/gtest.h>

#include <random>

#include "file/archive_format.h"
#include "file/archive_writer.h"

using test_archive::Bytes;

namespace {

// Expands in two calls: with a null output pointer the call returns only the size, or -1, and a
// second call fills a buffer of exactly that size. A refused block comes back empty. If the second
// call disagrees with the first, a two-byte marker is returned so that the comparison with the
// expected data fails.
Bytes Expand(const Bytes& block) {
    long long size = ExpandArchiveData(block.data(), static_cast<std::uint32_t>(block.size()), nullptr);
    if (size < 0) return {};
    Bytes out(static_cast<std::size_t>(size));
    if (ExpandArchiveData(block.data(), static_cast<std::uint32_t>(block.size()), out.data()) != size)
        return Bytes{0xDE, 0xAD};
    return out;
}

// Assembles a block by hand. Bytes 0..3 hold the promised expanded size and bytes 4..7 the whole
// block size, including this 9-byte header. Byte 8 holds the escape, and the token code follows,
// so a 4-byte code gives a stored block size of 13.
Bytes Block(std::uint32_t expanded, std::uint8_t escape, const Bytes& code) {
    Bytes b(9 + code.size());
    StoreU32(b.data(), expanded);
    StoreU32(b.data() + 4, static_cast<std::uint32_t>(b.size()));
    b[8] = escape;
    std::copy(code.begin(), code.end(), b.begin() + 9);
    return b;
}

// Each call reseeds the generator with 7, so equal arguments always give equal bytes. "every byte"
// steps by 7, an odd number, so each aligned run of 256 positions takes all byte values, with i /
// 256 shifting the phase. The text-like kind draws from a nine-letter pattern with a one-step
// random jitter, which leaves repeats for matches to find.
Bytes Sample(const std::string& kind, std::size_t size) {
    std::mt19937 rng(7);
    Bytes data(size);
    for (std::size_t i = 0; i < size; ++i) {
        if (kind == "random")
            data[i] = static_cast<std::uint8_t>(rng());
        else if (kind == "zeros")
            data[i] = 0;
        else if (kind == "every byte")
            data[i] = static_cast<std::uint8_t>(i * 7 + i / 256);
        else
            data[i] = static_cast<std::uint8_t>("abcabcabd"[(i / 3 + rng() % 2) % 9]);  // text-like
    }
    return data;
}

}  // namespace

// Sizes 0 to 4 sit at and below the four-byte minimum match. Sizes past 65536 allow distances that
// only the three-byte distance form can hold.
TEST(ArchiveLz, RoundTripsEveryKindOfData) {
    for (const char* kind : {"random", "zeros", "every byte", "text"}) {
        for (std::size_t size : {0u, 1u, 3u, 4u, 37u, 4096u, 70000u, 300000u}) {
            Bytes data = Sample(kind, size);
            Bytes block = test_archive::CompressBlock(data);
            EXPECT_EQ(Expand(block), data) << kind << " " << size;
        }
    }
}

// Each case decodes one token stream against its exact output, and the block's promised size is
// taken from the expected bytes. Escape 0x20 exercises codes that are stored shifted up by one,
// and escape 0xFF exercises unshifted codes.
TEST(ArchiveLz, DecodesHandWrittenTokens) {
    struct Case {
        const char* what;
        std::uint8_t escape;
        Bytes code;
        Bytes expected;
    };
    const Case cases[] = {
        {"escape twice is the literal escape", 0x20, {'a', 0x20, 0x20, 'b'}, {'a', 0x20, 'b'}},
        // code E+1 means m = E: 0x20 >> 3 = 4, length 8, one-byte distance.
        {"code above escape shifts down",
         0x20,
         {'x', 'y', 0x20, 0x21, 0x01},
         {'x', 'y', 'x', 'y', 'x', 'y', 'x', 'y', 'x', 'y'}},
        // m = 6 << 3 = 48 gives length 10; distance byte 0 means distance 1.
        {"length 10 at distance 1 repeats", 0xFF, {'q', 0xFF, 48, 0x00}, Bytes(11, 'q')},
        // m = 4 | (1 << 3) with x = 2: length (1 | 64) + 4 = 69.
        {"extra length byte", 0xFF, {'z', 0xFF, 12, 2, 0x00}, Bytes(70, 'z')},
        // two-byte distance: m = 1, length 4, distance 0x0100 + 1 = 257.
        {"two-byte distance", 0xFF,
         [] {
             // Four distinct letters, then 'k' up to offset 256, then a token with code 1: length
             // 4 and two-byte distance 0x0100 + 1 = 257. At output position 257 that distance
             // reaches back to offset 0, so the token copies ABCD.
             Bytes c(257, 'k');
             c[0] = 'A';
             c[1] = 'B';
             c[2] = 'C';
             c[3] = 'D';
             c.insert(c.end(), {0xFF, 1, 0x00, 0x01});
             return c;
         }(),
         [] {
             // The expected output is the same 257 bytes followed by the four copied ones, 261
             // bytes in all.
             Bytes e(257, 'k');
             e[0] = 'A';
             e[1] = 'B';
             e[2] = 'C';
             e[3] = 'D';
             e.insert(e.end(), {'A', 'B', 'C', 'D'});
             return e;
         }()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Expand(Block(static_cast<std::uint32_t>(c.expected.size()), c.escape, c.code)), c.expected)
            << c.what;
    }
}

// Each stream is decoded into a buffer 64 bytes longer than promised and pre-filled with 0xAA, so
// a refusal must return -1 and leave the tail untouched. For "distance before the start", code
// 0x20 gives length 8 and distance byte 5 gives distance 6, while only one byte has been written.
// For "match longer than the output", length 4 at o = 1 exceeds the 3 bytes left of 4.
TEST(ArchiveLz, RefusesMalformedBlocks) {
    struct Case {
        const char* what;
        std::uint32_t expanded;
        Bytes code;
    };
    const Case cases[] = {
        {"distance before the start", 8, {'a', 0xFF, 0x20, 0x05}},
        {"match longer than the output", 4, {'a', 0xFF, 0x00, 0x00}},
        {"literal beyond the output", 1, {'a', 'b'}},
        {"output shorter than promised", 5, {'a', 'b'}},
        {"token cut after escape", 2, {'a', 0xFF}},
        {"distance cut off", 9, {'a', 0xFF, 0x01, 0x00}},
        {"extra length byte missing", 40, {'a', 0xFF, 0x04}},
        {"distance size code 3", 8, {'a', 'b', 'c', 'd', 0xFF, 0x03, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        Bytes block = Block(c.expanded, 0xFF, c.code);
        Bytes out(c.expanded + 64, 0xAA);
        EXPECT_EQ(ExpandArchiveData(block.data(), static_cast<std::uint32_t>(block.size()), out.data()), -1)
            << c.what;
        for (std::size_t i = c.expanded; i < out.size(); ++i) ASSERT_EQ(out[i], 0xAA) << c.what;
    }
    // This block holds 12 bytes and records 12 as its size. Passing 8 leaves no full header, and
    // passing 11 is less than the recorded size. Rewriting the recorded size to 3 puts it below
    // the 9-byte header itself.
    Bytes block = Block(3, 0xFF, {'a', 'b', 'c'});
    EXPECT_EQ(ExpandArchiveData(block.data(), 8, nullptr), -1) << "fewer than 9 bytes";
    EXPECT_EQ(ExpandArchiveData(block.data(), 11, nullptr), -1) << "block size beyond the bytes given";
    StoreU32(block.data() + 4, 3);
    EXPECT_EQ(ExpandArchiveData(block.data(), 12, nullptr), -1) << "block size below its header";
}

namespace {

// The coding decoded one byte at a time, the plainest reading of the format:
// the reference the fast expansion is held to. -1 for a malformed stream.
long long ReferenceExpand(const Bytes& block, Bytes& out) {
    const std::uint32_t expanded = LoadU32(block.data());
    const std::uint8_t e = block[8];
    std::size_t in = 9, o = 0;
    // The recorded block size bounds the token loop. Callers keep it equal to the vector's size,
    // so every read stays inside the block.
    const std::size_t end = LoadU32(block.data() + 4);
    while (in < end) {
        std::uint8_t b = block[in++];
        if (b != e) {
            if (o == expanded) return -1;
            out[o++] = b;
            continue;
        }
        if (in == end) return -1;
        std::uint8_t c = block[in++];
        if (c == e) {
            if (o == expanded) return -1;
            out[o++] = e;
            continue;
        }
        // Codes above the escape are stored one higher, so they never equal it. In m, bits 3..7
        // are the low length bits and bit 2 asks for an extra length byte that supplies bits
        // 5..12. Bits 0..1 give the distance size minus one, so size code 3 would mean four bytes
        // and is refused.
        unsigned m = c > e ? c - 1u : c;
        std::size_t length = m >> 3;
        if (m & 4) {
            if (in == end) return -1;
            length |= static_cast<std::size_t>(block[in++]) << 5;
        }
        length += 4;
        unsigned bytes = (m & 3) + 1;
        if (bytes == 4 || end - in < bytes) return -1;
        std::size_t distance = 0;
        // The distance is little-endian and stored minus one, so byte 0 means distance 1 and byte
        // 0xFF means 256.
        for (unsigned i = 0; i < bytes; ++i) distance |= static_cast<std::size_t>(block[in + i]) << (8 * i);
        distance += 1;
        in += bytes;
        // Every write above is checked against expanded first, so o never exceeds expanded and
        // expanded - o cannot wrap. Distance may equal o, reaching back to the first byte. The
        // copy goes byte by byte, so a match at distance 1 repeats the last byte: after 'q',
        // length 10 yields ten more 'q'.
        if (distance > o || length > expanded - o) return -1;
        for (std::size_t i = 0; i < length; ++i, ++o) out[o] = out[o - distance];
    }
    // Code that runs out early is refused too; every promised byte must be produced.
    return o == expanded ? static_cast<long long>(expanded) : -1;
}

// A random token stream: literal runs of 0 to 40 bytes (the escape among
// them), matches of every length class and distance size, overlapping ones
// from distance 1 up; with `damage`, one token somewhere is made malformed.
Bytes RandomStream(std::mt19937& rng, std::uint8_t e, int tokens, int damage) {
    Bytes code;
    std::size_t produced = 0;
    // Index of the token that damage kinds 1 and 2 alter. Kinds 3 and 4 change the finished block
    // instead.
    const int broken = damage ? static_cast<int>(rng() % static_cast<unsigned>(tokens)) : -1;
    for (int t = 0; t < tokens; ++t) {
        // Each token adds at least four bytes, so produced < 4 holds only for the first token,
        // which gets eight literals to give its match some history. Later tokens mostly have 0 to
        // 2 literals, and one in five has up to 40.
        const int literals = produced < 4 ? 8 : static_cast<int>(rng() % 5 == 0 ? rng() % 41 : rng() % 3);
        for (int i = 0; i < literals; ++i) {
            // About one literal in seven is the escape, and it is written twice, the format's
            // literal escape.
            auto b = static_cast<std::uint8_t>(rng() % 7 == 0 ? e : rng());
            code.push_back(b);
            if (b == e) code.push_back(e);
            ++produced;
        }
        // Lengths 4..35 fit the short form (lv 0..31). Lengths 36..8195 need the extra byte, since
        // lv 32..8191 is the most that five plus eight bits can hold.
        std::size_t length = rng() % 4 == 0 ? 36 + rng() % 8160 : 4 + rng() % 32;
        // One distance in three is drawn from 1..20, which gives overlapping copies; the others
        // range over the whole history. The clamp matters only for the short draw while fewer than
        // 20 bytes exist.
        std::size_t distance = rng() % 3 == 0 ? 1 + rng() % 20 : 1 + rng() % produced;
        if (distance > produced) distance = produced;
        // The distance size code comes from distance - 1: 0 below 0x100, 1 below 0x10000,
        // otherwise 2, meaning three bytes. Distance 300, for example, stores 299 = 0x012B in two
        // bytes with code 1.
        unsigned size = distance - 1 < 0x100 ? 0 : distance - 1 < 0x10000 ? 1 : 2;
        if (t == broken) {
            switch (damage) {
            case 1: distance = produced + 1 + rng() % 3; break;  // before the start
            case 2: size = 3; break;                             // distance size code 3
            }
        }
        // This is the same packing the reference undoes. For length 100, lv = 96 sets bit 2, puts
        // 96 & 31 = 0 into bits 3..7, and puts 96 >> 5 = 3 into the extra byte.
        const std::size_t lv = length - 4;
        const unsigned m = lv >= 32 ? static_cast<unsigned>(((lv & 31) << 3) | 4 | size)
                                    : static_cast<unsigned>((lv << 3) | size);
        code.push_back(e);
        // Codes at or above the escape are stored one higher, the inverse of the decoder's c - 1,
        // so a match code never equals the escape.
        code.push_back(static_cast<std::uint8_t>(m >= e ? m + 1 : m));
        if (lv >= 32) code.push_back(static_cast<std::uint8_t>(lv >> 5));
        // Writes size + 1 distance bytes, low byte first. With the size-3 damage, three bytes are
        // written while the code claims four.
        for (unsigned k = 0; k <= (size == 3 ? 2u : size); ++k)
            code.push_back(static_cast<std::uint8_t>((distance - 1) >> (8 * k)));
        produced += length;
    }
    // The header is filled in once the code is known. The expanded size is what the tokens
    // produce, and the block size includes the 9 header bytes.
    Bytes block(9 + code.size());
    StoreU32(block.data(), static_cast<std::uint32_t>(produced));
    block[8] = e;
    std::copy(code.begin(), code.end(), block.begin() + 9);
    StoreU32(block.data() + 4, static_cast<std::uint32_t>(block.size()));
    // Damage 3 promises fewer bytes than the tokens produce. Damage 4 drops the last one to three
    // bytes of code and records the shorter size, which cuts off the final token or literal.
    if (damage == 3)
        StoreU32(block.data(), static_cast<std::uint32_t>(produced - 1 - rng() % 40));  // overrun
    if (damage == 4)
        block.resize(block.size() - 1 - rng() % 3),
            StoreU32(block.data() + 4, static_cast<std::uint32_t>(block.size()));  // cut off
    return block;
}

}  // namespace

// The expansion copies in wide pieces where it has room; its result, and its
// refusals, are those of the byte-at-a-time reading, and nothing is written
// beyond the expanded size.
// Every form of the bulk loop this processor has.
class ArchiveLzForm : public testing::TestWithParam<ArchiveExpandForm> {
protected:
    // Skips, rather than fails, where the requested form is not available. before_ was initialized
    // when the fixture was constructed, before this switch, so TearDown puts back the form the
    // process had.
    void SetUp() override {
        if (!SetArchiveExpandForm(GetParam())) GTEST_SKIP() << "form not available here";
    }
    void TearDown() override { SetArchiveExpandForm(before_); }

private:
    ArchiveExpandForm before_ = ActiveArchiveExpandForm();
};

// Runs each TEST_P once per form and names the instances, so a failure shows which bulk loop
// produced it.
INSTANTIATE_TEST_SUITE_P(Forms, ArchiveLzForm,
                         testing::Values(ArchiveExpandForm::Portable, ArchiveExpandForm::BitManipulation),
                         [](const testing::TestParamInfo<ArchiveExpandForm>& info) {
                             return info.param == ArchiveExpandForm::Portable ? "Portable"
                                                                              : "BitManipulation";
                         });

// The fixed seed replays the same 400 streams on every run. Both buffers are 64 bytes longer than
// promised and pre-filled with 0xA5. The checks therefore cover the result, the contents when the
// stream is accepted, and any byte written past the promised size.
TEST_P(ArchiveLzForm, WideExpansionMatchesTheByteReference) {
    std::mt19937 rng(2024);
    for (int round = 0; round < 400; ++round) {
        // Every third round uses escape 0xFF and the others a random escape, so both shifted and
        // unshifted codes occur.
        const auto e = static_cast<std::uint8_t>(round % 3 == 0 ? 0xFF : rng());
        // Damaged rounds only have to agree with the reference, and a damaged stream may still
        // decode. Only undamaged streams are required to be accepted.
        const int damage = round % 5;  // 0 valid, then each kind of fault
        // Every seventh round is a three-token stream; the others have 20 to 419 tokens.
        const int tokens = round % 7 == 0 ? 3 : 20 + static_cast<int>(rng() % 400);
        Bytes block = RandomStream(rng, e, tokens, damage);
        const std::uint32_t expanded = LoadU32(block.data());
        Bytes want(expanded + 64, 0xA5), got(expanded + 64, 0xA5);
        const long long reference = ReferenceExpand(block, want);
        const long long result =
            ExpandArchiveData(block.data(), static_cast<std::uint32_t>(block.size()), got.data());
        ASSERT_EQ(result, reference) << "round " << round << " damage " << damage;
        for (std::size_t i = expanded; i < got.size(); ++i) {
            ASSERT_EQ(got[i], 0xA5) << "round " << round;
        }
        if (reference >= 0) {
            ASSERT_EQ(got, want) << "round " << round;
        }
        if (damage == 0) {
            ASSERT_GE(reference, 0) << "round " << round;
        }
    }
}

// A match shortly before the end of the output, after up to 15 literals in
// the same step, with more code behind it (a valid tail, then literals that
// overrun the output): the room a wide copy is checked against is what is
// left after those literals. Every refusal comes before any write beyond the
// expanded size.
TEST_P(ArchiveLzForm, MatchesNearTheEndAfterLiteralsStayInsideTheOutput) {
    constexpr std::uint8_t kEscape = 0xFF;
    constexpr std::size_t kHistory = 160;  // literals before: whole 16-byte steps
    // Sweeps 15 literal counts, 65 match lengths, 16 tail lengths and 2 junk sizes. The history
    // bytes are i % 251, never 0xFF, so no escape needs doubling. Lengths start at 36, so every
    // match here uses the extra length byte.
    for (std::size_t before = 1; before <= 15; ++before) {
        for (std::size_t length = 36; length <= 100; ++length) {
            for (std::size_t after = 1; after <= 16; ++after) {
                for (const std::size_t junk : {std::size_t{0}, std::size_t{120}}) {
                    Bytes code;
                    for (std::size_t i = 0; i < kHistory + before; ++i)
                        code.push_back(static_cast<std::uint8_t>(i % 251));
                    const std::size_t lv = length - 4;  // one-byte distance of 64
                    // With size code 0 and lv & 31 at most 31, m stays at most 252, below the
                    // escape, so it is pushed unshifted. For example, length 36 gives lv 32, m = 4
                    // and extra byte 1.
                    const unsigned m = lv >= 32 ? static_cast<unsigned>(((lv & 31) << 3) | 4)
                                                : static_cast<unsigned>(lv << 3);
                    code.push_back(kEscape);
                    code.push_back(static_cast<std::uint8_t>(m));
                    if (lv >= 32) code.push_back(static_cast<std::uint8_t>(lv >> 5));
                    // Distance byte 63 means distance 64, well inside the 160 history bytes.
                    code.push_back(63);
                    // The tail literals are also below 251. Without junk they fill exactly the
                    // promised size; junk adds 120 more literals that run past it.
                    for (std::size_t i = 0; i < after + junk; ++i)
                        code.push_back(static_cast<std::uint8_t>(i * 7 % 251));
                    // The promised size is the history, the literals before the match, the match
                    // itself, and the tail without junk.
                    const auto expanded = static_cast<std::uint32_t>(kHistory + before + length + after);
                    const Bytes block = Block(expanded, kEscape, code);
                    Bytes want(expanded + 64, 0xA5), got(expanded + 64, 0xA5);
                    const long long reference = ReferenceExpand(block, want);
                    const long long result =
                        ExpandArchiveData(block.data(), static_cast<std::uint32_t>(block.size()), got.data());
                    const std::string what = "literals " + std::to_string(before) + ", length " +
                                             std::to_string(length) + ", after " + std::to_string(after) +
                                             ", junk " + std::to_string(junk);
                    ASSERT_EQ(result, reference) << what;
                    // Only the streams with junk are malformed.
                    ASSERT_EQ(reference < 0, junk != 0) << what;
                    for (std::size_t i = expanded; i < got.size(); ++i) ASSERT_EQ(got[i], 0xA5) << what;
                    if (reference >= 0) {
                        ASSERT_EQ(got, want) << what;
                    }
                }
            }
        }
    }
}

// The cases are consistent with Length = taken / 4 + 1 four-byte words, so a name always keeps at
// least one zero byte of padding: "abcd" (4 bytes) takes two words and "abc" one. CheckSum is the
// byte sum of the upper-cased name. A backslash ends the name, and taken reports how many input
// bytes were used.
TEST(ArchiveNameKey, PadsAndSumsSearchNames) {
    struct Case {
        const char* text;
        int taken;
        std::uint16_t length;
        std::uint16_t sum;
        const char* search;  // padded search name, as bytes
        int searchBytes;
    };
    const Case cases[] = {
        {"abcd", 4, 2, 'A' + 'B' + 'C' + 'D', "ABCD\0\0\0\0", 8},
        {"abc", 3, 1, 'A' + 'B' + 'C', "ABC\0", 4},
        {"dir\\file", 3, 1, 'D' + 'I' + 'R', "DIR\0", 4},
        {"", 0, 1, 0, "\0\0\0\0", 4},
        // a Shift-JIS pair keeps its trail byte even when it is a lower-case letter or a backslash
        {"\x82\x61x", 3, 1, 0x82 + 0x61 + 'X', "\x82\x61X\0", 4},
        {"\x95\x5C.a", 4, 2, 0x95 + 0x5C + '.' + 'A', "\x95\x5C.A\0\0\0\0", 8},
        // a lead byte at the very end ends the name
        {"ab\x82", 2, 1, 'A' + 'B', "AB\0\0", 4},
    };
    for (const Case& c : cases) {
        ArchiveNameKey key;
        int taken = -1;
        MakeArchiveNameKey(c.text, &key, &taken);
        EXPECT_EQ(taken, c.taken) << c.text;
        EXPECT_EQ(key.Length, c.length) << c.text;
        EXPECT_EQ(key.CheckSum, c.sum) << c.text;
        EXPECT_EQ(std::memcmp(key.SearchName, c.search, static_cast<std::size_t>(c.searchBytes)), 0)
            << c.text;
    }
    // Case folding makes the whole key identical, padding included, for names that differ only in
    // ASCII case.
    ArchiveNameKey a, b;
    MakeArchiveNameKey("readme.txt", &a, nullptr);
    MakeArchiveNameKey("README.TXT", &b, nullptr);
    EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
    // full-width letters differ in case: never folded
    MakeArchiveNameKey("\x82\x60", &a, nullptr);
    MakeArchiveNameKey("\x82\x81", &b, nullptr);
    EXPECT_NE(std::memcmp(a.SearchName, b.SearchName, 4), 0);

    // A 2000-byte name is more than a key holds, and the key then has Length 0.
    std::string huge(2000, 'x');
    MakeArchiveNameKey(huge.c_str(), &a, nullptr);
    EXPECT_EQ(a.Length, 0) << "an over-long name matches nothing";
}

// An absent or an empty key text gives the built-in key. A shorter text repeats to fill 12 bytes,
// so "abcde" equals "abcdeabcdeab", and bytes after the twelfth are ignored.
TEST(ArchiveKeyTest, DerivesRepeatsAndScrambles) {
    ArchiveKey builtIn, fromEmpty, shortText, longText, repeated;
    DeriveArchiveKeyFrom(builtIn, nullptr, DEFAULT_ARCHIVE_KEY_FILL);
    DeriveArchiveKeyFrom(fromEmpty, "", DEFAULT_ARCHIVE_KEY_FILL);
    EXPECT_EQ(std::memcmp(builtIn, fromEmpty, 12), 0) << "an empty key text counts as none";
    DeriveArchiveKeyFrom(shortText, "abcde", DEFAULT_ARCHIVE_KEY_FILL);
    DeriveArchiveKeyFrom(repeated, "abcdeabcdeab", DEFAULT_ARCHIVE_KEY_FILL);
    EXPECT_EQ(std::memcmp(shortText, repeated, 12), 0) << "a short text repeats";
    DeriveArchiveKeyFrom(longText, "abcdeabcdeabXYZ", DEFAULT_ARCHIVE_KEY_FILL);
    EXPECT_EQ(std::memcmp(longText, repeated, 12), 0) << "only the first 12 bytes count";
    EXPECT_NE(std::memcmp(builtIn, shortText, 12), 0);

    // Scrambling is its own inverse, so applying the key twice restores the data.
    Bytes data = Sample("random", 1000), copy = data;
    ApplyArchiveKey(1000, copy.data(), 0, builtIn);
    EXPECT_NE(copy, data);
    // unscrambling piecewise at any offset gives the same bytes back
    for (std::uint32_t at : {0u, 5u, 12u, 13u, 500u, 999u}) {
        // Undoes the scrambling in two pieces split at `at`. The tail gets offset `at`, so at = 13
        // starts at key byte 1, just as the whole-buffer pass did. The whole buffer is scrambled
        // again afterwards, so each split starts from the same state.
        ApplyArchiveKey(static_cast<std::uint32_t>(1000 - at), copy.data() + at, at, builtIn);
        ApplyArchiveKey(at, copy.data(), 0, builtIn);
        EXPECT_EQ(copy, data) << at;
        ApplyArchiveKey(1000, copy.data(), 0, builtIn);
    }
    // After the loop the buffer is scrambled once, and byte i is data[i] ^ key[i % 12].
    for (std::uint32_t i = 0; i < 1000; ++i) EXPECT_EQ(copy[i], data[i] ^ builtIn[i % 12]);
}
