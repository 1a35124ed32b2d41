// The quiescence probe: a diagnostic harness switched on by PHC_P2_* variables
// that drives the barrier through freeze cycles from the main loop and proves
// that RDRAM, guest time and queued audio stand still while the game is Frozen.
// It also feeds port-0 input from a control file. Reports go to standard error.

#include "execution/quiescence/ProbeTesting.h"

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "execution/continuation/Continuation.h"
#include "execution/guest/GuestMemory.h"
#include "execution/quiescence/Quiescence.h"
#include "execution/quiescence/RendererRoundtrip.h"

namespace phc::quiescence {
namespace {

using detail::SteadyTime;

// One size serves the snapshot buffer, the copy and the comparison, so the pointer given to
// probe_memory must have at least this many readable bytes behind it.
constexpr size_t kAuditBytes = guest::kConsoleMemorySize;  // 8 MiB
constexpr auto kCycleTimeout = std::chrono::seconds(10);

// The atomics are the fields that probe_input and probe_memory touch outside the poll pass; the
// cycle bookkeeping is plain because probe_poll and its helpers are what advance it.
struct Probe {
    std::string control_path;
    std::atomic<uint16_t> buttons{0};
    std::atomic<float> stick_x{0.0f};
    std::atomic<float> stick_y{0.0f};

    uint32_t cycle_target = 0;
    uint32_t interval_ms = 250;
    uint32_t hold_ms = 25;
    SteadyTime next_start{};
    std::vector<uint8_t> audit;
    std::atomic<uint8_t*> rdram{nullptr};
    unsigned (*queued_audio_bytes)() = nullptr;

