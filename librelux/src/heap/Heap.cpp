// A segregated-fit allocator with power-of-two bins and boundary links, so
// allocation and release take a bounded number of steps whatever the arena holds.
// Every fragment is a multiple of 16 bytes and starts with a 16-byte header:
// the offsets of its neighbours in address order, its size and a tag saying
// whether it is in use. A free fragment keeps its bin links in its payload.
#include "librelux/src/heap/Heap.h"

#include <bit>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "execution/guest/GuestMemory.h"
#include "execution/verbosity/Verbosity.h"
#include "librelux/src/overlays/Overlays.h"

namespace relux {
namespace {

constexpr uint32_t kAlign = 16;
constexpr uint32_t kHeader = 16;
constexpr uint32_t kMinFragment = 32;  // header plus the two bin links
constexpr uint32_t kBins = 32;
constexpr uint32_t kMagic = 0x52484550u;  // "RHEP"
constexpr uint32_t kTagUsed = 0x55534544u;
constexpr uint32_t kTagFree = 0x46524545u;

// The instance record at arena offset 0; fragments start after it, so offset 0
// never names a fragment and serves as the null link.
constexpr uint32_t kRecMagic = 0, kRecCapacity = 4, kRecNonEmpty = 8, kRecBins = 16;
constexpr uint32_t kFirstFragment = kRecBins + kBins * 4;  // 144, a multiple of 16
// Fragment header fields.
constexpr uint32_t kNext = 0, kPrev = 4, kSize = 8, kTag = 12;
// Free-fragment bin links, in the payload.
constexpr uint32_t kNextFree = 16, kPrevFree = 20;

uint32_t g_offset = 0;  // buffer offset of the arena; 0 = no arena
uint32_t g_size = 0;

// Bookkeeping that fails its checks: guest code wrote over it.
struct Damaged {};

class Arena {
public:
    explicit Arena(uint8_t* rdram) : base_(rdram + g_offset), capacity_(g_size) {}

    uint32_t get(uint32_t off) const {
        check(off, 4);
        uint32_t value;
        std::memcpy(&value, base_ + off, 4);
        return value;
    }
    void put(uint32_t off, uint32_t value) {
        check(off, 4);
        std::memcpy(base_ + off, &value, 4);
    }
    uint32_t capacity() const { return capacity_; }
    uint8_t* host(uint32_t off) const { return base_ + off; }

    // A fragment offset read from the bookkeeping: aligned, inside the arena,
    // with a plausible size.
    uint32_t fragment(uint32_t off) const {
        if (off < kFirstFragment || off % kAlign != 0 || off > capacity_ - kMinFragment) {
            throw Damaged{};
        }
        const uint32_t size = get(off + kSize);
        if (size < kMinFragment || size % kAlign != 0 || size > capacity_ - off) {
            throw Damaged{};
        }
        return off;
    }

    static uint32_t bin_of(uint32_t size) { return 31u - static_cast<uint32_t>(std::countl_zero(size)); }

    void bin_insert(uint32_t frag) {
        const uint32_t bin = bin_of(get(frag + kSize));
        const uint32_t head = get(kRecBins + bin * 4);
        put(frag + kTag, kTagFree);
        put(frag + kNextFree, head);
        put(frag + kPrevFree, 0);
        if (head != 0) {
            put(fragment(head) + kPrevFree, frag);
        }
        put(kRecBins + bin * 4, frag);
        put(kRecNonEmpty, get(kRecNonEmpty) | (1u << bin));
    }

