// The synthesizer's voices: the physical voice pool with its free, allocated
// and released lists, allocation with priority-based stealing, and the voice
// operations, each of which posts one timed parameter event to the physical
// voice's envelope mixer.

#include <bit>

#include "game/audio/FunctionIds.h"
#include "game/audio/Synthesizer.h"
#include "game/frame/GameFunctions.h"

namespace game {

using namespace game::audio;

namespace {

// Takes the first voice of a list into the front of the allocated list.
uint32_t takeFirst(uint8_t* rdram, uint32_t d, uint32_t list) {
    // The list head is itself a link record inside the driver, so alUnlink repairs it like any
    // other neighbour. An empty list gives 0 and changes nothing.
    const uint32_t pv = load(rdram, d + list + link::next);
    if (pv != 0) {
        alUnlink(rdram, pv);
        alLink(rdram, pv, d + driver::allocatedVoices);
    }
    return pv;
}

// Posts an event of `kind` at `time` with its first datum to the physical
// voice's channel knob; returns the event (0 when the pool is empty).
uint32_t post(uint8_t* rdram, uint32_t pv, int32_t time, int16_t kind, uint32_t data0) {
    const uint32_t e = __allocParam(rdram);
    if (e == 0) {
        return 0;
    }
    store(rdram, e + event::time, static_cast<uint32_t>(time));
    store(rdram, e + event::kind, static_cast<uint16_t>(kind));
    store(rdram, e + event::data0, data0);
    store(rdram, e + event::next, 0);
    return e;
}

// Separate from post because data1 and unity must be in the event before the envelope mixer
// receives it.
void deliver(uint8_t* rdram, uint32_t pv, uint32_t e) {
    setUnitParam(rdram, load(rdram, pv + pvoice::knob), code::addUpdate, e);
}

// Time in samples. A stolen voice has offset kStealOffset, which puts its new owner's events no
// earlier than the stop that ends the old sound; with offset 0 they fall at the current parameter
// time.
int32_t eventTime(const uint8_t* rdram, uint32_t d, uint32_t pv) {
    return static_cast<int32_t>(load(rdram, d + driver::paramSamples) + load_as<uint32_t>(rdram, pv + pvoice::offset));
}

// The voice operations' common path: nothing without a physical voice or a free event.
void postToVoice(uint8_t* rdram, uint32_t d, uint32_t v, int16_t kind, uint32_t data0, uint32_t data1 = 0,
                 bool withData1 = false) {
    const uint32_t pv = load(rdram, v + voice::physical);
    if (pv == 0) {
        return;
    }
    const uint32_t e = post(rdram, pv, eventTime(rdram, d, pv), kind, data0);
    if (e == 0) {
        return;
    }
    if (withData1) {
        store_u32(rdram, e + event::data1, data1);
    }
    // A start event also carries the unity-pitch setting that alSynAllocVoice copied from the
    // configuration.
    if (kind == event::kStartVoice) {
        store(rdram, e + event::unity, static_cast<uint16_t>(load(rdram, v + voice::unityPitch)));
    }
    deliver(rdram, pv, e);
}

}  // namespace

// Returns 1 only when the voice must be stolen from its owner. A 0 covers both a voice taken from
// a list and none at all; the caller tells them apart by pvoiceOut, which is left unwritten on
// failure and so must hold 0 beforehand. A voice to steal keeps its place in the allocated list.
int32_t _allocatePVoice(uint8_t* rdram, uint32_t d, uint32_t pvoiceOut, int16_t priority) {
    for (const uint32_t list : {driver::releasedVoices, driver::freeVoices}) {
        const uint32_t pv = takeFirst(rdram, d, list);
        if (pv != 0) {
            store_u32(rdram, pvoiceOut, pv);
            return 0;
        }
    }
    uint32_t chosen = 0;
    int16_t limit = priority;
    for (uint32_t pv = load(rdram, d + driver::allocatedVoices + link::next); pv != 0;
         pv = load(rdram, pv + link::next)) {
        const int16_t ownerPriority = load(rdram, load(rdram, pv + pvoice::owner) + voice::priority);
        // Equal priority is enough, and the limit sinks with each match, so the last of the
        // lowest-priority voices wins: for a request of 4 and owners 5, 3, 3 in list order, the
        // second 3 is chosen. Voices with a non-zero offset, as a steal sets it, are passed over.
        if (ownerPriority <= limit && load(rdram, pv + pvoice::offset) == 0) {
            chosen = pv;
            limit = ownerPriority;
        }
    }
    if (chosen == 0) {
        return 0;
    }
    store_u32(rdram, pvoiceOut, chosen);
    return 1;
}

// The voice goes to the released list, not the free one; _collectPVoices moves it on unless
// _allocatePVoice takes it sooner.
void _freePVoice(uint8_t* rdram, uint32_t d, uint32_t pv) {
    alUnlink(rdram, pv);
    alLink(rdram, pv, d + driver::releasedVoices);
}

// Each pass takes the current first voice and links it at the front of the free list, so the order
// is reversed.
void _collectPVoices(uint8_t* rdram, uint32_t d) {
    while (true) {
        const uint32_t pv = load(rdram, d + driver::releasedVoices + link::next);
        if (pv == 0) {
            return;
        }
        alUnlink(rdram, pv);
        alLink(rdram, pv, d + driver::freeVoices);
    }
}

// Returns 1 with voice and physical voice pointing at each other, or 0 with the voice's physical
// word still 0, which makes the later operations on it do nothing.
int32_t alSynAllocVoice(uint8_t* rdram, uint32_t d, uint32_t v, uint32_t config) {
    const int16_t priority = load(rdram, config + voice_config::priority);
    store(rdram, v + voice::priority, static_cast<uint16_t>(priority));
    store(rdram, v + voice::unityPitch, load(rdram, config + voice_config::unityPitch));
    store(rdram, v + voice::effectsBus, static_cast<uint16_t>(load(rdram, config + voice_config::effectsBus)));
    store(rdram, v + voice::physical, 0);
    store(rdram, v + voice::waveTable, 0);
    store(rdram, v + voice::state, 0);

    // The chosen physical voice comes back through a word of guest memory;
    // the voice's own physical-voice word serves (it is set below either way).
    const int32_t stolen = _allocatePVoice(rdram, d, v + voice::physical, priority);
    const uint32_t pv = load(rdram, v + voice::physical);
    if (pv == 0) {
        return 0;
    }
    if (stolen != 0) {
        store(rdram, pv + pvoice::offset, static_cast<uint32_t>(pvoice::kStealOffset));
        // The old owner is cut off here, while the owner word still names it; its further
        // operations then post nothing to this physical voice.
        store(rdram, load(rdram, pv + pvoice::owner) + voice::physical, 0);
        const int32_t now = load_as<int32_t>(rdram, d + driver::paramSamples);
        // The volume goes to 0 over kStealOffset - 64 samples, so the fade ends 64 samples before
        // the stop. Both events are timed from the plain current time, not eventTime, which would
        // add the new offset.
        const uint32_t fade = post(rdram, pv, now, event::kVolume, 0);
        if (fade != 0) {
            store_u32(rdram, fade + event::data1, static_cast<uint32_t>(pvoice::kStealOffset - 64));
            deliver(rdram, pv, fade);
        }
        const uint32_t stop = post(rdram, pv, now + pvoice::kStealOffset, event::kStopVoice, 0);
        if (stop != 0) {
            deliver(rdram, pv, stop);
        }
    } else {
        store(rdram, pv + pvoice::offset, 0);
    }
    store(rdram, pv + pvoice::owner, v);
    store(rdram, v + voice::physical, pv);
    return 1;
}

void alSynStartVoice(uint8_t* rdram, uint32_t d, uint32_t v, uint32_t waveTable) {
    postToVoice(rdram, d, v, event::kStartVoice, waveTable);
}
// This posts the event and no more: the physical voice stays attached and in the allocated list.
void alSynStopVoice(uint8_t* rdram, uint32_t d, uint32_t v) { postToVoice(rdram, d, v, event::kStopVoice, 0); }
void alSynSetPitch(uint8_t* rdram, uint32_t d, uint32_t v, float pitch) {
    postToVoice(rdram, d, v, event::kPitch, std::bit_cast<uint32_t>(pitch));
}
// The volume is sign-extended into the 32-bit datum, so -1 travels as 0xFFFFFFFF. The ramp time is
// passed on in samples, the unit of the event times.
void alSynSetVol(uint8_t* rdram, uint32_t d, uint32_t v, int16_t volume, int32_t time) {
    postToVoice(rdram, d, v, event::kVolume, static_cast<uint32_t>(static_cast<int32_t>(volume)),
                static_cast<uint32_t>(_timeToSamples(rdram, d, time)), true);
}
void alSynSetPan(uint8_t* rdram, uint32_t d, uint32_t v, uint8_t pan) { postToVoice(rdram, d, v, event::kPan, pan); }
void alSynSetFXMix(uint8_t* rdram, uint32_t d, uint32_t v, uint8_t mix) {
    postToVoice(rdram, d, v, event::kEffectsMix, mix);
}

PHC_PLAIN_FUNCTION(_allocatePVoice)
PHC_PLAIN_FUNCTION(_freePVoice)
PHC_PLAIN_FUNCTION(_collectPVoices)
PHC_PLAIN_FUNCTION(alSynAllocVoice)
PHC_PLAIN_FUNCTION(alSynStartVoice)
PHC_PLAIN_FUNCTION(alSynStopVoice)
PHC_PLAIN_FUNCTION(alSynSetPitch)
PHC_PLAIN_FUNCTION(alSynSetVol)
PHC_PLAIN_FUNCTION(alSynSetPan)
PHC_PLAIN_FUNCTION(alSynSetFXMix)

}  // namespace game
