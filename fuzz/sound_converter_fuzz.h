// One sound file from the fuzzer's bytes through the converter: decoded
// whole, then read again around a few seeks, and closed. A whole decode never
// gives more than the decode limit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "sound/sound_converter.h"
#include "system/services/memory.h"

inline int FuzzSoundConverter(const std::uint8_t* data, std::size_t size) {
    if (size > (1u << 20)) return 0;
    // Sounds decode whole up to 256 KiB here, which inputs of a few KB reach
    // from both sides (MP3 frames give up to 96 times their size), and a run
    // stays fast; the bound itself is what is tested, not its default.
    SoundDecodeLimit = 256u << 10;
    MemoryStream* memory = OpenMemStream(data, static_cast<int>(size));
    if (!memory) return 0;
    const StreamAccess access = {*GetMemoryStreamFunctions(), memory};
    SoundConverter converter;
    if (OpenSoundConverter(&access, &converter) == 0) {
        WAVEFORMATEX format;
        void* pcm = nullptr;
        int bytes = 0;
        if (DecodeWholeSound(&converter, &format, &pcm, &bytes) == 0) {
            if (bytes < 0 || static_cast<std::uint32_t>(bytes) > SoundDecodeLimit) __builtin_trap();
            if (bytes > 0) {
                volatile std::uint8_t last = static_cast<std::uint8_t*>(pcm)[bytes - 1];
                (void)last;
            }
            TrackedFree(pcm);
        }
        std::vector<std::uint8_t> out(4096);
        for (int sample : {0, 1000, 5, 100000, 0}) {
            SeekSoundConverter(&converter, sample);
            ReadSoundConverter(&converter, out.data(), static_cast<int>(out.size()));
        }
        GetSoundConverterOutputSize(&converter);
        CloseSoundConverter(&converter);
    }
    CloseMemStream(memory);
    return 0;
}