    // Zero means the probe has no cycle of its own under way. Together with audited it marks the
    // position in a cycle: zero is waiting to request, non-zero is freezing, and non-zero with
    // audited set is holding.
    uint64_t generation = 0;
    uint32_t cycles_done = 0;
    SteadyTime request_time{};
    bool audited = false;
    WallTime frozen_time{};
    uint32_t audio_bytes = 0;
    SteadyTime audit_time{};
    // Highest trace sequence already reported. trace() returns the whole ring on each call, so
    // this mark is what keeps records from being printed twice.
    uint64_t last_printed = 0;
};

// Never destroyed, like the barrier: detached device threads may pass the probe
// while the process exits.
Probe& probe() {
    static Probe* const instance = new Probe;
    return *instance;
}

void (*output_sink)(const std::string&) = nullptr;
SteadyTime (*steady_source)() = nullptr;
std::atomic<RendererRoundtrip> roundtrip_hook{nullptr};

SteadyTime steady_now() { return steady_source != nullptr ? steady_source() : std::chrono::steady_clock::now(); }

void emit(const std::string& text) {
    if (output_sink != nullptr) {
        output_sink(text);
    } else {
        std::fputs(text.c_str(), stderr);
    }
}

[[gnu::format(printf, 1, 2)]] void print(const char* format, ...) {
    // A longer line is cut at 1023 characters, which would also drop its newline.
    char line[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    emit(line);
}

// A decimal number at the start of text (leading white space allowed); false
// when there is none. Values past 32 bits saturate.
bool parse_u32(const char* text, uint32_t& value) {
    if (text == nullptr) {
        return false;
    }
    // strtoull signals overflow through errno but does not clear it on success, so a stale ERANGE
    // would turn an ordinary number into UINT32_MAX.
    errno = 0;
    char* end = nullptr;
    const unsigned long long parsed = std::strtoull(text, &end, 10);
    if (end == text) {
        return false;
    }
    const char* first = text;
    // strtoull accepts a minus sign and wraps the value, so "-1" would come back huge and saturate
    // to UINT32_MAX. Finding the sign behind spaces and tabs turns it into a refusal instead.
    while (*first == ' ' || *first == '\t') {
        ++first;
    }
    if (*first == '-') {
        return false;
    }
    // "4294967296" gives 4294967295. Text after the digits is ignored, so "25ms" gives 25.
    value = (errno == ERANGE || parsed > UINT32_MAX) ? UINT32_MAX : static_cast<uint32_t>(parsed);
    return true;
}

// An explicit 0 is a number and is kept; the fallback covers only an unset variable or one that
// does not parse.
uint32_t env_u32(const char* variable, uint32_t fallback) {
    uint32_t value = 0;
    return parse_u32(std::getenv(variable), value) ? value : fallback;
}

void print_new_trace(Probe& p) {
    for (const Trace& record : trace()) {
        if (record.sequence <= p.last_printed) {
            continue;
        }
        print("P2 seq=%llu gen=%llu state=%s participant=%s op=%s detail=%llu\n",
              static_cast<unsigned long long>(record.sequence), static_cast<unsigned long long>(record.generation),
              name(record.state), record.participant.c_str(), record.operation.c_str(),
              static_cast<unsigned long long>(record.detail));
        p.last_printed = record.sequence;
    }
}

// A missing file, or one that does not begin with a hexadecimal word, leaves the previous input in
// force. "8000 0.5 -1" sets buttons to 0x8000 and the stick to (0.5, -1); "8000" alone centres the
// stick.
void read_control_file(Probe& p) {
    std::FILE* file = std::fopen(p.control_path.c_str(), "r");
    if (file == nullptr) {
        return;
    }
    unsigned word = 0;
    if (std::fscanf(file, "%x", &word) == 1) {
        p.buttons.store(static_cast<uint16_t>(word & 0xFFFFu));
        float x = 0.0f, y = 0.0f;
        if (std::fscanf(file, "%f %f", &x, &y) == 2) {
            p.stick_x.store(x);
            p.stick_y.store(y);
        } else {
            p.stick_x.store(0.0f);
            p.stick_y.store(0.0f);
        }
    }
    std::fclose(file);
}

unsigned queued_audio(const Probe& p) { return p.queued_audio_bytes != nullptr ? p.queued_audio_bytes() : 0; }

// Unset means yes. Once set, the variable must parse to a non-zero number, so both "0" and "off"
// disable the check.
bool renderer_check_wanted() {
    const char* setting = std::getenv("PHC_P3_TEST");
    if (setting == nullptr) {
        return true;
    }
    uint32_t value = 0;
    return parse_u32(setting, value) && value != 0;
}

// The audit at the start of a Frozen cycle; false when the renderer roundtrip
// failed and the probe stopped.
bool take_audit(Probe& p, SteadyTime now) {
    const uint8_t* rdram = p.rdram.load();
    // The baseline is taken before the renderer roundtrip, so a change the roundtrip makes to
    // RDRAM, guest time or queued audio shows up in check_hold.
    std::memcpy(p.audit.data(), rdram, kAuditBytes);
    p.frozen_time = logical_now();
    p.audio_bytes = queued_audio(p);
    p.audit_time = now;
    p.audited = true;
    note("audit", "frozen-memory-clock-audio", kAuditBytes);

    corevisor::renderer::RendererContext* context = get_renderer_context();
    const RendererRoundtrip roundtrip = roundtrip_hook.load();
    // A check that cannot run or is not wanted counts as success, and the cycle goes on with the
    // memory, clock and audio audit alone.
    if (context == nullptr || roundtrip == nullptr || !renderer_check_wanted()) {
        return true;
    }
    const RoundtripOutcome outcome = roundtrip(context, p.generation);
    // Goes straight to emit because the report is finished text holding several lines; print would
    // read it as a format and cut the whole at 1023 characters.
    emit(outcome.report);
    if (outcome.passed()) {
        return true;
    }
    print_new_trace(p);
    print(
        "P3 FAILED gen=%llu: semantic roundtrip failure (exported=%d reset=%d imported=%d presented=%d "
        "match=%d)\n",
        static_cast<unsigned long long>(p.generation), outcome.exported ? 1 : 0, outcome.reset ? 1 : 0,
        outcome.imported ? 1 : 0, outcome.presented ? 1 : 0, outcome.match ? 1 : 0);
    cancel("P3 roundtrip failed");
    // A zero target is the probe's off switch: later passes still poll the barrier and read the
    // control file, but return before any cycle work.
    p.cycle_target = 0;
    return false;
}

// The comparison after the hold; false when something moved and the probe stopped.
bool check_hold(Probe& p, const Status& s, SteadyTime now) {
    const uint8_t* rdram = p.rdram.load();
    const bool unchanged = std::memcmp(rdram, p.audit.data(), kAuditBytes) == 0 && logical_now() == p.frozen_time &&
                           queued_audio(p) == p.audio_bytes;
    // The audio_bytes shown is the count from the audit, not the one just compared with it.
    print("P2 AUDIT gen=%llu unchanged=%d audio_bytes=%u owners=%zu\n", static_cast<unsigned long long>(p.generation),
          unchanged ? 1 : 0, p.audio_bytes, static_cast<size_t>(s.owners));
    print("P4A FROZEN_INVARIANT gen=%llu live_owners=%zu total_dispatches=%llu startup_retired=%d\n",
          static_cast<unsigned long long>(p.generation), static_cast<size_t>(continuation::live_owner_count()),
          static_cast<unsigned long long>(continuation::total_dispatch_count()),
          continuation::startup_is_retired() ? 1 : 0);
    if (!unchanged) {
        print_new_trace(p);
        emit("P2 FAILED: mutation while Frozen; cancelling probe\n");
        cancel("Frozen audit changed");
        p.cycle_target = 0;
        return false;
    }
    // Must follow the comparison, since released guest threads may write RDRAM at once. Clearing
    // audited and generation below lets probe_poll request the next cycle.
    resume(p.generation);
    p.audited = false;
    p.generation = 0;
    ++p.cycles_done;
    // The interval runs from the end of this cycle, not from its request, so a slow freeze does
    // not shorten the running time between cycles.
    p.next_start = now + std::chrono::milliseconds(p.interval_ms);
    print_new_trace(p);
    if (p.cycles_done == p.cycle_target) {
        print("P2 COMPLETE cycles=%u Frozen audits passed; equivalence to unfrozen execution NOT established\n",
              p.cycles_done);
    }
    return true;
}

}  // namespace

namespace detail {

void set_probe_output(void (*sink)(const std::string&)) { output_sink = sink; }

void set_probe_steady_clock(SteadyTime (*clock)()) { steady_source = clock; }

// The output sink and steady clock stay installed; a test restores those through their own
// setters.
void reset_probe_for_testing() {
    Probe& p = probe();
    p.control_path.clear();
    p.buttons.store(0);
    p.stick_x.store(0.0f);
    p.stick_y.store(0.0f);
    p.cycle_target = 0;
    p.interval_ms = 250;
    p.hold_ms = 25;
    p.next_start = SteadyTime{};
    p.audit.clear();
    p.audit.shrink_to_fit();
    p.rdram.store(nullptr);
    p.queued_audio_bytes = nullptr;
    p.generation = 0;
    p.cycles_done = 0;
    p.request_time = SteadyTime{};
    p.audited = false;
    p.frozen_time = WallTime{};
    p.audio_bytes = 0;
    p.audit_time = SteadyTime{};
    p.last_printed = 0;
    roundtrip_hook.store(nullptr);
}

}  // namespace detail

void set_probe_renderer_roundtrip(RendererRoundtrip roundtrip) { roundtrip_hook.store(roundtrip); }

void probe_init(void (*audio_pause)(bool), unsigned (*queued_audio_bytes)()) {
    Probe& p = probe();
    // Read before the early return below, so control-file input works without any freeze cycles.
    if (const char* path = std::getenv("PHC_P2_CONTROL_FILE")) {
        p.control_path = path;
    }
    p.cycle_target = 0;
    uint32_t cycles = 0;
    if (!parse_u32(std::getenv("PHC_P2_CYCLES"), cycles) || cycles == 0) {
        return;
    }
    // May throw, so it precedes the other setup: cycle_target is then still 0 and the probe stays
    // idle.
    enable();
    set_audio_callback(audio_pause);
    p.queued_audio_bytes = queued_audio_bytes;
    p.cycle_target = cycles;
    p.interval_ms = env_u32("PHC_P2_INTERVAL_MS", 250);
    p.hold_ms = env_u32("PHC_P2_HOLD_MS", 25);
    p.next_start = steady_now() + std::chrono::milliseconds(env_u32("PHC_P2_START_MS", 10000));
    p.audit.assign(kAuditBytes, 0);
    print("P2 enabled cycles=%u hold_ms=%u interval_ms=%u audit_bytes=%zu\n", p.cycle_target, p.hold_ms, p.interval_ms,
          p.audit.size());
}

void probe_memory(uint8_t* rdram) { probe().rdram.store(rdram); }

// Once a path is set, port 0 is answered even before the file has been read successfully, with no
// buttons and a centred stick.
bool probe_input(int port, uint16_t* buttons, float* stick_x, float* stick_y) {
    Probe& p = probe();
    // The path is set once by probe_init, before any input thread exists.
    if (p.control_path.empty() || port != 0) {
        return false;
    }
    *buttons = p.buttons.load();
    *stick_x = p.stick_x.load();
    *stick_y = p.stick_y.load();
    return true;
}

void probe_poll() {
    // Runs before status() so that the snapshot below includes the progress made in this pass.
    poll();
    Probe& p = probe();
    if (!p.control_path.empty()) {
        read_control_file(p);
    }
    if (p.cycle_target == 0) {
        return;
    }
    const SteadyTime now = steady_now();
    // All the steps below judge by this one snapshot. A request made in this pass therefore cannot
    // be audited until a later pass sees Frozen.
    const Status s = status();

    if (s.state == State::Idle && p.generation == 0 && p.cycles_done < p.cycle_target && now >= p.next_start &&
        p.rdram.load() != nullptr) {
        // A refused request returns 0, which leaves generation at "none" and makes the next pass
        // try again.
        p.generation = request();
        p.request_time = now;
    }
    if (s.state == State::Frozen && p.generation != 0 && !p.audited) {
        if (!take_audit(p, now)) {
            return;
        }
    }
    // audit_time is this pass's now, so a hold of 0 ms compares in the same pass as the audit;
    // with 25 ms the comparison waits for a later pass.
    if (p.audited && s.state == State::Frozen && now - p.audit_time >= std::chrono::milliseconds(p.hold_ms)) {
        if (!check_hold(p, s, now)) {
            return;
        }
    }
    // The limit covers the whole cycle from its request, hold included: a PHC_P2_HOLD_MS of 12000
    // ends here after 10 seconds, before its comparison is due.
    if (p.generation != 0 && now - p.request_time > kCycleTimeout) {
        print("P2 TIMEOUT gen=%llu state=%s active=%zu rsp=%llu gfx=%llu failure=%s\n",
              static_cast<unsigned long long>(p.generation), name(s.state), static_cast<size_t>(s.active_owners),
              static_cast<unsigned long long>(s.rsp_pending), static_cast<unsigned long long>(s.graphics_pending),
              s.failure.c_str());
        print_new_trace(p);
        cancel("probe timeout");
        p.cycle_target = 0;
    }
}

}  // namespace phc::quiescence
