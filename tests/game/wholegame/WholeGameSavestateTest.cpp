// Savestates and determinism on the booted synthetic cartridge: two players
// race on the scripted OS side (the VI clock is the test's retraces, the pads
// a script of the race's frame, read back from guest memory), and the engine's
// savestate driver takes quick saves and quick loads between frames, as the
// program's main loop asks for them on F5 and F8, through its file format and
// slot files. The scripted OS stands in for the OS layer, so the snapshot's
// domains here are the engine's guest memory domain and a domain of the
// scripted OS's threads: each thread's execution (registers, frame stack,
// native call in progress) goes into the file as the engine's continuation
// domain stores it.

#include <gtest/gtest.h>
#include <xxhash.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "corevisor/src/pfs/Pfs.h"
#include "engine/savestate/Domains.h"
#include "engine/savestate/Driver.h"
#include "engine/savestate/SnapshotService.h"
#include "engine/savestate/Validate.h"
#include "execution/continuation/Continuation.h"
#include "execution/guest/GuestMemory.h"
#include "game/frame/GameFunctionIds.h"
#include "game/frontend/ScreenFlow.h"
#include "game/kernel/GameTasks.h"
#include "game/kernel/KernelMemoryMap.h"
#include "game/race/RaceMemoryMap.h"
#include "game/screens/ScreensMemoryMap.h"
#include "game/screens/setup/RaceSetup.h"
#include "tests/fixtures/ChildProcess.h"
#include "tests/fixtures/GuestRdram.h"
#include "tests/fixtures/ScriptedOs.h"
#include "tests/fixtures/SyntheticCartridge.h"
#include "tests/fixtures/TempFolder.h"
#include "tests/game/frontend/CartridgeFrontEndHarness.h"
#include "tests/game/frontend/FrontEndHarness.h"
#include "tests/game/wholegame/ScriptedAudioInterface.h"

// The module's audio microcode entry: the sound set-up runs, and the music
// player plays on the audio thread all through the run.
extern "C" int aspMain(uint8_t*, uint32_t) { return 0; }

namespace phc::savestate::driver {
// A notice in a failure message: its text.
void PrintTo(Notice notice, std::ostream* out) { *out << '"' << notice_text(notice) << '"'; }
}  // namespace phc::savestate::driver

namespace phc::test {
namespace {

namespace addr = game::addr;
namespace gt = game::game_task;
namespace savestate = phc::savestate;
namespace driver = phc::savestate::driver;

// The scripted OS's threads as the continuation domain of a snapshot. Each
// thread's execution is stored as the engine stores a guest thread's; the
// fixture's own scheduling bookkeeping (priorities, wait lists, the device
// inbox and the VI's counters) stays in `kept`, by the retrace count it was
// taken at, which the snapshot carries as its lifetime counter. An install
// starts every execution from nothing and takes it from the snapshot alone.
class ScriptedOsDomain final : public savestate::Domain {
public:
    using Kept = std::map<uint64_t, ScriptedOs::Snapshot>;
    ScriptedOsDomain(ScriptedOs& os, Kept& kept) : os_(os), kept_(kept) {}

    savestate::DomainId id() const override { return savestate::DomainId::Continuations; }

    bool capture(savestate::InMemorySnapshot& snapshot, std::string& error) override {
        ScriptedOs::Snapshot os = os_.snapshot();
        if (os.threads.size() > os.retraces) {
            error = "fewer retraces than threads";
            return false;
        }
        snapshot.lifetime_counter = os.retraces;
        snapshot.threads.clear();
        for (size_t i = 0; i < os.threads.size(); ++i) {
            snapshot.threads.push_back(state_of(os.threads[i], i + 1));
        }
        std::sort(snapshot.threads.begin(), snapshot.threads.end(),
                  [](const savestate::ThreadState& a, const savestate::ThreadState& b) { return a.thread < b.thread; });
        kept_[os.retraces] = std::move(os);
        return true;
    }

