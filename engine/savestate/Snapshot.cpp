// Domain names, the snapshot's move and the build identity of a module record.

#include "engine/savestate/Snapshot.h"

#include <bit>

#include "execution/abi/ModuleAbi.h"

namespace phc::savestate {

const char* domain_name(DomainId id) {
    // Indexed by the domain number, so the order must follow DomainId; a missing name would leave
    // a null pointer at the end of the table.
    static constexpr const char* kNames[kDomainCount] = {"memory", "continuations", "scheduler", "time",
                                                         "vi",     "audio",         "input",     "overlays",
                                                         "rsp",    "renderer",      "color",     "depth"};
    const auto index = static_cast<uint32_t>(id);
    // domain_at casts without a range check, so a number such as 12 can arrive here and must not
    // index the table.
    return index < kDomainCount ? kNames[index] : "invalid";
}

bool AudioState::operator==(const AudioState& other) const {
    // The history sizes must match before the loop below, which indexes both vectors by this
    // object's length.
    if (frequency != other.frequency || host != other.host || input_rate != other.input_rate ||
        output_rate != other.output_rate || channels != other.channels || backlog != other.backlog ||
        history.size() != other.history.size()) {
        return false;
    }
    for (size_t i = 0; i < history.size(); ++i) {
        // Float comparison would make a NaN differ from itself and 0.0 equal to -0.0; as bits,
        // 0x00000000 and 0x80000000 differ.
        if (std::bit_cast<uint32_t>(history[i]) != std::bit_cast<uint32_t>(other.history[i])) {
            return false;
        }
    }
    return true;
}

namespace {

// Moves a vector and leaves the source empty whatever the library does.
template <typename T>
void take(std::vector<T>& to, std::vector<T>& from) {
    to = std::move(from);
    from.clear();
}

}  // namespace

// The move constructor also runs through here, so a field added to the snapshot, or to its memory,
// time or audio records, must be added below or a move silently loses it. The source's plain
// numbers keep their values.
InMemorySnapshot& InMemorySnapshot::operator=(InMemorySnapshot&& other) noexcept {
    // On a self-move, take would clear the very vectors it should keep.
    if (this == &other) {
        return *this;
    }
    magic = other.magic;
    schema = other.schema;
    corpus_digest = other.corpus_digest;
    function_count = other.function_count;
    hle_count = other.hle_count;
    domain_bits = other.domain_bits;
    memory.extent = other.memory.extent;
    memory.page_size = other.memory.page_size;
    take(memory.pages, other.memory.pages);
    take(memory.data, other.memory.data);
    take(memory.slots, other.memory.slots);
    lifetime_counter = other.lifetime_counter;
    take(threads, other.threads);
    running_queue_head = other.running_queue_head;
    take(inbox, other.inbox);
    time.elapsed = other.time.elapsed;
    time.set_time_offset = other.time.set_time_offset;
    take(time.timers, other.time.timers);
    vi = other.vi;
    audio.frequency = other.audio.frequency;
    audio.host = other.audio.host;
    audio.input_rate = other.audio.input_rate;
    audio.output_rate = other.audio.output_rate;
    audio.channels = other.audio.channels;
    take(audio.history, other.audio.history);
    take(audio.backlog, other.audio.backlog);
    input = other.input;
    take(overlays, other.overlays);
    take(overlay_sections, other.overlay_sections);
    take(rsp_dmem, other.rsp_dmem);
    take(renderer_blob, other.renderer_blob);
    hashes = other.hashes;
    return *this;
}

BuildIdentity build_identity(const PhcGameModuleApiV1& record) {
    // Filled by position: both counts are uint32_t in BuildIdentity, so swapping them would still
    // compile.
    return {record.corpus_digest, record.function_count, record.hle_count};
}

}  // namespace phc::savestate
