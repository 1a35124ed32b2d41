// The TMEM image store: a digest index over fixed 4 KiB slots.

#include "rt64/TextureCache.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "rt64/TmemDigest.h"

namespace RT64 {

namespace {
// Gives each distinct 4 KiB TMEM image a slot number and remembers which slots must be copied to
// the GPU. slot_for drives it all: it digests the image, looks it up and, on a miss, picks a
// victim slot, grows the store if none is free to take, and stores and indexes the image. The
// epoch raised by begin_workload marks slots in use. New slots collect in pending_ until
// uploaded() clears them, unless a full upload is already due.
uint32_t index_size_for(uint32_t slots) { return std::bit_ceil(std::max<uint32_t>(slots, 8) * 2); }
}  // namespace

TextureCache::TextureCache(uint32_t slots) {
    // At least one slot keeps the modulo by slot_count() defined and lets doubling work.
    slots = std::max<uint32_t>(slots, 1);
    bytes_.assign(size_t{slots} * kTmemBytes, 0);
    slots_.assign(slots, Slot{});
    // The index is a power of two at least twice the slot count (100 slots give 256 entries), so
    // masking works and a probe always meets an empty entry.
    index_.assign(index_size_for(slots), kEmpty);
    pending_.reserve(slots);
    stats_.slots = slots;
}

uint32_t TextureCache::find(uint64_t digest, const uint8_t* tmem) const {
    const uint32_t mask = static_cast<uint32_t>(index_.size()) - 1;
    for (uint32_t at = static_cast<uint32_t>(digest) & mask;; at = (at + 1) & mask) {
        const uint32_t slot = index_[at];
        if (slot == kEmpty)
            return kEmpty;
        // Equal digests with different bytes do not end the search; probing goes on.
        if (slots_[slot].digest == digest &&
            std::memcmp(bytes_.data() + size_t{slot} * kTmemBytes, tmem, kTmemBytes) == 0)
            return slot;
    }
}

void TextureCache::index_insert(uint64_t digest, uint32_t slot) {
    const uint32_t mask = static_cast<uint32_t>(index_.size()) - 1;
    uint32_t at = static_cast<uint32_t>(digest) & mask;
    while (index_[at] != kEmpty)
        at = (at + 1) & mask;
    index_[at] = slot;
}

// Must run while the slots still hold their old digests, since those give each entry's home
// position.
void TextureCache::index_erase(uint64_t digest, uint32_t slot) {
    const uint32_t mask = static_cast<uint32_t>(index_.size()) - 1;
    uint32_t at = static_cast<uint32_t>(digest) & mask;
    while (index_[at] != slot) {
        if (index_[at] == kEmpty)
            return;
        at = (at + 1) & mask;
    }
    // Backward-shift deletion keeps every later entry reachable from its home.
    uint32_t hole = at;
    for (uint32_t next = (hole + 1) & mask; index_[next] != kEmpty; next = (next + 1) & mask) {
        const uint32_t home = static_cast<uint32_t>(slots_[index_[next]].digest) & mask;
        // An entry may fill the hole only if its home is not between the hole and itself, counted
        // around the ring. With the hole at 3 and an entry at 5, home 3 moves but home 4 stays, as
        // a probe from 4 would miss it at 3.
        const bool movable = hole <= next ? (home <= hole || home > next) : (home <= hole && home > next);
        if (movable) {
            index_[hole] = index_[next];
            hole = next;
        }
    }
    index_[hole] = kEmpty;
}

uint32_t TextureCache::victim() {
    // An empty slot first, else the one used longest ago outside this workload.
    uint32_t best = kEmpty;
    // Starting from the current epoch rules out slots this workload used; if all were, kEmpty is
    // returned.
    uint64_t best_used = epoch_;
    const uint32_t count = slot_count();
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t slot = (clock_ + i) % count;
        const uint64_t used = slots_[slot].used;
        if (used == 0)
            return slot;
        if (used < best_used) {
            best_used = used;
            best = slot;
        }
    }
    return best;
}

void TextureCache::grow() {
    const uint32_t old = slot_count();
    const uint32_t slots = old * 2;
    bytes_.resize(size_t{slots} * kTmemBytes, 0);
    slots_.resize(slots, Slot{});
    // Slot numbers survive growth, but the mask changes, so every held image is indexed anew.
    index_.assign(index_size_for(slots), kEmpty);
    for (uint32_t slot = 0; slot < old; ++slot)
        if (slots_[slot].used != 0)
            index_insert(slots_[slot].digest, slot);
    pending_.clear();
    pending_.reserve(slots);
    full_upload_ = true;
    stats_.slots = slots;
}

uint32_t TextureCache::slot_for(const uint8_t* tmem) {
    const uint64_t digest = tmem_digest(tmem);
    uint32_t slot = find(digest, tmem);
    if (slot != kEmpty) {
        slots_[slot].used = epoch_;
        ++stats_.hits;
        return slot;
    }
    ++stats_.misses;
    slot = victim();
    if (slot == kEmpty) {
        grow();
        // The new half is empty, so this second search cannot fail.
        slot = victim();
    }
    Slot& s = slots_[slot];
    // The old entry must go before the digest below is overwritten, or it could no longer be
    // found.
    if (s.used != 0) {
        index_erase(s.digest, slot);
        ++stats_.evictions;
    }
    s.digest = digest;
    s.used = epoch_;
    std::memcpy(bytes_.data() + size_t{slot} * kTmemBytes, tmem, kTmemBytes);
    index_insert(digest, slot);
    if (full_upload_) {
    } else if (pending_.size() >= slot_count()) {
        // Interpretation without drawing never takes the copies: ask for all at once.
        pending_.clear();
        full_upload_ = true;
    } else {
        pending_.push_back(slot);
    }
    // The next search starts past this slot, so an unfilled store fills in order without
    // rescanning.
    clock_ = (slot + 1) % slot_count();
    return slot;
}

}  // namespace RT64