    bool install(const savestate::InMemorySnapshot& snapshot, std::string& error) override {
        const auto found = kept_.find(snapshot.lifetime_counter);
        if (found == kept_.end()) {
            error = "no scheduling record of retrace " + std::to_string(snapshot.lifetime_counter);
            return false;
        }
        ScriptedOs::Snapshot os = found->second;
        if (os.threads.size() != snapshot.threads.size()) {
            error = "thread count differs";
            return false;
        }
        for (ScriptedOs::Thread& thread : os.threads) {
            const auto state = std::find_if(snapshot.threads.begin(), snapshot.threads.end(),
                                            [&](const savestate::ThreadState& t) { return t.thread == thread.record; });
            if (state == snapshot.threads.end()) {
                error = "no saved execution for thread record " + std::to_string(thread.record);
                return false;
            }
            thread.execution = execution_of(*state, thread.execution);
        }
        os_.restore(os);
        return true;
    }

private:
    static savestate::ThreadState state_of(const ScriptedOs::Thread& thread, uint64_t lifetime) {
        const continuation::Execution& e = thread.execution;
        savestate::ThreadState t;
        t.thread = thread.record;
        t.lifetime = lifetime;
        t.entry = thread.entry;
        t.argument = thread.argument;
        t.pending_op = static_cast<uint8_t>(e.pending_scheduler_op);
        t.run_state = thread.state == ScriptedOs::ThreadState::Runnable || t.pending_op != 0 ? 1 : 0;
        // A finished execution has no frames left; it is kept as one that
        // never started (its end is in the bookkeeping).
        t.started = e.started != 0 && e.finished == 0 ? 1 : 0;
        for (int r = 0; r < 32; ++r) {
            t.gpr[r] = e.context.r[r];
            t.fpr[r] = e.context.f[r].u64;
        }
        t.hi = e.context.hi;
        t.lo = e.context.lo;
        t.status = e.context.status_reg;
        t.fp_mode = e.context.mips3_float_mode;
        t.rounding_mode = savestate::mips_rounding_mode(e.rounding_mode);
        for (const continuation::Frame& frame : e.frames) {
            savestate::FrameState f;
            f.function = frame.id;
            f.resume = frame.resume_state;
            f.save0 = frame.saved[0];
            f.save1 = frame.saved[1];
            f.save2 = frame.saved[2];
            f.save3 = static_cast<uint32_t>(frame.saved[3]);
            f.save4 = static_cast<uint32_t>(frame.saved[3] >> 32);
            f.scratch = frame.scratch;
            t.frames.push_back(std::move(f));
        }
        t.hle_id = e.hle_id;
        t.hle_phase = static_cast<uint8_t>(e.hle_phase);
        t.hle_args = e.hle_args;
        t.hle_result = static_cast<uint32_t>(e.hle_result);
        t.tail = e.hle_tail;
        return t;
    }

    static continuation::Execution execution_of(const savestate::ThreadState& t, const continuation::Execution& kept) {
        continuation::Execution e;
        e.step_count = kept.step_count;
        e.finished = kept.finished;
        e.started = kept.finished != 0 ? kept.started : t.started;
        for (int r = 0; r < 32; ++r) {
            e.context.r[r] = t.gpr[r];
            e.context.f[r].u64 = t.fpr[r];
        }
        e.context.hi = t.hi;
        e.context.lo = t.lo;
        e.context.status_reg = t.status;
        e.context.mips3_float_mode = t.fp_mode;
        guest::point_odd_floats(&e.context);
        e.rounding_mode = savestate::host_rounding_mode(t.rounding_mode);
        for (const savestate::FrameState& f : t.frames) {
            continuation::Frame frame;
            frame.id = f.function;
            frame.resume_state = f.resume;
            frame.saved = {f.save0, f.save1, f.save2, uint64_t{f.save3} | (uint64_t{f.save4} << 32)};
            frame.scratch = f.scratch;
            e.frames.push_back(std::move(frame));
        }
        e.hle_id = t.hle_id;
        e.hle_phase = static_cast<continuation::HlePhase>(t.hle_phase);
        e.hle_args = t.hle_args;
        e.hle_result = static_cast<int32_t>(t.hle_result);
        e.hle_tail = t.tail;
        e.pending_scheduler_op = static_cast<continuation::PendingSchedulerOp>(t.pending_op);
        return e;
    }

    ScriptedOs& os_;
    Kept& kept_;
};

// The scripted OS's bookkeeping of one snapshot as words, for a game in
// another process: everything but the threads' executions, which the slot
// file holds (of those, only whether each started and finished and its step
// count). Reading throws on words that end early.
class BookkeepingWords {
public:
    static std::vector<uint64_t> of(const ScriptedOs::Snapshot& os) {
        BookkeepingWords w;
        w.put(os.threads.size());
        for (const ScriptedOs::Thread& t : os.threads) {
            w.put(t.record, t.id, t.entry, t.argument, t.stack_top, static_cast<uint32_t>(t.priority), t.root,
                  static_cast<uint64_t>(t.state), t.ready_order, t.wait_list, t.missed.size());
            for (const uint32_t queue : t.missed) {
                w.put(queue);
            }
            w.put(t.execution.step_count, t.execution.started, t.execution.finished);
        }
        w.put(os.waiters.size());
        for (const auto& [list, indices] : os.waiters) {
            w.put(list, indices.size());
            for (const size_t i : indices) {
                w.put(i);
            }
        }
        w.put(os.next_ready_order, os.inbox.size());
        for (const auto& binding : os.inbox) {
            w.put(binding.queue, binding.message);
        }
        w.put(os.events.size());
        for (const auto& [event, binding] : os.events) {
            w.put(event, binding.queue, binding.message);
        }
        w.put(os.retrace_event.queue, os.retrace_event.message, os.retrace_interval, os.retraces,
              os.current_framebuffer, os.next_framebuffer, os.black, os.video_mode, os.running_tasks.size());
        for (const auto& [task, type] : os.running_tasks) {
            w.put(task, type);
        }
        w.put(os.present_mask);
        for (int port = 0; port < 4; ++port) {
            const auto& pad = os.pads[port];
            w.put(pad.buttons, static_cast<uint8_t>(pad.x), static_cast<uint8_t>(pad.y), pad.error,
                  static_cast<uint32_t>(os.motor_init_result[port]));
        }
        w.put(static_cast<uint32_t>(os.motor_result), os.auto_complete_tasks, os.yielded_result);
        return w.words_;
    }

