// Shift-JIS <-> UTF-8 through iconv. Each thread keeps its own converters,
// since an iconv descriptor carries state and must not be shared.
#include <iconv.h>

#include <cerrno>

#include "platform/kernel/text_convert.h"

namespace morvel::platform {
namespace {

class Converter {
public:
    Converter(const char* to, const char* from) : descriptor_(iconv_open(to, from)) {}
    ~Converter() {
        if (Valid()) iconv_close(descriptor_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    bool Valid() const { return descriptor_ != reinterpret_cast<iconv_t>(-1); }
    iconv_t Get() const { return descriptor_; }

private:
    iconv_t descriptor_;
};

enum class Direction { FromCp932, ToCp932 };

// Bytes that make up the unconvertible character at the start of `rest`.
std::size_t CharacterLength(Direction direction, std::string_view rest) {
    auto first = static_cast<unsigned char>(rest[0]);
    std::size_t length = 1;
    if (direction == Direction::FromCp932) {
        length = IsShiftJisLeadByte(first) ? 2 : 1;
    } else if (first >= 0xF0) {
        length = 4;
    } else if (first >= 0xE0) {
        length = 3;
    } else if (first >= 0xC0) {
        length = 2;
    }
    return length < rest.size() ? length : rest.size();
}

std::optional<std::string> Convert(Direction direction, std::string_view input, bool exact) {
    thread_local Converter fromCp932("UTF-8", "CP932");
    thread_local Converter toCp932("CP932", "UTF-8");
    Converter& converter = direction == Direction::FromCp932 ? fromCp932 : toCp932;
    if (!converter.Valid()) return std::nullopt;
    iconv(converter.Get(), nullptr, nullptr, nullptr, nullptr);

    std::string output;
    // One Shift-JIS byte becomes at most three UTF-8 bytes; the other way
    // the text never grows.
    output.resize(direction == Direction::FromCp932 ? input.size() * 3 + 4 : input.size() + 4);
    std::size_t written = 0;
    std::string_view rest = input;
    while (!rest.empty()) {
        char* in = const_cast<char*>(rest.data());
        std::size_t inLeft = rest.size();
        char* out = output.data() + written;
        std::size_t outLeft = output.size() - written;
        std::size_t result = iconv(converter.Get(), &in, &inLeft, &out, &outLeft);
        written = output.size() - outLeft;
        rest.remove_prefix(rest.size() - inLeft);
        if (result != static_cast<std::size_t>(-1)) break;
        if (errno == E2BIG) {
            output.resize(output.size() * 2 + 8);
            continue;
        }
        // An invalid or incomplete character.
        if (exact) return std::nullopt;
        if (written == output.size()) output.resize(output.size() * 2 + 8);
        output[written++] = '?';
        rest.remove_prefix(CharacterLength(direction, rest));
        iconv(converter.Get(), nullptr, nullptr, nullptr, nullptr);
    }
    output.resize(written);
    return output;
}

// The text with every yen sign (U+00A5) and overline (U+203E) replaced by a
// lone continuation byte, which has no Shift-JIS form: the converter would
// turn them into 0x5C and 0x7E, the separator and the tilde.
std::string WithoutFoldedCharacters(std::string_view utf8) {
    constexpr std::string_view kYen = "\xC2\xA5", kOverline = "\xE2\x80\xBE";
    std::string text;
    text.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        const std::string_view rest = utf8.substr(i);
        const std::size_t folded = rest.starts_with(kYen)        ? kYen.size()
                                   : rest.starts_with(kOverline) ? kOverline.size()
                                                                 : 0;
        text += folded ? '\x80' : utf8[i];
        i += folded ? folded : 1;
    }
    return text;
}

}  // namespace

std::string Cp932ToUtf8(std::string_view cp932) {
    return Convert(Direction::FromCp932, cp932, false).value_or(std::string(cp932));
}

std::string Utf8ToCp932(std::string_view utf8) {
    return Convert(Direction::ToCp932, utf8, false).value_or(std::string(utf8));
}

std::optional<std::string> Cp932ToUtf8Exact(std::string_view cp932) {
    return Convert(Direction::FromCp932, cp932, true);
}

std::string Utf8NameToCp932(std::string_view utf8) { return Utf8ToCp932(WithoutFoldedCharacters(utf8)); }

std::optional<std::string> Utf8ToCp932Exact(std::string_view utf8) {
    return Convert(Direction::ToCp932, WithoutFoldedCharacters(utf8), true);
}

}  // namespace morvel::platform
