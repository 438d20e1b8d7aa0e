// The ring holds 1,024 bytes at most (one place stays free to tell full from
// empty). A two-byte character is taken only once both bytes are queued.
#include "system/shell/char_input.h"

#include <cstring>

#include "font/font.h"
#include "platform/window/imm.h"
#include "system/services/clock.h"
#include "system/services/log.h"
#include "system/services/memory.h"
#include "system/services/text.h"
#include "system/shell/engine_lifecycle.h"
#include "system/shell/message_pump.h"
#include "system/shell/window_state.h"

// Collects typed bytes from the main window and the input method into a ring, then lets
// ProcessInputString drain that ring into the one active input string, applying editing codes and
// inserting characters. HandleImeWindowMessage feeds the ring with each finished composition and
// keeps the current composition, its cursor, clauses and candidate list in CharInput.
// ProcessInputString may also cut the composition down to the room an input string has left. Input
// strings are reached only through handles that RecordOfHandle checks. InitCharCodeBuffer must run
// first, since it zeroes the state and marks no string active.
CharInputState CharInput;

namespace {

// The keys that edit an input string, and the control code each one puts
// into the key-character ring.
struct ControlCodePair {
    WPARAM VirtualKey;
    unsigned char Code;
};
// Read both ways: ControlCodeOfKey maps a key to its code, and IsInputControlCode tells
// PopInputChar which bytes never start a two-byte character.
constexpr ControlCodePair kInputControlCodeTable[] = {
    {VK_DELETE, 0x10}, {VK_LEFT, 0x1D}, {VK_RIGHT, 0x1C}, {VK_UP, 0x1E}, {VK_DOWN, 0x1F},
};

// Set while IMN_SETOPENSTATUS pumps messages, so a nested notification arriving through that pump
// returns at once instead of pumping again.
int g_OpenStatusReentry = 0;

bool IsLead(unsigned char byte) { return IsLeadByteOfCharSet(&byte, WindowSystem.CharCodeMode) != 0; }

// Ring steps that wrap at KEY_CHAR_RING_SIZE: StepOn from 1024 gives 0, StepBack from 0 gives
// 1024.
void StepBack(int* position) { *position = *position == 0 ? KEY_CHAR_RING_SIZE - 1 : *position - 1; }
void StepOn(int* position) { *position = *position + 1 == KEY_CHAR_RING_SIZE ? 0 : *position + 1; }

// A handle packs the type in bits 27 to 30, the check code in bits 16 to 26 and the slot in the
// low 16 bits. For example (10 << 27) | (5 << 16) | 3 names slot 3 only while that slot is used
// and its CheckCode is 5. Negative handles, other types, slots past INPUT_STRING_SLOTS and freed
// or reused slots all give null.
InputStringRecord* RecordOfHandle(int handle) {
    if (handle < 0) return nullptr;
    if (((static_cast<unsigned>(handle) >> 27) & 0xF) != INPUT_STRING_HANDLE_TYPE) return nullptr;
    int slot = handle & 0xFFFF;
    if (slot >= INPUT_STRING_SLOTS) return nullptr;
    InputStringRecord& record = CharInput.InputStrings[slot];
    if (!record.Used || record.CheckCode != ((handle >> 16) & 0x7FF)) return nullptr;
    return &record;
}

// Length in bytes of the text's last character, walking from its start.
int LastCharSize(const char* text, int length) {
    // The walk starts at the beginning because a trail byte can look like a lead byte; a lead byte
    // in the last place counts as one byte.
    int i = 0, last = 0;
    while (i < length) {
        last = (IsLead(static_cast<unsigned char>(text[i])) && i + 1 < length) ? 2 : 1;
        i += last;
    }
    return last;
}

// Applies the filters first: digits-only accepts single-byte digits, plus a minus sign only at the
// start; single-byte-only refuses two-byte characters. Text that would exceed Maximum loses whole
// characters from its end, and the cursor is pulled back if it now lies past the end. Example:
// Maximum 5, "abcde", cursor 2, insert x. The e is dropped, then the move of Length - Cursor + 1
// bytes (the terminator included) gives "abxcd" with cursor 3.
void InsertChar(InputStringRecord& s, const unsigned char* ch, int n) {
    if (s.DigitsOnly) {
        if (n != 1) return;
        bool digit = ch[0] >= '0' && ch[0] <= '9';
        if (!digit && !(ch[0] == '-' && s.Cursor == 0)) return;
    }
    if (s.SingleByteOnly && n == 2) return;
    // A character that cannot fit even an empty text is refused.
    if (n > s.Maximum) return;
    while (s.Length + n > s.Maximum && s.Length > 0) {
        int size = LastCharSize(s.Buffer, s.Length);
        bool cursorAtEnd = s.Cursor == s.Length;
        s.Length -= size;
        s.Buffer[s.Length] = '\0';
        if (cursorAtEnd || s.Cursor > s.Length) s.Cursor = s.Length;
    }
    std::memmove(s.Buffer + s.Cursor + n, s.Buffer + s.Cursor,
                 static_cast<std::size_t>(s.Length - s.Cursor + 1));
    std::memcpy(s.Buffer + s.Cursor, ch, static_cast<std::size_t>(n));
    s.Cursor += n;
    s.Length += n;
}

// 0x0D ends the input, and 0x1B ends and cancels it only when CancelAllowed is set. 0x09, 0x1E and
// 0x1F are ignored, and any other byte is inserted. Two-byte width is judged by the lead-byte test
// of the neighbouring bytes.
void ApplyChar(InputStringRecord& s, const unsigned char* ch, int n) {
    auto leadAt = [&](int i) { return IsLead(static_cast<unsigned char>(s.Buffer[i])); };
    switch (ch[0]) {
    case 0x08:
        if (s.Cursor > 0) {
            // Removes two bytes when the byte two places before the cursor is a lead byte, else
            // one; the move carries the terminator along.
            int size = (s.Cursor >= 2 && leadAt(s.Cursor - 2)) ? 2 : 1;
            std::memmove(s.Buffer + s.Cursor - size, s.Buffer + s.Cursor,
                         static_cast<std::size_t>(s.Length - s.Cursor + 1));
            s.Cursor -= size;
            s.Length -= size;
        }
        break;
    case 0x09:
    case 0x1E:
    case 0x1F: break;
    case 0x0D: s.Ended = 1; break;
    case 0x10:
        if (s.Cursor < s.Length) {
            int size = (leadAt(s.Cursor) && s.Cursor + 1 < s.Length) ? 2 : 1;
            std::memmove(s.Buffer + s.Cursor, s.Buffer + s.Cursor + size,
                         static_cast<std::size_t>(s.Length - s.Cursor - size + 1));
            s.Length -= size;
        }
        break;
    case 0x1B:
        if (s.CancelAllowed) {
            s.Cancelled = 1;
            s.Ended = 1;
        }
        break;
    case 0x1C:
        if (s.Cursor < s.Length) s.Cursor += (leadAt(s.Cursor) && s.Cursor + 1 < s.Length) ? 2 : 1;
        break;
    case 0x1D:
        // Left from position 1 goes straight to 0; otherwise the cursor steps back two bytes when
        // the byte two places back is a lead byte.
        if (s.Cursor == 1)
            s.Cursor = 0;
        else if (s.Cursor > 1)
            s.Cursor -= leadAt(s.Cursor - 2) ? 2 : 1;
        break;
    default: InsertChar(s, ch, n); break;
    }
}

// Runs every step from ImeRefreshStep up to 4 in one call. Step 1 saves and cancels the
// composition, step 2 closes the input method, step 3 opens it, and step 4 opens it and restores
// the saved composition. Starting at 3 runs only steps 3 and 4. Each step takes and releases its
// own context, and the reset to 0 makes the refresh run once.
void RunImeRefresh() {
    HWND window = WindowSystem.MainWindow;
    for (int step = CharInput.ImeRefreshStep; step >= 1 && step <= 4; ++step) {
        HIMC context = window ? ImmGetContext(window) : nullptr;
        switch (step) {
        case 1:
            if (window && context) {
                CharInput.CompositionText[0] = '\0';
                std::memset(CharInput.SavedCompositionText, 0, sizeof CharInput.SavedCompositionText);
                ImmGetCompositionStringA(context, GCS_COMPSTR, CharInput.SavedCompositionText, 1024);
                ImmNotifyIME(context, NI_COMPOSITIONSTR, CPS_CANCEL, 0);
            }
            break;
        case 2: ImmSetOpenStatus(context, FALSE); break;
        case 3: ImmSetOpenStatus(context, TRUE); break;
        case 4:
            if (window && context) {
                ImmSetOpenStatus(context, TRUE);
                ImmSetCompositionStringA(context, SCS_SETSTR, CharInput.SavedCompositionText,
                                         static_cast<DWORD>(std::strlen(CharInput.SavedCompositionText)),
                                         nullptr, 0);
            }
            break;
        }
        if (context) ImmReleaseContext(window, context);
    }
    CharInput.ImeRefreshStep = 0;
}

void ReadComposition(HIMC context, DWORD index, char* destination) {
    // Clears all 1,025 bytes and reads at most 1,024, so the text always ends in a terminator; a
    // negative result leaves it empty.
    std::memset(destination, 0, 1025);
    LONG n = ImmGetCompositionStringA(context, index, destination, 1024);
    if (n < 0) destination[0] = '\0';
}

void FreeCandidateList() {
    TrackedFree(CharInput.CandidateList);
    CharInput.CandidateList = nullptr;
    CharInput.CandidateListSize = 0;
}

}  // namespace