    static ScriptedOs::Snapshot read(const std::vector<uint64_t>& words) {
        BookkeepingWords r;
        r.words_ = words;
        ScriptedOs::Snapshot os;
        os.threads.resize(r.count());
        for (ScriptedOs::Thread& t : os.threads) {
            r.get(t.record, t.id, t.entry, t.argument, t.stack_top);
            t.priority = static_cast<int32_t>(r.next());
            r.get(t.root);
            t.state = static_cast<ScriptedOs::ThreadState>(r.next());
            r.get(t.ready_order, t.wait_list);
            for (size_t n = r.count(); n > 0; --n) {
                t.missed.insert(static_cast<uint32_t>(r.next()));
            }
            r.get(t.execution.step_count, t.execution.started, t.execution.finished);
        }
        for (size_t lists = r.count(); lists > 0; --lists) {
            std::deque<size_t>& indices = os.waiters[static_cast<uint32_t>(r.next())];
            for (size_t n = r.count(); n > 0; --n) {
                indices.push_back(r.count());
            }
        }
        r.get(os.next_ready_order);
        os.inbox.resize(r.count());
        for (auto& binding : os.inbox) {
            r.get(binding.queue, binding.message);
        }
        for (size_t n = r.count(); n > 0; --n) {
            auto& binding = os.events[static_cast<uint32_t>(r.next())];
            r.get(binding.queue, binding.message);
        }
        r.get(os.retrace_event.queue, os.retrace_event.message, os.retrace_interval, os.retraces,
              os.current_framebuffer, os.next_framebuffer, os.black, os.video_mode);
        os.running_tasks.resize(r.count());
        for (auto& [task, type] : os.running_tasks) {
            r.get(task, type);
        }
        r.get(os.present_mask);
        for (int port = 0; port < 4; ++port) {
            auto& pad = os.pads[port];
            r.get(pad.buttons);
            pad.x = static_cast<int8_t>(r.next());
            pad.y = static_cast<int8_t>(r.next());
            r.get(pad.error);
            os.motor_init_result[port] = static_cast<int32_t>(r.next());
        }
        os.motor_result = static_cast<int32_t>(r.next());
        r.get(os.auto_complete_tasks, os.yielded_result);
        if (r.at_ != r.words_.size()) {
            throw std::runtime_error("bookkeeping words left over");
        }
        return os;
    }

private:
    template <typename... Values>
    void put(Values... values) {
        (words_.push_back(static_cast<uint64_t>(values)), ...);
    }
    uint64_t next() {
        if (at_ >= words_.size()) {
            throw std::runtime_error("bookkeeping words end early");
        }
        return words_[at_++];
    }
    size_t count() { return static_cast<size_t>(next()); }
    template <typename... Fields>
    void get(Fields&... fields) {
        ((fields = static_cast<Fields>(next())), ...);
    }
    std::vector<uint64_t> words_;
    size_t at_ = 0;
};

// The driver's environment over the scripted game. Between two frames no
// guest thread runs (the scripted OS runs them only inside a retrace), so a
// freeze asked for there holds at once; the capture and the install are the
// snapshot service's, the restore validated first as the program's service
// validates it. Jobs run on threads of their own, as in the program.
class BetweenFramesEnvironment final : public driver::Environment {
public:
    BetweenFramesEnvironment(ScriptedOs& os, uint8_t* rdram, ScriptedOsDomain::Kept& kept)
        : memory_(rdram, guest::kConsoleMemorySize), threads_(os, kept) {
        service_.add(&memory_);
        service_.add(&threads_);
        service_.add(&input_);
        service_.set_identity(kIdentity);
    }
    ~BetweenFramesEnvironment() override {
        for (std::thread& job : jobs_) {
            job.join();
        }
    }
    static constexpr savestate::BuildIdentity kIdentity{0x5EED5EED5EED5EEDull, 1, 1};
    std::vector<std::string> lines;

