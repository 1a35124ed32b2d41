// The snapshot service over a frozen barrier: every domain holds one live value
// (guest memory and the RSP data memory through their real domains, the
// renderer through its real domain over a recording context, the others
// through small fakes that write their snapshot fields). Each test compares the
// live values before and after, so a rollback that leaves anything changed, or
// a refusal that touches anything, fails.

#include <gtest/gtest.h>

#include <sys/mman.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <random>
#include <stdexcept>

#include "corevisor/src/renderer/Renderer.h"
#include "engine/savestate/Canonical.h"
#include "engine/savestate/GuestMemoryCapture.h"
#include "engine/savestate/SnapshotService.h"
#include "tests/engine/savestate/ValueRenderer.h"
#include "tests/execution/quiescence/BarrierFixture.h"
#include "tests/fixtures/SavestateSnapshots.h"

namespace phc::savestate {
namespace {

using quiescence::State;
using Calls = std::vector<std::string>;

struct Log {
    Calls calls;
    void add(DomainId id, const char* what) { calls.push_back(std::string(what) + " " + domain_name(id)); }
    Calls only(const std::string& prefix) const {
        Calls out;
        for (const std::string& c : calls) {
            if (c.rfind(prefix, 0) == 0)
                out.push_back(c);
        }
        return out;
    }
};

// What makes an operation of a fake fail.
struct Faults {
    bool capture = false;
    int capture_after = -1;  // fail from this capture call on (counting from 0)
    bool validate = false;
    int install = 0;  // this many install calls fail (the rollback's may succeed)
    int retire = 0;
    bool throw_std = false;  // the failing operation throws std::runtime_error
    bool throw_other = false;
    int corrupt_install = 0;  // this many installs put a value other than the snapshot's
    int poke_memory = 0;      // this many installs also flip a byte of guest memory
    int poke_on_retire = 0;   // the same for retires
};

// Reads and writes one value in the domain's own snapshot fields.
struct Field {
    std::function<void(InMemorySnapshot&, uint64_t)> write;
    std::function<uint64_t(const InMemorySnapshot&)> read;
};

Field field_of(DomainId id) {
    switch (id) {
        case DomainId::Continuations:
            return {[](InMemorySnapshot& s, uint64_t v) { s.lifetime_counter = v; },
                    [](const InMemorySnapshot& s) { return s.lifetime_counter; }};
        case DomainId::Scheduler:
            return {[](InMemorySnapshot& s, uint64_t v) { s.running_queue_head = 0x80100000u + 8 * uint32_t(v); },
                    [](const InMemorySnapshot& s) { return uint64_t{(s.running_queue_head - 0x80100000u) / 8}; }};
        case DomainId::Time:
            return {[](InMemorySnapshot& s, uint64_t v) { s.time.elapsed = v; },
                    [](const InMemorySnapshot& s) { return s.time.elapsed; }};
        case DomainId::Vi:
            return {[](InMemorySnapshot& s, uint64_t v) { s.vi.total_vis = v; },
                    [](const InMemorySnapshot& s) { return s.vi.total_vis; }};
        case DomainId::Audio:
            return {[](InMemorySnapshot& s, uint64_t v) { s.audio.frequency = uint32_t(v); },
                    [](const InMemorySnapshot& s) { return uint64_t{s.audio.frequency}; }};
        case DomainId::Overlays:
            return {[](InMemorySnapshot& s, uint64_t v) { s.overlay_sections = {0x80200000u + 16 * uint32_t(v)}; },
                    [](const InMemorySnapshot& s) { return uint64_t{(s.overlay_sections.at(0) - 0x80200000u) / 16}; }};
        default:  // input: its word is always 0
            return {[](InMemorySnapshot& s, uint64_t) { s.input = 0; }, [](const InMemorySnapshot&) { return 0ull; }};
    }
}

class FakeDomain : public Domain {
public:
    FakeDomain(DomainId id, Log& log) : id_(id), field_(field_of(id)), log_(log) {}
    DomainId id() const override { return id_; }
    bool capture(InMemorySnapshot& s, std::string& error) override {
        log_.add(id_, "capture");
        const bool fail = faults.capture || (faults.capture_after >= 0 && captures_++ >= faults.capture_after);
        if (fail)
            return failure(error, "cannot read");
        field_.write(s, value);
        return true;
    }
    bool validate(const InMemorySnapshot&, std::string& error) const override {
        return faults.validate ? failure(error, "does not fit") : true;
    }
    bool install(const InMemorySnapshot& s, std::string& error) override {
        log_.add(id_, "install");
        if (faults.install > 0) {
            --faults.install;
            return failure(error, "cannot write");
        }
        if (faults.poke_memory > 0 && guest != nullptr) {
            --faults.poke_memory;
            guest[poke_at] ^= 0x81;
        }
        value = field_.read(s) + (faults.corrupt_install > 0 ? 1 : 0);
        faults.corrupt_install = std::max(0, faults.corrupt_install - 1);
        return true;
    }
    bool retire(std::string& error) override {
        log_.add(id_, "retire");
        if (faults.poke_on_retire > 0 && guest != nullptr) {
            --faults.poke_on_retire;
            guest[poke_at] ^= 0x81;
        }
        if (faults.retire > 0) {
            --faults.retire;
            return failure(error, "still busy");
        }
        return true;
    }
    void begin(Transaction t) override { log_.add(id_, t == Transaction::Capture ? "begin-capture" : "begin-restore"); }
    void end(Transaction t, bool committed) override {
        log_.add(id_, committed ? "end-committed" : (t == Transaction::Capture ? "end-capture" : "end-restore"));
    }

