// Writing the generated pictures and sounds: 8-bit RGB PNG through libpng
// (no time or text chunks, so equal pictures give equal files) and 16-bit
// PCM WAV written directly; and a text file that is written only where none
// is yet, so a file the player edited is kept. Each returns false with a
// message on stderr.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

bool WritePngRgb(const std::string& path, int width, int height, const std::vector<std::uint8_t>& rgb);
bool WriteWavMono16(const std::string& path, int sampleRate, const std::vector<std::int16_t>& samples);
bool WriteTextIfMissing(const std::string& path, const std::string& text);
