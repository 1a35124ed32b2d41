// Snapshot validation: one case per rule (the snapshot is edited and its digests
// computed again, so only the rule under test can fail), the edges of the
// rules, the guest-address checks a file could otherwise slip past, and the
// check of resume states against the running build.

#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "engine/savestate/Canonical.h"
#include "engine/savestate/Validate.h"
#include "tests/fixtures/SavestateSnapshots.h"

namespace phc::savestate {
namespace {

using Edit = std::function<void(InMemorySnapshot&)>;

// Feeds edited snapshots to the validator and compares both its verdict and its exact error text.
// In the table tests each edit works on a fresh copy of a base snapshot, which expect_cases seals
// and validates, so no edit carries over into the next case. The other tests call the validator
// directly, to leave digests wrong on purpose or to check resume states through a lookup function.
// Edits index straight into the generated snapshots, so the fixture must supply enough threads,
// frames, pages, slots and timers for them.
struct Case {
    const char* name;
    Edit edit;
    const char* error;  // "" when the snapshot stays valid
};

void expect_cases(const std::vector<Case>& cases, const InMemorySnapshot& base) {
    for (const Case& c : cases) {
        InMemorySnapshot s = base;
        c.edit(s);
        phc::test::seal(s);
        std::string error;
        // An expected text whose first character is the terminator means the snapshot must pass.
        // The next check then also requires that a passing snapshot leaves the error empty.
        EXPECT_EQ(validate_snapshot(s, error), *c.error == 0) << c.name;
        EXPECT_EQ(error, c.error) << c.name;
    }
}

TEST(SavestateValidation, OneCasePerRule) {
    const InMemorySnapshot base = phc::test::random_snapshot(11);
    // The explicit reference return type matters: without it the lambda would return a copy of the
    // thread and the edits would be lost.
    const auto t0 = [](InMemorySnapshot& s) -> ThreadState& { return s.threads[0]; };
    expect_cases(
        {
            {"valid", [](auto&) {}, ""},
            {"magic", [](auto& s) { s.magic ^= 1; }, "snapshot magic/version mismatch"},
            {"schema", [](auto& s) { s.schema = 2; }, "snapshot magic/version mismatch"},
            {"bit 12", [](auto& s) { s.domain_bits |= 1u << 12; }, "unknown domain bits present"},
            {"page size 0", [](auto& s) { s.memory.page_size = 0; }, "memory page geometry invalid"},
            {"page size 3000", [](auto& s) { s.memory.page_size = 3000; }, "memory page geometry invalid"},
            {"extent not a multiple", [](auto& s) { s.memory.extent += 1; }, "memory page geometry invalid"},
            {"data short", [](auto& s) { s.memory.data.pop_back(); }, "memory data size mismatch"},
            {"pages descending", [](auto& s) { std::swap(s.memory.pages[0], s.memory.pages[1]); },
             "memory pages not ascending within the extent"},
            {"page twice", [](auto& s) { s.memory.pages[1] = s.memory.pages[0]; },
             "memory pages not ascending within the extent"},
            {"page beyond extent", [](auto& s) { s.memory.pages.back() = 2048; },
             "memory pages not ascending within the extent"},
            {"slots overlap", [](auto& s) { s.memory.slots[1].offset = s.memory.slots[0].offset + 4; },
             "normalized slot outside the extent or overlapping"},
            {"slot past extent",
             [](auto& s) {
                 // The slot starts at 0x7FFFFC and is 5 bytes long, so its last byte is at
                 // 0x800000, the first address past 8 MiB.
                 s.memory.slots.push_back({0x7FFFFC, 5});
             },
             "normalized slot outside the extent or overlapping"},
            {"thread 0",
             [&](auto& s) {
                 // With a single thread left, order against a neighbour cannot be the cause: the
                 // zero address itself is refused.
                 s.threads.resize(1);
                 t0(s).thread = 0;
             },
             "threads not ascending/unique"},
            {"threads descending", [](auto& s) { std::swap(s.threads[0], s.threads[1]); },
             "threads not ascending/unique"},
            {"lifetime 0", [&](auto& s) { t0(s).lifetime = 0; }, "thread logical lifetime outside the saved counter"},
            {"lifetime above counter", [&](auto& s) { t0(s).lifetime = s.lifetime_counter + 1; },
             "thread logical lifetime outside the saved counter"},
            {"run state 2", [&](auto& s) { t0(s).run_state = 2; }, "invalid run state"},
            {"pending op 3",
             [&](auto& s) {
                 // Run state 1 accepts operation 2 in a case below, so the refusal here comes from
                 // the value 3 and not from the run state.
                 t0(s).run_state = 1;
                 t0(s).pending_op = 3;
             },
             "invalid pending operation"},
            {"waiting with op 1",
             [&](auto& s) {
                 // The text is the same as for operation 3, but here it is the pairing with run
                 // state 0 that is refused.
                 t0(s).run_state = 0;
                 t0(s).pending_op = 1;
             },
             "invalid pending operation"},
            {"runnable with op 2",
             [&](auto& s) {
                 t0(s).run_state = 1;
                 t0(s).pending_op = 2;
             },
             ""},
            {"started without frames", [&](auto& s) { t0(s).frames.clear(); }, "started thread without frames"},
            {"unstarted with frames",
             [&](auto& s) {
                 // The pending operation is cleared and the frames are kept, so the frames alone
                 // make the unstarted thread invalid.
                 t0(s).started = 0;
                 t0(s).pending_op = 0;
             },
             "unstarted thread carries execution"},
            {"unstarted with an op",
             [&](auto& s) {
                 // The reverse of the case before: the frames go and an operation stays. Run state
                 // 1 keeps the rule about operations of a waiting thread out of the way.
                 t0(s).started = 0;
                 t0(s).frames.clear();
                 t0(s).run_state = 1;
                 t0(s).pending_op = 1;
             },
             "unstarted thread carries execution"},
            {"hle phase 4", [&](auto& s) { t0(s).hle_phase = 4; }, "invalid blocked phase"},
            {"rounding 4", [&](auto& s) { t0(s).rounding_mode = 4; }, "invalid FP mode"},
            {"fp mode 2", [&](auto& s) { t0(s).fp_mode = 2; }, "invalid FP mode"},
            {"VI index 2", [](auto& s) { s.vi.current_index = 2; }, "invalid VI state index"},
            {"VI pending index 2", [](auto& s) { s.vi.field_index = 2; }, "invalid VI state index"},
            {"DMEM 4095", [](auto& s) { s.rsp_dmem.pop_back(); }, "RSP DMEM must be 4096 bytes"},
            {"blob 4600", [](auto& s) { s.renderer_blob.resize(4600); },
             "renderer: renderer blob shorter than its header"},
        },
        base);
}

TEST(SavestateValidation, EdgesOfTheRules) {
    // Only the memory domain is present and it has no pages, so the extent can be changed freely
    // without page data or the rules of other domains interfering.
    InMemorySnapshot base = phc::test::random_snapshot(12, {.domain_bits = domain_bit(DomainId::Memory), .pages = 0});
    base.memory.extent = 0x20000000;
    // Drops any slots the fixture made, so each case below has exactly the slots it sets.
    base.memory.slots.clear();
    expect_cases(
        {
            {"512 MiB, no pages", [](auto&) {}, ""},
            {"touching slots",
             [](auto& s) {
                 // The first slot covers 0x100 up to but not including 0x108, where the second
                 // begins. Ends are exclusive, so the two do not overlap.
                 s.memory.slots = {{0x100, 8}, {0x108, 8}};
             },
             ""},
            {"slot ending at the extent",
             [](auto& s) {
                 // 0x1FFFFFF8 + 8 = 0x20000000, which equals the extent and is still inside. The
                 // 9-byte slot in the next case ends one past it.
                 s.memory.slots = {{0x1FFFFFF8, 8}};
             },
             ""},
            {"one byte more",
             [](auto& s) {
                 s.memory.slots = {{0x1FFFFFF8, 9}};
             },
             "normalized slot outside the extent or overlapping"},
            {"slot reaching 2^32",
             [](auto& s) {
                 // The slot ends at 0xFFFFFFFF + 1 = 0x100000000, a value that no longer fits 32
                 // bits, and the extent is raised to meet it exactly.
                 s.memory.extent = 0x100000000ull;
                 s.memory.slots = {{0xFFFFFFFF, 1}};
             },
             ""},
        },
        base);

    // With no domain present only magic, schema, bits and digests count.
    InMemorySnapshot none = phc::test::random_snapshot(13);
    // The empty DMEM and the zero thread address below would each be refused if their domains were
    // present.
    none.domain_bits = 0;
    none.rsp_dmem.clear();
    none.threads[0].thread = 0;
    phc::test::seal(none);
    std::string error;
    EXPECT_TRUE(validate_snapshot(none, error)) << error;
    // The module's own functions sit two bytes past a word boundary: a thread
    // entry there is a good one.
    InMemorySnapshot placed = phc::test::random_snapshot(16);
    // Entries need only two-byte alignment: 0x800100C2 is even but not a multiple of 4. The guest
    // address table sets bit 0 of an entry and expects a refusal.
    placed.threads[0].entry = 0x800100C2u;
    phc::test::seal(placed);
    EXPECT_TRUE(validate_snapshot(placed, error)) << error;
}

TEST(SavestateValidation, DigestsComeLast) {
    InMemorySnapshot s = phc::test::random_snapshot(14);
    s.memory.data[100] ^= 1;  // not sealed again
    std::string error;
    EXPECT_FALSE(validate_snapshot(s, error));
    EXPECT_EQ(error, "snapshot content does not match its canonical hashes");
    // The same snapshot passes here because the structural check leaves the digests out.
    EXPECT_TRUE(validate_structure(s, error));
    // A structural fault is named even when the digests are wrong too.
    s.vi.current_index = 7;
    EXPECT_FALSE(validate_snapshot(s, error));
    EXPECT_EQ(error, "invalid VI state index");
    // The aggregate alone counts as well.
    InMemorySnapshot t = phc::test::random_snapshot(15);
    t.hashes.aggregate ^= 1;
    EXPECT_FALSE(validate_snapshot(t, error));
    EXPECT_EQ(error, "snapshot content does not match its canonical hashes");
}

// A file carries guest addresses that the runtime turns into memory accesses:
// each must name a whole aligned record inside RDRAM.
TEST(SavestateValidation, GuestAddressesLieInRdramAndAreAligned) {
    const InMemorySnapshot base = phc::test::random_snapshot(16);
    // These texts must match the validator's word for word, since expect_cases compares whole
    // strings.
    constexpr const char* kThread = "thread record outside RDRAM or misaligned";
    constexpr const char* kQueue = "inbox message queue outside RDRAM or misaligned";
    constexpr const char* kTimer = "timer record outside RDRAM or misaligned";
    constexpr const char* kMode = "VI mode record outside RDRAM or misaligned";
    constexpr const char* kFramebuffer = "VI framebuffer outside RDRAM or misaligned";
    // Shared by the retrace queues and the AI queue, so the text alone does not tell which one was
    // refused.
    constexpr const char* kViQueue = "VI event queue outside RDRAM or misaligned";
    constexpr const char* kOverlay = "overlay address outside RDRAM or misaligned";
    // Every plane fault gives this one text, so a plane case proves that the blob is refused but
    // not which check refused it.
    constexpr const char* kPlane = "renderer: framebuffer plane header out of bounds";
    // Overwrites one field of the plane header that starts at byte 4601 of the blob; field is the
    // byte distance from there. Nothing checks the bounds, so the base snapshot's blob must
    // already hold a plane header.
    const auto plane = [](InMemorySnapshot& s, size_t field, uint32_t value, bool byte = false) {
        uint8_t* h = s.renderer_blob.data() + 4601;
        // The size code is a single byte; a four-byte write would also overwrite the three bytes
        // after it.
        if (byte) {
            h[field] = static_cast<uint8_t>(value);
        } else {
            // Stores the value low byte first whatever the host's byte order: 0x7FFF80 becomes 80
            // FF 7F 00.
            for (int i = 0; i < 4; ++i)
                h[field + i] = static_cast<uint8_t>(value >> (8 * i));
        }
    };
    // Zero means "none" for the running queue head, the VI mode and the framebuffer, but is
    // refused for an inbox queue, a timer or an overlay load address. A framebuffer may also be a
    // physical or uncached address, which a thread record may not. The cases cut by the end start
    // inside RDRAM with too little room left: 0x9FFFFFF0 leaves 16 bytes for a queue. Likewise a
    // plane at 0x800000 - 256 fits, while one at 0x7FFF80 has only 128 bytes left.
    expect_cases(
        {
            {"thread below RDRAM",
             [](auto& s) {
                 s.threads.resize(1);
                 s.threads[0].thread = 0x00100000;
             },
             kThread},
            {"thread misaligned", [](auto& s) { s.threads[0].thread += 4; }, kThread},
            {"thread at the end",
             [](auto& s) {
                 // The address is aligned and inside RDRAM, but only 8 bytes remain before
                 // 0xA0000000, too few for the record. The other threads are dropped because such
                 // a high first address could break the ascending order and give a different
                 // error.
                 s.threads.resize(1);
                 s.threads[0].thread = 0x9FFFFFF8;
             },
             kThread},
            {"thread above RDRAM",
             [](auto& s) {
                 s.threads.resize(1);
                 s.threads[0].thread = 0xA0000000;
             },
             kThread},
            {"entry misaligned", [](auto& s) { s.threads[1].entry |= 1; }, "thread entry outside RDRAM or misaligned"},
            {"queue head misaligned", [](auto& s) { s.running_queue_head = 0x80100004; },
             "running queue head outside RDRAM or misaligned"},
            {"queue head 0", [](auto& s) { s.running_queue_head = 0; }, ""},
            {"inbox queue 0", [](auto& s) { s.inbox[0].queue = 0; }, kQueue},
            {"inbox queue misaligned", [](auto& s) { s.inbox[1].queue = 0x80200002; }, kQueue},
            {"inbox queue cut by the end", [](auto& s) { s.inbox[1].queue = 0x9FFFFFF0; }, kQueue},
            {"timer 0", [](auto& s) { s.time.timers[0] = 0; }, kTimer},
            {"timer misaligned", [](auto& s) { s.time.timers[1] = 0x80300004; }, kTimer},
            {"mode none", [](auto& s) { s.vi.mode_ref_0 = 0; }, ""},
            {"mode above RDRAM", [](auto& s) { s.vi.mode_ref_1 = 0xFFFFFF00; }, kMode},
            {"mode misaligned", [](auto& s) { s.vi.mode_ref_1 = 0x80300002; }, kMode},
            {"mode cut by the end", [](auto& s) { s.vi.mode_ref_1 = 0x9FFFFFC0; }, kMode},
            {"framebuffer none", [](auto& s) { s.vi.framebuffer_1 = 0; }, ""},
            {"framebuffer physical", [](auto& s) { s.vi.framebuffer_0 = 0x00700000; }, ""},
            {"framebuffer uncached", [](auto& s) { s.vi.framebuffer_0 = 0xA0700000; }, ""},
            {"framebuffer past RDRAM", [](auto& s) { s.vi.framebuffer_0 = 0x20000000; }, kFramebuffer},
            {"framebuffer in another segment", [](auto& s) { s.vi.framebuffer_0 = 0xC0000000; }, kFramebuffer},
            {"framebuffer misaligned", [](auto& s) { s.vi.framebuffer_1 = 0x80700001; }, kFramebuffer},
            {"retrace queue misaligned", [](auto& s) { s.vi.retrace_queue_1 = 0x80400001; }, kViQueue},
            {"AI queue outside", [](auto& s) { s.vi.ai_queue = 0x10; }, kViQueue},
            {"overlay load address 0", [](auto& s) { s.overlays[0].address = 0; }, kOverlay},
            {"section address misaligned", [](auto& s) { s.overlay_sections[2] |= 1; }, kOverlay},
            {"plane offset past 8 MiB", [&](auto& s) { plane(s, 0, 0x7FFF80); }, kPlane},
            {"plane at the end of 8 MiB", [&](auto& s) { plane(s, 0, 0x800000 - 256); }, ""},
            {"plane width 0",
             [](auto& s) {
                 // The blob is built anew from a plane spec instead of being patched. The fixed
                 // seed gives the same generator sequence on every run.
                 std::mt19937_64 random(1);
                 s.renderer_blob = phc::test::renderer_blob(random, {{1, 0, 8, 2, 0x100000}});
             },
             kPlane},
            {"plane size code 0", [&](auto& s) { plane(s, 12, 0, true); }, kPlane},
            {"plane size code 4", [&](auto& s) { plane(s, 12, 4, true); }, kPlane},
            {"plane length differs", [&](auto& s) { plane(s, 8, 4); }, kPlane},
            {"plane width too large",
             [&](auto& s) {
                 // Both fields are changed before the one validation, so the case covers the pair
                 // and not either value alone.
                 plane(s, 4, 8192);
                 plane(s, 8, 1);
             },
             kPlane},
        },
        base);
}

TEST(SavestateValidation, ResumeStatesMustBeDeclaredByTheirFunction) {
    InMemorySnapshot s = phc::test::random_snapshot(17);
    std::map<uint64_t, uint32_t> declared;
    // Every function that a frame names is declared with 3, so the untouched frames pass and only
    // the edited one can fail.
    for (const auto& t : s.threads)
        for (const auto& f : t.frames)
            declared[f.function] = 3;
    // Captures the map by reference, so later changes to declared take effect without a new
    // lookup. An empty result means the function is unknown, which is not the same as a count of
    // 0.
    const ResumeStateCount lookup = [&](uint64_t id) -> std::optional<uint32_t> {
        const auto it = declared.find(id);
        return it == declared.end() ? std::nullopt : std::optional<uint32_t>(it->second);
    };
    // Folds the verdict and the error into one string. The snapshot is edited without being sealed
    // again, so this check must not depend on the digests.
    const auto check = [&](const InMemorySnapshot& snap) {
        std::string error;
        return validate_resume_states(snap, lookup, error) ? std::string("ok") : error;
    };
    // A reference into s: writing to it changes the snapshot that check receives. It would dangle
    // if the thread or frame lists were resized.
    FrameState& frame = s.threads[1].frames[1];
    // State 0 is the function's entry and 1 to 3 are its resume points, so the declared count is
    // itself a valid state and 4 is the first one outside.
    for (uint64_t resume : {0, 1, 3}) {
        frame.resume = resume;
        EXPECT_EQ(check(s), "ok") << resume;
    }
    frame.resume = 4;
    EXPECT_EQ(check(s), "continuation resume state outside its function's resume points");
    // The low 32 bits are 0, so a comparison that cut the state to 32 bits would take it for the
    // entry and accept it.
    frame.resume = 0x100000000ull;
    EXPECT_EQ(check(s), "continuation resume state outside its function's resume points");
    frame.resume = 1;
    declared[frame.function] = 0;  // a function without resume points holds only its entry
    EXPECT_EQ(check(s), "continuation resume state outside its function's resume points");
    // Removing the function gives a different error from a count of 0: its identity is now
    // unknown, whatever the resume state.
    declared.erase(frame.function);
    EXPECT_EQ(check(s), "unknown continuation function identity");
    std::string error;
    // An empty function object must not be called, as std::function would throw; it counts as a
    // build that knows no function.
    EXPECT_FALSE(validate_resume_states(s, ResumeStateCount{}, error));
    EXPECT_EQ(error, "unknown continuation function identity");
    // Without the continuations domain there is nothing to check.
    s.domain_bits &= ~domain_bit(DomainId::Continuations);
    // The frame's function is still undeclared, so only the cleared domain bit can explain the
    // pass.
    EXPECT_EQ(check(s), "ok");
}

}  // namespace
}  // namespace phc::savestate