int InitCharCodeBuffer() {
    WriteLog("文字コードバッファの初期化を行います... ");
    // Zeroing also empties the ring, since equal read and write positions mean empty;
    // ActiveInputString -1 means no string receives characters.
    std::memset(&CharInput, 0, sizeof CharInput);
    CharInput.ActiveInputString = -1;
    WriteLog("完了しました\n");
    return 0;
}

// Full when the write position sits one step behind the read position, the wrap included: read 0
// with write 1024 is full.
int IsKeyCharRingFull() {
    return CharInput.WritePosition + 1 == CharInput.ReadPosition ||
           (CharInput.ReadPosition == 0 && CharInput.WritePosition == KEY_CHAR_RING_SIZE - 1);
}

int PushInputChar(unsigned char byte) {
    if (IsKeyCharRingFull()) return -1;
    CharInput.KeyCharRing[CharInput.WritePosition] = byte;
    StepOn(&CharInput.WritePosition);
    return 0;
}

// Returns 0 without consuming anything when only a lead byte is queued, so a two-byte character is
// never split. With take 1 both bytes are consumed. With take 0 the final step back undoes the
// single step taken, leaving the read position where it began.
int PopInputChar(unsigned char out[2], int take) {
    out[0] = out[1] = 0;
    if (CharInput.ReadPosition == CharInput.WritePosition) return 0;
    out[0] = CharInput.KeyCharRing[CharInput.ReadPosition];
    StepOn(&CharInput.ReadPosition);
    int result = 1;
    if (!IsInputControlCode(out[0]) && IsLead(out[0])) {
        if (CharInput.ReadPosition == CharInput.WritePosition) {
            StepBack(&CharInput.ReadPosition);
            return 0;
        }
        out[1] = CharInput.KeyCharRing[CharInput.ReadPosition];
        if (take == 1) StepOn(&CharInput.ReadPosition);
        result = 2;
    }
    if (take == 0) StepBack(&CharInput.ReadPosition);
    return result;
}

