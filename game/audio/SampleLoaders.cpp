// The sample loader, first unit of every physical voice: it streams the
// voice's wave from the cartridge through the sample DMA into the microcode's
// data memory, ADPCM-compressed (decoded by the microcode) or raw 16-bit,
// following the wave's loop and filling what lies past the data's end with
// silence.

#include <algorithm>

#include "game/audio/AudioCommands.h"
#include "game/audio/FunctionIds.h"
#include "game/audio/Synthesizer.h"
#include "game/frame/GameFunctions.h"
#include "game/kernel/KernelArith.h"

namespace game {

using namespace game::audio;
using arith::wrapAdd;
using arith::wrapSub;

namespace {

int32_t field(const uint8_t* rdram, uint32_t u, Field<int32_t> field) { return load(rdram, u + field); }
void setField(uint8_t* rdram, uint32_t u, Field<int32_t> field, int32_t value) { store(rdram, u + field, value); }
// The cell holds a data memory address. The pulls read from it where to put samples and move it to
// where the first wanted sample really lies.
int16_t cell(const uint8_t* rdram, uint32_t out) { return load_s16(rdram, out); }
void addToCell(uint8_t* rdram, uint32_t out, int32_t k) {
    store_u16(rdram, out, static_cast<uint16_t>(cell(rdram, out) + k));
}

// Asks for bytes at the current data address but does not advance it; each pull does that itself
// once it knows how much it used.
uint32_t fetch(uint8_t* rdram, uint32_t u, int32_t bytes) {
    return callDma(rdram, load(rdram, u + loader::dma), load(rdram, u + loader::dataAddress), bytes,
                   load(rdram, u + loader::dmaState));
}

// Loads the wave's loop into the loader. A loop whose end is not after its
// start is ignored: the pulls would repeat an empty loop for ever.
void loadLoop(uint8_t* rdram, uint32_t u, uint32_t loop, bool adpcm) {
    int32_t start = 0;
    int32_t end = 0;
    int32_t count = 0;
    if (loop != 0) {
        start = load(rdram, loop + wave_loop::start);
        end = load(rdram, loop + wave_loop::end);
        count = load(rdram, loop + wave_loop::count);
        if (adpcm) {
            alCopy(rdram, loop + wave_loop::state, load(rdram, u + loader::loopState), 32);
        }
        if (end <= start) {
            start = end = count = 0;
        }
    }
    setField(rdram, u, loader::loopCount, count);
    setField(rdram, u, loader::loopEnd, end);
    setField(rdram, u, loader::loopStart, start);
}

// One run of ADPCM frames: fetch `bytes` from the data address into data
// memory 0, then decode `samples` into outAddress.
uint32_t decodeAdpcmChunk(uint8_t* rdram, uint32_t u, uint32_t cmd, int32_t bytes, int32_t flags, int32_t outAddress,
                          int32_t samples) {
    uint32_t a = 0;
    if (bytes > 0) {
        const uint32_t p = fetch(rdram, u, bytes);
        // The load must start on an 8-byte boundary, so it begins up to 7 bytes early and its size
        // is rounded up: 9 bytes at an address ending in 5 give 14, and 16 are loaded. The
        // decoder's input then starts at offset 5.
        a = p & 7u;
        bytes += static_cast<int32_t>(a);
        cmd = emit(rdram, cmd, op::setBuffers << 24, ((static_cast<uint32_t>(bytes) & ~7u) + 8u) & 0xFFFFu);
        cmd = emitLoadBuffer(rdram, cmd, p - a);
    }
    // Flag 2 makes the decoder start from the state saved for the loop start instead of the one
    // left by the previous run.
    if ((flags & 2) != 0) {
        cmd = emit(rdram, cmd, op::setLoopState << 24, load(rdram, u + loader::loopState) & 0x1FFFFFFFu);
    }
    cmd = emit(rdram, cmd, (op::setBuffers << 24) | lo16(a),
               (static_cast<uint32_t>(outAddress) << 16) + (static_cast<uint32_t>(samples) & 0x7FFFu) * 2u);
    cmd = emit(rdram, cmd, (op::adpcm << 24) | ((static_cast<uint32_t>(flags) & 0xFFu) << 16),
               load(rdram, u + loader::decoderState) & 0x1FFFFFFFu);
    // The next run continues from decoderState; only a reset makes the decoder start afresh.
    setField(rdram, u, loader::first, 0);
    return cmd;
}

// A pull that ends exactly at the loop end does not cross: with the end at 1000, sample 900 plus
// 100 stays outside, and the next pull crosses with 0 samples before the jump. A loop count of 0
// lets the wave run on to its end.
bool crossesLoop(const uint8_t* rdram, uint32_t u, int32_t count) {
    return static_cast<uint32_t>(field(rdram, u, loader::loopEnd)) <
               static_cast<uint32_t>(wrapAdd(field(rdram, u, loader::sample), count)) &&
           field(rdram, u, loader::loopCount) != 0;
}

// A count of -1 repeats without limit, so it is never lowered; 0 stays 0.
void useLoopPass(uint8_t* rdram, uint32_t u) {
    const int32_t passes = field(rdram, u, loader::loopCount);
    if (passes != -1 && passes != 0) {
        setField(rdram, u, loader::loopCount, passes - 1);
    }
}

// At most one loop length per turn: 184 samples from a loop of 100 come as 100 and then 84. The
// pulls rely on loadLoop having refused empty loops, or they would make no progress.
int32_t loopPiece(const uint8_t* rdram, uint32_t u, int32_t count) {
    const uint32_t length =
        static_cast<uint32_t>(wrapSub(field(rdram, u, loader::loopEnd), field(rdram, u, loader::loopStart)));
    return static_cast<uint32_t>(count) < length ? count : static_cast<int32_t>(length);
}

}  // namespace

// Both states are 32 bytes, one decoded frame of 16 samples. The DMA procedure and its state are
// stored together because each fetch passes the state back to it.
void alLoadNew(uint8_t* rdram, uint32_t u, uint32_t dmaNew, uint32_t h) {
    alFilterNew(rdram, u, addr::alAdpcmPull, addr::alLoadParam, unit::kLoader);
    store(rdram, u + loader::decoderState, heapAlloc(rdram, h, 1, 32));
    store(rdram, u + loader::loopState, heapAlloc(rdram, h, 1, 32));
    store(rdram, u + loader::dma, callDmaNew(rdram, dmaNew, u + loader::dmaState));
    setField(rdram, u, loader::lastSample, 0);
    setField(rdram, u, loader::first, 1);
    store(rdram, u + loader::dataAddress, 0);
}

// Handles a new wave and a reset; other codes change nothing, and the result is 0 in each case.
// Setting a wave leaves lastSample and first alone, as only a reset restarts the decoder.
int32_t alLoadParam(uint8_t* rdram, uint32_t u, int32_t code, uint32_t value) {
    if (code == code::setWaveTable) {
        store(rdram, u + loader::waveTable, value);
        setField(rdram, u, loader::sample, 0);
        store(rdram, u + loader::dataAddress, load(rdram, value + wave::base));
        const uint8_t type = load(rdram, value + wave::type);
        if (type == wave::kAdpcm) {
            store(rdram, u + unit::pull, addr::alAdpcmPull);
            // Cuts the length to whole 9-byte frames, so 100 becomes 99. The result is written
            // into the wave itself, where doing it again changes nothing; alAdpcmPull counts on it
            // when it turns missing bytes into missing frames.
            const int32_t length = load(rdram, value + wave::length);
            store(rdram, value + wave::length, static_cast<uint32_t>((length / 9) * 9));
            const uint32_t b = load(rdram, value + wave::book);
            // The codebook size in bytes: order 2 with 4 predictors gives 2 * 16 * 4 = 128.
            setField(rdram, u, loader::bookSize,
                     arith::wrapMultiply(arith::wrapMultiply(load(rdram, b + book::order), 16),
                                         load(rdram, b + book::predictors)));
            loadLoop(rdram, u, load(rdram, value + wave::loop), true);
        } else if (type == wave::kRaw16) {
            store(rdram, u + unit::pull, addr::alRaw16Pull);
            loadLoop(rdram, u, load(rdram, value + wave::loop), false);
        }
    } else if (code == code::reset) {
        setField(rdram, u, loader::lastSample, 0);
        setField(rdram, u, loader::first, 1);
        setField(rdram, u, loader::sample, 0);
        const uint32_t w = load(rdram, u + loader::waveTable);
        // With a wave set, playback returns to its start; without one only the position and
        // decoder fields are reset.
        if (w != 0) {
            store(rdram, u + loader::dataAddress, load(rdram, w + wave::base));
            const uint8_t type = load(rdram, w + wave::type);
            const uint32_t loop = load(rdram, w + wave::loop);
            // An ignored loop (end not after start) stays ignored.
            if ((type == wave::kAdpcm || type == wave::kRaw16) && loop != 0 &&
                load(rdram, loop + wave_loop::end) > load(rdram, loop + wave_loop::start)) {
                // Playing uses up the count, so it is read from the wave again, while the loop's
                // start and end are still in the loader.
                setField(rdram, u, loader::loopCount, load(rdram, loop + wave_loop::count));
            }
        }
    }
    return 0;
}

// Appends commands that leave count decoded samples at the address in the out cell, and returns
// the new end of the command list. Frames hold 16 samples in 9 bytes, so lastSample remembers how
// many samples of the last decoded frame are already used.
uint32_t alAdpcmPull(uint8_t* rdram, uint32_t u, uint32_t out, int32_t count, int32_t, uint32_t cmd) {
    if (count == 0) {
        return cmd;
    }
    const uint32_t w = load(rdram, u + loader::waveTable);
    const uint32_t base = load(rdram, w + wave::base);
    cmd = emit(rdram, cmd, (op::loadTable << 24) | lo24(field(rdram, u, loader::bookSize)),
               (load(rdram, w + wave::book) + 8u) & 0x1FFFFFFFu);

    const bool crosses = crossesLoop(rdram, u, count);
    int32_t n = crosses ? wrapSub(field(rdram, u, loader::loopEnd), field(rdram, u, loader::sample)) : count;
    int32_t lastSample = field(rdram, u, loader::lastSample);
    // Samples left from the last frame come first: with lastSample 5, 11 are carried, so a pull of
    // 184 needs 173 more, which is 11 frames or 99 bytes.
    const int32_t carried = lastSample != 0 ? 16 - lastSample : 0;
    int32_t needed = std::max(0, wrapSub(n, carried));

    if (crosses) {
        int32_t frames = wrapAdd(needed, 15) >> 4;
        int32_t bytes = arith::wrapMultiply(frames, 9);
        cmd = decodeAdpcmChunk(rdram, u, cmd, bytes, field(rdram, u, loader::first), cell(rdram, out), needed);
        // The decoder writes the 16 samples of its state ahead of the new ones. A used-up frame is
        // skipped whole, 32 bytes; otherwise only its used samples are, 10 bytes for lastSample 5.
        addToCell(rdram, out, lastSample != 0 ? lastSample * 2 : 32);
        const int32_t loopStart = field(rdram, u, loader::loopStart);
        lastSample = loopStart & 15;
        // The frame holding the loop start comes from the saved loop state, so reading resumes one
        // frame later: loop start 100 lies in frame 6 at sample 4, and the address becomes base +
        // 63.
        store(rdram, u + loader::dataAddress, base + static_cast<uint32_t>(loopStart >> 4) * 9u + 9u);
        setField(rdram, u, loader::sample, loopStart);
        int32_t pos = cell(rdram, out);
        while (n < count) {
            // Each further piece is decoded at a 32-byte boundary beyond the previous output, so
            // that it cannot overwrite samples already placed, and is then moved down to join
            // them.
            const int32_t aligned = wrapAdd(pos, arith::wrapMultiply(wrapAdd(frames, 1), 32)) & ~31;
            count = wrapSub(count, n);
            pos = wrapAdd(pos, arith::wrapMultiply(n, 2));
            useLoopPass(rdram, u);
            n = loopPiece(rdram, u, count);
            // The loop state supplies 16 - lastSample samples: 84 samples from position 4 need 72
            // decoded, or 5 frames.
            needed = std::max(0, wrapSub(wrapAdd(lastSample, n), 16));
            frames = wrapAdd(needed, 15) >> 4;
            bytes = arith::wrapMultiply(frames, 9);
            cmd = decodeAdpcmChunk(rdram, u, cmd, bytes, field(rdram, u, loader::first) | 2,
                                   static_cast<int16_t>(aligned), needed);
            cmd = emitMove(rdram, cmd, aligned + lastSample * 2, pos, arith::wrapMultiply(n, 2));
        }
        // By now count is the length of the last piece alone, which began at the loop start, so
        // position and address are advanced by that piece only.
        setField(rdram, u, loader::lastSample, wrapAdd(lastSample, count) & 15);
        setField(rdram, u, loader::sample, wrapAdd(field(rdram, u, loader::sample), count));
        store(rdram, u + loader::dataAddress, load(rdram, u + loader::dataAddress) + static_cast<uint32_t>(bytes));
        return cmd;
    }

    const int32_t frames = static_cast<int32_t>(static_cast<uint32_t>(needed + 15) >> 4);
    const int32_t bytes = frames * 9;
    const uint32_t dataAddress = load(rdram, u + loader::dataAddress);
    // The bytes this pull would read beyond the wave's end; they are not fetched but become
    // silence.
    const int32_t overflow =
        std::max(0, wrapSub(static_cast<int32_t>(dataAddress + static_cast<uint32_t>(bytes) - base),
                            load(rdram, w + wave::length)));
    const int32_t available = carried + frames * 16;
    const int32_t silent = std::min((overflow / 9) * 16, available);
    // When whole silent frames cover the full count, there is nothing worth decoding and the clear
    // starts at the output address itself.
    const bool decoded = silent - (silent & 15) < count;
    if (decoded) {
        // With 11 frames and 18 bytes too many, 81 bytes are fetched, 144 samples decoded and 32
        // cleared.
        cmd = decodeAdpcmChunk(rdram, u, cmd, bytes - overflow, field(rdram, u, loader::first), cell(rdram, out),
                               frames * 16 - silent);
        addToCell(rdram, out, lastSample != 0 ? lastSample * 2 : 32);
        setField(rdram, u, loader::lastSample, (lastSample + count) & 15);
        setField(rdram, u, loader::sample, wrapAdd(field(rdram, u, loader::sample), count));
    } else {
        setField(rdram, u, loader::lastSample, 0);
    }
    // Moves on even past the end, so that later pulls find themselves beyond the data too and stay
    // silent.
    store(rdram, u + loader::dataAddress, dataAddress + static_cast<uint32_t>(bytes));
    if (silent != 0) {
        // After silence no decoded frame is carried over, so the next pull must start on a frame
        // boundary.
        setField(rdram, u, loader::lastSample, 0);
        cmd = emitClear(rdram, cmd, cell(rdram, out) + (decoded ? (available - silent) * 2 : 0), silent * 2);
    }
    return cmd;
}

// The same contract as alAdpcmPull for samples of 2 bytes. Nothing is decoded or carried over, so
// only the 8-byte alignment of the loads needs care.
uint32_t alRaw16Pull(uint8_t* rdram, uint32_t u, uint32_t out, int32_t count, int32_t, uint32_t cmd) {
    if (count == 0) {
        return cmd;
    }
    const uint32_t w = load(rdram, u + loader::waveTable);
    const uint32_t base = load(rdram, w + wave::base);
    if (crossesLoop(rdram, u, count)) {
        int32_t n = wrapSub(field(rdram, u, loader::loopEnd), field(rdram, u, loader::sample));
        int32_t bytes = arith::wrapMultiply(n, 2);
        uint32_t a = 0;
        // There may be nothing left before the loop end, when the previous pull stopped exactly
        // there.
        if (n > 0) {
            const uint32_t p = fetch(rdram, u, bytes);
            a = p & 7u;
            cmd = emitSetBuffers(rdram, cmd, cell(rdram, out), 0,
                                 static_cast<int32_t>(((a + static_cast<uint32_t>(bytes)) & ~7u) + 8u));
            cmd = emitLoadBuffer(rdram, cmd, p & ~7u);
        }
        // The load put the alignment bytes first; the out cell skips them so that it points at the
        // first sample.
        addToCell(rdram, out, static_cast<int32_t>(a));
        const int32_t loopStart = field(rdram, u, loader::loopStart);
        setField(rdram, u, loader::sample, loopStart);
        store(rdram, u + loader::dataAddress, base + static_cast<uint32_t>(loopStart) * 2u);
        int32_t pos = cell(rdram, out);
        while (n < count) {
            pos = wrapAdd(pos, bytes);
            count = wrapSub(count, n);
            useLoopPass(rdram, u);
            n = loopPiece(rdram, u, count);
            bytes = arith::wrapMultiply(n, 2);
            const uint32_t p = fetch(rdram, u, bytes);
            a = p & 7u;
            // A load's target must be 8-byte aligned as well: a pos ending in 4 gets a pad of 4.
            // The move below then closes the gap left by the pad and the source's alignment bytes.
            const int32_t pad = (pos & 7) != 0 ? 8 - (pos & 7) : 0;
            cmd = emitSetBuffers(rdram, cmd, wrapAdd(pos, pad), 0,
                                 static_cast<int32_t>(((a + static_cast<uint32_t>(bytes)) & ~7u) + 8u));
            cmd = emitLoadBuffer(rdram, cmd, p - a);
            if (a != 0 || pad != 0) {
                cmd = emitMove(rdram, cmd, wrapAdd(static_cast<int32_t>(a), wrapAdd(pos, pad)), pos, bytes);
            }
        }
        setField(rdram, u, loader::sample, wrapAdd(field(rdram, u, loader::sample), count));
        store(rdram, u + loader::dataAddress, load(rdram, u + loader::dataAddress) + static_cast<uint32_t>(count) * 2u);
        return cmd;
    }

    const int32_t bytes = count * 2;
    const uint32_t dataAddress = load(rdram, u + loader::dataAddress);
    // Bytes past the wave's end, at most the whole pull: 184 samples are 368 bytes, and with 100
    // of them past the end 268 are fetched and 100 cleared.
    const int32_t overflow =
        std::min(std::max(0, wrapSub(static_cast<int32_t>(dataAddress + static_cast<uint32_t>(bytes) - base),
                                     load(rdram, w + wave::length))),
                 bytes);
    if (overflow < bytes) {
        const uint32_t p = fetch(rdram, u, bytes - overflow);
        const uint32_t a = p & 7u;
        cmd = emitSetBuffers(rdram, cmd, cell(rdram, out), 0,
                             static_cast<int32_t>(((a + static_cast<uint32_t>(bytes - overflow)) & ~7u) + 8u));
        cmd = emitLoadBuffer(rdram, cmd, p & ~7u);
        addToCell(rdram, out, static_cast<int32_t>(a));
        setField(rdram, u, loader::sample, wrapAdd(field(rdram, u, loader::sample), count));
    }
    store(rdram, u + loader::dataAddress, dataAddress + static_cast<uint32_t>(bytes));
    if (overflow != 0) {
        // The out cell already skips the alignment bytes, so the silence begins right after the
        // last real sample, or at the output's start if nothing was fetched.
        cmd = emitClear(rdram, cmd, cell(rdram, out) + std::max(0, bytes - overflow), overflow);
    }
    return cmd;
}

PHC_PLAIN_FUNCTION(alLoadNew)
PHC_PLAIN_FUNCTION(alLoadParam)
PHC_PLAIN_FUNCTION(alAdpcmPull)
PHC_PLAIN_FUNCTION(alRaw16Pull)

}  // namespace game