    driver::Clock::time_point now() override { return driver::Clock::now(); }
    void sleep(std::chrono::milliseconds duration) override { std::this_thread::sleep_for(duration); }
    void log(const std::string& line) override { lines.push_back(line); }
    void start_job(std::function<void()> body) override { jobs_.emplace_back(std::move(body)); }
    bool barrier_enable(std::string&) override { return true; }
    void set_audio_callback(void (*)(bool)) override {}
    void barrier_poll() override {}
    uint64_t barrier_request() override {
        if (frozen_) {
            return 0;
        }
        frozen_ = true;
        return ++generation_;
    }
    quiescence::Status barrier_status() override {
        quiescence::Status status;
        status.state = frozen_ ? quiescence::State::Frozen : quiescence::State::Idle;
        status.generation = generation_;
        return status;
    }
    void barrier_resume(uint64_t generation) override { frozen_ = frozen_ && generation != generation_; }
    void barrier_cancel(const char*) override { frozen_ = false; }

    savestate::Result capture(uint64_t generation, savestate::InMemorySnapshot& out, uint8_t*,
                              const driver::Config&) override {
        savestate::Result result;
        if (!frozen_ || generation != generation_) {
            result.error = "not frozen";
            return result;
        }
        result.ok = service_.capture_all(out, result, result.error);
        result.hashes = out.hashes;
        return result;
    }
    savestate::Result restore(uint64_t generation, const savestate::InMemorySnapshot& snapshot,
                              savestate::FaultPoint fault, uint8_t*, const driver::Config&) override {
        savestate::Result result;
        if (!frozen_ || generation != generation_) {
            result.error = "not frozen";
            return result;
        }
        if (!savestate::validate_snapshot(snapshot, result.error) ||
            !savestate::validate_resume_states(snapshot, continuation::resume_state_count, result.error)) {
            return result;
        }
        if (snapshot.build() != kIdentity || snapshot.domain_bits != service_.available()) {
            result.error = "another build's snapshot";
            return result;
        }
        result.ok = service_.install_timeline(snapshot, fault, result, result.error);
        return result;
    }

private:
    savestate::SnapshotService service_;
    savestate::MemoryDomain memory_;
    ScriptedOsDomain threads_;
    savestate::InputDomain input_;
    bool frozen_ = false;
    uint64_t generation_ = 0;
    std::vector<std::thread> jobs_;
};

// Guest memory after each game frame of a run, by the retrace it ran up to
// (counted from power-on by the scripted OS, whose count a load takes back).
using Trace = std::map<uint64_t, uint64_t>;

// What a run ends with: the retrace and guest memory when the race flow
// reaches the results, and the racers' places then.
struct Outcome {
    uint64_t retrace = 0;
    uint64_t digest = 0;
    std::array<int, 4> ranks{};
    bool operator==(const Outcome&) const = default;
};

// One booted game on the synthetic cartridge with two controllers, a
// blank virtual Controller Pak on each port and the savestate driver over
// it. Several run one after another in one test, each on fresh guest memory.
class TwoPlayerGame {
public:
    // The race's script, by the retraces since the race's start (60 a
    // second): player 1 holds C-right over retraces 400 to 519 and player 2
    // C-up over 200 to 319 and 560 to 679 (buttons that change nothing on the
    // ground, so both ride straight down the corridor), the sticks centred.
    static std::array<uint16_t, 2> racePads(uint64_t raceRetrace) {
        const auto within = [&](uint64_t from, uint64_t to) { return raceRetrace >= from && raceRetrace < to; };
        return {static_cast<uint16_t>(within(400, 520) ? 0x0001 : 0),
                static_cast<uint16_t>(within(200, 320) || within(560, 680) ? 0x0008 : 0)};
    }

    // `pak`: a folder of virtual paks to start with (else blank paks).
    TwoPlayerGame(const std::filesystem::path& savestates, ScriptedOsDomain::Kept& kept,
                  const std::filesystem::path& pak = {})
        : environment(kernel.os, kernel.rdram(), kept), driver_(environment) {
        if (!pak.empty()) {
            std::filesystem::copy(pak, paks.path(), std::filesystem::copy_options::recursive);
        }
        expose_whole_game_functions();
        copy_cartridge_boot_image(kernel.rdram(), synthetic_cartridge_image());
        os.place_rom(0, synthetic_cartridge_image());
        os.set_controllers(0x3);
        pfs_bound = pfs::bind_native_routines();
        pfs::configure(paks.path());
        driver::Config config;
        config.corpus_digest = BetweenFramesEnvironment::kIdentity.corpus_digest;
        config.function_count = BetweenFramesEnvironment::kIdentity.function_count;
        config.hle_count = BetweenFramesEnvironment::kIdentity.hle_count;
        config.rom_identity = XXH3_64bits(synthetic_cartridge_image().data(), synthetic_cartridge_image().size());
        config.folder = savestates;
        config.on_notice = [this](driver::Notice notice) { notices.push_back(notice); };
        driver_ready = driver_.init(config);
        driver_.set_memory(kernel.rdram());
    }
    ~TwoPlayerGame() { pfs::shutdown(); }

