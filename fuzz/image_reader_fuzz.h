// One reader over the fuzzer's bytes through a memory stream; whatever it
// decodes is released again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "image/image_loader.h"

inline int FuzzImageReader(GraphImageLoader loader, const std::uint8_t* data, std::size_t size) {
    if (size > (1u << 24)) return 0;
    MemoryStream* stream = OpenMemStream(data, static_cast<int>(size));
    if (stream == nullptr) return 0;
    StreamAccess access{*GetMemoryStreamFunctions(), stream};
    GraphImage image;
    std::memset(&image, 0, sizeof(image));
    if (loader(&access, &image) == 0) {
        // Touch the last byte of the buffer the reader promised.
        if (image.Pixels && image.Pitch > 0 && image.Height > 0) {
            volatile std::uint8_t last = static_cast<std::uint8_t*>(
                image.Pixels)[static_cast<std::size_t>(image.Pitch) * image.Height - 1];
            (void)last;
        }
        DisposeGraphImage(&image);
    }
    CloseMemStream(stream);
    return 0;
}
