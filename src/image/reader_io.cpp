#include "image/reader_io.h"

#include <cstring>

#include "system/services/memory.h"

ReaderBuffer::~ReaderBuffer() { Reset(); }

bool ReaderBuffer::Allocate(std::size_t bytes, bool zero, std::source_location site) {
    Reset();
    if (bytes > MAX_IMAGE_BYTES + 4096) return false;
    void* p = zero ? TrackedAllocZero(bytes, site) : TrackedAlloc(bytes, site);
    data_ = static_cast<std::uint8_t*>(p);
    size_ = p ? bytes : 0;
    return p != nullptr;
}

void* ReaderBuffer::Release() {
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

bool ImageSizeFits(long long width, long long height, long long bytesPerPixel) {
    if (width < 0 || height < 0 || bytesPerPixel <= 0) return false;
    if (width > static_cast<long long>(MAX_IMAGE_BYTES) || height > static_cast<long long>(MAX_IMAGE_BYTES))
        return false;
    return static_cast<unsigned long long>(width) * static_cast<unsigned long long>(height) *
               static_cast<unsigned long long>(bytesPerPixel) <=
           MAX_IMAGE_BYTES;
}