int IsInputControlCode(unsigned char byte) {
    for (const auto& pair : kInputControlCodeTable)
        if (pair.Code == byte) return 1;
    return 0;
}

unsigned char ControlCodeOfKey(WPARAM virtualKey) {
    for (const auto& pair : kInputControlCodeTable)
        if (pair.VirtualKey == virtualKey) return pair.Code;
    return 0;
}

// Returns -1 when the active handle no longer names a used record, else 0; a pending input-method
// refresh runs first either way.
int ProcessInputString() {
    if (CharInput.ImeRefreshStep >= 1 && CharInput.ImeRefreshStep <= 4) RunImeRefresh();
    if (CharInput.ActiveInputString == -1) return 0;
    InputStringRecord* s = RecordOfHandle(CharInput.ActiveInputString);
    if (!s) return -1;
    if (s->Ended) return 0;

    // Composition limits.
    int limit = 65536;
    bool applied = false;
    int compositionLength = static_cast<int>(std::strlen(CharInput.CompositionText));
    // Example: Maximum 10, Length 7 and a five-byte composition give a limit of 3. A
    // MaxCompositionSetting of 4 then leaves it at 3, since only a smaller setting lowers the
    // limit.
    if (CharInput.LimitToRoomSetting && s->Length + compositionLength > s->Maximum) {
        limit = s->Maximum - s->Length;
        applied = true;
    }
    int m = CharInput.MaxCompositionSetting;
    if (m > 0 && compositionLength > m) {
        if (limit > m) limit = m;
        applied = true;
    }
    if (applied && WindowSystem.MainWindow) {
        HIMC context = ImmGetContext(WindowSystem.MainWindow);
        if (context) {
            char text[1025];
            ReadComposition(context, GCS_COMPSTR, text);
            int length = static_cast<int>(std::strlen(text));
            if (length > limit) {
                int cut = 0;
                // Cuts the input method's own composition at the last whole character within the
                // limit: with limit 3 and two two-byte characters, cut ends at 2. The composition
                // is then cancelled and set again to the shortened text.
                while (cut < length) {
                    int size = (IsLead(static_cast<unsigned char>(text[cut])) && cut + 1 < length) ? 2 : 1;
                    if (cut + size > limit) break;
                    cut += size;
                }
                text[cut < 0 ? 0 : cut] = '\0';
                ImmNotifyIME(context, NI_COMPOSITIONSTR, CPS_CANCEL, 0);
                ImmSetCompositionStringA(context, SCS_SETSTR, text, static_cast<DWORD>(cut), nullptr, 0);
            }
            ImmReleaseContext(WindowSystem.MainWindow, context);
        }
    }
    if (s->Ended) return 0;

    unsigned char ch[2];
    int n;
    while (!s->Ended && (n = PopInputChar(ch, 1)) != 0) ApplyChar(*s, ch, n);
    return 0;
}

