// libFuzzer target over the course replay loader: any bytes as port 0's replay
// directory, data area and course id. The loader must never write outside the
// pack buffer or the stored record's block, never read outside the area (the
// checked guest accessors would throw), and a stream the decoder refuses must
// leave the record inactive; an accepted one gives a record whose frame count
// matches its payload.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "game/kernel/AssetLoading.h"
#include "game/kernel/RelocatableHeap.h"
#include "game/race/RaceMemoryMap.h"
#include "game/race/flow/RaceReplay.h"
#include "game/screens/pak/ControllerPakSaveData.h"
#include "tests/fixtures/GuestRdram.h"

namespace {

void require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

constexpr uint32_t kDirectory = game::controllerPakSaveData + game::controller_pak_save::replayDirectory;
constexpr uint32_t kAreaBytes = 2 * game::kRaceReplayAreaHalfwords;
constexpr uint32_t kGuard = 64;
constexpr uint8_t kFill = 0xA5;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static phc::test::GuestRdram memory;
    uint8_t* rdram = memory.rdram();
    game::initRelocatableHeap(rdram);
    for (uint32_t slot = 0; slot < game::kAssetHandleSlotCount; ++slot) {
        game::setAssetHandle(rdram, slot, game::kNoRelocatableHeapBlock);
    }
    if (size < 1) {
        return 0;
    }
    // Byte 0: the course id; then the directory and the area as far as the input goes, zeros after it.
    memory.set_u16(game::raceSession + game::race_session::courseId,
                   static_cast<uint16_t>(int16_t{static_cast<int8_t>(data[0])} % 12));
    // The image in guest memory is the last input's (the loader may not change
    // it, and nothing else written here lies in it), so only the bytes this
    // input or the last one gave are written again: the rest are zeros in both.
    static std::vector<uint8_t> image(4 * game::kRaceReplaySlotCount + kAreaBytes, 0);
    static size_t given = image.size();
    const size_t giving = std::min(image.size(), size - 1);
    std::fill(image.begin() + static_cast<std::ptrdiff_t>(giving),
              image.begin() + static_cast<std::ptrdiff_t>(std::max(given, giving)), uint8_t{0});
    std::memcpy(image.data(), data + 1, giving);
    phc::guest::write_bytes(rdram, kDirectory, image.data(), static_cast<uint32_t>(std::max(given, giving)));
    given = giving;
    // The stored record's block between two guarded blocks, the pack buffer between guard bytes.
    const auto guardedBlock = [&](uint32_t length) {
        const game::RelocatableHeapHandle handle = game::allocRelocatableHeapBlock(rdram, length);
        require(handle >= 0);
        const uint32_t base = game::getRelocatableHeapBlockBase(rdram, handle);
        phc::guest::fill_bytes(rdram, base, kFill, length);
        return std::pair{handle, base};
    };
    const auto below = guardedBlock(kGuard);
    const auto record = guardedBlock(game::kRaceInputHistoryBlockSize);
    const auto above = guardedBlock(kGuard);
    game::setAssetHandle(rdram, game::replay_asset_slot::storedRecord, record.first);
    phc::guest::fill_bytes(rdram, game::raceReplayPackBuffer - kGuard, kFill, kGuard);
    phc::guest::fill_bytes(rdram, game::raceReplayPackBuffer + game::kRaceReplayMaxPayload, kFill, kGuard);

    game::loadCurrentRaceRecordReplayData(rdram);

    for (uint32_t i = 0; i < kGuard; ++i) {
        require(memory.u8(below.second + i) == kFill);
        require(memory.u8(above.second + i) == kFill);
        require(memory.u8(game::raceReplayPackBuffer - kGuard + i) == kFill);
        require(memory.u8(game::raceReplayPackBuffer + game::kRaceReplayMaxPayload + i) == kFill);
    }
    require(memory.bytes(kDirectory, static_cast<uint32_t>(image.size())) == image);
    const uint32_t r = record.second;
    const uint8_t active = memory.u8(r + game::race_input_history::active);
    require(active == 0 || active == 1);
    if (active == 1) {
        const uint32_t frames = memory.u32(r + game::race_input_history::frameCount);
        require(frames <= game::kRaceReplayMaxFrames);
        require(memory.u16(game::raceReplayPackBuffer) == frames);
        require(memory.u32(r + game::race_input_history::frameCursor) == 0);
    }
    game::freeRelocatableHeapBlock(rdram, below.first);
    game::freeRelocatableHeapBlock(rdram, record.first);
    game::freeRelocatableHeapBlock(rdram, above.first);
    return 0;
}
