// Sound effect requests: the 64-entry ring any game code fills, the staged
// request the sound manager starts, and the 13 handle nodes that remember the
// music-player handle of every effect it started, kept in priority order so
// the least important effect can be stopped when all of them are taken.

#include "game/audio/AudioMemoryMap.h"
#include "game/audio/FunctionIds.h"
#include "game/audio/MusicPlayer.h"
#include "game/audio/SoundManager.h"
#include "game/frame/GameFunctions.h"

namespace game {

namespace {

using namespace game::audio;
namespace node = sound_effect_handle_node;
namespace request = sound_effect_request;

void writeRequest(uint8_t* rdram, uint32_t index, int32_t effect, uint8_t volume, int32_t priority) {
    const uint32_t entry = soundEffectQueueEntry(index);
    store(rdram, entry + request::active, 1);
    store(rdram, entry + request::effect, static_cast<uint8_t>(effect));
    store(rdram, entry + request::volume, volume);
    store(rdram, entry + request::pan, static_cast<uint8_t>(kUnityScale));
    store(rdram, entry + request::priority, static_cast<uint8_t>(priority));
    store(rdram, entry + request::reserved, 0);
}

// Puts the node in front of the first node of lower or equal priority, so the
// tail stays the least important and, among equals, the oldest effect.
void insertActiveNode(uint8_t* rdram, uint32_t added) {
    const uint16_t priority = load(rdram, added + node::priority);
    const uint32_t head = load(rdram, activeSoundEffectHandleHead);
    if (head == 0) {
        store(rdram, added + node::prev, 0);
        store(rdram, added + node::next, 0);
        store(rdram, activeSoundEffectHandleHead, added);
        store(rdram, activeSoundEffectHandleTail, added);
        return;
    }
    // The walk is bounded by the pool: a list damaged in memory ends it.
    uint32_t at = head;
    for (uint32_t visited = 0; at != 0 && visited < kSoundEffectHandleNodeCount; ++visited) {
        if (load(rdram, at + node::priority) <= priority) {
            const uint32_t before = load(rdram, at + node::prev);
            store(rdram, added + node::prev, before);
            store(rdram, added + node::next, at);
            store(rdram, at + node::prev, added);
            if (before != 0) {
                store(rdram, before + node::next, added);
            } else {
                store(rdram, activeSoundEffectHandleHead, added);
            }
            return;
        }
        at = load(rdram, at + node::next);
    }
    const uint32_t tail = load(rdram, activeSoundEffectHandleTail);
    store(rdram, added + node::prev, tail);
    store(rdram, added + node::next, 0);
    store(rdram, tail + node::next, added);
    store(rdram, activeSoundEffectHandleTail, added);
}

}  // namespace

int32_t reserveSoundEffectQueueWriteIndex(uint8_t* rdram) {
    const uint32_t write = load(rdram, soundEffectQueueWriteIndex);
    const uint32_t next = (write + 1) & (kSoundEffectQueueLength - 1);
    if (next == load(rdram, soundEffectQueueReadIndex)) {
        return -1;
    }
    store(rdram, soundEffectQueueWriteIndex, next);
    return static_cast<int32_t>(write);
}

int32_t reserveSoundEffectQueueReadIndex(uint8_t* rdram) {
    const uint32_t read = load(rdram, soundEffectQueueReadIndex);
    if (read == load(rdram, soundEffectQueueWriteIndex)) {
        return -1;
    }
    store(rdram, soundEffectQueueReadIndex, (read + 1) & (kSoundEffectQueueLength - 1));
    return static_cast<int32_t>(read);
}

int32_t enqueueSoundEffect(uint8_t* rdram, int32_t effect, int32_t priority) {
    const int32_t index = reserveSoundEffectQueueWriteIndex(rdram);
    if (index == -1) {
        return 1;
    }
    writeRequest(rdram, static_cast<uint32_t>(index), effect, 255, priority);
    return 0;
}

int32_t enqueueSoundEffectWithVolume(uint8_t* rdram, int32_t effect, int16_t volume, int32_t priority) {
    if (volume < 1) {
        return 0;
    }
    const int32_t index = reserveSoundEffectQueueWriteIndex(rdram);
    if (index == -1) {
        return 1;
    }
    writeRequest(rdram, static_cast<uint32_t>(index), effect, static_cast<uint8_t>(volume > 255 ? 255 : volume),
                 priority);
    return 0;
}

uint32_t acquireSoundEffectHandleNode(uint8_t* rdram) {
    const int32_t count = load(rdram, freeSoundEffectHandleCount);
    // A count outside the stack (memory from a damaged savestate) hands out nothing.
    if (count < 1 || count > static_cast<int32_t>(kSoundEffectHandleNodeCount)) {
        return 0;
    }
    store(rdram, freeSoundEffectHandleCount, count - 1);
    return load(rdram, freeSoundEffectHandleStack.at(static_cast<uint32_t>(count - 1)));
}

void releaseSoundEffectHandleNode(uint8_t* rdram, uint32_t released) {
    const uint32_t prev = load(rdram, released + node::prev);
    const uint32_t next = load(rdram, released + node::next);
    if (prev != 0) {
        store(rdram, prev + node::next, next);
    } else {
        store(rdram, activeSoundEffectHandleHead, next);
    }
    if (next != 0) {
        store(rdram, next + node::prev, prev);
    } else {
        store(rdram, activeSoundEffectHandleTail, prev);
    }
    const int32_t count = load(rdram, freeSoundEffectHandleCount);
    // The stack has room for the 13 nodes only; a 14th release would write past it.
    if (count < 0 || count >= static_cast<int32_t>(kSoundEffectHandleNodeCount)) {
        return;
    }
    store(rdram, freeSoundEffectHandleStack.at(static_cast<uint32_t>(count)), released);
    store(rdram, freeSoundEffectHandleCount, count + 1);
}

PHC_PLAIN_FUNCTION(reserveSoundEffectQueueWriteIndex)
PHC_PLAIN_FUNCTION(reserveSoundEffectQueueReadIndex)
PHC_PLAIN_FUNCTION(enqueueSoundEffect)
PHC_PLAIN_FUNCTION(enqueueSoundEffectWithVolume)
PHC_PLAIN_FUNCTION(acquireSoundEffectHandleNode)
PHC_PLAIN_FUNCTION(releaseSoundEffectHandleNode)

namespace {
struct StartEffect {
    uint32_t node;
};

// The frame around the start call, whose fifth argument (the priority) is the
// stack slot at sp + 16; 8-aligned, as every frame.
constexpr uint32_t kStartEffectFrame = 0x20;
}  // namespace

// The staged request: 1 when it is finished with (started or dropped), 0 when
// it waits for the effect stopped to make room to end.
PHC_STEP_FUNCTION(startCurrentQueuedSoundEffect, StartEffect) {
    self.node = game::acquireSoundEffectHandleNode(rdram);
    if (self.node == 0) {
        {
            const uint32_t tail = load(rdram, activeSoundEffectHandleTail);
            const uint8_t staged = load(rdram, currentSoundEffectRequest + request::priority);
            if (tail == 0 || staged < load(rdram, tail + node::priority)) {
                set_result(ctx, 1);
                PHC_RETURN;
            }
            if (load(rdram, tail + node::playing) == 0) {
                set_result(ctx, 0);
                PHC_RETURN;
            }
            store(rdram, tail + node::playing, 0);
            self.node = tail;
        }
        PHC_CALL(MusHandleStop, load(rdram, self.node + node::handle), 0);
        set_result(ctx, 0);
        PHC_RETURN;
    }
    if (load(rdram, currentSoundEffectRequest + request::effect) >= kSoundEffectCount) {
        store(rdram, currentSoundEffectRequest + request::effect, 0);
    }
    open_stack_frame(ctx, kStartEffectFrame);
    PHC_CALL(MusStartEffect2, static_cast<int32_t>(load(rdram, currentSoundEffectRequest + request::effect)),
             static_cast<int32_t>(load(rdram, currentSoundEffectRequest + request::volume)),
             static_cast<int32_t>(load(rdram, currentSoundEffectRequest + request::pan)), 0,
             static_cast<int32_t>(load(rdram, currentSoundEffectRequest + request::priority)));
    close_stack_frame(ctx, kStartEffectFrame);
    store(rdram, self.node + node::handle, result(ctx));
    store(rdram, self.node + node::reserved, load(rdram, currentSoundEffectRequest + request::reserved));
    store(rdram, self.node + node::playing, 1);
    store(rdram, self.node + node::priority, load(rdram, currentSoundEffectRequest + request::priority));
    insertActiveNode(rdram, self.node);
    set_result(ctx, 1);
    PHC_END;
}

// Every effect stops at the next frame step; the ring and the staged request
// are emptied. The nodes are released by the sweep once their effects ended.
PHC_STEP_FUNCTION(stopSoundEffects) {
    PHC_CALL_NATIVE(osStopThread, game::audioThread);
    store(rdram, currentSoundEffectRequest + request::active, 0);
    store(rdram, soundEffectQueueWriteIndex, 0);
    store(rdram, soundEffectQueueReadIndex, 0);
    PHC_CALL(MusStop, music::kEffects, 0);
    PHC_CALL_NATIVE(osStartThread, game::audioThread);
    PHC_END;
}

// The number of music-player channels busy with songs or effects.
PHC_STEP_FUNCTION(countActiveSoundPlayers) {
    PHC_TAIL_CALL(MusAsk, music::kEffects | music::kSongs);
    PHC_END;
}

}  // namespace game