int DeleteInputString(int handle) {
    InputStringRecord* s = RecordOfHandle(handle);
    if (!s) return -1;
    if (s->Buffer) TrackedFree(s->Buffer);
    // Zeroing clears Used, so the handle no longer resolves; once no slot is used the input method
    // is turned off.
    std::memset(s, 0, sizeof *s);
    if (CharInput.ActiveInputString == handle) CharInput.ActiveInputString = -1;
    bool anyUsed = false;
    for (const auto& record : CharInput.InputStrings) anyUsed = anyUsed || record.Used;
    if (!anyUsed) SetIMEEnable(0);
    return 0;
}

int DeleteAllInputStrings() {
    for (int slot = 0; slot < INPUT_STRING_SLOTS; ++slot) {
        InputStringRecord& s = CharInput.InputStrings[slot];
        if (!s.Used) continue;
        if (s.Buffer) TrackedFree(s.Buffer);
        std::memset(&s, 0, sizeof s);
    }
    CharInput.ActiveInputString = -1;
    return 0;
}

int SetIMEEnable(int flag) {
    // Nothing happens when the flag already matches; turning it off also drops the candidate list
    // and the composition.
    if (flag == CharInput.ImeEnabledFlag) return 0;
    WINNLSEnableIME(WindowSystem.MainWindow, flag ? TRUE : FALSE);
    CharInput.ImeEnabledFlag = flag;
    if (!flag) {
        FreeCandidateList();
        CharInput.CompositionText[0] = '\0';
        CharInput.ComposingFlag = 0;
    }
    return 0;
}

