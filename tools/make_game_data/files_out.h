// Writing the generated pictures and sounds: 8-bit RGB PNG through libpng
// (no time or text chunks, so equal pictures give equal files) and 16-bit
// PCM WAV written directly. Both return false with a message on stderr.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

bool WritePngRgb(const std::string& path, int width, int height, const std::vector<std::uint8_t>& rgb);
bool WriteWavMono16(const std::string& path, int sampleRate, const std::vector<std::int16_t>& samples);
bool WriteText(const std::string& path, const std::string& text);
