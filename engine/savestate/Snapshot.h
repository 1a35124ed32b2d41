#pragma once
// The in-memory savestate: one complete record of the emulated machine taken at a
// freeze, split into twelve numbered domains. The snapshot holds values only
// (guest addresses, guest memory offsets, plain numbers): host pointers and host
// handles are left out and rebuilt on install, so two captures of one machine
// state are equal byte for byte.

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "corevisor/src/messages/Messages.h"
#include "corevisor/src/vi/Vi.h"

struct PhcGameModuleApiV1;

namespace phc::savestate {

// A domain number is also its bit in InMemorySnapshot::domain_bits; the section
// type of a domain in a ".phcs" file is its number + 1.
enum class DomainId : uint8_t {
    Memory = 0,
    Continuations = 1,
    Scheduler = 2,
    Time = 3,
    Vi = 4,
    Audio = 5,
    Input = 6,
    Overlays = 7,
    Rsp = 8,
    Renderer = 9,
    Color = 10,
    Depth = 11,
};

inline constexpr uint32_t kDomainCount = 12;
inline constexpr uint32_t kAllDomainBits = (1u << kDomainCount) - 1;  // 0xFFF
// The three domains stored in the renderer blob.
inline constexpr uint32_t kRendererDomainBits = (1u << 9) | (1u << 10) | (1u << 11);

// "memory", "continuations", ... "depth"; "invalid" above 11.
const char* domain_name(DomainId id);

inline constexpr uint32_t domain_bit(DomainId id) { return 1u << static_cast<uint32_t>(id); }
inline constexpr DomainId domain_at(uint32_t index) { return static_cast<DomainId>(index); }

// The four bytes "PHC4" in memory order, read as a little-endian word.
inline constexpr uint32_t kSnapshotMagic = 0x34434850u;
inline constexpr uint32_t kSnapshotSchema = 1;
inline constexpr uint32_t kPageSize = 4096;
// The renderer blob: the four bytes "3CHP" in memory order, version 1, a head of
// 4601 bytes, then the planes (a 19-byte header and the plane's bytes each).
inline constexpr uint32_t kRendererBlobMagic = 0x50484333u;
inline constexpr uint32_t kRendererBlobVersion = 1;
inline constexpr uint64_t kRendererHeadSize = 4601;
inline constexpr uint64_t kRendererSemanticSize = 4521;  // blob bytes 16 to 4536
inline constexpr uint64_t kRendererExtraSize = 60;       // blob bytes 4537 to 4596
inline constexpr uint64_t kPlaneHeaderSize = 19;
inline constexpr uint32_t kRspDmemSize = 4096;

// A byte range that the stored copy of guest memory holds as zero.
struct NormalizedSlot {
    uint32_t offset = 0;  // guest memory offset of the first byte
    uint32_t size = 0;
    bool operator==(const NormalizedSlot&) const = default;
};

// Domain 0: the non-zero pages of guest memory. A page not listed is all zero.
struct GuestMemory {
    uint64_t extent = 0;             // bytes covered from offset 0
    uint32_t page_size = kPageSize;  // a power of two
    std::vector<uint32_t> pages;     // page numbers, strictly ascending
    std::vector<uint8_t> data;       // page_size bytes per entry of pages
    std::vector<NormalizedSlot> slots;
    bool operator==(const GuestMemory&) const = default;
};

// Statistics of the last memory capture (the host's residency figure is -1 when
// it cannot tell).
struct MemoryMetrics {
    uint64_t mapped_bytes = 0;
    int64_t resident_bytes = -1;
    uint64_t nonzero_page_bytes = 0;
    uint64_t nonzero_bytes = 0;
    bool operator==(const MemoryMetrics&) const = default;
};

// When a memory capture counts the non-zero bytes of its copy: at once, or
// later from the copy (count_nonzero_bytes), once the game runs again.
enum class NonzeroCount : uint8_t { Now, Later };

// One suspended generated function of a thread's frame stack.
struct FrameState {
    uint64_t function = 0;                     // function identity
    uint64_t resume = 0;                       // resume state, 0 = function entry
    uint64_t save0 = 0, save1 = 0, save2 = 0;  // the 32-byte inline save area
    uint32_t save3 = 0, save4 = 0;
    std::vector<uint64_t> scratch;
    bool operator==(const FrameState&) const = default;
};

// One guest thread and its suspended execution.
struct ThreadState {
    uint32_t thread = 0;  // guest address of the OSThread record, never 0
    uint64_t lifetime = 0;
    uint32_t entry = 0;
    uint32_t argument = 0;
    uint8_t run_state = 0;   // 0 waiting inside the scheduler, 1 runnable
    uint8_t pending_op = 0;  // 0 none, 1 running-queue check, 2 waiting for a message
    uint8_t started = 0;
    std::array<uint64_t, 32> gpr{};
    std::array<uint64_t, 32> fpr{};
    uint64_t hi = 0, lo = 0;
    uint32_t status = 0;
    uint8_t fp_mode = 0;             // 0 odd singles are high halves, 1 32 full registers
    uint8_t rounding_mode = 0;       // MIPS encoding: nearest, zero, +inf, -inf
    std::vector<FrameState> frames;  // bottom first
    uint64_t hle_id = 0;
    uint8_t hle_phase = 0;  // 0 idle, 1 started, 2 blocked, 3 done
    std::array<uint64_t, 4> hle_args{};
    uint32_t hle_result = 0;
    uint8_t tail = 0;
    bool operator==(const ThreadState&) const = default;
};

// The runtime's undelivered external message.
using InboxMessage = corevisor::savestate::InboxMessage;
// The video-interface event state, 224 bytes.
using ViEventState = corevisor::savestate::ViEventState;

// Domain 3: logical guest time and the active timers (export order).
struct TimeRecord {
    uint64_t elapsed = 0;  // nanoseconds since the clock base
    uint64_t set_time_offset = 0;
    std::vector<uint32_t> timers;
    bool operator==(const TimeRecord&) const = default;
};

// Domain 5: the guest audio frequency and, with host audio, the host boundary.
struct AudioState {
    uint32_t frequency = 0;
    uint8_t host = 0;
    uint32_t input_rate = 0;
    uint32_t output_rate = 0;
    uint32_t channels = 0;
    std::vector<float> history;
    std::vector<uint8_t> backlog;  // PCM still queued at the device (f32 frames)
    // Compares the history by bit pattern, as the digests do.
    bool operator==(const AudioState& other) const;
};

// One loaded overlay: its section index and load address.
struct OverlayEntry {
    uint32_t section = 0;
    uint32_t address = 0;
    bool operator==(const OverlayEntry&) const = default;
};

// Digests of the twelve domains and the aggregate over identity and digests.
struct DomainHashes {
    std::array<uint64_t, kDomainCount> domain{};
    uint64_t aggregate = 0;
    bool operator==(const DomainHashes&) const = default;
};

// The build a snapshot belongs to: game functions' resume states only make sense
// for the corpus that made them.
struct BuildIdentity {
    uint64_t corpus_digest = 0;
    uint32_t function_count = 0;
    uint32_t hle_count = 0;
    bool operator==(const BuildIdentity&) const = default;
};

// The identity of the game module behind a module record.
BuildIdentity build_identity(const PhcGameModuleApiV1& record);

struct InMemorySnapshot {
    uint32_t magic = kSnapshotMagic;
    uint32_t schema = kSnapshotSchema;
    uint64_t corpus_digest = 0;
    uint32_t function_count = 0;
    uint32_t hle_count = 0;
    uint32_t domain_bits = 0;
    GuestMemory memory;                      // 0
    uint64_t lifetime_counter = 0;           // 1
    std::vector<ThreadState> threads;        // 1, ascending by thread
    uint32_t running_queue_head = 0;         // 2
    std::vector<InboxMessage> inbox;         // 2
    TimeRecord time;                         // 3
    ViEventState vi;                         // 4
    AudioState audio;                        // 5
    uint32_t input = 0;                      // 6
    std::vector<OverlayEntry> overlays;      // 7
    std::vector<uint32_t> overlay_sections;  // 7
    std::vector<uint8_t> rsp_dmem;           // 8
    std::vector<uint8_t> renderer_blob;      // 9, 10, 11
    DomainHashes hashes;

    InMemorySnapshot() = default;
    InMemorySnapshot(InMemorySnapshot&& other) noexcept { *this = std::move(other); }
    // Takes every field; the source keeps empty vectors.
    InMemorySnapshot& operator=(InMemorySnapshot&& other) noexcept;
    InMemorySnapshot(const InMemorySnapshot&) = default;
    InMemorySnapshot& operator=(const InMemorySnapshot&) = default;

    bool has(DomainId id) const { return (domain_bits & domain_bit(id)) != 0; }
    BuildIdentity build() const { return {corpus_digest, function_count, hle_count}; }
    void set_build(const BuildIdentity& identity) {
        corpus_digest = identity.corpus_digest;
        function_count = identity.function_count;
        hle_count = identity.hle_count;
    }
    bool operator==(const InMemorySnapshot&) const = default;
};

}  // namespace phc::savestate
