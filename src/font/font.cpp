/*
 * Entry points for making, deleting and drawing with fonts that each answer -1, except the handle
 * draw, which logs an error line, plus a lead-byte test that depends on the character set.
 */
#include "font/font.h"

#include "system/services/log.h"
#include "system/services/text.h"

int CreateFontToHandle(const char*, int, int, int, int, int, int, int, int) { return -1; }
int DeleteFontHandle(int) { return -1; }
int SetFontDeleteFlagPointer(int, int*) { return -1; }
int DrawTextWithFontHandle(int, int, const char*, unsigned, int, unsigned, int) {
    return WriteLog("フォントハンドル値が異常です\n");
}
int DrawTextWithStandardFont(int, int, const char*, unsigned, int) { return -1; }
int IsLeadByteOfCharSet(const unsigned char* byte, int charSet) {
    if (!byte) return 0;
    // Character set 2 counts every byte of 0x80 or more as a lead byte; every other set uses the
    // Shift-JIS rule.
    if (charSet == 2) return *byte >= 0x80 ? 1 : 0;
    return IsShiftJisLeadByte(*byte) ? 1 : 0;
}
