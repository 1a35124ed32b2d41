// Positional sounds: during a game-task pass, game code records each sound
// that comes from a place in the course in the frame's render scratch; at the
// end of the pass the list is played, each volume scaled by the distance to
// the nearest race camera in use. Point one-shots go through the effect ring;
// racer one-shots, racer loops and the single loop keep their own handles.

#include <bit>

#include "game/audio/AudioMemoryMap.h"
#include "game/audio/FunctionIds.h"
#include "game/audio/SoundManager.h"
#include "game/frame/GameFunctions.h"
#include "game/kernel/FixedMath.h"
#include "game/kernel/KernelArith.h"
#include "game/kernel/KernelMemoryMap.h"
#include "game/kernel/RenderCallbacks.h"

namespace game {

namespace {

using namespace game::audio;
namespace req = positional_sound_request;

// Half the side of the box around a camera inside which distances count:
// 1,024 units in 16.16.
constexpr int32_t kHearingLimit = 0x4000000;

// Gives the guest address of the racer's coordinates, not their values. The racer sounds read them
// while the list is played, so they follow the racer and not the position copied at the request.
uint32_t racerPosition(int32_t racer) {
    return racePlayers + kRacePlayerSize * static_cast<uint32_t>(racer) + race_player::positionX;
}
// A handle of 0 in these slots means that no sound is held; the code below tests for that before
// it stops or adjusts anything.
Cell<uint32_t> racerOneShotSlot(int32_t racer) { return racerPositionalEffectHandles.at(static_cast<uint32_t>(racer)); }
Cell<uint32_t> racerLoopSlot(int32_t racer) { return racerLoopingEffectHandles.at(static_cast<uint32_t>(racer)); }
// The effect number is meaningful only while the racer's loop handle is not 0; it tells whether a
// request asks for a different loop.
Cell<int16_t> racerLoopEffectSlot(int32_t racer) { return racerLoopingEffectNumbers.at(static_cast<uint32_t>(racer)); }

// Both ends count as inside. Testing each axis before squaring is also what bounds the sum of
// squares in calculatePositionalSoundVolume.
bool withinHearing(int32_t delta) { return delta >= -kHearingLimit && delta <= kHearingLimit; }

// The frame around a start call, whose fifth argument (the priority) is the
// stack slot at sp + 16; 8-aligned, as every frame.
constexpr uint32_t kStartEffectFrame = 0x20;

}  // namespace

// Links a new record in at the head of the list, which is why playing runs from newest to oldest.
// The position argument is a guest address of three 32-bit coordinates. The kind decides later
// which player gets the record and which of its fields count.
void enqueuePositionalSoundRequest(uint8_t* rdram, int16_t effect, uint32_t position, int16_t volume, int16_t priority,
                                   float frequencyOffset, int16_t kind, int16_t minimumVolume) {
    const uint32_t record = allocRenderCallbackScratch(rdram, req::size);
    // Without scratch memory the sound is dropped silently and the list stays as it was.
    if (record == 0) {
        return;
    }
    store(rdram, record + req::next, load(rdram, pendingPositionalSoundRequests));
    // Copied by value, so a point sound or the single loop is heard from where it was at the
    // request, even if the caller's coordinates change before the list is played.
    const VectorCell<int32_t> from{position};
    for (uint32_t axis = 0; axis < 3; ++axis) {
        store(rdram, record + req::position.at(axis), load(rdram, from.at(axis)));
    }
    store(rdram, record + req::effect, effect);
    store(rdram, record + req::volume, volume);
    store(rdram, record + req::minimumVolume, minimumVolume);
    store(rdram, record + req::priority, priority);
    store(rdram, record + req::kind, kind);
    phc::guest::store(rdram, record + req::frequencyOffset, frequencyOffset);
    // The head moves last, once the record is filled in and linked to the old head.
    store(rdram, pendingPositionalSoundRequests, record);
}

// The point kind is the only one whose priority from the record is used; the racer and single-loop
// players start their effects with fixed priorities.
void enqueuePositionalSoundEffect(uint8_t* rdram, int16_t effect, uint32_t position, int16_t volume, int16_t priority) {
    enqueuePositionalSoundRequest(rdram, effect, position, volume, priority, 0.0f, kPositionalPointOneShot, 0);
}

// The racer number travels inside the kind: racer 2 is stored as kPositionalRacerOneShotBase + 2
// and subtracted again when played. A racer outside 0 to kRacerCount - 1 would land outside the
// one-shot range and be taken for another kind or skipped.
void enqueuePlayerPositionalSoundEffect(uint8_t* rdram, int16_t effect, uint32_t position, int16_t volume,
                                        int16_t priority, int16_t racer, int16_t minimumVolume) {
    enqueuePositionalSoundRequest(rdram, effect, position, volume, priority, 0.0f,
                                  static_cast<int16_t>(racer + kPositionalRacerOneShotBase), minimumVolume);
}

// The kind goes in unchanged: a plain racer number selects that racer's loop,
// kPositionalSingleLoop the single one, which ignores the frequency offset.
void enqueuePlayerLoopingPositionalSoundRequest(uint8_t* rdram, int16_t effect, uint32_t position, int16_t volume,
                                                int16_t priority, float frequencyOffset, int16_t kind) {
    enqueuePositionalSoundRequest(rdram, effect, position, volume, priority, frequencyOffset, kind, 0);
}

// Only the head is reset; the records belong to the scratch and need no release. A head kept after
// the scratch is reused would lead the player through overwritten records.
void clearPendingPositionalSoundRequests(uint8_t* rdram) { store(rdram, pendingPositionalSoundRequests, 0); }

// Limits the volume to 0 to 127, finds the nearest camera in view state 1, and lowers the volume
// by a sine of that distance. Returns 0 for a sound that cannot be heard, which the loop players
// take as the order to stop.
int32_t calculatePositionalSoundVolume(const uint8_t* rdram, uint32_t position, int32_t volume) {
    if (volume < 1) {
        return 0;
    }
    if (volume > 127) {
        volume = 127;
    }
    const VectorCell<int32_t> point{position};
    const int32_t x = load(rdram, point.x);
    const int32_t y = load(rdram, point.y);
    const int32_t z = load(rdram, point.z);
    // Starting at the limit means that with no camera in use or in range the sound is treated as
    // 1,024 units away.
    uint32_t nearest = kHearingLimit;
    for (uint32_t camera = 0; camera < 4; ++camera) {
        const uint32_t record = raceCameras + kRaceCameraSize * camera;
        if (load(rdram, record + race_camera::viewState) != 1) {
            continue;
        }
        const int32_t dx = arith::wrapSub(load(rdram, record + race_camera::focusPoint.x), x);
        if (!withinHearing(dx)) {
            continue;
        }
        const int32_t dy = arith::wrapSub(load(rdram, record + race_camera::focusPoint.y), y);
        if (!withinHearing(dy)) {
            continue;
        }
        const int32_t dz = arith::wrapSub(load(rdram, record + race_camera::focusPoint.z), z);
        if (!withinHearing(dz)) {
            continue;
        }
        // Each square is at most 2^52, so the sum stays well inside 64 bits.
        const int64_t sum = int64_t{dx} * dx + int64_t{dy} * dy + int64_t{dz} * dz;
        // The squares of 16.16 numbers have 32 fraction bits, so the root is 16.16 again: offsets
        // of 3 and 4 units, 0x30000 and 0x40000, give 0x50000, or 5 units.
        const uint32_t distance = integerSquareRoot64(static_cast<uint64_t>(sum));
        // The corners of the box drop out here: 1,000 units on each axis make about 1,732, which
        // is not below the starting limit.
        if (distance < nearest) {
            nearest = distance;
        }
    }
    // Drops the fraction, leaving whole units from 0 to 1,024 as the sine's argument.
    const int32_t units = static_cast<int32_t>(nearest / 65536);
    const int32_t sine = fixedSine(rdram, units);
    // 4096 stands for one: volume 100 with a sine of 2048 gives 100 * 2048 / 4096 = 50.
    const int32_t scaled = arith::mipsDivide(arith::wrapMultiply(volume, 4096 - sine), 4096);
    return scaled >= 1 ? scaled : 0;
}

// Takes 10 * cameras - 1 percent off, so that loops get quieter as more views are open: volume 100
// becomes 91 with one camera and 61 with four. The cut is truncated, so volume 10 with one camera
// loses nothing.
int32_t splitScreenLoopVolume(int32_t volume, int32_t cameras) {
    const int32_t cut = arith::mipsDivide(arith::wrapMultiply(volume, 10 * cameras - 1), 100);
    return arith::wrapSub(volume, cut);
}

// Keeps the offset within -6 to 6. A NaN fails both comparisons and comes back unchanged.
float clampLoopFrequencyOffset(float offset) {
    if (offset > 6.0f) {
        return 6.0f;
    }
    if (offset < -6.0f) {
        return -6.0f;
    }
    return offset;
}

PHC_PLAIN_FUNCTION(enqueuePositionalSoundRequest)
PHC_PLAIN_FUNCTION(enqueuePositionalSoundEffect)
PHC_PLAIN_FUNCTION(enqueuePlayerPositionalSoundEffect)
PHC_PLAIN_FUNCTION(enqueuePlayerLoopingPositionalSoundRequest)
PHC_PLAIN_FUNCTION(clearPendingPositionalSoundRequests)
PHC_PLAIN_FUNCTION(calculatePositionalSoundVolume)

namespace {
// The record being played is kept in self, because the walk needs it again after each PHC_CALL to
// find the next one.
struct PlayList {
    uint32_t record;
};
// Shared by both racer players: values taken from the arguments before the first PHC_CALL and
// still needed after it. The one-shot player leaves frequencyOffset unused.
struct RacerSound {
    int32_t effect;
    int32_t racer;
    int32_t volume;
    float frequencyOffset;
};
// The position is not kept, as it is needed only for the volume, which is worked out before the
// first call.
struct SingleLoop {
    int32_t effect;
    int32_t volume;
};
}  // namespace

// Plays the frame's list, newest request first, with the audio thread paused.
// The list stays; the next pass clears it with the scratch.
PHC_STEP_FUNCTION(playPendingPositionalSoundRequests, PlayList) {
    // Every path must reach the matching osStartThread below; a return inside the loop would leave
    // the audio thread stopped.
    PHC_CALL_NATIVE(osStopThread, game::audioThread);
    for (self.record = load(rdram, pendingPositionalSoundRequests); self.record != 0;
         self.record = load(rdram, self.record + req::next)) {
        // Point sounds get their distance volume here, while the other kinds pass the requested
        // volume on and scale it themselves. A kind that fits none of the branches is skipped.
        if (load(rdram, self.record + req::kind) == kPositionalPointOneShot) {
            game::enqueueSoundEffectWithVolume(
                rdram, load(rdram, self.record + req::effect),
                static_cast<int16_t>(game::calculatePositionalSoundVolume(rdram, self.record + req::position,
                                                                          load(rdram, self.record + req::volume))),
                load(rdram, self.record + req::priority));
        } else if (load(rdram, self.record + req::kind) >= 0 && load(rdram, self.record + req::kind) < kRacerCount) {
            // For this kind the number itself is the racer.
            PHC_CALL(updatePlayerLoopingPositionalSound, static_cast<int32_t>(load(rdram, self.record + req::effect)),
                     static_cast<int32_t>(load(rdram, self.record + req::kind)),
                     static_cast<int32_t>(load(rdram, self.record + req::volume)),
                     phc::guest::load(rdram, self.record + req::frequencyOffset));
        } else if (load(rdram, self.record + req::kind) >= kPositionalRacerOneShotBase &&
                   load(rdram, self.record + req::kind) < kPositionalRacerOneShotBase + kRacerCount) {
            PHC_CALL(playPlayerPositionalSound, static_cast<int32_t>(load(rdram, self.record + req::effect)),
                     static_cast<int32_t>(load(rdram, self.record + req::kind) - kPositionalRacerOneShotBase),
                     static_cast<int32_t>(load(rdram, self.record + req::volume)),
                     static_cast<int32_t>(load(rdram, self.record + req::minimumVolume)));
        } else if (load(rdram, self.record + req::kind) == kPositionalSingleLoop) {
            // Passes the address of the coordinates inside the record, so the record must stay
            // intact until the call has read them.
            PHC_CALL(updateSingleLoopingPositionalSound, static_cast<int32_t>(load(rdram, self.record + req::effect)),
                     self.record + req::position, static_cast<int32_t>(load(rdram, self.record + req::volume)));
        }
    }
    PHC_CALL_NATIVE(osStartThread, game::audioThread);
    PHC_END;
}

// (effect, racer, volume, minimumVolume): a racer's one-shot cuts its previous one.
PHC_STEP_FUNCTION(playPlayerPositionalSound, RacerSound) {
    self.effect = static_cast<int32_t>(arg(ctx, 0));
    // The mask keeps the index inside the per-racer tables; it works as a wrap only while
    // kRacerCount is a power of two.
    self.racer = static_cast<int32_t>(arg(ctx, 1)) & (kRacerCount - 1);
    self.volume =
        game::calculatePositionalSoundVolume(rdram, racerPosition(self.racer), static_cast<int32_t>(arg(ctx, 2)));
    // The minimum applies after the distance, so a racer's sound can be heard from anywhere: a
    // scaled volume of 5 with a minimum of 20 plays at 20.
    if (self.volume < static_cast<int32_t>(arg(ctx, 3))) {
        self.volume = static_cast<int32_t>(arg(ctx, 3));
    }
    // Returning before the stop below lets the racer's previous one-shot play on when the new one
    // would be silent.
    if (self.volume == 0) {
        PHC_RETURN;
    }
    if (load(rdram, racerOneShotSlot(self.racer)) != 0) {
        PHC_CALL(MusHandleStop, load(rdram, racerOneShotSlot(self.racer)), 0);
        store(rdram, racerOneShotSlot(self.racer), 0);
    }
    open_stack_frame(ctx, kStartEffectFrame);
    PHC_CALL(MusStartEffect2, self.effect, self.volume, kUnityScale, 0, kRacerOneShotPriority);
    close_stack_frame(ctx, kStartEffectFrame);
    store(rdram, racerOneShotSlot(self.racer), result(ctx));
    PHC_END;
}

// (effect, racer, volume, frequencyOffset): keeps the racer's loop playing at
// the volume of this frame, or stops it.
PHC_STEP_FUNCTION(updatePlayerLoopingPositionalSound, RacerSound) {
    self.effect = static_cast<int32_t>(arg(ctx, 0));
    self.racer = static_cast<int32_t>(arg(ctx, 1)) & (kRacerCount - 1);
    // The fourth argument carries the float's raw bits, so it is reinterpreted, not converted.
    self.frequencyOffset = game::clampLoopFrequencyOffset(std::bit_cast<float>(arg(ctx, 3)));
    {
        const int32_t volume =
            game::calculatePositionalSoundVolume(rdram, racerPosition(self.racer), static_cast<int32_t>(arg(ctx, 2)));
        int32_t cameras = 0;
        for (uint32_t camera = 0; camera < 4; ++camera) {
            cameras += load_as<uint8_t>(
                           rdram, game::raceCameras + game::kRaceCameraSize * camera + race_camera::viewState) != 0;
        }
        // The title demo is mixed as if four cameras were open, whatever the count found, which
        // gives the 39 percent cut.
        if (load(rdram, raceSession + race_session::titleDemoFlag) != 0) {
            cameras = 4;
        }
        self.volume = game::splitScreenLoopVolume(volume, cameras);
    }
    // Posting volume 0 is therefore a way to end the loop. A frame without a request does not
    // reach this code and leaves the loop as it is.
    if (self.volume == 0) {
        if (load(rdram, racerLoopSlot(self.racer)) != 0) {
            PHC_CALL(MusHandleStop, load(rdram, racerLoopSlot(self.racer)), 0);
            store(rdram, racerLoopSlot(self.racer), 0);
        }
        PHC_RETURN;
    }
    // A changed effect cannot be adjusted in place; clearing the slot sends control to the start
    // path below.
    if (load(rdram, racerLoopSlot(self.racer)) != 0 &&
        load(rdram, racerLoopEffectSlot(self.racer)) != static_cast<int16_t>(self.effect)) {
        PHC_CALL(MusHandleStop, load(rdram, racerLoopSlot(self.racer)), 0);
        store(rdram, racerLoopSlot(self.racer), 0);
    }
    // The same loop goes on without a restart and only takes this frame's volume and pitch.
    if (load(rdram, racerLoopSlot(self.racer)) != 0) {
        PHC_CALL(MusHandleSetVolume, load(rdram, racerLoopSlot(self.racer)), self.volume);
        PHC_CALL(MusHandleSetFreqOffset, load(rdram, racerLoopSlot(self.racer)), self.frequencyOffset);
        PHC_RETURN;
    }
    // Stored before the start is known to succeed; this does no harm, as the number is not
    // consulted while the handle is 0.
    store(rdram, racerLoopEffectSlot(self.racer), static_cast<int16_t>(self.effect));
    open_stack_frame(ctx, kStartEffectFrame);
    PHC_CALL(MusStartEffect2, self.effect, self.volume, kUnityScale, 0, kRacerLoopPriority);
    close_stack_frame(ctx, kStartEffectFrame);
    store(rdram, racerLoopSlot(self.racer), result(ctx));
    // The start call has no argument for the frequency offset, so a new loop gets it here.
    PHC_CALL(MusHandleSetFreqOffset, load(rdram, racerLoopSlot(self.racer)), self.frequencyOffset);
    PHC_END;
}

// (effect, position, volume): the one looping sound at a point; it keeps no
// effect number, so another effect's request only changes its volume.
PHC_STEP_FUNCTION(updateSingleLoopingPositionalSound, SingleLoop) {
    self.effect = static_cast<int32_t>(arg(ctx, 0));
    self.volume = game::calculatePositionalSoundVolume(rdram, arg(ctx, 1), static_cast<int16_t>(arg(ctx, 2)));
    if (self.volume == 0) {
        if (load(rdram, singleLoopingEffectHandle) != 0) {
            PHC_CALL(MusHandleStop, load(rdram, singleLoopingEffectHandle), 0);
            store(rdram, singleLoopingEffectHandle, 0);
        }
        PHC_RETURN;
    }
    if (load(rdram, singleLoopingEffectHandle) != 0) {
        PHC_CALL(MusHandleSetVolume, load(rdram, singleLoopingEffectHandle), self.volume);
        PHC_RETURN;
    }
    open_stack_frame(ctx, kStartEffectFrame);
    PHC_CALL(MusStartEffect2, self.effect, self.volume, kUnityScale, 0, kSingleLoopPriority);
    close_stack_frame(ctx, kStartEffectFrame);
    // If the start returns 0, the slot still reads as empty and the next audible request tries
    // again.
    store(rdram, singleLoopingEffectHandle, result(ctx));
    PHC_END;
}

}  // namespace game
