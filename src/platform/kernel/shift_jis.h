// The one Shift-JIS (code page 932) lead-byte test of the engine: a byte of
// 0x81-0x9F or 0xE0-0xFC starts a two-byte character, and the byte after it
// (which may equal '\\' or a letter) belongs to the same character.
#pragma once

constexpr bool IsShiftJisLeadByte(unsigned char byte) {
    return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}
