// The item effect tests' world.

#include "tests/game/race/items/ItemEffectsTestSupport.h"

#include "game/audio/AudioMemoryMap.h"
#include "game/audio/SoundManager.h"
#include "game/frame/GameFunctionIds.h"
#include "game/kernel/AssetLoading.h"
#include "game/kernel/AssetTableSprites.h"
#include "game/kernel/CallbackTasks.h"
#include "game/kernel/KernelMemoryMap.h"
#include "game/kernel/RelocatableHeap.h"
#include "game/race/RaceMemoryMap.h"
#include "game/race/items/ItemEffectsMemoryMap.h"
#include "game/race/racer/RacerServices.h"
#include "tests/game/race/camera/RaceCameraData.h"

namespace phc::test {

namespace {
constexpr uint32_t kTableEntries = 100;
// Also the stride between images, so an entry's image number and its address convert both ways:
// image_of multiplies by it and images_loaded divides by it.
constexpr uint32_t kImageBytes = 512;  // 32 x 32 texels of 4 bits
// Entry records and palettes fill the start of a block, as palette_of lays them out, so this
// offset must stay above the end of 100 of each or the images would overwrite palettes.
constexpr uint32_t kImagesOffset = 0x1000;
constexpr uint32_t kSpriteSlots[] = {28, 29, 30, 31};
}  // namespace

ItemEffectsWorld::ItemEffectsWorld() {
    uint8_t* ram = rdram();
    // Sprite tables: 100 entries, entry i's palette is palette i.
    for (const uint32_t slot : kSpriteSlots) {
        // Each table takes 0x1000 + 100 * 512 = 55296 bytes.
        const int16_t handle = game::allocRelocatableHeapBlock(ram, kImagesOffset + kTableEntries * kImageBytes);
        game::setAssetHandle(ram, slot, handle);
        const uint32_t base = game::getRelocatableHeapBlockBase(ram, handle);
        // The resolved address is kept, not the handle, so image_of and palette_of hold only while
        // the block stays where it is.
        tables_[slot] = base;
        memory.set_u32(base + game::asset_table::entryCount, kTableEntries);
        for (uint32_t i = 0; i < kTableEntries; ++i) {
            const uint32_t entry = game::assetTableEntry(base, static_cast<uint16_t>(i));
            // Offsets count from the start of the block: entry 5's image lies at 0x1000 + 5 * 512
            // = 0x1A00.
            memory.set_u32(entry + game::asset_table::entry::imageOffset, kImagesOffset + kImageBytes * i);
            memory.set_u16(entry + game::asset_table::entry::palette, static_cast<uint16_t>(i));
            // Every entry claims 32 x 32. A 16 x 16 image stored in one fills only the first 128
            // of its 512 bytes.
            memory.set_u8(entry + game::asset_table::entry::width, 32);
            memory.set_u8(entry + game::asset_table::entry::height, 32);
        }
    }
    // The effect model blocks (segments 2 and 3).
    for (const uint32_t slot : {10u, 11u}) {
        game::setAssetHandle(ram, slot, game::allocRelocatableHeapBlock(ram, 0x4000));
    }
    write_race_camera_data(ram);  // the identity transform template among them
    memory.set_u16(game::menuDrawExtentX, 320);
    memory.set_u16(game::menuDrawExtentY, 240);
    // The game variable holds a pointer, so a test turns the billboards by writing a new matrix at
    // kBillboardMatrix.
    memory.set_u32(game::viewRotationMatrix, kBillboardMatrix);
    memory.set_u32(game::raceItemEffectTypeTables, kEffectTypeArray);
    // Effect sprite per type: 10, 11, 12, 13; hit kinds' first images 20, 28, 36, 44.
    for (uint32_t i = 0; i < 4; ++i) {
        // Each type gets its own value, so the image number found in a draw tells which type was
        // drawn.
        memory.set_u16(game::raceItemEffectSpriteEntries + 2 * i, static_cast<uint16_t>(10 + i));
        memory.set_u16(game::raceHitEffectFirstImages + 2 * i, static_cast<uint16_t>(20 + 8 * i));
    }
    // Spark sequences: slow 1..4, medium 5..8, fast 9..12.
    for (uint32_t i = 0; i < 4; ++i) {
        memory.set_u8(game::raceSparkBurstSlowSequence + i, static_cast<uint8_t>(1 + i));
        memory.set_u8(game::raceSparkBurstMediumSequence + i, static_cast<uint8_t>(5 + i));
        memory.set_u8(game::raceSparkBurstFastSequence + i, static_cast<uint8_t>(9 + i));
    }
    // Burst directions: index i flies (i, 1, -i) units a frame.
    for (uint32_t i = 0; i < 8; ++i) {
        // A direction is three 32-bit words, 12 bytes apart from the next; index 3 holds 3, 1 and
        // -3 times kUnit.
        memory.set_u32(game::raceBurstTextDirections + 12 * i, static_cast<uint32_t>(kUnit * static_cast<int32_t>(i)));
        memory.set_u32(game::raceBurstTextDirections + 12 * i + 4, static_cast<uint32_t>(kUnit));
        memory.set_u32(game::raceBurstTextDirections + 12 * i + 8,
                       static_cast<uint32_t>(-kUnit * static_cast<int32_t>(i)));
    }
    // Must not be 0, since next_random relies on draws reading the entry after the cursor.
    memory.set_u16(game::gameFrameCounter, 1);
    for (uint32_t v = 0; v < 4; ++v) {
        place_camera(v, 0, 0, 0);
    }
    for (uint32_t i = 0; i < game::kRacePlayerCount; ++i) {
        const uint32_t racer = game::racePlayerRecord(i);
        memory.set_u16(racer + game::race_player::racerIndex, static_cast<uint16_t>(i));
        memory.set_u8(racer + game::race_player::isRacing, 1);
        memory.set_u32(racer + game::race_player::collisionRadius, 8 * kUnit);
        memory.set_u32(racer + game::race_player::collisionHeight, 12 * kUnit);
    }
}

uint32_t ItemEffectsWorld::table(uint32_t slot) const { return tables_[slot]; }
// The slot must be one of kSpriteSlots, the only ones the constructor fills.
uint32_t ItemEffectsWorld::image_of(uint32_t slot, uint32_t entry) const {
    return tables_[slot] + kImagesOffset + kImageBytes * entry;
}
// Takes a palette number, not an entry number; the two agree here because entry i names palette i.
// The palettes follow directly after the 100 entry records.
uint32_t ItemEffectsWorld::palette_of(uint32_t slot, uint32_t palette) const {
    return tables_[slot] + game::asset_table::entries + game::asset_table::entrySize * kTableEntries +
           game::asset_table::paletteSize * palette;
}

void ItemEffectsWorld::freeze(bool on) {
    memory.set_u8(game::raceSession + game::race_session::freezeFlag, on ? 1 : 0);
}

void ItemEffectsWorld::set_effect_type(uint32_t surface, uint8_t type) {
    memory.set_u8(kEffectTypeArray + surface, type);
}

void ItemEffectsWorld::next_random(std::vector<uint8_t> bytes) {
    // With gameFrameCounter not 0 each draw reads the entry after the cursor.
    memory.set_u16(game::mainRandomCursor, 0);
    // Starts at table index 1 to match the cursor at 0: for bytes 7, 9 the first draw gives 7 and
    // the second 9. Draws beyond the list read whatever the table already held.
    for (size_t i = 0; i < bytes.size(); ++i) {
        memory.set_u8(game::randomTable + 1 + static_cast<uint32_t>(i), bytes[i]);
    }
}

std::vector<gbi::Command> ItemEffectsWorld::pass(uint32_t viewport, bool first) {
    memory.set_u8(game::firstViewportPending, first ? 1 : 0);
    // Taken before anything is drawn, so the commands returned are those of this pass alone,
    // overlay queue included.
    const uint32_t from = cursor();
    draw_viewport(viewport);
    call(game::fn::runRenderCallbacks, {game::viewportOverlayRenderQueue});
    return gbi::read_commands(rdram(), from, cursor());
}

// Runs the tasks once, then one pass per listed viewport, returning one command list each in the
// same order. The first listed viewport counts as first whatever its number: for 2, 0 it is
// viewport 2. An empty list still runs the tasks.
std::vector<std::vector<gbi::Command>> ItemEffectsWorld::frame(std::vector<uint32_t> viewports) {
    game::resetRenderScratchAllocator(rdram());
    // Emptied before the tasks run, so callbacks queued in an earlier frame are not drawn again.
    game::resetRenderCallbackQueues(rdram());
    beginFrame(0, 0x8038E800);
    // Drops the requests of earlier frames, so sounds() afterwards reports this frame's only.
    memory.set_u32(game::pendingPositionalSoundRequests, 0);
    task_pass();
    std::vector<std::vector<gbi::Command>> out;
    for (size_t i = 0; i < viewports.size(); ++i) {
        out.push_back(pass(viewports[i], i == 0));
    }
    return out;
}

std::vector<int16_t> ItemEffectsWorld::sounds() const {
    std::vector<int16_t> found;
    uint32_t request = memory.u32(game::pendingPositionalSoundRequests);
    // The step limit ends the walk even if the links form a loop.
    for (int steps = 0; request != 0 && steps < 256; ++steps) {
        // Inserting at the front reverses the links: a list linked C, B, A is returned as A, B, C.
        found.insert(found.begin(), memory.s16(request + game::audio::positional_sound_request::effect));
        request = memory.u32(request + game::audio::positional_sound_request::next);
    }
    return found;
}

std::vector<int> ItemEffectsWorld::images_loaded(const std::vector<gbi::Command>& commands, uint32_t slot) const {
    std::vector<int> found;
    for (const gbi::Command& c : commands) {
        if (c.w0 == 0xFD500000u) {  // an image block's G_SETTIMG (CI, 16-bit)
            // With the table's first image at offset 0x1000, a load from 0x1A00 gives 0xA00 / 512
            // = 5. Repeated loads stay in the result, in draw order. The address is not checked
            // against the table, so the number means something only for loads from this slot.
            found.push_back(static_cast<int>((c.w1 - image_of(slot, 0)) / kImageBytes));
        }
    }
    return found;
}

// Returns task addresses in list order, matched by their current callback, so a task that has
// moved on to another callback is no longer found under its old one.
std::vector<uint32_t> ItemEffectsWorld::tasks_with(std::initializer_list<uint32_t> callbacks) const {
    std::vector<uint32_t> found;
    uint32_t task = memory.u32(game::callbackTaskListHead + game::callback_task::next);
    for (uint32_t steps = 0; task != 0 && steps < game::kCallbackTaskCount; ++steps) {
        const uint32_t callback = memory.u32(task + game::callback_task::callback);
        for (const uint32_t wanted : callbacks) {
            if (callback == wanted) {
                found.push_back(task);
            }
        }
        task = memory.u32(task + game::callback_task::next);
    }
    return found;
}

}  // namespace phc::test
