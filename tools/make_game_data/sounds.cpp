// The game's sound effects, synthesised: oscillators, filtered noise and
// envelopes. Every effect starts at once (the game plays it on the frame of
// the event) and ends in silence.
#include <cmath>

#include "art.h"

namespace {

constexpr float kTwoPi = 6.28318530718f;

std::vector<float> Silence(float seconds) {
    return std::vector<float>(static_cast<std::size_t>(seconds * SOUND_RATE));
}
float TimeOf(std::size_t i) { return i / float(SOUND_RATE); }

// A short fade-in against clicks and an exponential decay.
float Envelope(float t, float attack, float decay) { return Clamp01(t / attack) * std::exp(-t / decay); }

// Two-pole resonant band-pass (state-variable form).
struct BandPass {
    float low = 0, band = 0;
    float Step(float in, float hz, float q) {
        float f = 2 * std::sin(3.14159265f * std::min(hz, SOUND_RATE / 6.0f) / SOUND_RATE);
        float high = in - low - band / q;
        band += f * high;
        low += f * band;
        return band;
    }
};

struct LowPass {
    float y = 0;
    float Step(float in, float hz) {
        float a = 1 - std::exp(-kTwoPi * hz / SOUND_RATE);
        y += a * (in - y);
        return y;
    }
};

// Ends every sound with a short linear fade so nothing clicks at its end.
void FadeTail(std::vector<float>& s, float seconds) {
    std::size_t n = std::min(s.size(), static_cast<std::size_t>(seconds * SOUND_RATE));
    for (std::size_t i = 0; i < n; ++i) s[s.size() - 1 - i] *= i / float(n);
}

}  // namespace

std::vector<float> SynthCoin() {
    // Two bell notes a fourth apart, the second ringing on.
    std::vector<float> s = Silence(0.32f);
    const float notes[2] = {1318.5f, 1760.0f}, starts[2] = {0, 0.055f};
    for (std::size_t i = 0; i < s.size(); ++i) {
        float t = TimeOf(i), v = 0;
        for (int n = 0; n < 2; ++n) {
            float u = t - starts[n];
            if (u < 0) continue;
            float e = Envelope(u, 0.002f, n ? 0.09f : 0.035f);
            v += e * (std::sin(kTwoPi * notes[n] * u) + 0.35f * std::sin(kTwoPi * notes[n] * 2.01f * u) +
                      0.12f * std::sin(kTwoPi * notes[n] * 3.02f * u));
        }
        s[i] = v;
    }
    FadeTail(s, 0.02f);
    return s;
}

std::vector<float> SynthHit() {
    // A crunch of noise over a falling square tone: the player is down.
    std::vector<float> s = Silence(0.6f);
    Dice dice(0x4817u);
    LowPass lp;
    float phase = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        float t = TimeOf(i);
        float hz = 620 * std::exp(-t * 4.5f) + 70;
        phase += hz / SOUND_RATE;
        float square = phase - std::floor(phase) < 0.5f ? 1.0f : -1.0f;
        float noise = lp.Step(dice.Range(-1, 1), 2600 * std::exp(-t * 3) + 300);
        s[i] = Envelope(t, 0.002f, 0.16f) * (0.55f * square * std::exp(-t * 1.5f) + 1.4f * noise);
        s[i] = std::tanh(s[i] * 1.6f);
    }
    FadeTail(s, 0.05f);
    return s;
}

std::vector<float> SynthCannon() {
    // A low thump with a short blast of noise: a turret fires its fan.
    std::vector<float> s = Silence(0.42f);
    Dice dice(0xCA77u);
    LowPass lp;
    float phase = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        float t = TimeOf(i);
        float hz = 45 + 140 * std::exp(-t * 22);
        phase += kTwoPi * hz / SOUND_RATE;
        float body = std::sin(phase) * Envelope(t, 0.003f, 0.12f);
        float blast = lp.Step(dice.Range(-1, 1), 1800 * std::exp(-t * 14) + 150) * Envelope(t, 0.001f, 0.05f);
        s[i] = std::tanh(1.3f * body + 4.0f * blast);
    }
    FadeTail(s, 0.04f);
    return s;
}

std::vector<float> SynthDash() {
    // Noise through a band-pass that sweeps up and back: a whoosh.
    std::vector<float> s = Silence(0.38f);
    Dice dice(0xD45Bu);
    BandPass bp;
    for (std::size_t i = 0; i < s.size(); ++i) {
        float t = TimeOf(i), u = t / 0.38f;
        float hz = 500 + 3800 * std::sin(3.14159265f * std::pow(u, 0.7f));
        float shape = std::sin(3.14159265f * std::min(1.0f, u * 1.15f));
        s[i] = bp.Step(dice.Range(-1, 1), hz, 2.2f) * shape * shape;
    }
    FadeTail(s, 0.03f);
    return s;
}

std::vector<float> SynthChargeReady() {
    // A quick rising chirp that lands on a bright ping: the dash is ready.
    std::vector<float> s = Silence(0.34f);
    float phase = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        float t = TimeOf(i), v;
        if (t < 0.09f) {
            float hz = 520 * std::pow(4.0f, t / 0.09f);
            phase += kTwoPi * hz / SOUND_RATE;
            v = 0.5f * std::sin(phase) * Clamp01(t / 0.004f);
        } else {
            float u = t - 0.09f;
            v = Envelope(u, 0.002f, 0.07f) *
                    (std::sin(kTwoPi * 2093 * u) + 0.4f * std::sin(kTwoPi * 3136 * u) +
                     0.2f * std::sin(kTwoPi * 4186 * u)) +
                0.5f * std::sin(phase + kTwoPi * 2080 * u) * std::exp(-u / 0.01f);
        }
        s[i] = v;
    }
    FadeTail(s, 0.02f);
    return s;
}

std::vector<float> SynthExplosion() {
    // A boom, a rumble of darkening noise and a few crackles: a turret breaks.
    std::vector<float> s = Silence(1.1f);
    Dice dice(0xB00Bu);
    LowPass rumble, crack;
    float phase = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        float t = TimeOf(i);
        float hz = 38 + 90 * std::exp(-t * 9);
        phase += kTwoPi * hz / SOUND_RATE;
        float boom = std::sin(phase) * Envelope(t, 0.004f, 0.22f);
        float noise =
            rumble.Step(dice.Range(-1, 1), 3000 * std::exp(-t * 4.5f) + 120) * Envelope(t, 0.002f, 0.3f);
        float spark = dice.Unit() < 0.0009f * std::exp(-t * 3) ? dice.Range(-1, 1) : 0;
        float crackle = crack.Step(spark * 18, 5000);
        s[i] = std::tanh(1.0f * boom + 5.5f * noise + crackle);
    }
    FadeTail(s, 0.1f);
    return s;
}
