// The envelope mixer, last unit of every physical voice and its channel knob:
// it applies the voice's pending events at their sample times, renders the
// voice in sub-frames between them and mixes each into the main and aux bus
// buffers with a volume ramp whose start values, targets and per-8-sample
// rates it works out (the microcode carries the ramp out).

#include <cmath>

#include "game/audio/AudioCommands.h"
#include "game/audio/AudioMemoryMap.h"
#include "game/audio/FunctionIds.h"
#include "game/audio/Synthesizer.h"
#include "game/frame/GameFunctions.h"
#include "game/kernel/KernelArith.h"

namespace game {

using namespace game::audio;
using arith::truncateToInt32;
using arith::wrapMultiply;
using arith::wrapSub;

namespace {

// The data-memory cursor where the resampler delivers lives in the unit's
// reserved word (the pull's local in the game's code).
constexpr Field<int16_t> kInputCell = envmixer::inputCursor;

int16_t s16(const uint8_t* rdram, uint32_t u, Field<int16_t> field) { return load(rdram, u + field); }
// Keeps the low 16 bits of value, so anything outside the signed 16-bit range wraps.
void setS16(uint8_t* rdram, uint32_t u, Field<int16_t> field, int32_t value) {
    store(rdram, u + field, static_cast<int16_t>(value));
}
// The mask keeps the index within the table's 128 entries; 128 wraps to 0. Callers use index and
// 127 - index as a pair, for left and right or for dry and wet.
int16_t gain(const uint8_t* rdram, int32_t index) {
    return load(rdram, envmixerGainTable.at(static_cast<uint32_t>(index & 0x7F)));
}
// (volume × gain) >> 15 as the game's 32-bit arithmetic gives it.
int32_t scaled(int32_t volume, int32_t g) { return wrapMultiply(volume, g) >> 15; }

// Repeated squaring: base^exponent over the exponent's bits from the lowest.
template <typename T>
T power(T base, uint32_t exponent) {
    // Exponent 5 is binary 101, so the result collects base and base^4. Exponent 0 gives 1.
    T result = 1;
    while (exponent != 0) {
        if ((exponent & 1u) != 0) {
            result = result * base;
        }
        base = base * base;
        exponent >>= 1;
    }
    return result;
}

EnvelopeRate rateOf(const uint8_t* rdram, uint32_t u, Field<uint16_t> lowOffset, Field<int16_t> highOffset) {
    return {s16(rdram, u, highOffset), load(rdram, u + lowOffset)};
}

// Works out the two targets from the stored volume and pan. The current volumes are not touched
// here; settleVolumes copies the targets into them afterwards.
void setCurrentFromTargets(uint8_t* rdram, uint32_t u) {
    const int32_t volume = s16(rdram, u, envmixer::volume);
    const int32_t pan = s16(rdram, u, envmixer::pan);
    setS16(rdram, u, envmixer::leftTarget, scaled(volume, gain(rdram, pan)));
    setS16(rdram, u, envmixer::rightTarget, scaled(volume, gain(rdram, 127 - pan)));
}

// Renders k samples of the voice at byte offset outOff in the bus buffers, and nothing unless the
// voice has been started. If first is set, a new ramp is worked out and sent; otherwise the
// microcode carries on the ramp kept in the unit's state.
uint32_t renderSubFrame(uint8_t* rdram, uint32_t u, int32_t k, int32_t t0, int32_t outOff, uint32_t cmd) {
    // A sub-frame of fewer than no samples (an event dated before the one
    // applied last) renders nothing: pulled for a negative count, the voice's
    // loader would work on negative lengths.
    if (load(rdram, u + envmixer::motion) != 1 || k <= 0) {
        return cmd;
    }
    // The source is given the address of the cursor, not its value, so it can report where in data
    // memory its samples are.
    const uint32_t in = u + kInputCell;
    cmd = pullUnit(rdram, load(rdram, u + unit::source), in, k, t0, cmd);
    cmd = emitSetBuffers(rdram, cmd, s16(rdram, u, kInputCell), static_cast<int32_t>(dmem::mainLeft) + outOff, 2 * k);
    cmd =
        emit(rdram, cmd, (op::setBuffers << 24) | (0x08u << 16) | lo16(static_cast<int32_t>(dmem::mainRight) + outOff),
             (lo16(static_cast<int32_t>(dmem::auxLeft) + outOff) << 16) |
                 lo16(static_cast<int32_t>(dmem::auxRight) + outOff));
    const uint32_t state = virtualToPhysical(load(rdram, u + envmixer::state));
    // The flag is set by whatever changes volume, pan or mix, so several changes at one sample
    // time cost a single set of ramp commands.
    if (load(rdram, u + envmixer::first) != 0) {
        store(rdram, u + envmixer::first, 0);
        const int32_t volume = s16(rdram, u, envmixer::volume);
        const int32_t pan = s16(rdram, u, envmixer::pan);
        const int32_t segment = load(rdram, u + envmixer::segmentLength);
        const int32_t leftTarget = scaled(volume, gain(rdram, pan));
        setS16(rdram, u, envmixer::leftTarget, leftTarget);
        // The ramp runs from the current volume to the target over the whole segment; left and
        // right have their own rates, since pan gives them different targets.
        const EnvelopeRate left =
            envmixerGetRate(rdram, s16(rdram, u, envmixer::currentLeft), static_cast<int16_t>(leftTarget), segment);
        const int32_t rightTarget = scaled(volume, gain(rdram, 127 - pan));
        setS16(rdram, u, envmixer::rightTarget, rightTarget);
        const EnvelopeRate right =
            envmixerGetRate(rdram, s16(rdram, u, envmixer::currentRight), static_cast<int16_t>(rightTarget), segment);
        setS16(rdram, u, envmixer::leftRateHigh, left.high);
        store(rdram, u + envmixer::leftRateLow, left.low);
        setS16(rdram, u, envmixer::rightRateHigh, right.high);
        store(rdram, u + envmixer::rightRateLow, right.low);
        const uint32_t vol = op::setVolume << 24;
        // The start volumes, targets, rates and the dry and wet levels must all be sent before the
        // envmix command that begins the ramp from them.
        cmd = emit(rdram, cmd, vol | (0x06u << 16) | lo16(s16(rdram, u, envmixer::currentLeft)), 0);
        cmd = emit(rdram, cmd, vol | (0x04u << 16) | lo16(s16(rdram, u, envmixer::currentRight)), 0);
        cmd = emit(rdram, cmd, vol | (0x02u << 16) | lo16(leftTarget), (lo16(left.high) << 16) | left.low);
        cmd = emit(rdram, cmd, vol | lo16(rightTarget), (lo16(right.high) << 16) | right.low);
        cmd = emit(rdram, cmd, vol | (0x08u << 16) | lo16(s16(rdram, u, envmixer::dry)),
                   lo16(s16(rdram, u, envmixer::wet)));
        cmd = emit(rdram, cmd, (op::envmix << 24) | (0x09u << 16), state);
    } else {
        cmd = emit(rdram, cmd, (op::envmix << 24) | (0x08u << 16), state);
    }
    // Moves the cursor past the k two-byte samples just mixed, so the next sub-frame of this pull
    // reads on from there.
    setS16(rdram, u, kInputCell, s16(rdram, u, kInputCell) + 2 * k);
    // Counts the samples since the ramp began; settleVolumes uses it to work out how far the ramp
    // has come.
    store(rdram, u + envmixer::position, static_cast<uint32_t>(arith::wrapAdd(load(rdram, u + envmixer::position), k)));
    return cmd;
}

// The current volumes after a sub-frame, before a volume, pan or mix change.
void settleVolumes(uint8_t* rdram, uint32_t u) {
    const int32_t position = load(rdram, u + envmixer::position);
    const int32_t segment = load(rdram, u + envmixer::segmentLength);
    // The ramp has run its full length, so the volumes are exactly the targets. These are worked
    // out from the old volume and pan, which is why this runs before an event changes either.
    if (position >= segment) {
        setCurrentFromTargets(rdram, u);
        store(rdram, u + envmixer::position, static_cast<uint32_t>(segment));
        setS16(rdram, u, envmixer::currentLeft, s16(rdram, u, envmixer::leftTarget));
        setS16(rdram, u, envmixer::currentRight, s16(rdram, u, envmixer::rightTarget));
    } else {
        // The ramp is cut short. The microcode's volumes are not read back, so they are estimated
        // from the start volume, the rate and the samples elapsed.
        const float left = envmixerGetVolume(s16(rdram, u, envmixer::currentLeft), position,
                                             rateOf(rdram, u, envmixer::leftRateLow, envmixer::leftRateHigh));
        const float right = envmixerGetVolume(s16(rdram, u, envmixer::currentRight), position,
                                              rateOf(rdram, u, envmixer::rightRateLow, envmixer::rightRateHigh));
        setS16(rdram, u, envmixer::currentLeft, truncateToInt32(left));
        setS16(rdram, u, envmixer::currentRight, truncateToInt32(right));
    }
    // The ramp multiplies, and a volume of zero would stay zero at any rate, so the lowest value
    // is 1.
    if (s16(rdram, u, envmixer::currentLeft) == 0) {
        setS16(rdram, u, envmixer::currentLeft, 1);
    }
    if (s16(rdram, u, envmixer::currentRight) == 0) {
        setS16(rdram, u, envmixer::currentRight, 1);
    }
}

// Squares the level on a scale where 32768 is 1.0, so half the level gives a quarter of the
// volume: 16384 becomes 8192.
int32_t squaredLevel(int32_t level) { return wrapMultiply(level, level) >> 15; }

}  // namespace

// Returns the factor by which the volume is multiplied every 8 samples to get from vol to tgt in
// count samples, as a whole part and a 16-bit fraction. It takes an approximate base-2 logarithm
// of tgt / vol, turns it into a per-sample factor through (1 + x / 2^30)^(2^30 / count), which is
// close to e^(x / count), and raises that to the eighth power.
EnvelopeRate envmixerGetRate(const uint8_t* rdram, double vol, double tgt, int32_t count) {
    // No time to ramp: the largest rate when the target is at or above the volume, zero when it is
    // below, so the change is over at once. This also avoids dividing by zero.
    if (count == 0) {
        return tgt >= vol ? EnvelopeRate{0x7FFF, 0xFFFF} : EnvelopeRate{0, 0};
    }
    // Both ends are kept above zero, because the ratio and its logarithm need positive numbers.
    // Fading out therefore aims at 1.
    if (tgt < 1.0) {
        tgt = 1.0;
    }
    if (vol <= 0.0) {
        vol = 1.0;
    }
    // The exponent's bits are walked as an unsigned word, so a negative
    // segment length ends after 32 squarings.
    const auto i = static_cast<uint32_t>(truncateToInt32((1.0 / count) * 1073741824.0));
    int exponent = 0;
    const double mantissa = std::frexp(tgt / vol, &exponent);
    // frexp leaves a mantissa from 0.5 up to but not including 1, so k is 8 to 15 and picks one of
    // eight table entries. A ratio of 3 is 0.75 × 2^2: k is 12, and entry 4 is added to the
    // exponent 2.
    const int32_t k = truncateToInt32(mantissa * 16.0);
    const double logarithm =
        static_cast<double>(exponent) + load(rdram, envmixerRateTable.at(static_cast<uint32_t>((k - 8) & 7)));
    const double b = 1.0 + (logarithm * load(rdram, envmixerRateScale)) / (1.0 * 1073741824.0);
    const double p = power(b, i);
    // Three squarings give the eighth power, turning the per-sample factor into the per-8-sample
    // one.
    const double p2 = p * p;
    const double p4 = p2 * p2;
    const double r = p4 * p4;
    const auto high = static_cast<int16_t>(truncateToInt32(r));
    const auto low = static_cast<uint16_t>(truncateToInt32((r - high) * load(rdram, envmixerFractionScale)));
    return {high, low};
}

// The volume reached after position samples of a ramp, counted in whole steps of 8. From 1000 with
// rate {1, 0x8000}, which is 1.5, position 20 is two steps and gives 1000 × 2.25 = 2250. Below 8
// samples the volume is unchanged.
float envmixerGetVolume(float vol, int32_t position, EnvelopeRate rate) {
    const uint32_t n = static_cast<uint32_t>(position) >> 3;
    if (n == 0) {
        return vol;
    }
    const float f =
        (static_cast<float>(static_cast<int32_t>(rate.high) * 65536) + static_cast<float>(rate.low)) / 65536.0f;
    return vol * power(f, n);
}

// Sets up a silent, stopped unit with an empty event list. Volumes and targets begin at 1 because
// the ramp multiplies, motion 0 keeps renderSubFrame from pulling the source, and first makes the
// first rendered sub-frame send a full ramp.
void alEnvmixerNew(uint8_t* rdram, uint32_t u, uint32_t h) {
    alFilterNew(rdram, u, addr::alEnvmixerPull, addr::alEnvmixerParam, unit::kEnvmixer);
    store(rdram, u + envmixer::state, heapAlloc(rdram, h, 1, 80));
    setS16(rdram, u, envmixer::pan, 0);
    setS16(rdram, u, envmixer::volume, 1);
    setS16(rdram, u, envmixer::currentLeft, 1);
    setS16(rdram, u, envmixer::currentRight, 1);
    setS16(rdram, u, envmixer::dry, 0);
    setS16(rdram, u, envmixer::wet, 0);
    store(rdram, u + envmixer::leftRateLow, 0);
    setS16(rdram, u, envmixer::leftRateHigh, 1);
    setS16(rdram, u, envmixer::leftTarget, 1);
    setS16(rdram, u, envmixer::rightTarget, 1);
    store(rdram, u + envmixer::position, 0);
    store(rdram, u + envmixer::segmentLength, 0);
    store(rdram, u + envmixer::first, 1);
    store(rdram, u + envmixer::firstEvent, 0);
    store(rdram, u + envmixer::lastEvent, 0);
    store(rdram, u + envmixer::reserved, 0);
    store(rdram, u + envmixer::motion, 0);
}

// Handles the codes that concern the mixer and passes the rest to its source. Reset and start do
// both: they change this unit and then go on down the chain.
int32_t alEnvmixerParam(uint8_t* rdram, uint32_t u, int32_t code, uint32_t value) {
    const uint32_t source = load(rdram, u + unit::source);
    switch (code) {
        case code::setSource:
            store(rdram, u + unit::source, value);
            break;
        case code::addUpdate: {
            // Appends the event whose address is in value. Its next field is not written here, so
            // it must arrive as zero, and events must be added in time order, since the pull looks
            // no further than the head of the list.
            const uint32_t last = load(rdram, u + envmixer::lastEvent);
            if (last != 0) {
                store(rdram, last + event::next, value);
            } else {
                store(rdram, u + envmixer::firstEvent, value);
            }
            store(rdram, u + envmixer::lastEvent, value);
            break;
        }
        case code::reset:
            store(rdram, u + envmixer::first, 1);
            store(rdram, u + envmixer::motion, 0);
            // Together with first, this makes a restarted voice begin from the near-silent volume
            // 1 and not from its last level.
            setS16(rdram, u, envmixer::volume, 1);
            if (source != 0) {
                setUnitParam(rdram, source, code::reset, value);
            }
            break;
        case code::start:
            store(rdram, u + envmixer::motion, 1);
            if (source != 0) {
                setUnitParam(rdram, source, code::start, value);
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

// Splits the block at the events that fall in it, rendering up to an event and then applying it.
// With t0 1000, n 160 and events at 1040 and 1100, the sub-frames are 40, 60 and the remaining 60
// samples.
uint32_t alEnvmixerPull(uint8_t* rdram, uint32_t u, uint32_t, int32_t n, int32_t t0, uint32_t cmd) {
    setS16(rdram, u, kInputCell, 0);
    int32_t outOff = 0;
    int32_t remaining = n;
    int32_t last = t0;
    while (true) {
        const uint32_t e = load(rdram, u + envmixer::firstEvent);
        if (e == 0) {
            break;
        }
        const int32_t time = load(rdram, e + event::time);
        const int32_t samples = wrapSub(time, last);
        last = time;
        // The event lies beyond this block and stays at the head of the list for a later pull. One
        // exactly at the block's end is still applied now.
        if (samples > remaining) {
            break;
        }
        const int16_t kind = load(rdram, e + event::kind);
        const uint32_t data0 = load(rdram, e + event::data0);
        // The voice's offset is cleared before the voice goes back to the driver.
        if (kind == event::kFreeVoice) {
            store(rdram, data0 + pvoice::offset, 0);
            _freePVoice(rdram, currentDriver(rdram), data0);
        } else if (kind == event::kVolume || kind == event::kPan || kind == event::kEffectsMix) {
            // The order matters: render up to the event with the old settings, fix the volumes
            // reached, then change the setting. Changing it first would alter the targets
            // settleVolumes depends on.
            cmd = renderSubFrame(rdram, u, samples, t0, outOff, cmd);
            settleVolumes(rdram, u);
            if (kind == event::kPan) {
                setS16(rdram, u, envmixer::pan, static_cast<int32_t>(data0));
            } else if (kind == event::kVolume) {
                // A new volume starts a new ramp, so the elapsed count goes back to zero and data1
                // gives the new length.
                store(rdram, u + envmixer::position, 0);
                setS16(rdram, u, envmixer::volume, squaredLevel(static_cast<int32_t>(data0)));
                store(rdram, u + envmixer::segmentLength, load_u32(rdram, e + event::data1));
            } else {
                setS16(rdram, u, envmixer::dry, gain(rdram, static_cast<int32_t>(data0)));
                setS16(rdram, u, envmixer::wet, gain(rdram, 127 - static_cast<int32_t>(data0)));
            }
            // The next sub-frame then sends a ramp from the settled volumes with the new settings.
            store(rdram, u + envmixer::first, 1);
        } else if (kind == event::kStartWithParameters) {
            if (load(rdram, e + event::unity) != 0) {
                alEnvmixerParam(rdram, u, code::unityPitch, 0);
            }
            alEnvmixerParam(rdram, u, code::setWaveTable, load(rdram, e + event::data3));
            alEnvmixerParam(rdram, u, code::start, 0);
            const int32_t level = load(rdram, e + event::startLevel);
            const int32_t pan = load(rdram, e + event::startPan);
            const int32_t mix = load(rdram, e + event::startMix);
            const int32_t attack = load(rdram, e + event::data2);
            store(rdram, u + envmixer::first, 1);
            store(rdram, u + envmixer::position, 0);
            store(rdram, u + envmixer::segmentLength, static_cast<uint32_t>(attack));
            setS16(rdram, u, envmixer::volume, squaredLevel(level));
            setS16(rdram, u, envmixer::pan, pan);
            setS16(rdram, u, envmixer::dry, gain(rdram, mix));
            setS16(rdram, u, envmixer::wet, gain(rdram, 127 - mix));
            // Without an attack the voice starts at its final volume; otherwise both sides climb
            // from 1 over the attack's samples.
            if (attack == 0) {
                const int32_t volume = s16(rdram, u, envmixer::volume);
                setS16(rdram, u, envmixer::currentLeft, scaled(volume, gain(rdram, pan)));
                setS16(rdram, u, envmixer::currentRight, scaled(volume, gain(rdram, 127 - pan)));
            } else {
                setS16(rdram, u, envmixer::currentLeft, 1);
                setS16(rdram, u, envmixer::currentRight, 1);
            }
            const uint32_t source = load(rdram, u + unit::source);
            if (source != 0) {
                setUnitParam(rdram, source, code::setPitch, data0);
            }
        } else if (kind == event::kStartVoice) {
            if (load(rdram, e + event::unity) != 0) {
                alEnvmixerParam(rdram, u, code::unityPitch, 0);
            }
            alEnvmixerParam(rdram, u, code::setWaveTable, data0);
            alEnvmixerParam(rdram, u, code::start, 0);
        } else if (kind == event::kStopVoice) {
            // The samples up to the stop are still heard. The reset then clears motion, so the
            // rest of the block renders nothing unless a later event starts the voice again.
            cmd = renderSubFrame(rdram, u, samples, t0, outOff, cmd);
            alEnvmixerParam(rdram, u, code::reset, 0);
        } else {
            // For the remaining kinds the event's kind is itself the parameter code, passed on
            // with data0 after the samples before it are rendered.
            cmd = renderSubFrame(rdram, u, samples, t0, outOff, cmd);
            alEnvmixerParam(rdram, u, kind, data0);
        }
        // Also done for events that render nothing, so a voice started 40 samples into the block
        // is mixed in from byte 80.
        outOff += 2 * samples;
        remaining -= samples;
        const uint32_t next = load(rdram, e + event::next);
        store(rdram, u + envmixer::firstEvent, next);
        // With the list empty the tail must be cleared too, or addUpdate would link the next event
        // to one already freed.
        if (next == 0) {
            store(rdram, u + envmixer::lastEvent, 0);
        }
        __freeParam(rdram, e);
    }
    // Renders what is left after the last event, or the whole block if there was none.
    cmd = renderSubFrame(rdram, u, remaining, t0, outOff, cmd);
    // Holds the count at the segment's length once the ramp is over, so it does not grow while a
    // voice plays on; settleVolumes still sees the ramp as finished.
    if (load(rdram, u + envmixer::position) > load(rdram, u + envmixer::segmentLength)) {
        store(rdram, u + envmixer::position, load_as<uint32_t>(rdram, u + envmixer::segmentLength));
    }
    return cmd;
}

PHC_PLAIN_FUNCTION(alEnvmixerNew)
PHC_PLAIN_FUNCTION(alEnvmixerParam)
PHC_PLAIN_FUNCTION(alEnvmixerPull)

}  // namespace game