    uint64_t value = 0;
    Faults faults;
    uint8_t* guest = nullptr;  // the memory poke_memory writes to, at poke_at
    uint64_t poke_at = 0;

private:
    bool failure(std::string& error, const char* text) const {
        if (faults.throw_std)
            throw std::runtime_error(text);
        if (faults.throw_other)
            throw 42;
        error = text;
        return false;
    }
    DomainId id_;
    Field field_;
    Log& log_;
    mutable int captures_ = 0;
};

constexpr uint64_t kExtent = 16 * kPageSize;
constexpr BuildIdentity kBuild{0x1234, 77, 61};

// Guest memory as the program maps it: private anonymous pages, whose page map
// the host shows, so captures, installs and checks walk only the touched pages
// (and a restore's install the map of its rollback copy).
class GuestPages {
public:
    GuestPages() {
        void* pages = mmap(nullptr, kExtent, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (pages == MAP_FAILED)
            throw std::runtime_error("no guest memory mapping");
        base_ = static_cast<uint8_t*>(pages);
    }
    ~GuestPages() { munmap(base_, kExtent); }
    GuestPages(const GuestPages&) = delete;
    GuestPages& operator=(const GuestPages&) = delete;
    uint8_t& operator[](uint64_t at) { return base_[at]; }
    uint8_t operator[](uint64_t at) const { return base_[at]; }
    uint8_t* data() { return base_; }
    // Gives the page back to the host: it reads as zero and is untouched again.
    void discard(uint64_t page) { ASSERT_EQ(madvise(base_ + page * kPageSize, kPageSize, MADV_DONTNEED), 0); }

private:
    uint8_t* base_;
};

// The service with all ten domains, added in the driver's order.
struct World {
    explicit World(uint32_t skip = 0) {
        renderer_domain = std::make_unique<RendererDomain>([this] { return &renderer; });
        for (DomainId id :
             {DomainId::Memory, DomainId::Continuations, DomainId::Scheduler, DomainId::Time, DomainId::Vi,
              DomainId::Audio, DomainId::Input, DomainId::Overlays, DomainId::Rsp, DomainId::Renderer}) {
            if ((skip & domain_bit(id)) != 0)
                continue;
            if (id == DomainId::Memory) {
                service.add(&memory_domain);
            } else if (id == DomainId::Rsp) {
                service.add(&rsp_domain);
            } else if (id == DomainId::Renderer) {
                service.add(renderer_domain.get());
            } else {
                fakes.push_back(std::make_unique<FakeDomain>(id, log));
                service.add(fakes.back().get());
            }
        }
        service.set_identity(kBuild);
        service.step_observer = [this](const char* step) { steps.push_back(step); };
    }

    FakeDomain& fake(DomainId id) {
        for (auto& f : fakes) {
            if (f->id() == id)
                return *f;
        }
        throw std::logic_error("no such fake");
    }

    // Every live value, in one list.
    std::vector<uint64_t> values() const {
        std::vector<uint64_t> out = {memory[5 * kPageSize + 3], memory[9 * kPageSize], dmem[0], renderer.value};
        for (auto& f : fakes)
            out.push_back(f->value);
        return out;
    }
    void set_values(uint64_t base) {
        memory[5 * kPageSize + 3] = uint8_t(base + 1);
        memory[9 * kPageSize] = uint8_t(base + 2);
        dmem[0] = uint8_t(base + 3);
        renderer.value = base + 4;
        uint64_t n = 5;
        for (auto& f : fakes)
            f->value = f->id() == DomainId::Input ? 0 : base + n++;
    }

