/*
 * Hands out per-type check codes, so that old handles to a reused slot fail validation.
 */
#include "system/services/handle.h"

namespace {
// Indexed by type (bits 27-30 hold 0 to 15).
int CheckCodeCounters[16];
}  // namespace

int TakeResourceCheckCode(int type) {
    // Masking to four bits keeps any type, even a negative one, inside the 16 counters.
    int& counter = CheckCodeCounters[static_cast<unsigned>(type) & 15u];
    const int code = counter;
    counter = code >= HANDLE_CHECK_CODE_MAX ? 0 : code + 1;
    return code;
}

void SetResourceCheckCodeCounter(int type, int value) {
    CheckCodeCounters[static_cast<unsigned>(type) & 15u] =
        (value < 0 || value > HANDLE_CHECK_CODE_MAX) ? 0 : value;
}
