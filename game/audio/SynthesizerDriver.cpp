// The synthesizer's driver: construction from its configuration, the client
// players it calls back at sample-accurate times, the pool of parameter events
// and alAudioFrame, which cuts one audio frame into chunks of at most 160
// samples and pulls the unit graph for each.

#include "game/audio/AudioCommands.h"
#include "game/audio/AudioMemoryMap.h"
#include "game/audio/FunctionIds.h"
#include "game/audio/Synthesizer.h"
#include "game/frame/GameFunctions.h"
#include "game/kernel/KernelArith.h"

namespace game {

using namespace game::audio;

// Keeps one driver record, found through the synthGlobals cell, and runs audio time on its sample
// counter. Construction allocates all units, voices and events from the client's heap and wires
// them into a graph ending at the output unit. A frame then has two phases: first the callbacks of
// players due within it run, then the graph is pulled chunk by chunk to write the command list,
// moving the counter forward. alInit has to come before the functions that look up the current
// driver.
uint32_t currentDriver(const uint8_t* rdram) { return load(rdram, synthGlobals); }

void alInit(uint8_t* rdram, uint32_t globals, uint32_t config) {
    // A second call while a driver exists does nothing. The cell is set before construction, so a
    // currentDriver lookup during alSynNew already finds this record.
    if (load(rdram, synthGlobals) == 0) {
        store(rdram, synthGlobals, globals);
        alSynNew(rdram, globals, config);
    }
}

void alClose(uint8_t* rdram, uint32_t globals) {
    if (load(rdram, synthGlobals) != 0) {
        // No memory is given back, as alSynDelete only empties the player list; clearing the cell
        // lets alInit build a driver again.
        alSynDelete(rdram, globals);
        store(rdram, synthGlobals, 0);
    }
}

void alSynNew(uint8_t* rdram, uint32_t d, uint32_t config) {
    const uint32_t h = load(rdram, config + synth_config::heap);
    const int32_t voices = load(rdram, config + synth_config::voiceCount);
    store(rdram, d + driver::players, 0);
    store(rdram, d + driver::curSamples, 0);
    store(rdram, d + driver::paramSamples, 0);
    store(rdram, d + driver::voiceCount, static_cast<uint32_t>(voices));
    store(rdram, d + driver::outputRate, load_as<uint32_t>(rdram, config + synth_config::outputRate));
    store(rdram, d + driver::chunkMaximum, driver::kChunkSamples);
    store(rdram, d + driver::dmaNew, load(rdram, config + synth_config::dmaNew));

    const uint32_t output = heapAlloc(rdram, h, 1, save::size);
    alSaveNew(rdram, output);
    store(rdram, d + driver::outputUnit, output);

    const uint32_t aux = heapAlloc(rdram, h, 1, bus::auxSize);
    store(rdram, d + driver::auxBuses, aux);
    store(rdram, d + driver::auxBusCount, 1);
    alAuxBusNew(rdram, aux, heapAlloc(rdram, h, voices, 4), voices);

    const uint32_t mainBus = heapAlloc(rdram, h, 1, bus::mainSize);
    store(rdram, d + driver::mainBus, mainBus);
    alMainBusNew(rdram, mainBus, heapAlloc(rdram, h, voices, 4), voices);

    // Either way the main bus gets exactly one source: the effects unit, which itself pulls the
    // aux bus, or the aux bus directly.
    if (load(rdram, config + synth_config::effectsType) != 0) {
        alSynAllocFX(rdram, d, 0, config, h);
    } else {
        alMainBusParam(rdram, mainBus, code::addSource, aux);
    }

    // The list heads are link records inside the driver, and zero links mean empty. They must be
    // cleared before alLink hangs the voices on one.
    for (const uint32_t list : {driver::freeVoices, driver::allocatedVoices, driver::releasedVoices}) {
        store(rdram, d + list + link::next, 0);
        store(rdram, d + list + link::prev, 0);
    }

    // Each voice record embeds its three units back to back: the loader at 0x10 is 72 bytes, so
    // the resampler starts at 0x58, and its 52 bytes lead to the envelope mixer at 0x8C. Only
    // their setSource links define the order of pulling.
    const uint32_t pvoices = heapAlloc(rdram, h, voices, pvoice::size);
    for (int32_t i = 0; i < voices; ++i) {
        const uint32_t pv = pvoices + pvoice::size * static_cast<uint32_t>(i);
        alLink(rdram, pv, d + driver::freeVoices);
        store(rdram, pv + pvoice::owner, 0);
        alLoadNew(rdram, pv + pvoice::loader, load(rdram, d + driver::dmaNew), h);
        alLoadParam(rdram, pv + pvoice::loader, code::setSource, 0);
        alResampleNew(rdram, pv + pvoice::resampler, h);
        alResampleParam(rdram, pv + pvoice::resampler, code::setSource, pv + pvoice::loader);
        alEnvmixerNew(rdram, pv + pvoice::envmixer, h);
        alEnvmixerParam(rdram, pv + pvoice::envmixer, code::setSource, pv + pvoice::resampler);
        alAuxBusParam(rdram, aux, code::addSource, pv + pvoice::envmixer);
        store(rdram, pv + pvoice::knob, pv + pvoice::envmixer);
    }

    alSaveParam(rdram, output, code::setSource, mainBus);

    const int32_t events = load(rdram, config + synth_config::eventCount);
    const uint32_t records = heapAlloc(rdram, h, events, event::size);
    store(rdram, d + driver::freeEvents, 0);
    for (int32_t i = 0; i < events; ++i) {
        const uint32_t e = records + event::size * static_cast<uint32_t>(i);
        // Each record is pushed on the front, so three events end up as 2, 1, 0 with a zero next
        // at the end.
        store(rdram, e + event::next, load(rdram, d + driver::freeEvents));
        store(rdram, d + driver::freeEvents, e);
    }
    store(rdram, d + driver::heap, h);
}

// With no players left, alAudioFrame returns an empty command list.
void alSynDelete(uint8_t* rdram, uint32_t d) { store(rdram, d + driver::players, 0); }

uint32_t __allocParam(uint8_t* rdram) {
    const uint32_t d = currentDriver(rdram);
    const uint32_t e = load(rdram, d + driver::freeEvents);
    // Returns 0 when the pool is empty, so callers must test the result. Only next is cleared; the
    // other fields keep what the last use left.
    if (e != 0) {
        store(rdram, d + driver::freeEvents, load(rdram, e + event::next));
        store(rdram, e + event::next, 0);
    }
    return e;
}

void __freeParam(uint8_t* rdram, uint32_t e) {
    const uint32_t d = currentDriver(rdram);
    // The record becomes the next one handed out. It must not be in the pool already, or the list
    // would loop.
    store(rdram, e + event::next, load(rdram, d + driver::freeEvents));
    store(rdram, d + driver::freeEvents, e);
}

namespace {
// truncate(single(double(single(t) × single(rate)) ÷ D + 0.5)), D read from
// the game's data at `divisor`.
int32_t convertTime(const uint8_t* rdram, uint32_t d, int32_t time, uint32_t divisor) {
    // The product is rounded to single precision before the double division, and the order of
    // these roundings affects the result. With D = 1000000, a rate of 32000 and time 10000, the
    // quotient is 320, and 320.5 truncates to 320.
    const float product = static_cast<float>(time) * static_cast<float>(load(rdram, d + driver::outputRate));
    const double quotient = static_cast<double>(product) / load_f64(rdram, divisor);
    return arith::truncateToInt32(static_cast<float>(quotient + 0.5));
}
}  // namespace

int32_t _timeToSamples(uint8_t* rdram, uint32_t d, int32_t time) {
    // Clearing the low four bits rounds down to a multiple of 16: 330 becomes 320, and anything
    // from 0 to 15 becomes 0.
    return static_cast<int32_t>(static_cast<uint32_t>(convertTime(rdram, d, time, synthTimeUnitsPerSecond)) & ~15u);
}

int32_t callbackTimeToSamples(uint8_t* rdram, uint32_t d, int32_t time) {
    // Left unrounded because alAudioFrame adds it to a running due time, where dropping up to 15
    // samples at each call would accumulate.
    return convertTime(rdram, d, time, synthFrameTimeUnitsPerSecond);
}

PHC_PLAIN_FUNCTION(alInit)
PHC_PLAIN_FUNCTION(alClose)
PHC_PLAIN_FUNCTION(alSynNew)
PHC_PLAIN_FUNCTION(alSynDelete)
PHC_PLAIN_FUNCTION(__allocParam)
PHC_PLAIN_FUNCTION(__freeParam)
PHC_PLAIN_FUNCTION(_timeToSamples)

namespace {

// Values that have to last across the native calls; mask is what the first osSetIntMask returned,
// to be restored by the second.
struct AddPlayer {
    uint32_t driver;
    uint32_t player;
    uint32_t mask;
};

// The player whose next call is nearest (a signed difference from the sample
// clock; the earlier in list order among equals).
uint32_t duePlayer(const uint8_t* rdram, uint32_t d) {
    using namespace game::audio;
    const int32_t now = phc::guest::load(rdram, d + driver::curSamples);
    uint32_t chosen = 0;
    int32_t best = 0x7FFFFFFF;
    for (uint32_t p = phc::guest::load(rdram, d + driver::players); p != 0;
         p = phc::guest::load(rdram, p + player::next)) {
        // samplesLeft holds an absolute time on the sample clock, not a remaining count. The
        // wrapping difference stays right when the clock overflows: due at 0x10 with the clock at
        // 0xFFFFFFF0 gives 32.
        const int32_t difference = game::arith::wrapSub(phc::guest::load(rdram, p + player::samplesLeft), now);
        if (difference < best) {
            best = difference;
            chosen = p;
        }
    }
    return chosen;
}

// State of one frame across its calls: outLen counts the samples still to produce, while outBuf
// and cmd move forward with each chunk.
struct Frame {
    uint32_t driver;
    uint32_t cmdList;
    uint32_t cmdLenOut;
    uint32_t outBuf;
    int32_t outLen;
    uint32_t cmd;
    uint32_t player;
};

// Units receive an N64 address for their output cell, so the cell lies in a game stack frame in
// RDRAM and not in a host variable.
constexpr uint32_t kFrameStack = 0x20;
constexpr Field<uint16_t> kOutputCell{0x18};  // the s16 cell handed to the output unit's pull

}  // namespace

// (driver, player): the player becomes the list's head, due at once.
PHC_STEP_FUNCTION(alSynAddPlayer, AddPlayer) {
    using namespace game::audio;
    self.driver = arg(ctx, 0);
    self.player = arg(ctx, 1);
    // Interrupts stay masked while the list head changes. The player must not be in the list
    // already, or its next link would form a loop.
    PHC_CALL_NATIVE(osSetIntMask, 1);
    self.mask = result(ctx);
    store(rdram, self.player + player::samplesLeft, load_as<uint32_t>(rdram, self.driver + driver::curSamples));
    store(rdram, self.player + player::next, load(rdram, self.driver + driver::players));
    store(rdram, self.driver + driver::players, self.player);
    PHC_CALL_NATIVE(osSetIntMask, self.mask);
    PHC_END;
}

// (cmdList, cmdLenOut, outBuf, outLen) -> the address after the last command.
PHC_STEP_FUNCTION(alAudioFrame, Frame) {
    using namespace game::audio;
    using game::arith::wrapSub;
    self.driver = game::currentDriver(rdram);
    self.cmdList = arg(ctx, 0);
    self.cmdLenOut = arg(ctx, 1);
    self.outBuf = arg(ctx, 2);
    self.outLen = static_cast<int32_t>(arg(ctx, 3));
    self.cmd = self.cmdList;
    // Without players the sample clock stands still and the output buffer is not written.
    if (load(rdram, self.driver + driver::players) == 0) {
        store_u32(rdram, self.cmdLenOut, 0);
        set_result(ctx, self.cmdList);
        PHC_RETURN;
    }

    self.player = duePlayer(rdram, self.driver);
    store(rdram, self.driver + driver::paramSamples, load_as<uint32_t>(rdram, self.player + player::samplesLeft));
    // Runs every callback due before the frame's end ahead of building commands. With the clock at
    // 1600, outLen 368 and a player due at 1900, the difference 300 triggers a call; if it asks
    // for 200 more samples, the due time 2100 is 500 away and the loop stops.
    while (wrapSub(load_as<int32_t>(rdram, self.driver + driver::paramSamples),
                   load(rdram, self.driver + driver::curSamples)) < self.outLen) {
        // Only the driver's copy is rounded, 1900 to 1888; the player's own due time keeps its
        // exact value.
        store(rdram, self.driver + driver::paramSamples, load(rdram, self.driver + driver::paramSamples) & ~15u);
        PHC_CALL_POINTER(load(rdram, self.player + player::callback), self.player);
        {
            // A callback asking to be called again in less than one sample is
            // called again one sample later, so a frame ends after at most
            // outLen calls of it (the game's loop would never end).
            int32_t samples = game::callbackTimeToSamples(rdram, self.driver, static_cast<int32_t>(result(ctx)));
            if (samples < 1) {
                samples = 1;
            }
            // Added to the old due time and not to the clock, so the player's tempo does not
            // depend on where frames begin.
            store(rdram, self.player + player::samplesLeft,
                  static_cast<uint32_t>(game::arith::wrapAdd(load(rdram, self.player + player::samplesLeft), samples)));
        }
        self.player = duePlayer(rdram, self.driver);
        store(rdram, self.driver + driver::paramSamples, load_as<uint32_t>(rdram, self.player + player::samplesLeft));
    }
    store(rdram, self.driver + driver::paramSamples, load(rdram, self.driver + driver::paramSamples) & ~15u);

    open_stack_frame(ctx, kFrameStack);
    while (self.outLen > 0) {
        {
            const int32_t maximum = load(rdram, self.driver + driver::chunkMaximum);
            // A frame of 368 samples is cut into chunks of 160, 160 and 48.
            const int32_t n = maximum < self.outLen ? maximum : self.outLen;
            const uint32_t output = load(rdram, self.driver + driver::outputUnit);
            self.cmd = emit(rdram, self.cmd, op::segment << 24, 0);
            // The address must be set before the pull, since alSavePull reads it while emitting
            // the save command.
            game::setUnitParam(rdram, output, code::setOutput, self.outBuf);
            phc::guest::store(rdram, stack_pointer(ctx) + kOutputCell, 0);
            self.cmd = game::pullUnit(rdram, output, stack_pointer(ctx) + kOutputCell, n,
                                      load(rdram, self.driver + driver::curSamples), self.cmd);
            self.outLen -= n;
            // Four bytes a sample, the same amount alSavePull saves, so chunks join without gaps.
            self.outBuf += 4u * static_cast<uint32_t>(n);
            // Advanced after the pull, which takes the chunk's starting time.
            store(rdram, self.driver + driver::curSamples,
                  load_as<uint32_t>(rdram, self.driver + driver::curSamples) + static_cast<uint32_t>(n));
        }
        PHC_CALL(startQueuedAudioDma);
    }
    close_stack_frame(ctx, kFrameStack);

    // Commands are 8 bytes each, so the shift turns bytes into a count: 0x140 bytes are 40
    // commands.
    store_u32(rdram, self.cmdLenOut, static_cast<uint32_t>(static_cast<int32_t>(self.cmd - self.cmdList) >> 3));
    // Comes after the last pull, so what it changes cannot affect this frame's commands.
    game::_collectPVoices(rdram, self.driver);
    set_result(ctx, self.cmd);
    PHC_END;
}

}  // namespace game