    uint8_t* rdram() { return kernel.rdram(); }
    int16_t frameCounter() { return memory.s16(game::gameFrameCounter); }
    uint64_t retrace() const { return kernel.os.retrace_count(); }
    uint64_t digest() { return XXH3_64bits(rdram(), guest::kConsoleMemorySize); }
    uint32_t task(uint32_t id) {
        for (uint32_t t = game::firstGameTask(rdram()); t != 0; t = game::nextGameTask(rdram(), t)) {
            if (memory.u8(t + gt::id) == id) {
                return t;
            }
        }
        return 0;
    }
    uint32_t phase(uint32_t id) { return task(id) == 0 ? 0 : memory.u32(game::gameTaskSlot(task(id), 0)); }
    void pads(uint16_t p1, uint16_t p2) {
        os.set_pad(0, p1);
        os.set_pad(1, p2);
    }

    // The retraces up to the next game frame; guest memory noted then.
    bool frame() {
        const int16_t before = frameCounter();
        for (int i = 0; i < 50 && frameCounter() == before; ++i) {
            os.retraces(1);
        }
        trace[retrace()] = digest();
        return frameCounter() != before;
    }
    template <typename Done>
    bool framesUntil(Done done, int limit) {
        for (int i = 0; i < limit && !done(); ++i) {
            if (!frame()) {
                return false;
            }
        }
        return done();
    }

    // From power-on: the title demo ended by START once it runs, the main
    // menu faded in, START; then every pad presses A on every other frame,
    // port 0 answering the rumble check "go on" and taking two players (down
    // once) in the race setup's player count menu, up to the race's start.
    bool toTheRace() {
        kernel.boot();
        if (!framesUntil([&] { return phase(game::kScreenTask) == addr::updateTitleDemoRaceIntro; }, 800)) {
            return false;
        }
        pads(0x1000, 0);
        frame();
        pads(0, 0);
        if (!framesUntil([&] { return phase(game::kMainMenuTask) == addr::updateMainMenu; }, 200) ||
            !framesUntil([&] { return memory.s32(game::gameTaskUserWord(task(game::kMainMenuTask), 0)) == 0; }, 40)) {
            return false;
        }
        pads(0x1000, 0);
        framesUntil([&] { return phase(game::kMainMenuTask) != addr::updateMainMenu; }, 4);
        for (int i = 0; i < 2000 && phase(game::kRaceFlowTask) != addr::startRaceGameplayFlow; ++i) {
            uint16_t p1 = 0;
            uint16_t p2 = 0;
            if (i % 2 == 0) {
                p1 = memory.u8(game::rumblePromptState) == 9 ? 0x8800 : 0x8000;
                p2 = 0x8000;
                if (task(game::kScreenTask) != 0 && phase(game::kScreenTask) == addr::updateRaceSetupPlayerCountMenu &&
                    memory.s32(game::gameTaskUserWord(task(game::kScreenTask), game::race_setup_task::inputGate)) ==
                        1 &&
                    memory.u8(game::raceSession + game::race_session::playerCount) < 2) {
                    p1 = 0x0400;
                }
            }
            pads(p1, p2);
            if (!frame()) {
                return false;
            }
        }
        pads(0, 0);
        raceStart = retrace();
        return phase(game::kRaceFlowTask) == addr::startRaceGameplayFlow &&
               memory.u8(game::raceSession + game::race_session::playerCount) == 2;
    }

    // One frame of the race's script (before the race, the pads centred).
    bool scriptedFrame() {
        const std::array<uint16_t, 2> p =
            retrace() < raceStart ? std::array<uint16_t, 2>{} : racePads(retrace() - raceStart);
        pads(p[0], p[1]);
        return frame();
    }
    // The race by its script from where it stands, up to `until` retraces
    // after its start or the results, whichever comes first.
    void ride(uint64_t until) {
        while (retrace() - raceStart < until && phase(game::kRaceFlowTask) != addr::updateRaceResultsFlow) {
            if (!scriptedFrame() || retrace() - raceStart > 12000) {
                break;
            }
        }
        pads(0, 0);
    }
    Outcome outcome() {
        Outcome o{retrace(), digest(), {}};
        for (uint32_t r = 0; r < 4; ++r) {
            o.ranks[r] = static_cast<int8_t>(memory.u8(game::racePlayerRecord(r) + game::race_player::rank));
        }
        return o;
    }

