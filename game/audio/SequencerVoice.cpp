// A channel's musical state turned into what its synthesizer voice takes: the
// pitch ratio (the summed pitch in note units through the player's power of
// two), the volume with a one-retrace ramp, and the pan. Each goes to the
// voice only when it differs from the value last sent. Float steps follow the
// game's order, each rounded to the precision the game computes it in.

#include "game/audio/AudioMemoryMap.h"
#include "game/audio/FunctionIds.h"
#include "game/audio/MusicPlayer.h"
#include "game/audio/Synthesizer.h"
#include "game/frame/GameFunctions.h"
#include "game/kernel/KernelArith.h"

namespace game {

namespace {

// 1 + c1·a + c2·a² + ... + c6·a⁶ in double, the powers formed in single.
double powerSeries(const uint8_t* rdram, uint32_t coefficients, float a) {
    const float a2 = a * a;
    const float a3 = a2 * a;
    const float a4 = a2 * a2;
    const float a5 = a4 * a;
    const float a6 = a4 * a2;
    const float powers[6] = {a, a2, a3, a4, a5, a6};
    double s = 1.0 + load_f64(rdram, coefficients) * static_cast<double>(a);
    for (uint32_t k = 1; k < 6; ++k) {
        s = s + load_f64(rdram, coefficients + 8u * k) * static_cast<double>(powers[k]);
    }
    return s;
}

}  // namespace

float __MusIntPowerOf2(const uint8_t* rdram, float x) {
    if (x == 0.0f) {
        return 1.0f;
    }
    if (x > 0.0f) {
        return static_cast<float>(powerSeries(rdram, music::powerCoefficientsPositive, x));
    }
    return static_cast<float>(1.0 / powerSeries(rdram, music::powerCoefficientsNegative, -x));
}

void __MusIntSetPitch(uint8_t* rdram, uint32_t c, int32_t index) {
    using namespace channel;
    float p = static_cast<float>(load(rdram, c + pitchNote));
    const uint8_t portamento = load(rdram, c + portamentoTime);
    if (portamento != 0 && load(rdram, c + noteTicks) <= portamento) {
        const float from = load(rdram, c + portamentoFrom);
        p = ((p - from) / static_cast<float>(portamento)) * load(rdram, c + noteTicksFloat) + from;
    }
    store(rdram, c + basePitch, p);
    const float t = static_cast<float>(load(rdram, c + transpose)) *
                    static_cast<float>(1 - static_cast<int32_t>(load(rdram, c + ignoreTransposeOnce)));
    store(rdram, c + ignoreTransposeOnce, 0);

    float m = load(rdram, c + vibratoOffset) + t;
    m = m + load(rdram, c + distortion);
    m = m + static_cast<float>(load(rdram, c + wobbleOffset));
    p = m + p;
    p = p + load_f32(rdram, load(rdram, music::waveFineTunes) + 4u * load(rdram, c + waveNumber));
    p = static_cast<float>((static_cast<double>(load(rdram, c + pitchBend)) - 64.0) *
                               (static_cast<double>(load(rdram, c + bendRange)) * (1.0 / 64.0)) +
                           static_cast<double>(p));
    p = load(rdram, c + freqOffset) + p;
    if (p == load(rdram, c + lastPitch)) {
        return;
    }
    store(rdram, c + lastPitch, p);
    float r = __MusIntPowerOf2(rdram, static_cast<float>(load(rdram, music::pitchScale) * static_cast<double>(p)));
    if (r < 0.0f) {
        r = 0.0f;
    }
    if (static_cast<double>(r) > 2.0) {
        // Played at the limit, and silenced until the next note start.
        r = 2.0f;
        store(rdram, c + noteVolume, 0);
    }
    alSynSetPitch(rdram, audioSynthGlobals, voiceAddress(rdram, index), r);
}

void __MusIntSetVolumeAndPan(uint8_t* rdram, uint32_t c, int32_t index) {
    using namespace channel;
    const uint32_t voice = voiceAddress(rdram, index);
    uint32_t v = load(rdram, c + volume);
    v = v * load(rdram, c + envelopeLevel);
    v = v * load(rdram, c + noteVolume);
    v = v * static_cast<uint32_t>(static_cast<int32_t>(load(rdram, c + volumeScale)));
    v >>= 13;
    if (v >= 0x8000) {
        v = 0x7FFF;
    }
    const uint32_t master = load(rdram, c + effectNumber) != 0 ? load(rdram, music::effectMasterVolume)
                                                               : load(rdram, music::songMasterVolume);
    v = (v * master) >> 15;
    const int32_t countdown = load(rdram, c + stopCountdown);
    if (countdown != music::kNotStopping) {
        v = arith::mipsDivideUnsigned(v * static_cast<uint32_t>(countdown), load(rdram, c + stopFrames));
    }
    if (v != load(rdram, c + lastVolume)) {
        store(rdram, c + lastVolume, static_cast<uint16_t>(v));
        alSynSetVol(rdram, audioSynthGlobals, voice, static_cast<int16_t>(v),
                    arith::mipsDivide(1000000, load(rdram, music::retracesPerSecond)));
    }
    const uint32_t q =
        ((load(rdram, c + pan) * static_cast<uint32_t>(static_cast<int32_t>(load(rdram, c + panScale)))) >> 7) & 0x7Fu;
    if (q != load(rdram, c + lastPan)) {
        store(rdram, c + lastPan, static_cast<uint8_t>(q));
        alSynSetPan(rdram, audioSynthGlobals, voice, static_cast<uint8_t>(q));
    }
}

PHC_PLAIN_FUNCTION(__MusIntSetPitch)
PHC_PLAIN_FUNCTION(__MusIntSetVolumeAndPan)
// x in f12, the result in f0.
PHC_PLAIN_ADAPTER(__MusIntPowerOf2) { ctx->f0.fl = game::__MusIntPowerOf2(rdram, ctx->f12.fl); }

}  // namespace game
