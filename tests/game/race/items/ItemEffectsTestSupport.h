#pragma once
// The world of the item and hit effect tests: the course scene world (guest
// memory with the heap, the render scratch, a frame being built, the callback
// task scheduler in the race layout and the kernel's, race's and course's
// functions at their N64 addresses) with the items' functions exposed too,
// synthetic sprite tables in the race's asset slots, the effects' game data
// (quads, frame sequences, effect types, direction tables) at the addresses
// the effects read, four racers and a frame driver that runs one task pass and
// then draws every viewport as the kernel's assembly does.

#include <cstdint>
#include <vector>

#include "tests/fixtures/DisplayListDecoder.h"
#include "tests/game/race/course/CourseSceneSupport.h"

namespace phc::test {

class ItemEffectsWorld : public CourseSceneWorld {
public:
    ItemEffectsWorld();

    // The synthetic sprite tables (slots 28 to 31): entry i of every table holds an image at
    // image_of(slot, i) with palette i of the table.
    uint32_t table(uint32_t slot) const;
    uint32_t image_of(uint32_t slot, uint32_t entry) const;
    uint32_t palette_of(uint32_t slot, uint32_t palette) const;

    void freeze(bool on);
    // Course 0's item effect type of surface type `surface`.
    void set_effect_type(uint32_t surface, uint8_t type);
    // The next main random bytes.
    void next_random(std::vector<uint8_t> bytes);

    // One frame: fresh scratch and queues, one callback task pass, then each
    // viewport of `viewports` drawn in turn (the first with the first-pass
    // flag), its scene queues and its 2-D overlay queue. The commands each
    // viewport wrote, in viewport order.
    std::vector<std::vector<gbi::Command>> frame(std::vector<uint32_t> viewports = {0});
    // The draws of one viewport pass only (no task pass, no reset).
    std::vector<gbi::Command> pass(uint32_t viewport, bool first);

    // The positional sound effects requested since the frame began, oldest first.
    std::vector<int16_t> sounds() const;
    // The sprite-table entry of slot 28 (or `slot`) whose image an image load
    // of `commands` names, in order.
    std::vector<int> images_loaded(const std::vector<gbi::Command>& commands, uint32_t slot = 28) const;

    // Live tasks whose callback is one of `callbacks`.
    std::vector<uint32_t> tasks_with(std::initializer_list<uint32_t> callbacks) const;

    static constexpr uint32_t kBillboardMatrix = 0x80700000;  // viewRotationMatrix's matrix
    static constexpr uint32_t kEffectTypeArray = 0x80701000;  // course 0's effect type bytes
    static constexpr int32_t kUnit = 0x10000;

private:
    uint32_t tables_[32] = {};
};

}  // namespace phc::test
