// The input history, the demo streams and the replay course grid: what the
// racer input step records and plays each frame, and the snapshots of racer 0
// the race takes at the course's grid points for the post-race replay's cuts.

#include "game/frame/GameFunctions.h"
#include "game/kernel/AssetLoading.h"
#include "game/kernel/RelocatableHeap.h"
#include "game/race/RaceMemoryMap.h"
#include "game/race/camera/FunctionIds.h"
#include "game/race/flow/FunctionIds.h"
#include "game/race/flow/RaceReplay.h"

namespace game {

namespace {

namespace history = race_input_history;
namespace demo = race_replay_input_streams;
namespace grid = race_replay_grid_entry;

constexpr uint32_t kReplayCameraMode = 7;

uint32_t racer0() { return racePlayerRecord(0); }
int16_t courseId(const uint8_t* rdram) { return load(rdram, raceSession + race_session::courseId); }

// The first entry of the current course's grid list.
uint32_t gridList(const uint8_t* rdram) {
    return load(rdram, raceReplayCourseGridTable.at(static_cast<uint32_t>(int32_t{courseId(rdram)})));
}
int16_t entryState(const uint8_t* rdram, uint32_t entry) { return load(rdram, entry + grid::state); }
bool taken(int16_t state) { return state != grid::kEmpty && state != grid::kEnd; }

// The first entry whose snapshot is taken and its index; nothing at the end marker.
struct Found {
    uint32_t entry;
    uint32_t index;
};
std::optional<Found> firstTaken(const uint8_t* rdram) {
    uint32_t entry = gridList(rdram);
    for (uint32_t k = 0;; ++k, entry += grid::size) {
        const int16_t state = entryState(rdram, entry);
        if (state == grid::kEnd) {
            return std::nullopt;
        }
        if (taken(state)) {
            return Found{entry, k};
        }
    }
}

// The history record of a playback source: 1 the stored record, 2 the race's own.
std::optional<ReplayBlock> historyOf(const uint8_t* rdram, uint8_t source) {
    std::optional<ReplayBlock> block;
    if (source == playback_source::storedRecord) {
        block = replayAssetBlock(rdram, replay_asset_slot::storedRecord);
    } else if (source == playback_source::history) {
        block = replayAssetBlock(rdram, replay_asset_slot::history);
    }
    if (block && !block->holds(0, history::used)) {
        return std::nullopt;
    }
    return block;
}

void setNeutralInput(uint8_t* rdram, uint32_t racer) {
    store(rdram, racer + race_player::stickX, 0);
    store(rdram, racer + race_player::stickY, 0);
    store(rdram, racer + race_player::heldButtons, 0);
}

}  // namespace

std::optional<ReplayBlock> replayAssetBlock(const uint8_t* rdram, uint32_t slot) {
    const RelocatableHeapHandle handle = getAssetHandle(rdram, slot);
    const uint32_t record = relocatableHeapRecordAddress(handle);
    if (record == 0 || load(rdram, record + relocatable_heap_block::state) == relocatableHeapBlockFree) {
        return std::nullopt;
    }
    return ReplayBlock{getRelocatableHeapBlockBase(rdram, handle), load(rdram, record + relocatable_heap_block::size)};
}

uint8_t packRaceButtonByte(uint32_t buttons) {
    uint8_t byte = 0;
    for (size_t bit = 0; bit < kButtonByteBits.size(); ++bit) {
        if ((buttons & kButtonByteBits[bit]) != 0) {
            byte = static_cast<uint8_t>(byte | (1u << bit));
        }
    }
    return byte;
}

uint32_t unpackRaceButtonByte(uint8_t byte) {
    uint32_t buttons = 0;
    for (size_t bit = 0; bit < kButtonByteBits.size(); ++bit) {
        if ((byte & (1u << bit)) != 0) {
            buttons |= kButtonByteBits[bit];
        }
    }
    return buttons;
}

void recordRaceInputHistoryFrame(uint8_t* rdram, uint32_t racer) {
    if (load(rdram, racer + race_player::recordInput) == kRecordDemoStreams) {
        recordRaceReplayInputFrame(rdram, racer);
        return;
    }
    const std::optional<ReplayBlock> block = historyOf(rdram, playback_source::history);
    if (!block) {
        return;
    }
    const uint32_t h = block->base;
    const int32_t frame = load(rdram, h + history::frameCursor);
    if (frame >= kRaceInputHistoryFrames) {
        store(rdram, h + history::active, 0);
        return;
    }
    if (frame < 0) {
        return;
    }
    const auto f = static_cast<uint32_t>(frame);
    store(rdram, h + history::stickXStream.at(f), load(rdram, racer + race_player::stickX));
    store(rdram, h + history::stickYStream.at(f), load(rdram, racer + race_player::stickY));
    store(rdram, h + history::buttonStream.at(f), packRaceButtonByte(load(rdram, racer + race_player::heldButtons)));
    store(rdram, h + history::frameCursor, f + 1);
    store(rdram, h + history::frameCount, f + 1);
}

// Playback follows the cursor up to 4,500 frames, past the recorded count too.
// A source that names no record leaves the racer's input as it is.
void playRaceInputHistoryFrame(uint8_t* rdram, uint32_t racer) {
    const uint8_t source = load(rdram, racer + race_player::playbackInput);
    if (source == playback_source::demoStreams) {
        playRaceReplayInputFrame(rdram, racer);
        return;
    }
    const std::optional<ReplayBlock> block = historyOf(rdram, source);
    if (!block) {
        return;
    }
    const uint32_t h = block->base;
    const int32_t frame = load(rdram, h + history::frameCursor);
    if (load(rdram, h + history::active) == 0 || frame >= kRaceInputHistoryFrames || frame < 0) {
        return;
    }
    const auto f = static_cast<uint32_t>(frame);
    store(rdram, racer + race_player::stickX, load(rdram, h + history::stickXStream.at(f)));
    store(rdram, racer + race_player::stickY, load(rdram, h + history::stickYStream.at(f)));
    store(rdram, racer + race_player::heldButtons, unpackRaceButtonByte(load(rdram, h + history::buttonStream.at(f))));
    store(rdram, h + history::frameCursor, f + 1);
}

// A racer slot past 3, or a block too short for the frame, records nothing.
void recordRaceReplayInputFrame(uint8_t* rdram, uint32_t racer) {
    const std::optional<ReplayBlock> block = replayAssetBlock(rdram, replay_asset_slot::history);
    const int16_t frame = load(rdram, racer + race_player::demoFrameCounter);
    const uint32_t slot = load(rdram, racer + race_player::racerIndex);
    if (!block || frame >= demo::kFrames || frame < 0 || slot >= demo::kRacerSlots) {
        return;
    }
    const uint32_t at = demo::kStreamSize * slot + demo::kFrameSize * static_cast<uint32_t>(frame);
    if (!block->holds(at, demo::kFrameSize)) {
        return;
    }
    store_u8(rdram, block->base + at, packRaceButtonByte(load(rdram, racer + race_player::heldButtons)));
    store_s8(rdram, block->base + at + 1, load(rdram, racer + race_player::stickX));
    store_s8(rdram, block->base + at + 2, load(rdram, racer + race_player::stickY));
    store(rdram, racer + race_player::demoFrameCounter, static_cast<uint16_t>(frame + 1));
}

// Past frame 2,399 the racer rides with the sticks centred and no buttons, and
// the counter stays; so does a racer slot past 3 or a frame the block lacks.
void playRaceReplayInputFrame(uint8_t* rdram, uint32_t racer) {
    const std::optional<ReplayBlock> block = replayAssetBlock(rdram, replay_asset_slot::history);
    const int16_t frame = load(rdram, racer + race_player::demoFrameCounter);
    const uint32_t slot = load(rdram, racer + race_player::racerIndex);
    if (!block || frame >= demo::kFrames || frame < 0 || slot >= demo::kRacerSlots) {
        setNeutralInput(rdram, racer);
        return;
    }
    const uint32_t at = demo::kStreamSize * slot + demo::kFrameSize * static_cast<uint32_t>(frame);
    if (!block->holds(at, demo::kFrameSize)) {
        setNeutralInput(rdram, racer);
        return;
    }
    store(rdram, racer + race_player::heldButtons, unpackRaceButtonByte(load_u8(rdram, block->base + at)));
    store(rdram, racer + race_player::stickX, load_s8(rdram, block->base + at + 1));
    store(rdram, racer + race_player::stickY, load_s8(rdram, block->base + at + 2));
    store(rdram, racer + race_player::demoFrameCounter, static_cast<uint16_t>(frame + 1));
}

// Every entry empty; a block of one racer record per entry in slot 44 (the
// slot keeps what it held when the list is empty).
void clearRaceReplayCourseGrid(uint8_t* rdram) {
    uint32_t count = 0;
    for (uint32_t entry = gridList(rdram); entryState(rdram, entry) != grid::kEnd; entry += grid::size) {
        store(rdram, entry + grid::state, static_cast<uint16_t>(grid::kEmpty));
        ++count;
    }
    if (count > 0) {
        setAssetHandle(rdram, replay_asset_slot::snapshots, allocRelocatableHeapBlock(rdram, count * kRacePlayerSize));
    }
}

// Every empty entry whose trigger is racer 0's course section takes the
// history's cursor and a copy of racer 0, all of them in the same frame. Without
// a history or a block that holds the entry's snapshot nothing is taken.
void saveRaceReplayCourseGridEntry(uint8_t* rdram) {
    const std::optional<ReplayBlock> history = historyOf(rdram, playback_source::history);
    const std::optional<ReplayBlock> snapshots = replayAssetBlock(rdram, replay_asset_slot::snapshots);
    const int16_t section = load(rdram, racer0() + race_player::surfaceHint);
    uint32_t entry = gridList(rdram);
    for (uint32_t k = 0; entryState(rdram, entry) != grid::kEnd; ++k, entry += grid::size) {
        if (entryState(rdram, entry) != grid::kEmpty || load(rdram, entry + grid::trigger) != section) {
            continue;
        }
        if (!history || !snapshots || !snapshots->holds(uint64_t{kRacePlayerSize} * k, kRacePlayerSize)) {
            continue;
        }
        const int32_t cursor = load(rdram, history->base + race_input_history::frameCursor);
        if (cursor >= kRaceInputHistoryFrames || cursor < 0) {
            continue;
        }
        store(rdram, entry + grid::state, static_cast<uint16_t>(cursor));
        copy_guest(rdram, snapshots->base + kRacePlayerSize * k, racer0(), kRacePlayerSize);
    }
}

int32_t hasPendingRaceReplayCourseGridEntry(uint8_t* rdram) { return firstTaken(rdram) ? 1 : 0; }

// Restores the first taken snapshot over racer 0, rewinds the history to the
// frame it was taken at, marks the entry used, places the replay camera and
// forces camera 0 to mode 7. 0 when no snapshot is left.
PHC_STEP_FUNCTION(loadNextRaceReplayCourseGridEntry) {
    {
        const std::optional<Found> found = firstTaken(rdram);
        if (!found) {
            set_result(ctx, 0);
            PHC_RETURN;
        }
        const int16_t state = entryState(rdram, found->entry);
        const std::optional<ReplayBlock> snapshots = replayAssetBlock(rdram, replay_asset_slot::snapshots);
        if (snapshots && snapshots->holds(uint64_t{kRacePlayerSize} * found->index, kRacePlayerSize)) {
            copy_guest(rdram, racer0(), snapshots->base + kRacePlayerSize * found->index, kRacePlayerSize);
        }
        if (const std::optional<ReplayBlock> history = historyOf(rdram, playback_source::history)) {
            store(rdram, history->base + race_input_history::frameCursor, static_cast<uint32_t>(int32_t{state}));
        }
        store(rdram, found->entry + grid::state, static_cast<uint16_t>(grid::kEmpty));
        copy_guest(rdram, raceReplayCameraPosition, found->entry + grid::cameraX, 12);
    }
    PHC_CALL(setRaceCameraModeForced, 0, kReplayCameraMode);
    set_result(ctx, 1);
    PHC_END;
}

PHC_PLAIN_FUNCTION(recordRaceInputHistoryFrame)
PHC_PLAIN_FUNCTION(playRaceInputHistoryFrame)
PHC_PLAIN_FUNCTION(recordRaceReplayInputFrame)
PHC_PLAIN_FUNCTION(playRaceReplayInputFrame)
PHC_PLAIN_FUNCTION(clearRaceReplayCourseGrid)
PHC_PLAIN_FUNCTION(saveRaceReplayCourseGridEntry)
PHC_PLAIN_FUNCTION(hasPendingRaceReplayCourseGridEntry)

}  // namespace game
