#pragma once
// The message ring of one OSMesgQueue, shared by the queue calls and inbox
// delivery (internal to the messages component). Everything read from the
// record is checked before a slot is addressed, because the record can come
// from a savestate: the arithmetic is done on 64-bit values and every slot lies
// inside the ring, which lies inside RDRAM.

#include <cstdint>

namespace corevisor::detail {

struct Ring {
    uint32_t queue;
    int32_t valid_count;
    int32_t first;
    int32_t capacity;
    uint32_t messages;

    // A capacity of 0 or less counts as full and as empty, with no division.
    bool full() const { return capacity <= 0 || valid_count >= capacity; }
    bool empty() const { return capacity <= 0 || valid_count == 0; }
};

Ring read_ring(const uint8_t* rdram, uint32_t queue);

// Stores the message at the append slot (or in front, for jam), counts it and
// makes the first waiting receiver runnable. The ring must not be full.
void ring_put(uint8_t* rdram, const Ring& ring, uint32_t message, bool jam);

// Takes the oldest message (stored at destination unless it is 0) and makes the
// first waiting sender runnable. The ring must not be empty.
void ring_take(uint8_t* rdram, const Ring& ring, uint32_t destination);

}  // namespace corevisor::detail
