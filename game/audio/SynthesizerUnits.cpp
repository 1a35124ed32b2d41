// Calls through the N64 function pointers the synthesizer keeps in its records:
// the pull and parameter handlers of the unit headers, and the sample loaders'
// DMA set-up routine and DMA routine. The pointers are written at run time by
// this library (alFilterNew, alLoadNew, initAudioSynthesizer) and always name
// its own plain functions, which are called here in their host form; any other
// address is a corrupted record and stops the frame with a clear error.

#include <cstdio>
#include <stdexcept>
#include <string>

#include "game/audio/FunctionIds.h"
#include "game/audio/Synthesizer.h"
#include "game/frame/GameFunctions.h"

namespace game {

using namespace game::audio;

namespace {
[[noreturn]] void unknownHandler(const char* what, uint32_t record, uint32_t handler) {
    char text[128];
    std::snprintf(text, sizeof text, "Synthesizer %s 0x%08X of record 0x%08X is no synthesizer function", what, handler,
                  record);
    throw std::runtime_error(text);
}
}  // namespace

uint32_t pullUnit(uint8_t* rdram, uint32_t unitAddress, uint32_t out, int32_t count, int32_t sampleTime, uint32_t cmd) {
    const uint32_t handler = load(rdram, unitAddress + unit::pull);
    if (handler == addr::alEnvmixerPull) {
        return alEnvmixerPull(rdram, unitAddress, out, count, sampleTime, cmd);
    }
    if (handler == addr::alResamplePull) {
        return alResamplePull(rdram, unitAddress, out, count, sampleTime, cmd);
    }
    if (handler == addr::alAdpcmPull) {
        return alAdpcmPull(rdram, unitAddress, out, count, sampleTime, cmd);
    }
    if (handler == addr::alRaw16Pull) {
        return alRaw16Pull(rdram, unitAddress, out, count, sampleTime, cmd);
    }
    if (handler == addr::alAuxBusPull) {
        return alAuxBusPull(rdram, unitAddress, out, count, sampleTime, cmd);
    }
    if (handler == addr::alMainBusPull) {
        return alMainBusPull(rdram, unitAddress, out, count, sampleTime, cmd);
    }
    if (handler == addr::alFxPull) {
        return alFxPull(rdram, unitAddress, out, count, sampleTime, cmd);
    }
    if (handler == addr::alSavePull) {
        return alSavePull(rdram, unitAddress, out, count, sampleTime, cmd);
    }
    unknownHandler("pull handler", unitAddress, handler);
}

int32_t setUnitParam(uint8_t* rdram, uint32_t unitAddress, int32_t code, uint32_t value) {
    const uint32_t handler = load(rdram, unitAddress + unit::param);
    if (handler == addr::alEnvmixerParam) {
        return alEnvmixerParam(rdram, unitAddress, code, value);
    }
    if (handler == addr::alResampleParam) {
        return alResampleParam(rdram, unitAddress, code, value);
    }
    if (handler == addr::alLoadParam) {
        return alLoadParam(rdram, unitAddress, code, value);
    }
    if (handler == addr::alAuxBusParam) {
        return alAuxBusParam(rdram, unitAddress, code, value);
    }
    if (handler == addr::alMainBusParam) {
        return alMainBusParam(rdram, unitAddress, code, value);
    }
    if (handler == addr::alFxParam) {
        return alFxParam(rdram, unitAddress, code, value);
    }
    if (handler == addr::alSaveParam) {
        return alSaveParam(rdram, unitAddress, code, value);
    }
    unknownHandler("parameter handler", unitAddress, handler);
}

uint32_t callDmaNew(uint8_t* rdram, uint32_t routine, uint32_t stateOut) {
    if (routine != addr::initAudioDmaCallback) {
        unknownHandler("DMA set-up routine", stateOut, routine);
    }
    return initAudioDmaCallback(rdram, stateOut);
}

uint32_t callDma(uint8_t* rdram, uint32_t routine, uint32_t address, int32_t length, uint32_t state) {
    if (routine != addr::audioDmaCallback) {
        unknownHandler("DMA routine", state, routine);
    }
    return audioDmaCallback(rdram, address, length, state);
}

}  // namespace game
