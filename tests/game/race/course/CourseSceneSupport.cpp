// The course scene test world and the synthetic race ROM.

#include "tests/game/race/course/CourseSceneSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "game/kernel/CallbackTasks.h"
#include "game/kernel/KernelMemoryMap.h"
#include "game/race/course/CourseMemoryMap.h"
#include "tests/fixtures/CourseMeshBuilder.h"
#include "tests/fixtures/HuffmanAssetEncoder.h"
#include "tests/fixtures/SyntheticGameData.h"

namespace phc::test {

namespace {

using game::course::RomRange;

// Builds the cartridge image and the guest memory world that the course scene tests run on. The
// image is filled with self-describing words first and the compressed assets are coded over them,
// while their plain bytes are kept for comparison. The world registers the functions of several
// folders at their guest addresses, prepares the trigonometry tables and the task scheduler, and
// hooks the cache write-back routine to record its calls. That hook finds its world through one
// file-level pointer, so one world is meant to be alive at a time.
template <int Folder>
void expose_folder() {
    for (const game::detail::FunctionRow& row : game::detail::FolderTable<Folder>::rows()) {
        continuation::add_test_function_address(row.address, row.func);
    }
}

// Past the last asset of the game's own ROM layout (the ending credits' assets
// and the menus' window pieces end at 0x60F990), so that a cartridge built on
// these ranges can also carry every asset at its own range.
constexpr uint32_t kCharacterRangesStart = 0x620000;

// A small mesh: a corridor of three cells.
std::vector<uint8_t> synthetic_mesh() {
    CourseMeshBuilder mesh;
    mesh.corridor(3, 100, 200);
    return mesh.bytes();
}

// 64 bytes naming the range: its start, then 15 words counting up from it.
std::vector<uint8_t> naming_content(uint32_t start) {
    std::vector<uint8_t> bytes;
    for (uint32_t word = 0; word < 16; ++word) {
        // The top bits keep this content apart from the image's filler words, which stay below
        // 0x640000: a range at 0x620000 decodes to 0xC0620000, 0xC0620001 and so on up to
        // 0xC062000F.
        const uint32_t value = 0xC0000000u | (start + word);
        // Bytes go out highest first, the guest's big-endian order.
        for (int shift = 24; shift >= 0; shift -= 8) {
            bytes.push_back(static_cast<uint8_t>(value >> shift));
        }
    }
    return bytes;
}

std::vector<RomRange> compressed_ranges() {
    std::vector<RomRange> ranges;
    for (const game::course::CourseAssetRanges& course : game::course::kCourseAssetRanges) {
        ranges.push_back(course.modelData);
        ranges.push_back(course.mesh);
        // Extras are optional, so a course without them adds no range to be coded.
        if (course.extras.present()) {
            ranges.push_back(course.extras);
        }
    }
    for (const game::course::SlotRange& block : game::course::kCommonRaceBlocks) {
        ranges.push_back(block.range);
    }
    ranges.push_back(game::course::kBoardModels.range);
    ranges.push_back(game::course::kItemProjectileModels.range);
    // Table 0 is left out because its ranges are raw: they keep the filler words and must not be
    // overwritten by coded data.
    for (uint32_t table = 1; table < 3; ++table) {
        for (uint32_t c = 0; c < 6; ++c) {
            ranges.push_back(synthetic_character_range(table, c));
        }
    }
    return ranges;
}

// The hook's signature has no room for a world, so it reads this pointer; the constructor sets it
// and the destructor clears it.
CourseSceneWorld* current_world = nullptr;

// Notes the address and length that osWritebackDCache receives in a0 and a1, and leaves guest
// memory as it is.
void record_writeback(uint8_t*, relux_context* ctx) {
    if (current_world != nullptr) {
        current_world->writebacks.emplace_back(guest::low32(ctx->r[guest::a0]), guest::low32(ctx->r[guest::a1]));
    }
}

}  // namespace

RomRange synthetic_character_range(uint32_t table, uint32_t character) {
    // Tables are 0x8000 apart and characters 0x1000, so six characters (0x6000) never reach the
    // next table. The last range, table 2 character 5, runs from 0x635000 to 0x635800, inside the
    // image's end at 0x640000.
    const uint32_t start = kCharacterRangesStart + 0x8000 * table + 0x1000 * character;
    // The raw table's sizes differ per character; the compressed ranges hold
    // an asset and room to spare.
    return {start, start + (table == 0 ? 0x400 + 0x10 * character : 0x800)};
}

// The filler has to come before the assets, since place() writes over it.
SyntheticRaceRom::SyntheticRaceRom() {
    const uint32_t size = kCharacterRangesStart + 0x20000;
    image.resize(size);
    for (uint32_t offset = 0; offset < size; offset += 4) {
        for (int b = 0; b < 4; ++b) {
            image[offset + b] = static_cast<uint8_t>(offset >> (24 - 8 * b));
        }
    }
    const std::vector<uint8_t> mesh = synthetic_mesh();
    // compressed_ranges() mixes the kinds of asset in one list, so a mesh is told from the rest by
    // its start offset.
    std::vector<uint32_t> mesh_starts;
    for (const game::course::CourseAssetRanges& course : game::course::kCourseAssetRanges) {
        mesh_starts.push_back(course.mesh.start);
    }
    for (const RomRange& range : compressed_ranges()) {
        const bool is_mesh = std::find(mesh_starts.begin(), mesh_starts.end(), range.start) != mesh_starts.end();
        decoded[range.start] = is_mesh ? mesh : naming_content(range.start);
        const std::vector<uint8_t> coded = encode_compressed_asset(decoded[range.start], 0);
        // A coded asset longer than its range would run over the bytes that follow it. The check
        // is a non-fatal one because a constructor cannot use the ASSERT macros.
        EXPECT_LE(coded.size(), range.size()) << std::hex << range.start;
        place(range.start, coded);
    }
    for (uint32_t table = 0; table < 3; ++table) {
        for (uint32_t c = 0; c < 6; ++c) {
            character[table][c] = synthetic_character_range(table, c);
        }
    }
}

std::vector<uint8_t> SyntheticRaceRom::raw(const RomRange& range) const {
    return {image.begin() + range.start, image.begin() + range.end};
}

// The image does not grow: offset plus the number of bytes has to stay within its size.
void SyntheticRaceRom::place(uint32_t offset, const std::vector<uint8_t>& bytes) {
    std::copy(bytes.begin(), bytes.end(), image.begin() + offset);
}

// Updates the plain bytes and the image together, so that a comparison with decoded still holds;
// the coded form has to fit the asset's range.
void SyntheticRaceRom::set_decoded(uint32_t start, const std::vector<uint8_t>& bytes) {
    decoded[start] = bytes;
    place(start, encode_compressed_asset(bytes, 0));
}

void SyntheticRaceRom::write_character_ranges(uint8_t* rdram) const {
    const uint32_t tables[3] = {game::course::raceCharacterModelRomRanges,
                                game::course::raceCharacterModelDataRomRanges,
                                game::course::raceCharacterMotionRomRanges};
    for (uint32_t table = 0; table < 3; ++table) {
        for (uint32_t c = 0; c < 6; ++c) {
            // An entry is two words, start then end: character 2 has its start at 0x10 and its end
            // at 0x14.
            guest::store_u32(rdram, tables[table] + 8 * c, character[table][c].start);
            guest::store_u32(rdram, tables[table] + 8 * c + 4, character[table][c].end);
        }
    }
}

std::string describe(const TaskRow& row) {
    // The longest text, with five-digit kind and priority and id -32768, takes 51 characters, well
    // within the buffer.
    char text[96];
    std::snprintf(text, sizeof text, "{0x%08X, kind %u, priority %u, id %d}", row.callback, row.kind, row.priority,
                  row.userId);
    return text;
}

CourseSceneWorld::CourseSceneWorld() {
    expose_folder<1>();
    expose_folder<5>();
    expose_folder<21>();
    expose_folder<28>();  // the item effects (the texture effects task among them)
    expose_folder<26>();  // the race flow (the course decorations among them)
    write_synthetic_trig_tables(rdram());
    game::initCallbackTaskScheduler(rdram(), 1);
    // Set before the hook is bound, so that a recorded call finds its world.
    current_world = this;
    EXPECT_TRUE(continuation::bind_hle_routine("osWritebackDCache_relux", &record_writeback));
}

CourseSceneWorld::~CourseSceneWorld() {
    continuation::bind_hle_routine("osWritebackDCache_relux", nullptr);
    current_world = nullptr;
}

std::vector<TaskRow> CourseSceneWorld::tasks() const {
    std::vector<TaskRow> rows;
    // The list head is read like a task record: its next link leads to the first task, and zero
    // ends the list.
    uint32_t task = memory.u32(game::callbackTaskListHead + game::callback_task::next);
    // The step limit ends the walk even if the links form a loop.
    for (uint32_t steps = 0; task != 0 && steps < game::kCallbackTaskCount; ++steps) {
        rows.push_back({memory.u32(task + game::callback_task::callback),
                        static_cast<uint16_t>(memory.u16(task + game::callback_task::kindAndFlags) & 0xFF),
                        memory.u16(task + game::callback_task::priority),
                        memory.s16(task + game::callback_task::userId)});
        task = memory.u32(task + game::callback_task::next);
    }
    return rows;
}

void CourseSceneWorld::task_pass() { call(game::fn::updateCallbackTasks); }

void CourseSceneWorld::draw_viewport(uint32_t index) {
    // The index is stored before the queues run, so that the callbacks draw as this viewport.
    memory.set_u8(game::currentViewportIndex, static_cast<uint8_t>(index));
    call(game::fn::runRenderCallbacks, {game::farSceneRenderQueue});
    for (uint32_t layer = 0; layer < 8; ++layer) {
        // The layer queues are 12 bytes apart, so layer 7 is at offset 84.
        call(game::fn::runRenderCallbacks, {game::sceneLayerRenderQueues + 12 * layer});
    }
}

void CourseSceneWorld::place_camera(uint32_t index, int32_t x, int32_t y, int32_t z) {
    const uint32_t camera = game::raceCameras + game::kRaceCameraSize * index;
    // The eye is kept negated. Subtracting from an unsigned zero wraps without signed overflow:
    // 0x10000 is stored as 0xFFFF0000.
    memory.set_u32(camera + game::course::race_camera_eye::negatedX, 0u - static_cast<uint32_t>(x));
    memory.set_u32(camera + game::course::race_camera_eye::negatedY, 0u - static_cast<uint32_t>(y));
    memory.set_u32(camera + game::course::race_camera_eye::negatedZ, 0u - static_cast<uint32_t>(z));
    memory.set_u32(camera + 0x18, static_cast<uint32_t>(x));
    memory.set_u32(camera + 0x20, static_cast<uint32_t>(z));
    memory.set_u8(game::viewports + game::kViewportSize * index, 1);
}

}  // namespace phc::test
