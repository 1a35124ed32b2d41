// The resampler unit between a voice's sample loader and its envelope mixer:
// it pulls exactly the source samples the pitch ratio consumes and emits one
// resample command, carrying the fractional source position from chunk to
// chunk; with unity pitch it only moves the loader's samples.

#include <bit>

#include "game/audio/AudioCommands.h"
#include "game/audio/AudioMemoryMap.h"
#include "game/audio/FunctionIds.h"
#include "game/audio/Synthesizer.h"
#include "game/frame/GameFunctions.h"
#include "game/kernel/KernelArith.h"

namespace game {

using namespace game::audio;

// The s16 cell offered to the source for its samples lives in the unit's first
// reserved word (the pull's local in the game's code).
namespace {
constexpr uint32_t kSourceCell = resampler::reserved0;
}

// Hooks the unit into pullUnit and setUnitParam through the two handler addresses, then starts it
// at ratio 1.0 with no carried fraction and 32 heap bytes for the state that the resample command
// names.
void alResampleNew(uint8_t* rdram, uint32_t u, uint32_t h) {
    alFilterNew(rdram, u, addr::alResamplePull, addr::alResampleParam, unit::kResampler);
    store(rdram, u + resampler::state, heapAlloc(rdram, h, 1, 32));
    store_f32(rdram, u + resampler::ratio, 1.0f);
    store(rdram, u + resampler::unity, 0);
    store(rdram, u + resampler::fraction, 0.0f);
    store(rdram, u + resampler::first, 1);
    store(rdram, u + resampler::reserved0, 0);
    store(rdram, u + resampler::reserved1, 0);
    store(rdram, u + resampler::motion, 0);
}

// Reset, start and codes not handled here travel on to the source, if one is set; setSource,
// setPitch and unityPitch stop at this unit.
int32_t alResampleParam(uint8_t* rdram, uint32_t u, int32_t code, uint32_t value) {
    const uint32_t source = load(rdram, u + unit::source);
    switch (code) {
        case code::setSource:
            store(rdram, u + unit::source, value);
            break;
        // The ratio survives a reset; the next resample command is marked as a first one again.
        case code::reset:
            store(rdram, u + resampler::first, 1);
            store(rdram, u + resampler::motion, 0);
            store(rdram, u + resampler::unity, 0);
            store(rdram, u + resampler::fraction, 0.0f);
            if (source != 0) {
                setUnitParam(rdram, source, code::reset, 0);
            }
            break;
        // The value is a float's bit pattern, kept unconverted; the pull limits and rounds it.
        case code::setPitch:
            store_u32(rdram, u + resampler::ratio, value);
            break;
        // A later setPitch does not undo this; a reset does.
        case code::unityPitch:
            store(rdram, u + resampler::unity, 1);
            break;
        case code::start:
            store(rdram, u + resampler::motion, 1);
            if (source != 0) {
                setUnitParam(rdram, source, code::start, 0);
            }
            break;
        default:
            if (source != 0) {
                setUnitParam(rdram, source, code, value);
            }
            break;
    }
    return 0;
}

uint32_t alResamplePull(uint8_t* rdram, uint32_t u, uint32_t out, int32_t n, int32_t sampleTime, uint32_t cmd) {
    if (n == 0) {
        return cmd;
    }
    const uint32_t in = u + kSourceCell;
    // The cell is read back after the pull, so the samples are taken from wherever it then points.
    store_u16(rdram, in, dmem::loaderIn);
    const uint32_t source = load(rdram, u + unit::source);
    // Unity pitch needs as many source samples as output samples, so the fraction and the first
    // flag stay untouched.
    if (load(rdram, u + resampler::unity) != 0) {
        cmd = pullUnit(rdram, source, in, n, sampleTime, cmd);
        return emitMove(rdram, cmd, load_s16(rdram, in), load_s16(rdram, out), 2 * n);
    }

    float ratio = load_f32(rdram, u + resampler::ratio);
    if (static_cast<double>(ratio) > load(rdram, resampleRatioLimit)) {
        ratio = load(rdram, resampleRatioReplacement);
    }
    // The command carries the ratio in units of 1/32768, so it is cut to that step before samples
    // are counted; otherwise the count would drift from the ratio in the command. 1.1 becomes
    // 36044/32768.
    ratio = static_cast<float>(arith::truncateToInt32(ratio * 32768.0f)) / 32768.0f;
    store_f32(rdram, u + resampler::ratio, ratio);
    // With n = 5, ratio 1.5 and fraction 0.25 the total is 7.75: 7 samples are pulled and 0.75 is
    // carried. The next chunk reaches 8.25, pulls 8 and carries 0.25.
    const float total = static_cast<float>(n) * ratio + load(rdram, u + resampler::fraction);
    const int32_t need = arith::truncateToInt32(total);
    store(rdram, u + resampler::fraction, total - static_cast<float>(need));

    cmd = pullUnit(rdram, source, in, need, sampleTime, cmd);
    cmd = emitSetBuffers(rdram, cmd, load_s16(rdram, in), load_s16(rdram, out), 2 * n);
    cmd = emit(rdram, cmd,
               (op::resample << 24) | ((load(rdram, u + resampler::first) & 0xFFu) << 16) |
                   lo16(arith::truncateToInt32(ratio * 32768.0f)),
               virtualToPhysical(load(rdram, u + resampler::state)));
    // Later chunks continue from the saved state until a reset sets the flag again.
    store(rdram, u + resampler::first, 0);
    return cmd;
}

PHC_PLAIN_FUNCTION(alResampleNew)
PHC_PLAIN_FUNCTION(alResampleParam)
PHC_PLAIN_FUNCTION(alResamplePull)

}  // namespace game