    void bin_remove(uint32_t frag) {
        const uint32_t bin = bin_of(get(frag + kSize));
        const uint32_t next = get(frag + kNextFree);
        const uint32_t prev = get(frag + kPrevFree);
        if (prev != 0) {
            put(fragment(prev) + kNextFree, next);
        } else {
            if (get(kRecBins + bin * 4) != frag) {
                throw Damaged{};
            }
            put(kRecBins + bin * 4, next);
            if (next == 0) {
                put(kRecNonEmpty, get(kRecNonEmpty) & ~(1u << bin));
            }
        }
        if (next != 0) {
            put(fragment(next) + kPrevFree, prev);
        }
    }

private:
    void check(uint32_t off, uint32_t length) const {
        if (off > capacity_ || length > capacity_ - off) {
            throw Damaged{};
        }
    }
    uint8_t* base_;
    uint32_t capacity_;
};

void warn_damaged(const char* what) {
    std::fprintf(stderr, "[WARN] Guest heap bookkeeping is damaged; %s refused\n", what);
}

void* allocate(uint8_t* rdram, size_t bytes) {
    Arena arena(rdram);
    if (bytes > arena.capacity() - kHeader) {
        return nullptr;
    }
    uint32_t need = (static_cast<uint32_t>(bytes) + kHeader + kAlign - 1) & ~(kAlign - 1);
    if (need < kMinFragment) {
        need = kMinFragment;
    }
    // Every fragment of bin k or above holds at least 2^k bytes, so the first
    // non-empty bin from ceil(log2(need)) up always fits without a search.
    const uint32_t first_bin = static_cast<uint32_t>(std::bit_width(need - 1));
    if (first_bin >= kBins) {
        return nullptr;
    }
    // The bin below may hold a fragment that fits too; looking at its head
    // alone keeps the step count bounded and lets freed space be reused by a
    // request of the same size.
    const uint32_t nonempty = arena.get(kRecNonEmpty);
    uint32_t frag = 0;
    const uint32_t lower = first_bin - 1;
    if ((nonempty & (1u << lower)) != 0) {
        const uint32_t head = arena.fragment(arena.get(kRecBins + lower * 4));
        if (arena.get(head + kSize) >= need) {
            frag = head;
        }
    }
    if (frag == 0) {
        const uint32_t candidates = nonempty & (~0u << first_bin);
        if (candidates == 0) {
            return nullptr;
        }
        const uint32_t bin = static_cast<uint32_t>(std::countr_zero(candidates));
        frag = arena.fragment(arena.get(kRecBins + bin * 4));
    }
    if (arena.get(frag + kTag) != kTagFree) {
        throw Damaged{};
    }
    arena.bin_remove(frag);
    const uint32_t size = arena.get(frag + kSize);
    if (size - need >= kMinFragment) {
        // Split off the tail as a new free fragment.
        const uint32_t rest = frag + need;
        const uint32_t next = arena.get(frag + kNext);
        arena.put(rest + kNext, next);
        arena.put(rest + kPrev, frag);
        arena.put(rest + kSize, size - need);
        if (next != 0) {
            arena.put(arena.fragment(next) + kPrev, rest);
        }
        arena.put(frag + kNext, rest);
        arena.put(frag + kSize, need);
        arena.bin_insert(rest);
    }
    arena.put(frag + kTag, kTagUsed);
    return arena.host(frag + kHeader);
}

void release(uint8_t* rdram, void* block) {
    Arena arena(rdram);
    const auto* pointer = static_cast<const uint8_t*>(block);
    const uint8_t* begin = arena.host(0);
    if (pointer < begin + kFirstFragment + kHeader || pointer >= begin + arena.capacity()) {
        throw Damaged{};
    }
    uint32_t frag = arena.fragment(static_cast<uint32_t>(pointer - begin) - kHeader);
    if (arena.get(frag + kTag) != kTagUsed) {
        throw Damaged{};
    }
    // Merge with free neighbours so that free space never stays split.
    const uint32_t next = arena.get(frag + kNext);
    if (next != 0 && arena.get(arena.fragment(next) + kTag) == kTagFree) {
        arena.bin_remove(next);
        const uint32_t after = arena.get(next + kNext);
        arena.put(frag + kSize, arena.get(frag + kSize) + arena.get(next + kSize));
        arena.put(frag + kNext, after);
        if (after != 0) {
            arena.put(arena.fragment(after) + kPrev, frag);
        }
    }
    const uint32_t prev = arena.get(frag + kPrev);
    if (prev != 0 && arena.get(arena.fragment(prev) + kTag) == kTagFree) {
        arena.bin_remove(prev);
        const uint32_t after = arena.get(frag + kNext);
        arena.put(prev + kSize, arena.get(prev + kSize) + arena.get(frag + kSize));
        arena.put(prev + kNext, after);
        if (after != 0) {
            arena.put(arena.fragment(after) + kPrev, prev);
        }
        arena.put(frag + kTag, 0);
        frag = prev;
    }
    arena.bin_insert(frag);
}

}  // namespace

void init_heap(uint8_t* rdram, uint32_t start) {
    const uint32_t offset = ((start + 15u) & ~15u) + 0x80000000u;
    // A start past the end of usable RDRAM (or outside KSEG0, which wraps)
    // would give a negative size: refuse it rather than manage memory we lack.
    if (offset >= phc::guest::kUsableSize || phc::guest::kUsableSize - offset < kFirstFragment + kMinFragment) {
        char text[128];
        std::snprintf(text, sizeof text, "Guest heap start 0x%08X leaves no room for a heap", start);
        throw std::runtime_error(text);
    }
    const uint32_t size = phc::guest::kUsableSize - offset;
    if (phc::verbosity::verbose())
        std::printf("Initializing relux heap at offset 0x%08X with size 0x%08X\n", offset, size);
    g_offset = offset;
    g_size = size;
    Arena arena(rdram);
    arena.put(kRecMagic, kMagic);
    arena.put(kRecCapacity, size);
    arena.put(kRecNonEmpty, 0);
    for (uint32_t bin = 0; bin < kBins; ++bin) {
        arena.put(kRecBins + bin * 4, 0);
    }
    const uint32_t first = kFirstFragment;
    arena.put(first + kNext, 0);
    arena.put(first + kPrev, 0);
    arena.put(first + kSize, (size - first) & ~(kAlign - 1));
    arena.bin_insert(first);
}

uint32_t heap_offset() { return g_offset; }
uint32_t heap_size() { return g_size; }

void* alloc(uint8_t* rdram, size_t bytes) {
    if (g_size == 0) {
        return nullptr;
    }
    try {
        return allocate(rdram, bytes);
    } catch (const Damaged&) {
        warn_damaged("allocation");
        return nullptr;
    }
}

void free(uint8_t* rdram, void* block) {
    if (block == nullptr || g_size == 0) {
        return;
    }
    try {
        release(rdram, block);
    } catch (const Damaged&) {
        warn_damaged("release");
    }
}

void register_heap_exports() {
    overlays::register_base_export("relux_alloc", relux_alloc);
    overlays::register_base_export("relux_free", relux_free);
}

void reset_heap_for_tests() {
    g_offset = 0;
    g_size = 0;
}

}  // namespace relux

extern "C" void relux_alloc(uint8_t* rdram, relux_context* ctx) {
    void* block = relux::alloc(rdram, static_cast<uint32_t>(ctx->r[phc::guest::a0]));
    if (block == nullptr) {
        ctx->r[phc::guest::v0] = 0;
        return;
    }
    const auto offset = static_cast<uint32_t>(static_cast<uint8_t*>(block) - rdram);
    ctx->r[phc::guest::v0] = phc::guest::sign_extend32(0x80000000u + offset);
}

extern "C" void relux_free(uint8_t* rdram, relux_context* ctx) {
    const auto address = static_cast<uint32_t>(ctx->r[phc::guest::a0]);
    if (address == 0) {
        return;
    }
    if (!phc::guest::in_range(address, 1)) {
        std::fprintf(stderr, "[WARN] relux_free of 0x%08X, outside guest memory, ignored\n", address);
        return;
    }
    relux::free(rdram, rdram + static_cast<uint32_t>(address - 0x80000000u));
}
