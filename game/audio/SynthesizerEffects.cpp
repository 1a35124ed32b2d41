// The effects unit: a multi-tap delay line in RDRAM, streamed through the
// microcode's data memory in pieces, whose sections read at one tap and write
// at another with feed-forward, feedback, an optional low-pass (pole) filter
// and an optional triangle-wave modulation of the output tap's read position.
// The wet result ends in both aux buffers, which the main bus mixes in.

#include <utility>

#include "game/audio/AudioCommands.h"
#include "game/audio/AudioMemoryMap.h"
#include "game/audio/FunctionIds.h"
#include "game/audio/Synthesizer.h"
#include "game/frame/GameFunctions.h"
#include "game/kernel/KernelArith.h"

namespace game {

using namespace game::audio;
using arith::truncateToInt32;

namespace {

// Bounds of the delay line as RDRAM addresses, worked out anew from the unit's fields at every
// use. Samples are 16-bit, so length2 is the length in bytes, and end is the first address past
// the line.
struct Line {
    uint32_t start;
    uint32_t end;  // start + 2 × length
    uint32_t length2;
};
Line lineOf(const uint8_t* rdram, uint32_t fxUnit) {
    const uint32_t start = load(rdram, fxUnit + fx::lineStart);
    const uint32_t length2 = 2u * load(rdram, fxUnit + fx::lineLength);
    return {start, start + length2, length2};
}

// Position is a byte address, count is in samples. A block that crosses the line's end is fetched
// in two pieces that land back to back in data memory. With start 0x1000, end 0x1400, position
// 0x13C0 and 64 samples, stop is 0x1440: 0x40 bytes come from 0x13C0 and the other 0x40 from
// 0x1000.
uint32_t loadBuffer(uint8_t* rdram, uint32_t fxUnit, uint32_t position, int32_t buffer, int32_t count, uint32_t cmd) {
    const Line line = lineOf(rdram, fxUnit);
    // One line length is added at most, so a tap must reach back no further than the line is long;
    // a longer one would still land before the start.
    if (position < line.start) {
        position += line.length2;
    }
    const uint32_t stop = position + 2u * static_cast<uint32_t>(count);
    // stop is exclusive, so a block that ends exactly at the line's end still goes in one piece.
    if (line.end >= stop) {
        cmd = emitSetBuffers(rdram, cmd, buffer, 0, 2 * count);
        cmd = emitLoadBuffer(rdram, cmd, virtualToPhysical(position));
    } else {
        const uint32_t first = line.end - position;
        cmd = emitSetBuffers(rdram, cmd, buffer, 0, static_cast<int32_t>(first & 0xFFFEu));
        cmd = emitLoadBuffer(rdram, cmd, virtualToPhysical(position));
        cmd = emitSetBuffers(rdram, cmd, buffer + static_cast<int32_t>(first & ~1u), 0,
                             static_cast<int32_t>(((stop - line.end) >> 1) * 2u));
        cmd = emitLoadBuffer(rdram, cmd, virtualToPhysical(line.start));
    }
    // Puts the whole block's byte count back in force. A split load leaves the count of its second
    // piece, and the mixes that follow work on the count set last.
    return emitSetBuffers(rdram, cmd, 0, 0, 2 * count);
}

// The same wrap and split as loadBuffer in the other direction. The second piece is taken from
// data memory where the first one stopped, firstBytes past buffer, and goes to the start of the
// line.
uint32_t saveBuffer(uint8_t* rdram, uint32_t fxUnit, uint32_t position, int32_t buffer, int32_t count, uint32_t cmd) {
    const Line line = lineOf(rdram, fxUnit);
    if (position < line.start) {
        position += line.length2;
    }
    const uint32_t stop = position + 2u * static_cast<uint32_t>(count);
    if (line.end >= stop) {
        cmd = emitSetBuffers(rdram, cmd, 0, buffer, 2 * count);
        return emitSaveBuffer(rdram, cmd, virtualToPhysical(position));
    }
    const uint32_t firstBytes = ((line.end - position) >> 1) * 2u;
    cmd = emitSetBuffers(rdram, cmd, 0, buffer, static_cast<int32_t>(firstBytes));
    cmd = emitSaveBuffer(rdram, cmd, virtualToPhysical(position));
    cmd = emitSetBuffers(rdram, cmd, 0, buffer + static_cast<int16_t>(firstBytes),
                         static_cast<int32_t>((stop - line.end) & 0xFFFEu));
    return emitSaveBuffer(rdram, cmd, virtualToPhysical(line.start));
}

float doModFunc(uint8_t* rdram, uint32_t s, int32_t count) {
    float phase = load(rdram, s + section::modStep) * static_cast<float>(count) + load(rdram, s + section::modPhase);
    // 4.0 is a whole period, so the wave goes on without a jump. It is taken off once per call, so
    // a block must not advance the phase by more than 4.
    if (static_cast<double>(phase) > 2.0) {
        phase = static_cast<float>(static_cast<double>(phase) - 4.0);
    }
    store(rdram, s + section::modPhase, phase);
    float p = phase;
    if (p < 0.0f) {
        p = -p;
    }
    return load(rdram, s + section::modDepth) * static_cast<float>(static_cast<double>(p) - 1.0);
}

// Reads the section's delayed signal into buffer. Without a resampler this is a plain read at the
// output tap. With one, the triangle wave sets a ratio near 1, n input samples are turned into
// count output samples, and modOffset keeps how far the read position has drifted from the tap.
uint32_t loadOutputBuffer(uint8_t* rdram, uint32_t fxUnit, uint32_t s, int32_t buffer, int32_t count, uint32_t cmd) {
    const uint32_t position = load(rdram, fxUnit + fx::linePosition);
    const int32_t outputTap = load(rdram, s + section::outputTap);
    const uint32_t mod = load(rdram, s + section::modResampler);
    if (mod == 0) {
        return loadBuffer(rdram, fxUnit, position - 2u * static_cast<uint32_t>(outputTap), buffer, count, cmd);
    }
    const int32_t length = arith::wrapSub(outputTap, load(rdram, s + section::inputTap));
    const float m = doModFunc(rdram, s, count);
    // Cuts the shift to a whole number of 1/32768 steps, the unit of the pitch word sent below, so
    // that the sample count worked out here and the microcode use the same ratio.
    const float q = static_cast<float>(truncateToInt32((m / static_cast<float>(length)) * 32768.0f)) / 32768.0f;
    const float ratio = static_cast<float>(1.0 - static_cast<double>(q));
    // The fraction left by the last block is added before truncating, so no part of a sample is
    // lost over time. With count 160, ratio 1.01 and fraction 0, total is about 161.6: 161 samples
    // are consumed and about 0.6 is carried to the next block.
    const float total = static_cast<float>(count) * ratio + load(rdram, mod + resampler::fraction);
    const int32_t n = truncateToInt32(total);
    store(rdram, mod + resampler::fraction, total - static_cast<float>(n));
    const int32_t modOffset = load(rdram, s + section::modOffset);
    const uint32_t readPos = position - 2u * static_cast<uint32_t>(arith::wrapSub(outputTap, modOffset));
    // The transfer starts at an 8-byte boundary, so the samples between that boundary and readPos
    // are loaded too and then stepped over. A readPos ending in 6 gives skew 6: three extra
    // samples are read, and the resampler starts 6 bytes into the loaded data.
    const int32_t skew = static_cast<int32_t>(readPos & 6u);
    cmd = loadBuffer(rdram, fxUnit, readPos & ~6u, dmem::modulatedRead, n + skew / 2, cmd);
    cmd = emitSetBuffers(rdram, cmd, static_cast<int32_t>(dmem::modulatedRead) + skew, buffer, 2 * count);
    cmd = emit(rdram, cmd,
               (op::resample << 24) + ((load(rdram, mod + resampler::first) & 0xFFu) << 16) +
                   lo16(truncateToInt32(ratio * 32768.0f)),
               virtualToPhysical(load(rdram, mod + resampler::state)));
    // The flag set at creation goes out with one command; later blocks continue from the saved
    // resampler state.
    store(rdram, mod + resampler::first, 0);
    // Consuming more samples than are produced moves the read position closer to the input: 161
    // read for 160 written raises the offset by 1, and the next block starts one sample nearer.
    store(rdram, s + section::modOffset, static_cast<uint32_t>(arith::wrapSub(arith::wrapAdd(modOffset, n), count)));
    return cmd;
}

// Filters the block in place. The 0x20 bytes loaded are the sixteen 16-bit coefficients written by
// init_lpfilter, and filterState carries the filter's memory from one block to the next.
uint32_t filterBuffer(uint8_t* rdram, uint32_t lp, int32_t buffer, int32_t count, uint32_t cmd) {
    cmd = emitSetBuffers(rdram, cmd, buffer, buffer, 2 * count);
    cmd = emit(rdram, cmd, (op::loadTable << 24) | 0x20u, virtualToPhysical(lp + low_pass::coefficients));
    cmd = emit(rdram, cmd,
               (op::poleFilter << 24) | ((load(rdram, lp + low_pass::first) & 0xFFu) << 16) |
                   lo16(load(rdram, lp + low_pass::inputGain)),
               virtualToPhysical(load(rdram, lp + low_pass::filterState)));
    store(rdram, lp + low_pass::first, 0);
    return cmd;
}

// modStep of a modulation rate: single(2 × double(single(rate) ÷ 1000) ÷ double(outputRate)).
float modulationStep(float rate, int32_t outputRate) {
    // A rate of 1000 at 32,000 samples a second gives 2 / 32000 = 0.0000625 per sample, so the
    // full phase range of 4 takes 64,000 samples.
    return static_cast<float>(2.0 * static_cast<double>(rate / 1000.0f) / static_cast<double>(outputRate));
}

// Returns the address of the parameter list for the configured type. Type 6 uses the list supplied
// by the configuration itself, and unlisted types fall back to effectsParamsOther.
uint32_t parameterList(const uint8_t* rdram, uint32_t config) {
    switch (load(rdram, config + synth_config::effectsType)) {
        case 1:
            return effectsParamsType1;
        case 2:
            return effectsParamsType2;
        case 3:
            return effectsParamsType3;
        case 4:
            return effectsParamsType4;
        case 5:
            return effectsParamsType5;
        case 6:
            return load(rdram, config + synth_config::effectsParams);
        default:
            return effectsParamsOther;
    }
}

}  // namespace

// Builds the pole filter's table from the cutoff, with 0x4000 standing for 1.0. Half the cutoff is
// the feedback factor, and the input gain is what remains up to 0x4000, so a steady signal keeps
// its level. Cutoff 16384 gives h = 8192, input gain 8192, and coefficients 8 to 15 of 8192, 4096,
// 2048, 1024, 512, 256, 128 and 64.
void init_lpfilter(uint8_t* rdram, uint32_t lp) {
    const int32_t h = load(rdram, lp + low_pass::cutoff) >> 1;
    store(rdram, lp + low_pass::inputGain, static_cast<uint16_t>(0x4000 - h));
    // Set on every call, so a cutoff changed during play also restarts the filter instead of
    // continuing from its old state.
    store(rdram, lp + low_pass::first, 1);
    for (uint32_t k = 0; k < 8; ++k) {
        store(rdram, lp + low_pass::coefficients.at(k), 0);
    }
    store(rdram, lp + low_pass::coefficients[8], static_cast<uint16_t>(h));
    const double a = static_cast<double>(h) / 16384.0;
    double x = a;
    // x is kept as a double and truncated just for storing, so rounding errors do not build up
    // through the successive powers.
    for (uint32_t k = 9; k < 16; ++k) {
        x = x * a;
        store(rdram, lp + low_pass::coefficients.at(k), static_cast<uint16_t>(truncateToInt32(x * 16384.0)));
    }
}

void alFxNew(uint8_t* rdram, uint32_t fxUnit, uint32_t config, uint32_t h) {
    alFilterNew(rdram, fxUnit, addr::alFxPull, addr::alFxParam, unit::kEffects);
    store(rdram, fxUnit + fx::paramHandler, addr::alFxParamHdl);
    const uint32_t p = parameterList(rdram, config);
    uint8_t sectionCount = static_cast<uint8_t>(load(rdram, p + fx_parameters::sectionCount));
    const int32_t lineLength = load(rdram, p + fx_parameters::lineLength);
    // A line of 65,536 samples or more (or of none) is refused: the game's
    // 16-bit clearing loop would never end. The unit then has no line and no
    // sections, and its pull leaves the aux signal dry of effects.
    const bool refused = lineLength <= 0 || lineLength > kMaxEffectsLine;
    if (refused) {
        sectionCount = 0;
    }
    store(rdram, fxUnit + fx::sectionCount, sectionCount);
    store(rdram, fxUnit + fx::lineLength, refused ? 0u : static_cast<uint32_t>(lineLength));
    const uint32_t sections = heapAlloc(rdram, h, sectionCount, section::size);
    store(rdram, fxUnit + fx::sections, sections);
    // A zero lineStart is what tells alFxPull that there is no line to write to or advance.
    const uint32_t line = refused ? 0 : heapAlloc(rdram, h, lineLength, 2);
    store(rdram, fxUnit + fx::lineStart, line);
    store(rdram, fxUnit + fx::linePosition, line);
    if (line != 0) {
        // Taps read silence until the first input has travelled as far as they reach.
        for (uint16_t i = 0; i < lineLength; ++i) {
            store_u16(rdram, line + 2u * i, 0);
        }
    }
    const int32_t outputRate = load(rdram, config + synth_config::outputRate);
    for (uint16_t s = 0; s < sectionCount; ++s) {
        const uint32_t j = p + fx_parameters::sections + fx_parameters::sectionSize * s;
        const uint32_t r = sections + section::size * s;
        const int32_t inputTap = load(rdram, j + fx_parameters::section::inputTap);
        const int32_t outputTap = load(rdram, j + fx_parameters::section::outputTap);
        store(rdram, r + section::inputTap, static_cast<uint32_t>(inputTap));
        store(rdram, r + section::outputTap, static_cast<uint32_t>(outputTap));
        store(rdram, r + section::feedBack, static_cast<uint16_t>(load(rdram, j + fx_parameters::section::feedBack)));
        store(rdram, r + section::feedForward,
              static_cast<uint16_t>(load(rdram, j + fx_parameters::section::feedForward)));
        store(rdram, r + section::gain, static_cast<uint16_t>(load(rdram, j + fx_parameters::section::gain)));
        const int32_t rate = load(rdram, j + fx_parameters::section::modulationRate);
        if (rate != 0) {
            store(rdram, r + section::modStep, modulationStep(static_cast<float>(rate), outputRate));
            // Phase 1.0 is the triangle's zero crossing, so the modulation starts from an
            // unshifted pitch.
            store(rdram, r + section::modPhase, 1.0f);
            store(rdram, r + section::modOffset, 0);
            // The distance is converted as unsigned, so the output tap must not lie before the
            // input tap: a difference of -8 would count as 4294967288.
            const double span = static_cast<double>(static_cast<uint32_t>(arith::wrapSub(outputTap, inputTap)));
            // The depth is scaled by the tap distance, and loadOutputBuffer divides by that
            // distance again, so the size of the pitch swing does not depend on how far apart the
            // taps are.
            store(rdram, r + section::modDepth,
                  static_cast<float>((static_cast<double>(load(rdram, j + fx_parameters::section::modulationDepth)) /
                                      load(rdram, effectsDepthDivisor)) *
                                     span));
            const uint32_t mod = heapAlloc(rdram, h, 1, resampler::size);
            store(rdram, r + section::modResampler, mod);
            store(rdram, mod + resampler::state, heapAlloc(rdram, h, 1, 32));
            store(rdram, mod + resampler::fraction, 0.0f);
            store(rdram, mod + resampler::first, 1);
        } else {
            // The zero address marks the section as unmodulated for loadOutputBuffer and alFxPull.
            store(rdram, r + section::modResampler, 0);
        }
        const int32_t cutoff = load(rdram, j + fx_parameters::section::lowPassCutoff);
        if (cutoff != 0) {
            const uint32_t lp = heapAlloc(rdram, h, 1, low_pass::size);
            store(rdram, r + section::lowPass, lp);
            store(rdram, lp + low_pass::filterState, heapAlloc(rdram, h, 1, 8));
            store(rdram, lp + low_pass::cutoff, static_cast<uint16_t>(cutoff));
            init_lpfilter(rdram, lp);
        } else {
            // A section created with cutoff 0 has no filter, and a later parameter change does not
            // give it one.
            store(rdram, r + section::lowPass, 0);
        }
    }
}

// The source is the one parameter taken here; other codes are ignored. Section parameters go
// through alFxParamHdl.
int32_t alFxParam(uint8_t* rdram, uint32_t fxUnit, int32_t code, uint32_t value) {
    if (code == code::setSource) {
        store(rdram, fxUnit + unit::source, value);
    }
    return 0;
}

// Changes one parameter of one section; the value is read through an address. After 2 is taken off
// the code, the quotient by 8 is the section and the low three bits the parameter: code 13 gives
// 11, so section 1, kind 3, its feed-forward. The index is used as it comes, so the code must name
// an existing section.
int32_t alFxParamHdl(uint8_t* rdram, uint32_t fxUnit, int32_t code, uint32_t valueAddress) {
    const int32_t v = load_s32(rdram, valueAddress);
    const int32_t index = arith::wrapSub(code, 2) / 8;
    const int32_t kind = arith::wrapSub(code, 2) & 7;
    const uint32_t s = load(rdram, fxUnit + fx::sections) + section::size * static_cast<uint32_t>(index);
    switch (kind) {
        case 0:
            // Taps are rounded down to a multiple of 8 samples, 16 bytes, which keeps the line
            // transfers aligned: 325 becomes 320. A stored modDepth is not rescaled, so send the
            // depth again after moving a tap.
            store(rdram, s + section::inputTap, static_cast<uint32_t>(v) & ~7u);
            break;
        case 1:
            store(rdram, s + section::outputTap, static_cast<uint32_t>(v) & ~7u);
            break;
        case 2:
            store(rdram, s + section::feedBack, static_cast<uint16_t>(v));
            break;
        case 3:
            store(rdram, s + section::feedForward, static_cast<uint16_t>(v));
            break;
        case 4:
            store(rdram, s + section::gain, static_cast<uint16_t>(v));
            break;
        case 5:
            // On a section created without modulation this just stores a number, since its
            // modResampler stays zero and the plain read is used.
            store(rdram, s + section::modStep,
                  modulationStep(static_cast<float>(v), load(rdram, currentDriver(rdram) + driver::outputRate)));
            break;
        case 6: {
            const double span = static_cast<double>(static_cast<uint32_t>(
                arith::wrapSub(load(rdram, s + section::outputTap), load(rdram, s + section::inputTap))));
            store(rdram, s + section::modDepth,
                  static_cast<float>(
                      (static_cast<double>(static_cast<float>(v)) / load(rdram, effectsDepthDivisorLive)) * span));
            break;
        }
        // kind lies between 0 and 7, so this is kind 7, the low-pass cutoff. It takes effect if
        // the section was created with a filter, whose whole table is then rebuilt.
        default: {
            const uint32_t lp = load(rdram, s + section::lowPass);
            if (lp != 0) {
                store(rdram, lp + low_pass::cutoff, static_cast<uint16_t>(v));
                init_lpfilter(rdram, lp);
            }
            break;
        }
    }
    return 0;
}

// Pulls the source, folds both aux buffers into one signal, stores it in the line, runs the
// sections in order and leaves their sum in both aux buffers. Sections communicate through the
// line, so one can read what an earlier one wrote in the same block.
uint32_t alFxPull(uint8_t* rdram, uint32_t fxUnit, uint32_t out, int32_t count, int32_t sampleTime, uint32_t cmd) {
    cmd = pullUnit(rdram, load(rdram, fxUnit + unit::source), out, count, sampleTime, cmd);
    cmd = emitSetBuffers(rdram, cmd, 0, 0, 2 * count);
    // A mix adds gain times input to the output, with the gain a signed 16-bit fraction of 32768.
    // 0xDA83 is -9597, about -0.293, so left keeps 0.707 of itself; the next mix adds 0.707 of
    // right.
    cmd = emitMix(rdram, cmd, 0xDA83, dmem::auxLeft, dmem::auxLeft);
    cmd = emitMix(rdram, cmd, 0x5A82, dmem::auxRight, dmem::auxLeft);
    const bool hasLine = load(rdram, fxUnit + fx::lineStart) != 0;
    // The new input must be in the line before the sections run, since a tap shorter than the
    // block reaches into it.
    if (hasLine) {
        cmd = saveBuffer(rdram, fxUnit, load(rdram, fxUnit + fx::linePosition), dmem::auxLeft, count, cmd);
    }
    // Its content is already folded into the left buffer, so the right one is free to collect the
    // sections' output.
    cmd = emitClear(rdram, cmd, dmem::auxRight, 2 * count);

    const uint32_t position = load(rdram, fxUnit + fx::linePosition);
    uint32_t previous = 0;
    // Two scratch buffers in data memory, 0x140 bytes apart. That is 160 samples, so a longer
    // block would run from a into b.
    int32_t a = 0x000;
    int32_t b = 0x140;
    const uint32_t sections = load(rdram, fxUnit + fx::sections);
    const uint32_t sectionCount = load(rdram, fxUnit + fx::sectionCount);
    for (uint32_t i = 0; i < sectionCount; ++i) {
        const uint32_t s = sections + section::size * i;
        const uint32_t outputTap2 = 2u * load_as<uint32_t>(rdram, s + section::outputTap);
        const uint32_t inPos = position - 2u * load_as<uint32_t>(rdram, s + section::inputTap);
        const uint32_t outPos = position - outputTap2;
        if (inPos == previous) {
            std::swap(a, b);
        } else {
            cmd = loadBuffer(rdram, fxUnit, inPos, a, count, cmd);
        }
        cmd = loadOutputBuffer(rdram, fxUnit, s, b, count, cmd);
        const int16_t feedForward = load(rdram, s + section::feedForward);
        const int16_t feedBack = load(rdram, s + section::feedBack);
        const int16_t g = load(rdram, s + section::gain);
        const uint32_t lp = load(rdram, s + section::lowPass);
        const uint32_t mod = load(rdram, s + section::modResampler);
        if (feedForward != 0) {
            cmd = emitMix(rdram, cmd, feedForward, a, b);
            if (mod == 0 && lp == 0) {
                cmd = saveBuffer(rdram, fxUnit, outPos, b, count, cmd);
            }
        }
        // Feedback takes the output after feed-forward has been added. With input 1000, delayed
        // 400, feed-forward 16384 (0.5) and feedback -16384, b becomes 400 + 500 = 900 and a
        // becomes 1000 - 450 = 550, which replaces the input in the line.
        if (feedBack != 0) {
            cmd = emitMix(rdram, cmd, feedBack, b, a);
            cmd = saveBuffer(rdram, fxUnit, inPos, a, count, cmd);
        }
        // The filter runs after the feedback mix, so the feedback is unfiltered, while the line at
        // the output tap and the wet sum get the filtered signal.
        if (lp != 0) {
            cmd = filterBuffer(rdram, lp, b, count, cmd);
        }
        // A modulated block was read from a drifting position and resampled, so it no longer
        // matches the samples at outPos and is not written back.
        if (mod == 0) {
            cmd = saveBuffer(rdram, fxUnit, outPos, b, count, cmd);
        }
        // A section with gain 0 is not heard directly but still alters the line for the others.
        if (g != 0) {
            cmd = emitMix(rdram, cmd, g, b, dmem::auxRight);
        }
        previous = position + outputTap2;
    }

    if (hasLine) {
        const Line line = lineOf(rdram, fxUnit);
        uint32_t next = position + 2u * static_cast<uint32_t>(count);
        // A position equal to end is kept; loadBuffer and saveBuffer then work out an empty first
        // piece and place the whole block at the line's start.
        if (next > line.end) {
            next -= line.length2;
        }
        store(rdram, fxUnit + fx::linePosition, next);
    }
    // Copies the collected wet signal over the left buffer, which still holds scratch input, so
    // both sides carry the same result.
    return emit(rdram, cmd, (op::move << 24) | dmem::auxRight, (dmem::auxLeft << 16) | lo16(2 * count));
}

PHC_PLAIN_FUNCTION(alFxNew)
PHC_PLAIN_FUNCTION(alFxParam)
PHC_PLAIN_FUNCTION(alFxParamHdl)
PHC_PLAIN_FUNCTION(alFxPull)
PHC_PLAIN_FUNCTION(init_lpfilter)

}  // namespace game
