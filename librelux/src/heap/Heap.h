#pragma once
// The guest heap: memory inside RDRAM that mod code addresses with ordinary
// guest pointers. One arena runs from the heap start to the end of usable
// RDRAM; its bookkeeping lives in the arena as offsets, so a savestate of RDRAM
// carries it, and every offset read back is checked before use.

#include <cstddef>
#include <cstdint>

#include "execution/guest/Context.h"

namespace relux {

// Sets up the arena at the first 16-byte-aligned guest address at or after
// `start` (a KSEG0 address). Throws std::runtime_error when that address leaves
// no room for an arena inside usable RDRAM; nothing is changed then.
void init_heap(uint8_t* rdram, uint32_t start);
// The arena's buffer offset and size; both 0 before init_heap.
uint32_t heap_offset();
uint32_t heap_size();
// Host pointer to a new block of `bytes` bytes (16-byte aligned) in the arena,
// or null when the arena has no room or is not set up. Constant time.
void* alloc(uint8_t* rdram, size_t bytes);
// Returns a block from alloc to the arena; null does nothing, and a pointer
// that names no live block is refused with a warning. Constant time.
void free(uint8_t* rdram, void* block);
// Registers "relux_alloc" and "relux_free" as base exports, in this order.
void register_heap_exports();
// Forgets the arena (tests only; the arena's bytes are left as they are).
void reset_heap_for_tests();

}  // namespace relux

extern "C" {
// a0 = byte count (low 32 bits); v0 = sign-extended guest address, 0 on no room.
void relux_alloc(uint8_t* rdram, relux_context* ctx);
// a0 = guest address from relux_alloc; 0 does nothing.
void relux_free(uint8_t* rdram, relux_context* ctx);
}
