// The font subsystem as the system layer calls it. Fonts come with their
// subsystem; until then no font can be created and text draws fail.
#pragma once

int CreateFontToHandle(const char* faceName, int size, int thickness, int fontType, int charSet, int edgeSize,
                       int italic, int slot, int checkCode);
int DeleteFontHandle(int fontHandle);
int SetFontDeleteFlagPointer(int fontHandle, int* flag);
int DrawTextWithFontHandle(int x, int y, const char* text, unsigned color, int fontHandle, unsigned edgeColor,
                           int flag);
int DrawTextWithStandardFont(int x, int y, const char* text, unsigned color, int flag);
// 1 when the byte starts a two-byte character of the character set: every
// byte from 0x80 for set 2, the Shift-JIS lead bytes for any other.
int IsLeadByteOfCharSet(const unsigned char* byte, int charSet);
