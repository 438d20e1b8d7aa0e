// Sound files (seeded with MP3 files) through the converter.
#include "sound_converter_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return FuzzSoundConverter(data, size);
}
