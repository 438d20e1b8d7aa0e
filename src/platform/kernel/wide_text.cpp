// UTF-16 to and from Shift-JIS or UTF-8, through UTF-8 and the layer's own
// Shift-JIS converter.
#include <string>
#include <string_view>

#include "platform/kernel/kernel_objects.h"
#include "platform/kernel/stringapiset.h"
#include "platform/kernel/text_convert.h"

using namespace morvel::platform;

namespace {

// UTF-8 to UTF-16; a malformed sequence becomes '?'.
std::u16string Utf8ToUtf16(std::string_view in) {
    std::u16string out;
    for (std::size_t i = 0; i < in.size();) {
        const auto b = static_cast<unsigned char>(in[i]);
        // The lead byte gives the length: below 0x80 one byte, 110xxxxx two, 1110xxxx three,
        // 11110xxx four; a continuation byte or 0xF8 and above gives 0 and is malformed.
        const int length = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
        // Keeps the lead byte's payload bits; the loop below appends six bits per continuation
        // byte.
        char32_t c = length == 1 ? b : length == 2 ? b & 0x1F : length == 3 ? b & 0x0F : b & 0x07;
        // A sequence cut short by the end of the input is malformed.
        bool valid = length > 0 && i + static_cast<std::size_t>(length) <= in.size();
        for (int k = 1; valid && k < length; ++k) {
            const auto next = static_cast<unsigned char>(in[i + static_cast<std::size_t>(k)]);
            valid = (next & 0xC0) == 0x80;
            c = c << 6 | (next & 0x3F);
        }
        // Values past U+10FFFF and encoded surrogates are malformed too; only one byte is skipped,
        // so the next byte is tried again as a lead byte.
        if (!valid || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            out.push_back(u'?');
            ++i;
            continue;
        }
        // Above the basic plane a surrogate pair is written: U+1F600 less 0x10000 is 0xF600,
        // giving 0xD83D then 0xDE00.
        if (c >= 0x10000) {
            out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
        i += static_cast<std::size_t>(length);
    }
    return out;
}

// UTF-16 to UTF-8; a lone surrogate becomes '?'.
std::string Utf16ToUtf8(std::u16string_view in) {
    std::string out;
    for (std::size_t i = 0; i < in.size(); ++i) {
        char32_t c = in[i];
        // A high surrogate followed by a low one is combined and both units are consumed: 0xD83D
        // 0xDE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < in.size() && in[i + 1] >= 0xDC00 && in[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (in[++i] - 0xDC00);
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = '?';
        }
        // One to four bytes by range, the lead byte's high bits carrying the length.
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

// CP_ACP is handled as code page 932; only CP_UTF8 bypasses the Shift-JIS converter.
bool KnownCodePage(UINT codePage) { return codePage == CP_ACP || codePage == 932 || codePage == CP_UTF8; }

// The converted text into the caller's buffer with the Windows rules for
// sizes: 0 asks for the size, a short buffer fails.
template <class Char, class Text>
int Deliver(const Text& converted, Char* out, int outCount) {
    const auto size = static_cast<int>(converted.size());
    // Sizes count units of Char, bytes or UTF-16 code units, not characters.
    if (outCount == 0) return size;
    // A null buffer with a nonzero size fails like a short one; nothing is written unless all of
    // it fits.
    if (!out || outCount < size) {
        FailWith(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    for (int i = 0; i < size; ++i) out[i] = static_cast<Char>(converted[static_cast<std::size_t>(i)]);
    return size;
}

}  // namespace

int MultiByteToWideChar(UINT codePage, DWORD, LPCSTR text, int count, LPWSTR out, int outCount) {
    // Flags are ignored; a count of 0 or below -1 and a negative buffer size are rejected.
    if (!KnownCodePage(codePage) || !text || count == 0 || count < -1 || outCount < 0) {
        FailWith(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // With -1 the NUL is part of the text converted.
    const std::string_view in(
        text, count == -1 ? std::char_traits<char>::length(text) + 1 : static_cast<std::size_t>(count));
    // Shift-JIS goes to UTF-8 first so one decoder serves both code pages. With count -1 the size
    // returned includes the terminator: "ab" gives 3.
    const std::string utf8 = codePage == CP_UTF8 ? std::string(in) : Cp932ToUtf8(in);
    return Deliver(Utf8ToUtf16(utf8), out, outCount);
}

int WideCharToMultiByte(UINT codePage, DWORD, LPCWSTR text, int count, LPSTR out, int outCount, LPCSTR,
                        BOOL* usedDefault) {
    if (!KnownCodePage(codePage) || !text || count == 0 || count < -1 || outCount < 0) {
        FailWith(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const std::u16string_view in(
        text, count == -1 ? std::char_traits<char16_t>::length(text) + 1 : static_cast<std::size_t>(count));
    const std::string utf8 = Utf16ToUtf8(in);
    // The default-character argument is ignored, and usedDefault reads FALSE even where a lone
    // surrogate became '?'.
    if (usedDefault) *usedDefault = FALSE;
    // For CP_UTF8 the intermediate text is delivered as is; otherwise it goes through the layer's
    // converter back to Shift-JIS.
    return Deliver(codePage == CP_UTF8 ? utf8 : Utf8ToCp932(utf8), out, outCount);
}
