// The trunk of the synthesizer's unit graph: the aux bus that every voice's
// envelope mixer feeds, the main bus that mixes the aux signal (directly or
// through the effects unit) into the dry one, and the output save unit that
// interleaves the main pair and saves it to the frame's output buffer.

#include "game/audio/AudioCommands.h"
#include "game/audio/FunctionIds.h"
#include "game/audio/Synthesizer.h"
#include "game/frame/GameFunctions.h"

namespace game {

using namespace game::audio;

namespace {

// Builds the top of the pull graph: nothing is mixed here, each pull only appends audio commands
// and hands back the advanced list address. A pull starts at the save unit, descends to the main
// bus and from there to the aux bus or effects unit, so commands of deeper units land in the list
// between those of the units above them. The stages share fixed data memory buffers, which is why
// a bus emits its clears before pulling its sources. Sources must have been attached through the
// parameter handlers before the first pull.
void busNew(uint8_t* rdram, uint32_t b, uint32_t pull, uint32_t param, int32_t type, uint32_t sources,
            int32_t capacity) {
    alFilterNew(rdram, b, pull, param, type);
    store(rdram, b + bus::sourceCount, 0);
    store(rdram, b + bus::capacity, static_cast<uint32_t>(capacity));
    store(rdram, b + bus::sources, sources);
}

// Code 2 appends a source; the capacity is not checked, as in the game (the
// synthesizer adds exactly one source per physical voice, and one to the main bus).
int32_t busParam(uint8_t* rdram, uint32_t b, int32_t code, uint32_t value) {
    if (code == code::addSource) {
        const uint32_t count = load_as<uint32_t>(rdram, b + bus::sourceCount);
        // The old count is the index of the free slot: with two sources present the new address
        // goes to byte 8 of the array, and the count becomes 3.
        store_u32(rdram, load(rdram, b + bus::sources) + 4u * count, value);
        store(rdram, b + bus::sourceCount, count + 1);
    }
    return 0;
}

// No range check: i must be below sourceCount, as the loops in both bus pulls ensure.
uint32_t source(const uint8_t* rdram, uint32_t b, int32_t i) {
    return load_u32(rdram, load(rdram, b + bus::sources) + 4u * static_cast<uint32_t>(i));
}

}  // namespace

void alMainBusNew(uint8_t* rdram, uint32_t b, uint32_t sources, int32_t capacity) {
    busNew(rdram, b, addr::alMainBusPull, addr::alMainBusParam, unit::kMainBus, sources, capacity);
}
void alAuxBusNew(uint8_t* rdram, uint32_t b, uint32_t sources, int32_t capacity) {
    busNew(rdram, b, addr::alAuxBusPull, addr::alAuxBusParam, unit::kAuxBus, sources, capacity);
}
int32_t alMainBusParam(uint8_t* rdram, uint32_t b, int32_t code, uint32_t value) {
    return busParam(rdram, b, code, value);
}
int32_t alAuxBusParam(uint8_t* rdram, uint32_t b, int32_t code, uint32_t value) {
    return busParam(rdram, b, code, value);
}

uint32_t alMainBusPull(uint8_t* rdram, uint32_t b, uint32_t out, int32_t count, int32_t sampleTime, uint32_t cmd) {
    // At the driver's limit of 160 samples, 2 * 160 is 0x140 bytes, exactly the gap from mainLeft
    // (0x440) to mainRight (0x580); a larger count would run into the next buffer.
    cmd = emitClear(rdram, cmd, dmem::mainLeft, 2 * count);
    cmd = emitClear(rdram, cmd, dmem::mainRight, 2 * count);
    const int32_t sources = load(rdram, b + bus::sourceCount);
    for (int32_t i = 0; i < sources; ++i) {
        cmd = pullUnit(rdram, source(rdram, b, i), out, count, sampleTime, cmd);
        cmd = emitSetBuffers(rdram, cmd, 0, 0, 2 * count);
        // The gain is a signed 16-bit fraction, so 0x7FFF is the nearest value to 1.0.
        cmd = emitMix(rdram, cmd, 0x7FFF, dmem::auxLeft, dmem::mainLeft);
        cmd = emitMix(rdram, cmd, 0x7FFF, dmem::auxRight, dmem::mainRight);
    }
    return cmd;
}

uint32_t alAuxBusPull(uint8_t* rdram, uint32_t b, uint32_t out, int32_t count, int32_t sampleTime, uint32_t cmd) {
    cmd = emitClear(rdram, cmd, dmem::auxLeft, 2 * count);
    cmd = emitClear(rdram, cmd, dmem::auxRight, 2 * count);
    const int32_t sources = load(rdram, b + bus::sourceCount);
    for (int32_t i = 0; i < sources; ++i) {
        // No mix command follows, because the sources write into the cleared aux pair themselves.
        cmd = pullUnit(rdram, source(rdram, b, i), out, count, sampleTime, cmd);
    }
    return cmd;
}

void alSaveNew(uint8_t* rdram, uint32_t u) {
    alFilterNew(rdram, u, addr::alSavePull, addr::alSaveParam, unit::kSave);
    store(rdram, u + save::output, 0);
    store(rdram, u + save::created, 1);
}

int32_t alSaveParam(uint8_t* rdram, uint32_t u, int32_t code, uint32_t value) {
    if (code == code::setSource) {
        store(rdram, u + unit::source, value);
    } else if (code == code::setOutput) {
        store(rdram, u + save::output, value);
    }
    return 0;
}

uint32_t alSavePull(uint8_t* rdram, uint32_t u, uint32_t out, int32_t count, int32_t sampleTime, uint32_t cmd) {
    cmd = pullUnit(rdram, load(rdram, u + unit::source), out, count, sampleTime, cmd);
    cmd = emitSetBuffers(rdram, cmd, 0, 0, 2 * count);
    cmd = emit(rdram, cmd, op::interleave << 24, (dmem::mainLeft << 16) | dmem::mainRight);
    // Interleaving turns two mono buffers into left and right pairs, so the saved length is 4
    // bytes a sample: 640 for 160 samples.
    cmd = emitSetBuffers(rdram, cmd, 0, 0, 4 * count);
    return emitSaveBuffer(rdram, cmd, load(rdram, u + save::output));
}

uint32_t alSynAllocFX(uint8_t* rdram, uint32_t d, int16_t busIndex, uint32_t config, uint32_t h) {
    // busIndex must be below auxBusCount; alSynNew creates one aux bus, so it passes 0.
    const uint32_t aux = load(rdram, d + driver::auxBuses) + bus::auxSize * static_cast<uint32_t>(busIndex);
    const uint32_t fxUnit = aux + bus::effects;
    alFxNew(rdram, fxUnit, config, h);
    // The effects unit goes between the buses: it pulls the aux bus, and the main bus pulls it
    // instead of the aux bus.
    alFxParam(rdram, fxUnit, code::setSource, aux);
    alMainBusParam(rdram, load(rdram, d + driver::mainBus), code::addSource, fxUnit);
    return fxUnit;
}

PHC_PLAIN_FUNCTION(alMainBusNew)
PHC_PLAIN_FUNCTION(alMainBusParam)
PHC_PLAIN_FUNCTION(alMainBusPull)
PHC_PLAIN_FUNCTION(alAuxBusNew)
PHC_PLAIN_FUNCTION(alAuxBusParam)
PHC_PLAIN_FUNCTION(alAuxBusPull)
PHC_PLAIN_FUNCTION(alSaveNew)
PHC_PLAIN_FUNCTION(alSaveParam)
PHC_PLAIN_FUNCTION(alSavePull)
PHC_PLAIN_FUNCTION(alSynAllocFX)

}  // namespace game
