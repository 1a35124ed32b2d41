#pragma once
// The kit's texture cache: TMEM images kept across workloads and frames,
// keyed by their XXH3-64 digest (bytes compared on a hit, so a collision never
// shows a wrong texture). The pixel shader decodes every format straight from
// these images, so an image is copied to the GPU once, when it first appears;
// an unchanged texture is a hit and costs no copy. Slots are reused least
// recently used first, never while the workload being recorded still needs
// them; the store grows only when one workload needs more images than it has
// slots. Nothing here allocates once the store has its size.

#include <cstdint>
#include <vector>

namespace RT64 {

inline constexpr uint32_t kTmemBytes = 4096;

class TextureCache {
public:
    struct Stats {
        uint64_t hits = 0;    // an image already held
        uint64_t misses = 0;  // an image stored (copied to the GPU at the next upload)
        uint64_t evictions = 0;
        uint32_t slots = 0;
    };

    explicit TextureCache(uint32_t slots);

    // Starts a workload: slots used from here on stay until the next one begins.
    void begin_workload() { ++epoch_; }
    // The slot holding this TMEM image (4 KiB), storing it on a miss.
    uint32_t slot_for(const uint8_t* tmem);

    // The store as the GPU reads it: slot n at byte n * 4096.
    const uint8_t* data() const { return bytes_.data(); }
    uint64_t size_bytes() const { return bytes_.size(); }
    uint32_t slot_count() const { return static_cast<uint32_t>(slots_.size()); }
    // Slots stored since the last take (the copies the GPU side still owes);
    // a grown store asks for everything again.
    bool needs_full_upload() const { return full_upload_; }
    const std::vector<uint32_t>& pending() const { return pending_; }
    void uploaded() {
        pending_.clear();
        full_upload_ = false;
    }

    const Stats& stats() const { return stats_; }
    void reset_stats() {
        stats_ = Stats{};
        stats_.slots = slot_count();
    }

private:
    struct Slot {
        uint64_t digest = 0;
        uint64_t used = 0;  // epoch of the last use; 0 = empty
    };
    static constexpr uint32_t kEmpty = 0xFFFFFFFFu;

    uint32_t find(uint64_t digest, const uint8_t* tmem) const;
    void index_insert(uint64_t digest, uint32_t slot);
    void index_erase(uint64_t digest, uint32_t slot);
    uint32_t victim();
    void grow();

    std::vector<uint8_t> bytes_;
    std::vector<Slot> slots_;
    std::vector<uint32_t> index_;  // open addressing, linear probing: slot numbers or kEmpty
    std::vector<uint32_t> pending_;
    uint64_t epoch_ = 1;
    uint32_t clock_ = 0;  // where the search for a victim starts
    bool full_upload_ = true;
    Stats stats_;
};

}  // namespace RT64