    Log log;
    Calls steps;
    GuestPages memory;
    std::array<uint8_t, kRspDmemSize> dmem{};
    test::ValueRenderer renderer;
    MemoryDomain memory_domain{memory.data(), kExtent, thread_context_slots};
    RspDomain rsp_domain{dmem};
    std::unique_ptr<RendererDomain> renderer_domain;
    std::vector<std::unique_ptr<FakeDomain>> fakes;
    SnapshotService service;
};

class SnapshotServiceTest : public quiescence::test::BarrierTest {
protected:
    void SetUp() override {
        BarrierTest::SetUp();
        game_ = std::make_unique<quiescence::test::RunningGame>(1);
        generation_ = game_->freeze();
        ASSERT_NE(generation_, 0u);
    }
    void TearDown() override {
        game_.reset();
        BarrierTest::TearDown();
    }

    // A snapshot of the world's state at values `base`, with the live values
    // then put back to `live`.
    InMemorySnapshot snapshot_at(World& world, uint64_t base, uint64_t live) {
        world.set_values(base);
        InMemorySnapshot snapshot;
        const Result result = world.service.capture(generation_, snapshot);
        EXPECT_TRUE(result.ok) << result.error;
        world.set_values(live);
        world.log.calls.clear();
        world.steps.clear();
        return snapshot;
    }

    DomainHashes live_hashes(World& world) {
        InMemorySnapshot now;
        EXPECT_TRUE(world.service.capture(generation_, now).ok);
        return now.hashes;
    }

