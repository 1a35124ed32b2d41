// Services of later subsystems that the kernel calls, with the smallest bodies
// that keep the kernel's side of each contract: the sound manager and the
// Controller Pak operations the controller thread runs. Each is replaced by
// its own subsystem's function, which then takes over its Functions.def line.

#include "game/audio/AudioMemoryMap.h"
#include "game/audio/FunctionIds.h"
#include "game/frame/GameFunctions.h"
#include "game/kernel/AssetLoading.h"
#include "game/kernel/FunctionIds.h"
#include "game/kernel/KernelMemoryMap.h"
#include "game/kernel/RelocatableHeap.h"
#include "game/kernel/StepSupport.h"

// Sound manager. Until the music player exists, the set-up brings up what it
// would: the 512 KiB audio heap in relocatable block slot 3, the synthesizer
// and the audio thread with the game's configuration (24 voices, 256 events,
// effects type 2, 22,050 Hz, one retrace per frame, 8,192 commands, 32 DMA
// buffers of 4 KiB), and one client player that plays nothing and is called
// once per retrace, so that every retrace builds an audio task. A module
// without the audio microcode sends none: the OS layer ends the program on a
// task it has no microcode for.
extern "C" int aspMain(uint8_t* rdram, uint32_t microcode_address) __attribute__((weak));

namespace {
constexpr uint32_t kSoundSetUpFrame = 0x58;
constexpr uint32_t kSynthConfigSlot = 0x20;  // SynthConfig, 0x24 bytes
constexpr uint32_t kFrameConfigSlot = 0x48;  // AudioFrameConfig, 12 bytes
constexpr uint32_t kAudioHeapSize = 0x80000;
constexpr uint32_t kStandInPlayerSize = 0x14;

struct SoundSetUp {
    uint32_t heap;
    uint32_t player;
};
}  // namespace

PHC_STEP_FUNCTION(initSoundManager, SoundSetUp) {
    using game::step_support::open_stack_frame;
    using game::step_support::result;
    using game::step_support::stack_pointer;
    using phc::guest::store_u32;
    PHC_BEGIN;
    if (&aspMain == nullptr) {
        PHC_RETURN;
    }
    {
        const game::RelocatableHeapHandle handle = game::allocRelocatableHeapBlock(rdram, kAudioHeapSize);
        game::setAssetHandle(rdram, 3, handle);
        // The heap record heads the block; the heap is the rest of it.
        self.heap = game::getRelocatableHeapBlockBase(rdram, handle);
    }
    open_stack_frame(ctx, kSoundSetUpFrame);
    PHC_CALL(alHeapInit, self.heap, self.heap + 16, kAudioHeapSize - 32);
    {
        const uint32_t config = stack_pointer(ctx) + kSynthConfigSlot;
        phc::guest::fill_bytes(rdram, config, 0, 0x24);
        store_u32(rdram, config + 0x00, 24);
        store_u32(rdram, config + 0x04, 24);
        store_u32(rdram, config + 0x08, 256);
        store_u32(rdram, config + 0x14, self.heap);
        phc::guest::store_u8(rdram, config + 0x1C, 2);
        const uint32_t frameConfig = stack_pointer(ctx) + kFrameConfigSlot;
        store_u32(rdram, frameConfig + 0, 22050);
        store_u32(rdram, frameConfig + 4, 1);
        store_u32(rdram, frameConfig + 8, 8192);
    }
    PHC_CALL(initAudioSynthesizer, game::scheduler, stack_pointer(ctx) + kSynthConfigSlot, 110,
             stack_pointer(ctx) + kFrameConfigSlot, 32, 4096,
             phc::guest::load_u32(rdram, game::bootTvType) == 0 ? 50 : 60);
    PHC_CALL(alHeapDBAlloc, 0, 0, self.heap, 1, kStandInPlayerSize);
    self.player = result(ctx);
    game::step_support::close_stack_frame(ctx, kSoundSetUpFrame);
    phc::guest::fill_bytes(rdram, self.player, 0, kStandInPlayerSize);
    store_u32(rdram, self.player + 0x04, self.player);
    store_u32(rdram, self.player + 0x08, game::addr::__MusIntMain);
    PHC_CALL(alSynAddPlayer, game::audioSynthGlobals, self.player);
    PHC_END;
}

namespace game {
// Microseconds until the next call: one retrace.
int32_t __MusIntMain(uint8_t* rdram, uint32_t) { return phc::guest::load_u32(rdram, bootTvType) == 0 ? 20000 : 16666; }
}  // namespace game
PHC_PLAIN_FUNCTION(__MusIntMain)
PHC_STEP_FUNCTION(updateSoundManager) {
    PHC_BEGIN;
    PHC_END;
}
PHC_STEP_FUNCTION(clearPendingPositionalSoundRequests) {
    PHC_BEGIN;
    PHC_END;
}
PHC_STEP_FUNCTION(playPendingPositionalSoundRequests) {
    PHC_BEGIN;
    PHC_END;
}
PHC_STEP_FUNCTION(fadeOutAllMusicSequences) {
    PHC_BEGIN;
    PHC_END;
}

// The Controller Pak operations: they leave no results; the controller thread
// still sends its reply after each.
PHC_STEP_FUNCTION(probeControllerPak) {
    PHC_BEGIN;
    PHC_END;
}
PHC_STEP_FUNCTION(checkControllerPakSaveStatus) {
    PHC_BEGIN;
    PHC_END;
}
PHC_STEP_FUNCTION(readControllerPakSave) {
    PHC_BEGIN;
    PHC_END;
}
PHC_STEP_FUNCTION(writeControllerPakSave) {
    PHC_BEGIN;
    PHC_END;
}
PHC_STEP_FUNCTION(repairControllerPakId) {
    PHC_BEGIN;
    PHC_END;
}
PHC_STEP_FUNCTION(readControllerPakFileStates) {
    PHC_BEGIN;
    PHC_END;
}
PHC_STEP_FUNCTION(deleteControllerPakFile) {
    PHC_BEGIN;
    PHC_END;
}
PHC_STEP_FUNCTION(updateControllerPakFreeSpaceInfo) {
    PHC_BEGIN;
    PHC_END;
}