LRESULT HandleImeWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_IME_STARTCOMPOSITION:
        CharInput.ComposingFlag = 1;
        CharInput.CompositionCursor = 0;
        return 0;
    case WM_IME_ENDCOMPOSITION:
        CharInput.CompositionText[0] = '\0';
        CharInput.ComposingFlag = 0;
        return 0;
    case WM_IME_COMPOSITION: {
        HIMC context = ImmGetContext(window);
        if (lParam & GCS_COMPSTR) ReadComposition(context, GCS_COMPSTR, CharInput.CompositionText);
        // The finished text goes byte by byte into the ring, with bytes beyond a full ring
        // dropped. The composition is then read again, because the result overwrote
        // CompositionText.
        if (lParam & GCS_RESULTSTR) {
            ReadComposition(context, GCS_RESULTSTR, CharInput.CompositionText);
            for (const char* p = CharInput.CompositionText; *p; ++p)
                PushInputChar(static_cast<unsigned char>(*p));
            ReadComposition(context, GCS_COMPSTR, CharInput.CompositionText);
        }
        if (lParam & GCS_CURSORPOS) {
            // The cursor comes as a byte offset; clamped to 0..1024, it is turned into a character
            // count within the composition.
            LONG position = ImmGetCompositionStringA(context, GCS_CURSORPOS, nullptr, 0);
            if (position < 0) position = 0;
            if (position > 1024) position = 1024;
            CharInput.CompositionCursor =
                CountMultiByteChars(CharInput.CompositionText, static_cast<int>(position));
        }
        if (lParam & GCS_COMPCLAUSE) {
            std::memset(CharInput.ClauseData, 0, sizeof CharInput.ClauseData);
            LONG bytes = ImmGetCompositionStringA(context, GCS_COMPCLAUSE, CharInput.ClauseData,
                                                  sizeof CharInput.ClauseData);
            // The clause data holds four-byte entries, so the count is the byte size divided by 4.
            CharInput.ClauseCount = bytes > 0 ? static_cast<int>(bytes / 4) : 0;
        }
        ImmReleaseContext(window, context);
        return 0;
    }
    // Passes the show flags as 0, so the default handling does not show the input method's own
    // windows.
    case WM_IME_SETCONTEXT: return DefWindowProcA(window, message, wParam, 0);
    case WM_IME_NOTIFY:
        switch (wParam) {
        case IMN_OPENCANDIDATE:
        case IMN_CHANGECANDIDATE:
        case IMN_SETCANDIDATEPOS: {
            HIMC context = ImmGetContext(window);
            DWORD size = ImmGetCandidateListA(context, 0, nullptr, 0);
            // The size is stored even when 0; a zero size is only logged and leaves any earlier
            // list in place.
            CharInput.CandidateListSize = static_cast<int>(size);
            if (size == 0) {
                ImmReleaseContext(window, context);
                WriteLogFormat("漢字変換候補のデータサイズが０でした  DefHWND:%x IMC:%x\n",
                               static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(window)),
                               static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(context)));
                return 0;
            }
            TrackedFree(CharInput.CandidateList);
            CharInput.CandidateList = TrackedAlloc(size);
            if (!CharInput.CandidateList) {
                ImmReleaseContext(window, context);
                ExitWithFatalErrorFormat(
                    "漢字変換候補を保存するメモリの確保に失敗しました( 確保しようとしたサイズ %d バイト )",
                    static_cast<int>(size));
            }
            if (ImmGetCandidateListA(context, 0, static_cast<CANDIDATELIST*>(CharInput.CandidateList),
                                     size) == 0) {
                FreeCandidateList();
                ImmReleaseContext(window, context);
                WriteLogFormat("漢字変換候補の取得に失敗しました  BufSize:%d\n", static_cast<int>(size));
            } else {
                ImmReleaseContext(window, context);
            }
            return 0;
        }
        case IMN_CLOSECANDIDATE: FreeCandidateList(); return 0;
        case IMN_SETOPENSTATUS: {
            if (g_OpenStatusReentry) return 0;
            g_OpenStatusReentry = 1;
            // Lets the default handling act, then pumps until the pump returns nonzero or 2000
            // units of GetMicroClock pass, and only then reads the open status.
            DefWindowProcA(window, message, wParam, lParam);
            std::uint64_t start = GetMicroClock(0);
            while (ProcessEngineMessagesNoLock() == 0 && GetMicroClock(0) - start < 2000) {}
            g_OpenStatusReentry = 0;
            HIMC context = ImmGetContext(window);
            CharInput.ImeOpenStatus = ImmGetOpenStatus(context);
            ImmReleaseContext(window, context);
            return 0;
        }
        default: return DefWindowProcA(window, message, wParam, lParam);
        }
    default: return DefWindowProcA(window, message, wParam, lParam);
    }
}
