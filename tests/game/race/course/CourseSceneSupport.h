#pragma once
// What the course scene tests share: a synthetic race ROM laid out at the
// race's asset ranges, and a world of guest memory with the heap, the render
// scratch, a frame being built and the callback task scheduler, where the
// kernel's, the race's and the course's functions are found at their N64
// addresses.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "game/race/course/CourseAssets.h"
#include "tests/game/kernel/DrawingTestSupport.h"

namespace phc::test {

// The ROM: every 32-bit word holds its own offset, except where a compressed
// asset starts: there its coded form stands, decoding to the bytes of
// `decoded` (a collision mesh for the mesh ranges, else 64 bytes that name the
// range). The three character range tables name ranges of their own past the
// race's assets; write_character_ranges puts them into RDRAM.
struct SyntheticRaceRom {
    SyntheticRaceRom();

    // The bytes a raw range holds.
    std::vector<uint8_t> raw(const game::course::RomRange& range) const;
    // Places bytes over the image (raw model data, display lists).
    void place(uint32_t offset, const std::vector<uint8_t>& bytes);
    // Codes new content for the compressed asset starting at `start`.
    void set_decoded(uint32_t start, const std::vector<uint8_t>& bytes);
    void write_character_ranges(uint8_t* rdram) const;

    std::vector<uint8_t> image;
    std::map<uint32_t, std::vector<uint8_t>> decoded;  // by ROM start
    game::course::RomRange character[3][6];            // by table, character
};

// A character's ranges in the synthetic tables.
game::course::RomRange synthetic_character_range(uint32_t table, uint32_t character);

// One task of the callback task list.
struct TaskRow {
    uint32_t callback;
    uint16_t kind;
    uint16_t priority;
    int16_t userId;
    bool operator==(const TaskRow&) const = default;
};
std::string describe(const TaskRow& row);

class CourseSceneWorld : public drawing_test::DrawingWorld {
public:
    CourseSceneWorld();
    ~CourseSceneWorld();

    // The callback task list in its order.
    std::vector<TaskRow> tasks() const;
    // One pass of the callback task scheduler.
    void task_pass();
    // The draw queues one viewport runs for the course (the pre-queue, then
    // scene layers 0 to 7), as viewport `index`.
    void draw_viewport(uint32_t index);
    // A racing camera whose eye is at (x, y, z) and whose focus is at (x, z).
    void place_camera(uint32_t index, int32_t x, int32_t y, int32_t z);

    // The ranges of osWritebackDCache calls.
    std::vector<std::pair<uint32_t, uint32_t>> writebacks;
};

}  // namespace phc::test
