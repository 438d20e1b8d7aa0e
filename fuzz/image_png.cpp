/*
 * Runs the PNG reader over each input through the shared memory-stream harness.
 */
#include "image_reader_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return FuzzImageReader(LoadPngGraphImage, data, size);
}
