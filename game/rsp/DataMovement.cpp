// The commands that move sample data and compute nothing: loads and saves
// between RDRAM and DMEM, and the clear and move of DMEM buffers in 16-byte
// blocks (addresses wrapping at 4 KiB).

#include <cstring>

#include "game/rsp/Microcode.h"

namespace game::rsp {

namespace {

uint32_t blocks_of(uint32_t bytes) { return (bytes + 15) / 16; }

}  // namespace

bool cmd_load_buffer(Task& t, uint32_t, uint32_t w1) {
    const uint16_t count = t.dm.u16(bs::kCount);
    if (count == 0) {
        return true;
    }
    return t.to_dmem(t.dm.u16(bs::kIn), t.segmented(w1), count - 1u);
}

bool cmd_save_buffer(Task& t, uint32_t, uint32_t w1) {
    const uint16_t count = t.dm.u16(bs::kCount);
    if (count == 0) {
        return true;
    }
    return t.to_rdram(t.dm.u16(bs::kOut), t.segmented(w1), count - 1u);
}

bool cmd_clear_buffer(Task& t, uint32_t w0, uint32_t w1) {
    const uint32_t start = dmem_map::kSampleArea + (w0 & 0xFFFF);
    const uint32_t bytes = 16 * blocks_of(w1 & 0xFFFF);
    // From a word boundary the bytes are whole host words, in any order.
    if ((start & 3) == 0 && start + bytes <= 0x1000) {
        std::memset(t.dm.bytes() + start, 0, bytes);
        return true;
    }
    for (uint32_t b = 0; b < bytes; ++b) {
        t.dm.set_u8(start + b, 0);
    }
    return true;
}

bool cmd_dmem_move(Task& t, uint32_t w0, uint32_t w1) {
    const uint32_t source = dmem_map::kSampleArea + (w0 & 0xFFFF);
    const uint32_t destination = dmem_map::kSampleArea + (w1 >> 16);
    const uint32_t blocks = blocks_of(w1 & 0xFFFF);
    for (uint32_t k = 0; k < blocks; ++k) {
        t.dm.copy_block(destination + 16 * k, source + 16 * k, 16);
    }
    return true;
}

}  // namespace game::rsp
