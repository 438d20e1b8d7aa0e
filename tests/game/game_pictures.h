// The generated pictures as 8-bit RGB, read by the engine's image reader from
// the data the build made beside the game.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "image/graph_image.h"
#include "image/image_loader.h"

// Built from the working directory at call time, two folders up and then game/date/, so it finds
// the data only when the test runs from its usual run directory.
inline std::string GameDataDir() { return (std::filesystem::current_path() / "../../game/date/").string(); }

// A file that cannot be opened yields an empty vector, which LoadGamePicture reports as a failed
// read.
inline std::vector<unsigned char> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Rgb8 {
    int r, g, b;
    bool operator==(const Rgb8& o) const { return r == o.r && g == o.g && b == o.b; }
    // The integer weights add up to 1000, so white gives 255 and black 0; the division truncates.
    int Luma() const { return (r * 299 + g * 587 + b * 114) / 1000; }
};

struct Picture {
    int width = 0, height = 0;
    std::vector<Rgb8> pixels;
    // Pixels are stored row by row; y is widened before the multiply.
    const Rgb8& At(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

inline Picture LoadGamePicture(const std::string& name, const std::string& directory = GameDataDir()) {
    std::vector<unsigned char> bytes = ReadBytes(directory + name);
    Picture p;
    GraphImage image{};
    // An empty file is rejected before the reader is called; any nonzero result from the reader
    // counts as failure.
    if (bytes.empty() || ReadGraphImage(nullptr, bytes.data(), static_cast<int>(bytes.size()), 1, 0, 0,
                                        &image, nullptr, nullptr) != 0) {
        // The failure is non-fatal: the test goes on with a 0 by 0 picture that holds no pixels.
        ADD_FAILURE() << "cannot read " << name;
        return p;
    }
    p.width = image.Width, p.height = image.Height;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            int r, g, b, a;
            GetGraphImagePixel(&image, x, y, &r, &g, &b, &a);
            p.pixels.push_back({r, g, b});
        }
    // The pixels were copied out above, so the engine image can be released before returning.
    DisposeGraphImage(&image);
    return p;
}