    // F5 or F8 as the main loop takes them: the requests, then the driver
    // polled between frames until it is idle again with the notice that ends
    // each request; the notices it gave. The game runs on by its script while
    // a slot file is written or read on the job's thread, and waits while
    // the driver freezes it (which holds at once between two frames).
    std::vector<driver::Notice> press(const std::vector<bool>& keysAreSaves) {
        const size_t before = notices.size();
        for (const bool save : keysAreSaves) {
            save ? driver_.quick_save("quick") : driver_.quick_load("quick");
        }
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        size_t ended = 0;
        size_t seen = before;
        while (std::chrono::steady_clock::now() < limit) {
            driver_.poll();
            // A load puts the whole memory back: the tasks in use are the
            // save's, which the write watch takes from the restored pool.
            for (; seen < notices.size(); ++seen) {
                if (notices[seen] == driver::Notice::Loaded && kernel.watch) {
                    kernel.watch->memory_replaced(kernel.rdram());
                }
            }
            ended = 0;
            for (size_t i = before; i < notices.size(); ++i) {
                ended += notices[i] != driver::Notice::Saving && notices[i] != driver::Notice::Loading ? 1 : 0;
            }
            if (ended == keysAreSaves.size() && driver_.state() == driver::DriverState::Idle) {
                break;
            }
            if (driver_.state() == driver::DriverState::Reading || driver_.state() == driver::DriverState::Writing) {
                scriptedFrame();
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        return {notices.begin() + static_cast<std::ptrdiff_t>(before), notices.end()};
    }
    std::string driverLog() const {
        std::string text;
        for (const std::string& line : environment.lines) {
            text += line;
        }
        return text;
    }

    ScriptedAudioInterface audio;
    FrontEndHarness kernel;
    GuestRdram& memory = kernel.memory;
    ScriptedOs& os = kernel.os;
    TempFolder paks;
    BetweenFramesEnvironment environment;
    bool pfs_bound = false;
    bool driver_ready = false;
    std::vector<driver::Notice> notices;
    Trace trace;
    uint64_t raceStart = 0;

private:
    driver::Driver driver_;
};

using N = driver::Notice;

// Where each run below writes down what it ended with, for the comparison
// that reads them all. Under ctest each run is a test of its own, in a
// process of its own, and the runs that start from nothing of another's run
// side by side (tests/game/wholegame/CMakeLists.txt); the program run alone
// runs them in turn in one process.
std::filesystem::path runFolder(const char* run) { return std::filesystem::path(PHC_WHOLE_GAME_SAVESTATE_RUNS) / run; }
// A run's folder, emptied: nothing an earlier run left is read as this one's.
std::filesystem::path freshRunFolder(const char* run) {
    const std::filesystem::path folder = runFolder(run);
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

// What a run writes down: values by name, the frames of each stretch of it
// (in the order they ran) and its results.
struct RunRecord {
    std::map<std::string, uint64_t> values;
    std::vector<std::pair<std::string, Trace>> stretches;
    Outcome results;

    void write(const std::filesystem::path& file) const {
        std::string text;
        char line[128];
        for (const auto& [name, value] : values) {
            std::snprintf(line, sizeof line, "value %llx ", static_cast<unsigned long long>(value));
            text += line + name + "\n";
        }
        for (const auto& [name, trace] : stretches) {
            text += "stretch " + name + "\n";
            for (const auto& [retrace, digest] : trace) {
                std::snprintf(line, sizeof line, "frame %llu %llx\n", static_cast<unsigned long long>(retrace),
                              static_cast<unsigned long long>(digest));
                text += line;
            }
        }
        std::snprintf(line, sizeof line, "results %llu %llx %d %d %d %d\n",
                      static_cast<unsigned long long>(results.retrace), static_cast<unsigned long long>(results.digest),
                      results.ranks[0], results.ranks[1], results.ranks[2], results.ranks[3]);
        TempFolder::write_text(file, text + line);
    }
    // An empty record when the file is missing.
    static RunRecord read(const std::filesystem::path& file) {
        RunRecord record;
        for (const std::string& line : lines_of(TempFolder::read_text(file))) {
            unsigned long long retrace = 0;
            unsigned long long digest = 0;
            int consumed = 0;
            std::array<int, 4> r{};
            if (std::sscanf(line.c_str(), "value %llx %n", &digest, &consumed) == 1 && consumed > 0) {
                record.values[line.substr(static_cast<size_t>(consumed))] = digest;
            } else if (line.rfind("stretch ", 0) == 0) {
                record.stretches.emplace_back(line.substr(8), Trace{});
            } else if (std::sscanf(line.c_str(), "frame %llu %llx", &retrace, &digest) == 2 &&
                       !record.stretches.empty()) {
                record.stretches.back().second[retrace] = digest;
            } else if (std::sscanf(line.c_str(), "results %llu %llx %d %d %d %d", &retrace, &digest, &r[0], &r[1],
                                   &r[2], &r[3]) == 6) {
                record.results = {retrace, digest, r};
            }
        }
        return record;
    }
};

// The frames of `run` against the reference's: the same frames (by the
// retraces they ran up to) with the same guest memory after every one.
void expectSameFrames(const Trace& reference, const Trace& run, const std::string& what) {
    SCOPED_TRACE(what);
    ASSERT_FALSE(run.empty());
    int differing = 0;
    for (const auto& [retrace, digest] : run) {
        const auto r = reference.find(retrace);
        if (r == reference.end()) {
            ADD_FAILURE() << "the reference ran no frame up to retrace " << retrace;
            return;
        }
        if (r->second != digest && differing++ < 3) {
            ADD_FAILURE() << "guest memory differs after the frame up to retrace " << retrace;
        }
    }
    EXPECT_EQ(differing, 0) << "of " << run.size() << " frames from retrace " << run.begin()->first << " to "
                            << run.rbegin()->first;
}

// The two-player race on the cartridge's course, its two laps ridden by the
// race's pad script, from power-on three times, each on fresh guest memory
// and each a case below:
//  - without a savestate, to the results;
//  - with F5 ten seconds into the race (600 retraces) and F8 pressed at once
//    (queued behind the save), then F8 again five seconds later, which takes
//    the race back to the save, and on to the results;
//  - in a fresh process, booted on the paks as they were at the save, F8 at
//    its first frame loading the slot file the second run wrote, and on to
//    the results.
// The last case compares them: both runs from power-on hold the same guest
// memory after every frame up to the save (the scripted run is
// deterministic); every load leaves guest memory as it was at the save, and
// every frame after a load is the frame the run without a savestate had
// then, up to the results, where the places and guest memory are the same.
constexpr uint64_t kSaveAt = 600;
constexpr uint64_t kSecondLoadAt = 900;

TEST(WholeGameSavestate, TheRunWithoutASavestateRidesTheRaceToItsResults) {
    const std::filesystem::path folder = freshRunFolder("without");
    ScriptedOsDomain::Kept kept;
    TwoPlayerGame run(folder / "unused", kept);
    ASSERT_TRUE(run.pfs_bound);
    ASSERT_TRUE(run.toTheRace()) << "the menus reached a two-player race";
    run.ride(100000);
    ASSERT_EQ(run.phase(game::kRaceFlowTask), addr::updateRaceResultsFlow) << "the race ended in its results";
    const Outcome plain = run.outcome();
    // Both players and both computer racers over the line, in four places.
    std::array<int, 4> places = plain.ranks;
    std::sort(places.begin(), places.end());
    EXPECT_EQ(places, (std::array<int, 4>{0, 1, 2, 3}));
    for (uint32_t r = 0; r < 4; ++r) {
        EXPECT_NE(run.memory.u32(game::racePlayerRecord(r) + game::race_player::stateFlags) & 0x40u, 0u)
            << "racer " << r << " finished";
    }
    EXPECT_GT(plain.retrace - run.raceStart, kSecondLoadAt + 200) << "the race outlasts the loads";
    RunRecord record;
    record.values["race start"] = run.raceStart;
    record.stretches.emplace_back("from power-on to the results", run.trace);
    record.results = plain;
    record.write(folder / "run");
}

TEST(WholeGameSavestate, QuickSavesAndLoadsMidRaceAsTheProgramsF5AndF8Do) {
    const std::filesystem::path folder = freshRunFolder("with-savestates");
    ScriptedOsDomain::Kept kept;
    TwoPlayerGame run(folder, kept);
    ASSERT_TRUE(run.driver_ready);
    ASSERT_TRUE(run.toTheRace());
    RunRecord record;
    record.values["race start"] = run.raceStart;
    run.ride(kSaveAt);
    const uint64_t savedAt = run.retrace();
    const int16_t savedFrame = run.frameCounter();
    record.values["saved phase"] = run.phase(game::kRaceFlowTask);
    record.stretches.emplace_back("from power-on to the save", run.trace);
    const uint64_t saved = run.digest();
    // F5, and F8 at once.
    EXPECT_EQ(run.press({true, false}), (std::vector<N>{N::Saving, N::Saved, N::Loading, N::Loaded}))
        << run.driverLog();
    EXPECT_TRUE(std::filesystem::is_regular_file(folder / "quick.phcs")) << run.driverLog();
    EXPECT_EQ(run.digest(), saved) << "the load at once leaves guest memory as saved";
    EXPECT_EQ(run.retrace(), savedAt);
    record.stretches.emplace_back("while the slot file was written and read", run.trace);
    // What the game in the fresh process starts from, beside the slot file:
    // the paks as they were at the save, the scripted OS's bookkeeping of the
    // save and the race's first retrace.
    ASSERT_EQ(kept.count(savedAt), 1u);
    const std::vector<uint64_t> words = BookkeepingWords::of(kept.at(savedAt));
    std::vector<uint8_t> bytes(words.size() * sizeof(uint64_t));
    std::memcpy(bytes.data(), words.data(), bytes.size());
    TempFolder::write_file(folder / "bookkeeping", bytes);
    TempFolder::write_text(folder / "race-start", std::to_string(run.raceStart));
    std::filesystem::copy(run.paks.path(), folder / "paks", std::filesystem::copy_options::recursive);

    run.trace.clear();
    run.ride(kSecondLoadAt);
    ASSERT_GE(run.retrace(), run.raceStart + kSecondLoadAt);
    record.stretches.emplace_back("after the first load", run.trace);
    // F8 five seconds later: back to the save.
    EXPECT_EQ(run.press({false}), (std::vector<N>{N::Loading, N::Loaded})) << run.driverLog();
    record.stretches.emplace_back("up to the second load", run.trace);
    EXPECT_EQ(run.retrace(), savedAt) << "the race back at the save";
    EXPECT_EQ(run.frameCounter(), savedFrame);
    EXPECT_EQ(run.digest(), saved);

    run.trace.clear();
    run.ride(100000);
    ASSERT_EQ(run.phase(game::kRaceFlowTask), addr::updateRaceResultsFlow);
    record.stretches.emplace_back("after the second load", run.trace);
    record.results = run.outcome();
    record.write(folder / "run");
}

// A game booted on the paks as they were at the quick save above, F8 at its
// first frame loading that run's slot file, and the race ridden on to its
// results.
TEST(WholeGameSavestate, AFreshProcessLoadsTheSlotFileOfTheRunWithSavestates) {
    const std::filesystem::path from = runFolder("with-savestates");
    const std::vector<uint8_t> bytes = TempFolder::read_file(from / "bookkeeping");
    ASSERT_FALSE(bytes.empty()) << "the run with F5 and F8 (ctest runs it first) left its save's bookkeeping";
    std::vector<uint64_t> words(bytes.size() / sizeof(uint64_t));
    std::memcpy(words.data(), bytes.data(), words.size() * sizeof(uint64_t));
    ScriptedOsDomain::Kept kept;
    const ScriptedOs::Snapshot os = BookkeepingWords::read(words);
    const uint64_t savedAt = os.retraces;
    kept[savedAt] = os;
    const std::filesystem::path folder = freshRunFolder("fresh-process");
    TwoPlayerGame run(from, kept, from / "paks");
    ASSERT_TRUE(run.driver_ready);
    run.kernel.boot();
    ASSERT_TRUE(run.frame());
    EXPECT_LT(run.retrace(), savedAt);
    run.raceStart = std::stoull(TempFolder::read_text(from / "race-start"));
    EXPECT_EQ(run.press({false}), (std::vector<N>{N::Loading, N::Loaded})) << run.driverLog();
    EXPECT_EQ(run.retrace(), savedAt) << "the race at the save";
    EXPECT_EQ(run.memory.u8(game::raceSession + game::race_session::playerCount), 2);
    RunRecord record;
    record.values["loaded phase"] = run.phase(game::kRaceFlowTask);
    run.trace.clear();
    run.ride(100000);
    ASSERT_EQ(run.phase(game::kRaceFlowTask), addr::updateRaceResultsFlow);
    record.stretches.emplace_back("after the load in a fresh process", run.trace);
    record.results = run.outcome();
    record.write(folder / "run");
}

TEST(WholeGameSavestate, TheRunsWithSavestatesHaveEveryFrameAndTheResultsOfTheRunWithout) {
    const RunRecord without = RunRecord::read(runFolder("without") / "run");
    const RunRecord with = RunRecord::read(runFolder("with-savestates") / "run");
    const RunRecord fresh = RunRecord::read(runFolder("fresh-process") / "run");
    ASSERT_EQ(without.stretches.size(), 1u) << "the run without a savestate (ctest runs it first) wrote its frames";
    ASSERT_EQ(with.stretches.size(), 5u) << "the run with F5 and F8 (ctest runs it first) wrote its frames";
    ASSERT_EQ(fresh.stretches.size(), 1u) << "the fresh process (ctest runs it first) wrote its frames";
    const Trace& reference = without.stretches.front().second;
    EXPECT_EQ(with.values.at("race start"), without.values.at("race start")) << "the same menus in the same frames";
    for (const auto& [what, trace] : with.stretches) {
        expectSameFrames(reference, trace, "the run with F5 and F8, " + what);
    }
    EXPECT_EQ(with.results, without.results) << "the results: retrace, guest memory and places";
    EXPECT_EQ(fresh.values.at("loaded phase"), with.values.at("saved phase"))
        << "the race flow after the load where it stood at the save";
    expectSameFrames(reference, fresh.stretches.front().second, fresh.stretches.front().first);
    EXPECT_EQ(fresh.results, without.results) << "the results: retrace, guest memory and places";
}

}  // namespace
}  // namespace phc::test
