// Makes the game's data: every picture and sound under date/, and an
// option.txt for window mode where the directory has none, in the directory
// given. Run by the build; the output depends on nothing but this program
// (and the gothic face). It never touches the files the game writes
// (date/save.dat, record.txt) nor an option.txt already there.
//   make_game_data OUTPUT_DIR [--report]
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "art.h"
#include "files_out.h"

namespace {

bool SaveSprite(const std::string& path, const Canvas& c, Rgb key) {
    return WritePngRgb(path, c.width, c.height, FlattenSprite(c, key));
}

bool SaveOpaque(const std::string& path, const Canvas& c) {
    return WritePngRgb(path, c.width, c.height, FlattenOpaque(c, Hex(0, 0, 0)));
}

// Peak-normalised to -1 dBFS, so no sample clips and every effect is as
// loud as it can be before the game's own volume (25 of 255) takes it down.
bool SaveSound(const std::string& path, const std::vector<float>& samples, bool report) {
    float peak = 0;
    for (float v : samples) peak = std::max(peak, std::fabs(v));
    float gain = peak > 0 ? 0.891f / peak : 0;
    std::vector<std::int16_t> pcm(samples.size());
    double energy = 0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        float v = samples[i] * gain;
        energy += double(v) * v;
        pcm[i] = static_cast<std::int16_t>(std::lround(std::clamp(v, -1.0f, 1.0f) * 32767));
    }
    if (report) {
        double rms = samples.empty() ? 0 : std::sqrt(energy / samples.size());
        std::printf("%-20s %6.3f s  peak %5.1f dBFS  rms %5.1f dBFS\n", path.c_str(),
                    samples.size() / double(SOUND_RATE), 20 * std::log10(0.891),
                    20 * std::log10(rms + 1e-12));
    }
    return WriteWavMono16(path, SOUND_RATE, pcm);
}

Canvas OnBlack(Canvas c) {
    // Light sheets start as opaque black so flattening keeps their colour.
    for (std::size_t i = 3; i < c.rgba.size(); i += 4) c.rgba[i] = 1;
    return c;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: make_game_data OUTPUT_DIR [--report]\n");
        return 2;
    }
    const std::string out = argv[1];
    const bool report = argc > 2 && std::strcmp(argv[2], "--report") == 0;
    const std::string date = out + "/date/";
    std::error_code error;
    std::filesystem::create_directories(date, error);
    if (error) {
        std::fprintf(stderr, "make_game_data: cannot create %s: %s\n", date.c_str(), error.message().c_str());
        return 1;
    }

    const Rgb white = Hex(255, 255, 255);
    bool ok = true;
    ok &= SaveSprite(date + "my.png", MakePlayerSprite(), white);
    ok &= SaveSprite(date + "hou.png", MakeGunSprite(), white);
    ok &= SaveSprite(date + "dai.png", MakeBodySprite(), white);
    ok &= SaveSprite(date + "etama.png", MakeBulletSprite(), white);
    ok &= SaveSprite(date + "coin.png", MakeCoinSprite(), white);
    ok &= SaveSprite(date + "chip.png", MakeSparkSprite(), white);
    ok &= SaveSprite(date + "energy0.png", MakeGaugeSprite(false), white);
    ok &= SaveSprite(date + "energy1.png", MakeGaugeSprite(true), white);
    ok &= SaveOpaque(date + "bom.png", OnBlack(MakeExplosionSheet(48, 0x5EED48u)));
    ok &= SaveOpaque(date + "bom2.png", OnBlack(MakeExplosionSheet(96, 0x5EED96u)));
    ok &= SaveOpaque(date + "title.png", MakeTitleScreen());
    ok &= SaveOpaque(date + "gameover.png", MakeGameOverScreen());
    ok &= SaveOpaque(date + "haikei.png", MakeBackground());

    ok &= SaveSound(date + "coin.wav", SynthCoin(), report);
    ok &= SaveSound(date + "dmage.wav", SynthHit(), report);
    ok &= SaveSound(date + "bom07.wav", SynthCannon(), report);
    ok &= SaveSound(date + "s06.wav", SynthDash(), report);
    ok &= SaveSound(date + "23.wav", SynthChargeReady(), report);
    ok &= SaveSound(date + "hakai.wav", SynthExplosion(), report);

    // The player's settings: the defaults go only into a folder that has
    // none, so a rebuild keeps what the player chose.
    ok &= WriteTextIfMissing(out + "/option.txt", "fullscreen=0\nhyouji=0\n");
    return ok ? 0 : 1;
}