    std::unique_ptr<quiescence::test::RunningGame> game_;
    uint64_t generation_ = 0;
};

const Calls kInstallNames = {"install-memory",   "install-time", "install-scheduler",     "install-vi",
                             "install-overlays", "install-rsp",  "install-continuations", "install-renderer",
                             "install-audio",    "install-input"};

TEST_F(SnapshotServiceTest, CaptureAndCommittedRestoreRunEveryDomainInItsOrder) {
    World world;
    world.set_values(10);
    InMemorySnapshot snapshot;
    const Result captured = world.service.capture(generation_, snapshot);
    ASSERT_TRUE(captured.ok) << captured.error;
    EXPECT_EQ(snapshot.domain_bits, kAllDomainBits);
    EXPECT_EQ(snapshot.build(), kBuild);
    EXPECT_EQ(captured.hashes, compute_hashes(snapshot));
    EXPECT_EQ(captured.payload_bytes, payload_bytes(snapshot));
    EXPECT_EQ(captured.memory.nonzero_page_bytes, 2 * kPageSize);
    Calls phase_names;
    for (const PhaseTiming& p : captured.phases)
        phase_names.push_back(p.name);
    EXPECT_EQ(phase_names,
              (Calls{"capture-continuations", "capture-scheduler", "capture-time", "capture-vi", "capture-overlays",
                     "capture-rsp", "capture-audio", "capture-input", "capture-renderer", "capture-memory", "hash"}));
    EXPECT_EQ(world.steps, (Calls{"capture-begin", "capture-end"}));
    EXPECT_EQ(quiescence::status().state, State::Frozen);

    const std::vector<uint64_t> saved = world.values();
    world.set_values(50);
    world.log.calls.clear();
    world.steps.clear();
    const Result restored = world.service.restore(generation_, snapshot);
    ASSERT_TRUE(restored.ok) << restored.error;
    EXPECT_FALSE(restored.rolled_back);
    EXPECT_EQ(world.values(), saved);
    EXPECT_EQ(restored.hashes, snapshot.hashes);
    EXPECT_EQ(restored.payload_bytes, payload_bytes(snapshot));
    EXPECT_GT(restored.rollback_bytes, 0u);
    phase_names.clear();
    for (const PhaseTiming& p : restored.phases)
        phase_names.push_back(p.name);
    Calls expected = {"validate", "rollback-capture", "retire-owners"};
    expected.insert(expected.end(), kInstallNames.begin(), kInstallNames.end());
    expected.push_back("post-validate");
    EXPECT_EQ(phase_names, expected);
    EXPECT_EQ(world.steps, (Calls{"rollback-capture", "retire", "memory", "time", "scheduler", "vi", "overlays", "rsp",
                                  "continuations", "renderer", "audio", "input", "post-validate", "commit"}));
    // Every domain saw one begin and one committed end.
    EXPECT_EQ(world.log.only("begin").size(), world.fakes.size());
    EXPECT_EQ(world.log.only("end-committed").size(), world.fakes.size());
    EXPECT_EQ(quiescence::status().state, State::Frozen);
}

// A capture can leave its digests for after the resume: they are then those
// of the state as it was frozen, however the game has moved on since, and the
// snapshot restores like one digested while frozen.
TEST_F(SnapshotServiceTest, DigestsLeftForAfterTheResumeAreThoseOfTheFrozenState) {
    World world;
    world.set_values(10);
    InMemorySnapshot frozen;
    const Result counted_at_once = world.service.capture(generation_, frozen);
    ASSERT_TRUE(counted_at_once.ok);
    EXPECT_FALSE(counted_at_once.nonzero_pending);
    ASSERT_GT(counted_at_once.memory.nonzero_bytes, 0u);
    InMemorySnapshot later;
    Result captured = world.service.capture(generation_, later, Digests::AfterResume);
    ASSERT_TRUE(captured.ok) << captured.error;
    EXPECT_TRUE(captured.digests_pending);
    EXPECT_TRUE(captured.nonzero_pending);
    EXPECT_EQ(captured.memory.nonzero_bytes, 0u) << "not counted yet";
    for (const PhaseTiming& p : captured.phases)
        EXPECT_NE(p.name, "hash");
    EXPECT_NE(later.hashes, frozen.hashes) << "not digested yet";

    world.set_values(50);  // the game runs on
    const uint64_t before_digests = captured.total_us;
    world.memory[13 * kPageSize] = 9;
    SnapshotService::finish_digests(later, captured);
    EXPECT_FALSE(captured.digests_pending);
    EXPECT_FALSE(captured.nonzero_pending);
    EXPECT_EQ(captured.memory, counted_at_once.memory);  // counted from the copy, not the running game
    EXPECT_EQ(later.hashes, frozen.hashes);
    EXPECT_EQ(captured.hashes, frozen.hashes);
    EXPECT_NE(later.hashes, live_hashes(world));
    ASSERT_FALSE(captured.phases.empty());
    EXPECT_EQ(captured.phases.back().name, "hash");
    EXPECT_EQ(captured.total_us, before_digests + captured.phases.back().duration_us);
    // A second call finds nothing pending and leaves the result alone.
    const Result digested = captured;
    SnapshotService::finish_digests(later, captured);
    EXPECT_EQ(captured.phases.size(), digested.phases.size());

    world.set_values(70);
    const Result restored = world.service.restore(generation_, later);
    ASSERT_TRUE(restored.ok) << restored.error;
    EXPECT_EQ(restored.hashes, frozen.hashes);
}

TEST_F(SnapshotServiceTest, EveryFaultPointRollsBackToTheStateBeforeTheRestore) {
    struct Case {
        FaultPoint fault;
        const char* name;
        const char* last_install;  // the last domain installed before the fault fired
    };
    const std::vector<Case> cases = {
        {FaultPoint::AfterRetire, "after-retire", nullptr},
        {FaultPoint::AfterMemory, "after-memory", nullptr},  // memory is not a fake
        {FaultPoint::AfterTime, "after-time", "install time"},
        {FaultPoint::AfterScheduler, "after-scheduler", "install scheduler"},
        {FaultPoint::AfterVi, "after-vi", "install vi"},
        {FaultPoint::AfterOverlays, "after-overlays", "install overlays"},
        {FaultPoint::AfterRsp, "after-rsp", "install overlays"},
        {FaultPoint::AfterContinuations, "after-continuations", "install continuations"},
        {FaultPoint::BeforeRenderer, "before-renderer", "install continuations"},
        {FaultPoint::AfterRenderer, "after-renderer", "install continuations"},
        {FaultPoint::AfterAudio, "after-audio", "install audio"},
        {FaultPoint::PostValidate, "post-validate", "install input"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_STREQ(fault_name(c.fault), c.name);
        World world;
        const InMemorySnapshot snapshot = snapshot_at(world, 20, 60);
        const std::vector<uint64_t> before = world.values();
        const DomainHashes before_hashes = live_hashes(world);
        world.log.calls.clear();
        world.steps.clear();

        const Result result = world.service.restore(generation_, snapshot, c.fault);
        EXPECT_FALSE(result.ok);
        EXPECT_TRUE(result.rolled_back);
        EXPECT_FALSE(result.rollback_failed);
        EXPECT_EQ(result.error, std::string("injected fault: ") + c.name);
        EXPECT_EQ(world.values(), before);
        EXPECT_EQ(result.hashes, before_hashes);
        EXPECT_EQ(live_hashes(world), before_hashes);
        EXPECT_EQ(quiescence::status().state, State::Frozen);
        EXPECT_EQ(result.phases.back().name, "rollback");
        // The first timeline stopped at the fault: the installs logged before
        // the rollback's "retire" end with the expected domain.
        const auto rollback = std::find(world.steps.begin(), world.steps.end(), std::string("rollback"));
        ASSERT_NE(rollback, world.steps.end());
        Calls first_installs;
        for (const std::string& call : world.log.only("install"))
            first_installs.push_back(call);
        // Each fake is installed once by the rollback; the rest came first.
        const size_t first_count = first_installs.size() - world.fakes.size();
        if (c.last_install == nullptr) {
            EXPECT_EQ(first_count, 0u);
        } else {
            ASSERT_GT(first_count, 0u);
            EXPECT_EQ(first_installs[first_count - 1], c.last_install);
        }
        if (c.fault == FaultPoint::BeforeRenderer) {
            EXPECT_EQ(std::count(world.steps.begin(), rollback, std::string("renderer")), 0);
        }
        EXPECT_EQ(world.log.only("end-restore").size(), world.fakes.size());
        EXPECT_TRUE(world.log.only("end-committed").empty());
    }
    EXPECT_STREQ(fault_name(FaultPoint::None), "none");
    EXPECT_STREQ(fault_name(static_cast<FaultPoint>(14)), "invalid");
}

TEST_F(SnapshotServiceTest, AFaultPointOfAMissingDomainNeverFires) {
    World world(domain_bit(DomainId::Rsp) | domain_bit(DomainId::Renderer));
    const InMemorySnapshot snapshot = snapshot_at(world, 20, 60);
    for (FaultPoint fault : {FaultPoint::AfterRsp, FaultPoint::BeforeRenderer, FaultPoint::AfterRenderer}) {
        world.set_values(60);
        const Result result = world.service.restore(generation_, snapshot, fault);
        EXPECT_TRUE(result.ok) << fault_name(fault) << ": " << result.error;
    }
}

TEST_F(SnapshotServiceTest, AFailedRollbackKeepsTheGameFrozenAndAsksForARestart) {
    World world;
    const InMemorySnapshot snapshot = snapshot_at(world, 20, 60);
    const Result result = world.service.restore(generation_, snapshot, FaultPoint::DuringRollback);
    EXPECT_FALSE(result.ok);
    EXPECT_FALSE(result.rolled_back);
    EXPECT_TRUE(result.rollback_failed);
    EXPECT_EQ(result.error, "injected fault: after-memory");
    EXPECT_EQ(result.rollback_error, "injected fault: after-memory");
    EXPECT_EQ(quiescence::status().state, State::Restore);
    EXPECT_TRUE(world.log.only("end").empty()) << "no domain is ended";
    EXPECT_TRUE(world.service.restart_needed());
    EXPECT_EQ(restore_failure_notice(result), kRestartNeeded);

    // Nothing more is attempted on a machine in no known state.
    world.log.calls.clear();
    InMemorySnapshot untouched;
    untouched.input = 7;
    const Result capture = world.service.capture(generation_, untouched);
    EXPECT_FALSE(capture.ok);
    EXPECT_EQ(capture.error, kRestartNeeded);
    EXPECT_EQ(untouched.input, 7u);
    EXPECT_FALSE(world.service.restore(generation_, snapshot).ok);
    EXPECT_TRUE(world.log.calls.empty());
    EXPECT_EQ(quiescence::status().state, State::Restore);
}

TEST_F(SnapshotServiceTest, FailuresBeforeAndDuringTheInstallLeaveTheLiveStateAsItWas) {
    struct Case {
        const char* name;
        std::function<void(World&, InMemorySnapshot&, uint64_t&)> arrange;
        const char* error;
        bool rolled_back;
    };
    const std::vector<Case> cases = {
        {"stale generation", [](World&, InMemorySnapshot&, uint64_t& g) { ++g; },
         "restore requires the matching Frozen generation", false},
        {"damaged digest", [](World&, InMemorySnapshot& s, uint64_t&) { s.hashes.domain[3] ^= 1; },
         "invalid snapshot: ", false},
        {"another build",
         [](World&, InMemorySnapshot& s, uint64_t&) {
             s.function_count += 1;
             test::seal(s);
         },
         "snapshot belongs to a different build/corpus", false},
        {"a domain too few",
         [](World&, InMemorySnapshot& s, uint64_t&) {
             s.domain_bits &= ~domain_bit(DomainId::Input);
             test::seal(s);
         },
         "snapshot domain set differs from available adapters", false},
        {"a domain refuses it",
         [](World& w, InMemorySnapshot&, uint64_t&) { w.fake(DomainId::Vi).faults.validate = true; },
         "validate vi: does not fit", false},
        {"the rollback copy fails",
         [](World& w, InMemorySnapshot&, uint64_t&) { w.fake(DomainId::Time).faults.capture_after = 0; },
         "rollback capture failed (timeline intact): capture time: cannot read", false},
        {"an install fails",
         [](World& w, InMemorySnapshot&, uint64_t&) { w.fake(DomainId::Scheduler).faults.install = 1; },
         "install scheduler: cannot write", true},
        {"a retire fails",
         [](World& w, InMemorySnapshot&, uint64_t&) { w.fake(DomainId::Continuations).faults.retire = 1; },
         "retire continuations: still busy", true},
        {"an install throws",
         [](World& w, InMemorySnapshot&, uint64_t&) {
             w.fake(DomainId::Audio).faults.install = 1;
             w.fake(DomainId::Audio).faults.throw_std = true;
         },
         "install audio: cannot write", true},
        {"an install throws something else",
         [](World& w, InMemorySnapshot&, uint64_t&) {
             w.fake(DomainId::Audio).faults.install = 1;
             w.fake(DomainId::Audio).faults.throw_other = true;
         },
         "install audio: unknown exception", true},
        // Last: it leaves the barrier in Restore.
        {"retire fails in the rollback too",
         [](World& w, InMemorySnapshot&, uint64_t&) { w.fake(DomainId::Continuations).faults.retire = 2; },
         "retire continuations: still busy", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World world;
        InMemorySnapshot snapshot = snapshot_at(world, 20, 60);
        const std::vector<uint64_t> before = world.values();
        uint64_t generation = generation_;
        c.arrange(world, snapshot, generation);
        const Result result = world.service.restore(generation, snapshot);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.error.rfind(c.error, 0), 0u) << result.error;
        EXPECT_EQ(world.values(), before);
        if (std::string(c.name) == "retire fails in the rollback too") {
            // Nothing was installed, but the rollback could not retire either:
            // the service cannot vouch for the state and stays in Restore.
            EXPECT_TRUE(result.rollback_failed);
            EXPECT_EQ(result.rollback_error, "retire continuations: still busy");
            EXPECT_EQ(quiescence::status().state, State::Restore);
            EXPECT_TRUE(world.service.restart_needed());
            continue;
        }
        EXPECT_EQ(quiescence::status().state, State::Frozen);
        EXPECT_EQ(result.rolled_back, c.rolled_back);
        if (generation != generation_) {
            EXPECT_TRUE(world.log.calls.empty()) << "no domain is touched";
            EXPECT_EQ(result.total_us, 0u);
        } else {
            EXPECT_EQ(world.log.only("begin").size(), world.fakes.size());
            EXPECT_EQ(world.log.only("end-restore").size(), world.fakes.size());
        }
    }
}

TEST_F(SnapshotServiceTest, AnInstallThatDoesNotReproduceTheSnapshotIsRolledBack) {
    World world;
    const InMemorySnapshot snapshot = snapshot_at(world, 20, 60);
    const std::vector<uint64_t> before = world.values();
    world.fake(DomainId::Time).faults.corrupt_install = 1;
    world.fake(DomainId::Vi).faults.corrupt_install = 1;
    const Result result = world.service.restore(generation_, snapshot);
    EXPECT_TRUE(result.rolled_back);
    EXPECT_EQ(result.error.rfind("post-install hash mismatch in time time:", 0), 0u) << result.error;
    EXPECT_NE(result.error.find(" vi:"), std::string::npos) << result.error;
    EXPECT_EQ(result.error.find("memory"), std::string::npos) << "only differing domains are listed";
    EXPECT_EQ(world.values(), before);

    // A mismatch in the rollback as well: the state is unknown.
    world.fake(DomainId::Time).faults.corrupt_install = 2;
    const Result twice = world.service.restore(generation_, snapshot);
    EXPECT_TRUE(twice.rollback_failed);
    EXPECT_EQ(twice.rollback_error.rfind("post-install hash mismatch in time", 0), 0u) << twice.rollback_error;
    EXPECT_EQ(restore_failure_notice(twice), kRestartNeeded);
}

std::string hex16(uint64_t value) {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
    return text;
}

// Guest memory is checked in place after the install: a domain installed after
// it that writes guest memory (a stored page, or a page the snapshot does not
// hold) is caught as a memory mismatch naming both digests, and the rollback's
// own check, whose memory digest is only taken then, restores the state.
TEST_F(SnapshotServiceTest, GuestMemoryChangedAfterItsInstallIsCaughtAndRolledBack) {
    for (uint64_t at : {7 * kPageSize + kPageSize - 1, 5 * kPageSize + 100}) {
        SCOPED_TRACE(at);
        World world;
        const InMemorySnapshot snapshot = snapshot_at(world, 20, 60);
        const std::vector<uint64_t> before = world.values();
        const DomainHashes hashes_before = live_hashes(world);
        FakeDomain& time = world.fake(DomainId::Time);
        time.guest = world.memory.data();
        time.poke_at = at;
        time.faults.poke_memory = 1;
        const Result result = world.service.restore(generation_, snapshot);
        EXPECT_TRUE(result.rolled_back);
        const std::string saved = "memory:" + hex16(snapshot.hashes.domain[0]) + "!=";
        EXPECT_EQ(result.error.rfind("post-install hash mismatch in memory " + saved, 0), 0u) << result.error;
        EXPECT_EQ(result.error.find("time"), std::string::npos) << "only memory differs";
        EXPECT_EQ(world.values(), before);
        EXPECT_EQ(world.memory[at], 0);
        EXPECT_EQ(result.hashes, hashes_before) << "the rollback's digests are those of the state it put back";
        if (at != 5 * kPageSize + 100)
            continue;

        // The rollback's install is changed as well: its memory digest is
        // taken for the message, and the state is unknown (last: it leaves the
        // barrier in Restore).
        time.faults.poke_memory = 2;
        const Result twice = world.service.restore(generation_, snapshot);
        EXPECT_TRUE(twice.rollback_failed);
        const std::string rollback_saved = "memory:" + hex16(hashes_before.domain[0]) + "!=";
        EXPECT_EQ(twice.rollback_error.rfind("post-install hash mismatch in memory " + rollback_saved, 0), 0u)
            << twice.rollback_error;
    }
}

// A restore's install walks the page map of the rollback copy it took just
// before. A page that copy did not see touched is then left alone: one the
// snapshot stores but the live memory had never touched is still installed,
// and when a later domain's install fails, the rollback (which reads the map
// anew) clears it again; one first written between the copy and the install
// (here by a retire) is caught by the check and rolled back.
TEST_F(SnapshotServiceTest, PagesTheRollbackCopyDidNotSeeAreInstalledOrCaughtAndRolledBack) {
    constexpr uint64_t kFresh = 11 * kPageSize + 40;  // a page only the snapshot holds
    {
        World world;
        world.memory[kFresh] = 0x3C;
        const InMemorySnapshot snapshot = snapshot_at(world, 20, 60);
        world.memory.discard(11);
        const DomainHashes before = live_hashes(world);
        const Result restored = world.service.restore(generation_, snapshot);
        ASSERT_TRUE(restored.ok) << restored.error;
        EXPECT_EQ(world.memory[kFresh], 0x3C);

        world.set_values(60);
        world.memory.discard(11);
        ASSERT_EQ(live_hashes(world), before);
        world.fake(DomainId::Audio).faults.install = 1;
        const Result failed = world.service.restore(generation_, snapshot);
        EXPECT_TRUE(failed.rolled_back) << failed.error << " / " << failed.rollback_error;
        EXPECT_FALSE(failed.rollback_failed);
        EXPECT_EQ(world.memory[kFresh], 0) << "the page the failed install wrote";
        EXPECT_EQ(live_hashes(world), before);
    }
    {
        World world;
        const InMemorySnapshot snapshot = snapshot_at(world, 20, 60);
        const DomainHashes before = live_hashes(world);
        FakeDomain& time = world.fake(DomainId::Time);
        time.guest = world.memory.data();
        time.poke_at = kFresh;
        time.faults.poke_on_retire = 1;
        const Result result = world.service.restore(generation_, snapshot);
        EXPECT_TRUE(result.rolled_back);
        EXPECT_EQ(result.error.rfind("post-install hash mismatch in memory", 0), 0u) << result.error;
        EXPECT_EQ(world.memory[kFresh], 0);
        EXPECT_EQ(live_hashes(world), before);
    }
}

TEST_F(SnapshotServiceTest, CaptureFailuresLeaveTheCallersSnapshotAlone) {
    struct Case {
        const char* name;
        Faults faults;
        const char* error;
    };
    const std::vector<Case> cases = {
        {"refused", {.capture = true}, "capture vi: cannot read"},
        {"std exception", {.capture = true, .throw_std = true}, "capture vi: cannot read"},
        {"other exception", {.capture = true, .throw_other = true}, "capture vi: unknown exception"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World world;
        world.fake(DomainId::Vi).faults = c.faults;
        InMemorySnapshot out;
        out.input = 9;
        const Result result = world.service.capture(generation_, out);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.error, c.error);
        EXPECT_EQ(out.input, 9u);
        EXPECT_EQ(world.log.only("end-capture").size(), world.fakes.size());
    }
    World world;
    InMemorySnapshot out;
    const Result stale = world.service.capture(generation_ + 1, out);
    EXPECT_EQ(stale.error, "capture requires the matching Frozen generation");
    EXPECT_EQ(stale.total_us, 0u);
    EXPECT_TRUE(world.log.calls.empty());

    FakeDomain again(DomainId::Vi, world.log);
    EXPECT_THROW(
        {
            try {
                world.service.add(&again);
            } catch (const std::logic_error& e) {
                EXPECT_STREQ(e.what(), "duplicate savestate domain");
                throw;
            }
        },
        std::logic_error);
    EXPECT_EQ(world.service.find(DomainId::Vi), &world.fake(DomainId::Vi));
    EXPECT_EQ(world.service.available(), kAllDomainBits);
}

// A snapshot written before and emptied lends its memory buffers to the next
// capture: what comes out is the capture a fresh snapshot gets, nothing of the
// earlier state (here a page the later state no longer has different); a failed
// capture leaves the lent snapshot empty.
TEST_F(SnapshotServiceTest, ACaptureIntoTheRoomOfAnEarlierSnapshotHoldsOnlyTheNewState) {
    World world;
    world.set_values(10);
    world.memory[12 * kPageSize + 7] = 0x5A;
    InMemorySnapshot room;
    ASSERT_TRUE(world.service.capture(generation_, room).ok);
    const size_t first_bytes = room.memory.data.size();
    ASSERT_GT(first_bytes, 0u);

    world.set_values(20);
    world.memory[12 * kPageSize + 7] = 0;
    room.memory.pages.clear();
    room.memory.data.clear();
    const Result lent = world.service.capture(generation_, room);
    ASSERT_TRUE(lent.ok) << lent.error;
    InMemorySnapshot fresh;
    ASSERT_TRUE(world.service.capture(generation_, fresh).ok);
    EXPECT_EQ(room, fresh);
    EXPECT_EQ(lent.hashes, fresh.hashes);
    EXPECT_GE(room.memory.data.capacity(), first_bytes);  // the earlier room, not a new buffer

    room.memory.pages.clear();
    room.memory.data.clear();
    world.fake(DomainId::Vi).faults = {.capture = true};
    EXPECT_FALSE(world.service.capture(generation_, room).ok);
    EXPECT_TRUE(room.memory.pages.empty());
    EXPECT_TRUE(room.memory.data.empty());
    world.fake(DomainId::Vi).faults = {};
    ASSERT_TRUE(world.service.capture(generation_, room).ok);
    EXPECT_EQ(room, fresh);
}

// A headless renderer keeps no semantic state: its capture is the empty blob,
// which the structural check accepts, and installing it resets the renderer
// and imports nothing, so a re-capture gives the same digests.
TEST(RendererDomainHeadless, ARendererWithoutStateSavesAndRestoresTheEmptyBlob) {
    struct Counting : corevisor::renderer::NullRendererContext {
        int resets = 0, imports = 0;
        bool reset_semantic_state() override { return ++resets > 0; }
        bool import_semantic_state(const uint8_t*, size_t) override { return ++imports > 0; }
    } context;
    RendererDomain domain([&context] { return &context; });
    InMemorySnapshot snapshot;
    snapshot.domain_bits = kRendererDomainBits;
    std::string error;
    ASSERT_TRUE(domain.capture(snapshot, error)) << error;
    EXPECT_EQ(snapshot.renderer_blob, empty_renderer_blob());
    EXPECT_EQ(snapshot.renderer_blob.size(), kRendererHeadSize);
    snapshot.hashes = compute_hashes(snapshot);
    EXPECT_TRUE(validate_snapshot(snapshot, error)) << error;
    ASSERT_TRUE(domain.install(snapshot, error)) << error;
    EXPECT_EQ(context.resets, 1);
    EXPECT_EQ(context.imports, 0);
    InMemorySnapshot again;
    again.domain_bits = kRendererDomainBits;
    ASSERT_TRUE(domain.capture(again, error)) << error;
    EXPECT_EQ(compute_hashes(again), snapshot.hashes);
}

}  // namespace
}  // namespace phc::savestate
