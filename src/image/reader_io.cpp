/*
 * Applies the decode limit shared by the image readers, and keeps a tracked buffer that frees
 * itself. ImageDecodeBytes caps the setting at the largest tracked block. ReaderBuffer::Allocate
 * refuses anything above that figure plus one page. PictureBytes saturates instead of wrapping, so
 * PictureFitsLimits can compare any header's figures, sides first and bytes second, and log the
 * refusal.
 */
#include "image/reader_io.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "system/services/log.h"
#include "system/services/memory.h"

std::uint32_t ImageDecodeLimit = DEFAULT_IMAGE_DECODE_LIMIT;

// Both operands are compared as size_t, so a setting above TRACKED_MAX_SIZE reads as
// TRACKED_MAX_SIZE.
std::size_t ImageDecodeBytes() { return std::min<std::size_t>(ImageDecodeLimit, TRACKED_MAX_SIZE); }

ReaderBuffer::~ReaderBuffer() { Reset(); }

bool ReaderBuffer::Allocate(std::size_t bytes, bool zero, const char* file, int line) {
    // Any block held before is freed first, so a failed Allocate leaves the buffer empty rather
    // than still holding the old block.
    Reset();
    // With the default 256 MiB, 268439552 bytes (the limit plus 4096) still pass and one byte more
    // is refused.
    if (bytes > ImageDecodeBytes() + 4096) return false;
    void* p = zero ? TrackedAllocZero(bytes, file, line) : TrackedAlloc(bytes, file, line);
    data_ = static_cast<std::uint8_t*>(p);
    // On a failed allocation data_ is null and size_ stays 0, so get() and size() agree on an
    // empty buffer.
    size_ = p ? bytes : 0;
    return p != nullptr;
}

void* ReaderBuffer::Release() {
    // The block leaves the buffer without being freed; data_ is null afterwards, so the
    // destructor's Reset finds nothing to free.
    void* p = data_;
    data_ = nullptr;
    size_ = 0;
    return p;
}

void ReaderBuffer::Reset() {
    if (data_) TrackedFree(data_);
    data_ = nullptr;
    size_ = 0;
}

unsigned long long PictureBytes(unsigned long long rowBytes, unsigned long long rows) {
    unsigned long long bytes = 0;
    // A product that does not fit in 64 bits becomes ULLONG_MAX, which is above any limit, so
    // PictureFitsLimits refuses it.
    return __builtin_mul_overflow(rowBytes, rows, &bytes) ? ULLONG_MAX : bytes;
}

bool PictureFitsLimits(const char* format, long long width, long long height, unsigned long long bytes) {
    // Sides are checked before bytes, so an oversized side is logged as a side even when its bytes
    // would also be over.
    if (width > MAX_IMAGE_SIDE || height > MAX_IMAGE_SIDE) {
        WriteLogFormat("%sファイルの画像の大きさ %lld x %lld は上限の %lld x %lld を超えています", format,
                       width, height, MAX_IMAGE_SIDE, MAX_IMAGE_SIDE);
        return false;
    }
    // A picture of 8192 x 8192 at 4 bytes per pixel needs 268435456 bytes, exactly the default
    // limit, and passes; 8192 x 8193 is refused.
    if (bytes > ImageDecodeBytes()) {
        WriteLogFormat(
            "%sファイルの画像 %lld x %lld の展開に要る %llu バイトは上限の %llu バイトを超えています", format,
            width, height, bytes, static_cast<unsigned long long>(ImageDecodeBytes()));
        return false;
    }
    return true;
}
