// The synthesizer library's audio heap (a bump allocator), its doubly linked
// list links, its byte copy and the unit header every unit starts with.

#include "game/audio/FunctionIds.h"
#include "game/audio/Synthesizer.h"
#include "game/frame/GameFunctions.h"

namespace game {

using namespace game::audio;

// A base off a 16-byte boundary moves up to the next one; the length stays.
void alHeapInit(uint8_t* rdram, uint32_t heapAddress, uint32_t base, int32_t length) {
    const uint32_t stored = (base & 15u) != 0 ? base + 16u - (base & 15u) : base;
    store(rdram, heapAddress + heap::base, stored);
    store(rdram, heapAddress + heap::length, static_cast<uint32_t>(length));
    store(rdram, heapAddress + heap::count, 0);
    store(rdram, heapAddress + heap::current, stored);
}

// count × size bytes (the low 32 bits of the product) rounded up to 16; 0 and
// the heap unchanged when they do not fit.
uint32_t alHeapDBAlloc(uint8_t* rdram, uint32_t, int32_t, uint32_t heapAddress, int32_t count, int32_t size) {
    const uint32_t bytes = (static_cast<uint32_t>(count) * static_cast<uint32_t>(size) + 15u) & ~15u;
    const uint32_t current = load(rdram, heapAddress + heap::current);
    const uint32_t end = load(rdram, heapAddress + heap::base) + load(rdram, heapAddress + heap::length);
    if (current + bytes > end) {
        return 0;
    }
    store(rdram, heapAddress + heap::current, current + bytes);
    return current;
}

void alLink(uint8_t* rdram, uint32_t element, uint32_t after) {
    const uint32_t next = load(rdram, after + link::next);
    store(rdram, element + link::next, next);
    store(rdram, element + link::prev, after);
    if (next != 0) {
        store(rdram, next + link::prev, element);
    }
    store(rdram, after + link::next, element);
}

// The element's own words are left as they were.
void alUnlink(uint8_t* rdram, uint32_t element) {
    const uint32_t next = load(rdram, element + link::next);
    const uint32_t prev = load(rdram, element + link::prev);
    if (next != 0) {
        store(rdram, next + link::prev, prev);
    }
    if (prev != 0) {
        store(rdram, prev + link::next, next);
    }
}

// Byte by byte in ascending order, as the game copies (overlaps included).
void alCopy(uint8_t* rdram, uint32_t source, uint32_t destination, int32_t length) {
    for (int32_t i = 0; i < length; ++i) {
        store_u8(rdram, destination + static_cast<uint32_t>(i), load_u8(rdram, source + static_cast<uint32_t>(i)));
    }
}

void alFilterNew(uint8_t* rdram, uint32_t unitAddress, uint32_t pull, uint32_t param, int32_t type) {
    store(rdram, unitAddress + unit::source, 0);
    store(rdram, unitAddress + unit::pull, pull);
    store(rdram, unitAddress + unit::param, param);
    store(rdram, unitAddress + unit::inputBuffer, 0);
    store(rdram, unitAddress + unit::outputBuffer, 0);
    store(rdram, unitAddress + unit::type, static_cast<uint32_t>(type));
}

PHC_PLAIN_FUNCTION(alHeapInit)
PHC_PLAIN_FUNCTION(alHeapDBAlloc)
PHC_PLAIN_FUNCTION(alLink)
PHC_PLAIN_FUNCTION(alUnlink)
PHC_PLAIN_FUNCTION(alCopy)
PHC_PLAIN_FUNCTION(alFilterNew)

}  // namespace game
