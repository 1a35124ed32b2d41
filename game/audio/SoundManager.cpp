// The sound manager's set-up and its per-frame update. The set-up reserves the
// sound memory (the audio heap, the sound bank's pointer part, the song
// buffer), starts the music player with the game's configuration and empties
// every request table. Each frame the update retires finished effects and
// positional handles, starts at most one queued effect and serves the music
// request, all with the audio thread paused.

#include <cstdio>

#include "game/audio/AudioMemoryMap.h"
#include "game/audio/FunctionIds.h"
#include "game/audio/MusicPlayer.h"
#include "game/audio/SoundManager.h"
#include "game/frame/GameFunctions.h"
#include "game/kernel/AssetLoading.h"
#include "game/kernel/FunctionIds.h"
#include "game/kernel/KernelMemoryMap.h"
#include "game/kernel/RelocatableHeap.h"

namespace game {

// The module's audio microcode. Without it (the kernel's own test programs)
// the set-up only empties the request tables: an audio task would find no
// microcode to run, so the music player and the audio thread stay down.
extern "C" int aspMain(uint8_t* rdram, uint32_t microcode_address) __attribute__((weak));

namespace {

using namespace game::audio;
namespace config = game::music_config;

// The set-up's stack frame: the o32 home area, then the configuration.
constexpr uint32_t kConfigSlot = 0x10;
constexpr uint32_t kSetUpFrame = 0x58;
static_assert(kConfigSlot + config::size <= kSetUpFrame);

// What the music player is started with.
constexpr int32_t kChannelCount = 24;
constexpr int32_t kThreadPriority = 110;
constexpr int32_t kMaxUpdates = 256;
constexpr int32_t kOutputRate = 22050;
constexpr int32_t kMaxRspCommands = 8192;
constexpr int32_t kRetracesPerFrame = 1;
constexpr int32_t kDmaBufferCount = 32;
constexpr int32_t kDmaBufferSize = 4096;
constexpr int32_t kFullMasterVolume = 0x7FFF;

// The positional handle slots the sweep checks, in its order: each racer's
// loop, then its one-shot, then the single loop.
constexpr uint32_t kPositionalSlotCount = 2 * kRacerCount + 1;
constexpr Cell<uint32_t> positionalSlot(uint32_t index) {
    if (index == 2 * kRacerCount) {
        return singleLoopingEffectHandle;
    }
    return (index % 2 == 0 ? racerLoopingEffectHandles : racerPositionalEffectHandles).at(index / 2);
}

void writeMusicPlayerConfig(uint8_t* rdram, uint32_t record) {
    const auto set = [&]<CellValue T>(Field<T> field, uint32_t value) { store(rdram, record + field, value); };
    set(config::channelCount, kChannelCount);
    set(config::scheduler, game::scheduler);
    set(config::threadPriority, kThreadPriority);
    set(config::heapBase, game::getRelocatableHeapBlockBase(rdram, game::getAssetHandle(rdram, kAudioHeapSlot)));
    set(config::heapLength, kAudioHeapSize);
    set(config::pointerBank, game::getRelocatableHeapBlockBase(rdram, game::getAssetHandle(rdram, kSoundBankSlot)));
    set(config::sampleRomBase, kSampleRomBase);
    set(config::waveNoteOffsets, waveNoteOffsetTable);
    set(config::waveFineTunes, waveFineTuneTable);
    set(config::effectTable, effectTrackTable);
    set(config::effectPriorities, effectPriorityTable);
    set(config::maxUpdates, kMaxUpdates);
    set(config::outputRate, kOutputRate);
    set(config::maxRspCommands, kMaxRspCommands);
    set(config::retracesPerFrame, kRetracesPerFrame);
    set(config::dmaBufferCount, kDmaBufferCount);
    set(config::dmaBufferSize, kDmaBufferSize);
}

// Whether all three sound blocks were allocated; the first missing one is reported.
bool soundMemoryReady(const uint8_t* rdram) {
    for (const uint32_t slot : {kAudioHeapSlot, kSoundBankSlot, kSongBufferSlot}) {
        if (game::getAssetHandle(rdram, slot) == game::kNoRelocatableHeapBlock) {
            std::fprintf(stderr, "[audio] sound memory slot %u has no heap block; the music player stays off\n", slot);
            return false;
        }
    }
    return true;
}

}  // namespace

PHC_STEP_FUNCTION(initSoundManager) {
    store(rdram, musicRequestKind, kMusicRequestNone);
    store(rdram, musicRequestValue, 0);
    store(rdram, currentMusicHandle, 0);
    store(rdram, musicStopIssued, 1);
    store(rdram, currentMusicBank, -1);
    for (uint32_t i = 0; i < kSoundEffectHandleNodeCount; ++i) {
        store(rdram, freeSoundEffectHandleStack.at(i), soundEffectHandleNode(i));
    }
    store(rdram, freeSoundEffectHandleCount, kSoundEffectHandleNodeCount);
    store(rdram, currentSoundEffectRequest + sound_effect_request::active, 0);
    store(rdram, soundEffectQueueWriteIndex, 0);
    store(rdram, soundEffectQueueReadIndex, 0);
    store(rdram, activeSoundEffectHandleHead, 0);
    store(rdram, activeSoundEffectHandleTail, 0);
    phc::guest::fill_bytes(rdram, racerPositionalEffectHandles, 0,
                           singleLoopingEffectHandle - racerPositionalEffectHandles);
    store(rdram, singleLoopingEffectHandle, 0);
    if (&aspMain == nullptr) {
        PHC_RETURN;
    }

    game::setAssetHandle(rdram, kAudioHeapSlot, game::allocRelocatableHeapBlock(rdram, kAudioHeapSize));
    PHC_CALL(loadCompressedRomAsset, kSoundBankRomStart, kSoundBankRomEnd, kSoundBankSlot);
    game::setAssetHandle(rdram, kSongBufferSlot, game::allocRelocatableHeapBlock(rdram, kSongBufferSize));
    if (!soundMemoryReady(rdram)) {
        PHC_RETURN;
    }
    open_stack_frame(ctx, kSetUpFrame);
    writeMusicPlayerConfig(rdram, stack_pointer(ctx) + kConfigSlot);
    PHC_CALL(MusInitialize, stack_pointer(ctx) + kConfigSlot);
    close_stack_frame(ctx, kSetUpFrame);
    PHC_CALL(MusSetMasterVolume, music::kEffects, kFullMasterVolume);
    PHC_END;
}

namespace {
struct Update {
    uint32_t node;  // the sweep's node, then the positional slot index
    uint32_t visits;
};
}  // namespace

PHC_STEP_FUNCTION(updateSoundManager, Update) {
    namespace node = sound_effect_handle_node;
    PHC_CALL_NATIVE(osStopThread, game::audioThread);

    // Effects that ended give their nodes back. The walk is bounded by the
    // pool, so a list damaged in memory cannot hold the frame.
    self.node = load(rdram, activeSoundEffectHandleHead);
    for (self.visits = 0; self.node != 0 && self.visits < kSoundEffectHandleNodeCount; ++self.visits) {
        if (load(rdram, self.node + node::handle) != 0) {
            PHC_CALL(MusHandleAsk, load(rdram, self.node + node::handle));
        }
        if (load(rdram, self.node + node::handle) == 0 || result(ctx) == 0) {
            game::releaseSoundEffectHandleNode(rdram, self.node);
        }
        self.node = load(rdram, self.node + node::next);
    }

    for (self.node = 0; self.node < kPositionalSlotCount; ++self.node) {
        if (load(rdram, positionalSlot(self.node)) == 0) {
            continue;
        }
        PHC_CALL(MusHandleAsk, load(rdram, positionalSlot(self.node)));
        if (result(ctx) == 0) {
            store(rdram, positionalSlot(self.node), 0);
        }
    }

    if (load(rdram, currentSoundEffectRequest + sound_effect_request::active) == 0) {
        const int32_t index = game::reserveSoundEffectQueueReadIndex(rdram);
        if (index != -1) {
            phc::guest::copy_guest(rdram, currentSoundEffectRequest,
                                   soundEffectQueueEntry(static_cast<uint32_t>(index)), sound_effect_request::size);
        }
    }
    if (load(rdram, currentSoundEffectRequest + sound_effect_request::active) == 1) {
        PHC_CALL(startCurrentQueuedSoundEffect);
        if (result(ctx) != 0) {
            store(rdram, currentSoundEffectRequest + sound_effect_request::active, 0);
        }
    }

    if (load(rdram, currentMusicHandle) != 0) {
        PHC_CALL(MusHandleAsk, load(rdram, currentMusicHandle));
        if (result(ctx) == 0) {
            store(rdram, currentMusicHandle, 0);
            store(rdram, currentMusicBank, -1);
        }
    }
    if (phc::guest::load(rdram, musicRequestKind) == kMusicRequestPlay) {
        PHC_CALL(loadMusicSequenceBank, load(rdram, musicRequestValue));
        if (result(ctx) == 0) {
            store(rdram, musicRequestKind, kMusicRequestNone);
        }
    }
    if (phc::guest::load(rdram, musicRequestKind) == kMusicRequestStop) {
        PHC_CALL(stopCurrentMusicSequence, load(rdram, musicRequestValue));
        store(rdram, musicRequestKind, kMusicRequestNone);
    }

    PHC_CALL_NATIVE(osStartThread, game::audioThread);
    PHC_END;
}

}  // namespace game
