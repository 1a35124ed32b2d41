// Guest memory capture and install: which pages are stored, how slots blank
// the stored copy (never guest memory), the residency figure, and an install
// that leaves absent zero pages unwritten (checked with read-only pages, which
// any write would fault on).

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>

#include "engine/savestate/Canonical.h"
#include "engine/savestate/GuestMemoryCapture.h"

namespace phc::savestate {
namespace {

constexpr uint64_t P = kPageSize;

// Page-aligned host memory from mmap, zero to begin with.
class Mapping {
public:
    explicit Mapping(uint64_t bytes) : bytes_(bytes) {
        base_ = static_cast<uint8_t*>(mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        EXPECT_NE(base_, MAP_FAILED);
    }
    ~Mapping() { munmap(base_, bytes_); }
    uint8_t* base() const { return base_; }
    void protect(uint64_t page, int flags) { ASSERT_EQ(mprotect(base_ + page * P, P, flags), 0); }

private:
    uint8_t* base_;
    uint64_t bytes_;
};

struct Case {
    const char* name;
    uint64_t extent;
    std::vector<std::pair<uint64_t, uint8_t>> bytes;  // offset, value
    std::vector<NormalizedSlot> slots;
    std::vector<uint32_t> pages;
    uint64_t nonzero_bytes;
};

TEST(SavestateGuestMemory, CaptureStoresOnlyPagesThatStayNonZero) {
    const std::vector<Case> cases = {
        {"all zero", 16 * P, {}, {}, {}, 0},
        {"one byte at each end", 16 * P, {{0, 1}, {16 * P - 1, 2}}, {}, {0, 15}, 2},
        {"only non-zero bytes inside a slot",
         16 * P,
         {{3 * P + 0x20, 9}, {3 * P + 0x27, 9}},
         {{uint32_t(3 * P + 0x20), 8}},
         {},
         0},
        {"a slot keeps the page's other bytes",
         16 * P,
         {{3 * P + 0x20, 9}, {3 * P + 0x28, 5}},
         {{uint32_t(3 * P + 0x20), 8}},
         {3},
         1},
        {"a slot straddling two pages blanks both copies",
         16 * P,
         {{5 * P - 2, 7}, {5 * P + 1, 7}, {5 * P + 100, 1}},
         {{uint32_t(5 * P - 4), 8}},
         {5},
         1},
        {"unsorted slots",
         16 * P,
         {{2 * P, 1}, {7 * P, 1}, {7 * P + 8, 1}},
         {{uint32_t(7 * P), 4}, {uint32_t(2 * P), 4}},
         {7},
         1},
        {"each non-zero byte counts once, whatever its bits",
         16 * P,
         {{P, 0x80}, {P + 1, 0x7f}, {P + 2, 0x01}, {P + 3, 0xff}, {P + 9, 0x80}, {P + 15, 0x40}, {2 * P - 1, 0x80}},
         {},
         {1},
         7},
        {"a remainder page of 4 bytes is not captured", P + 4, {{10, 1}, {P + 1, 1}}, {}, {0}, 1},
        {"4095 bytes capture no page", P - 1, {{10, 1}}, {}, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Mapping map(16 * P);
        for (auto [offset, value] : c.bytes)
            map.base()[offset] = value;
        GuestMemory out;
        MemoryMetrics metrics;
        capture_memory(map.base(), c.extent, c.slots, out, &metrics);
        EXPECT_EQ(out.pages, c.pages);
        EXPECT_EQ(out.data.size(), c.pages.size() * P);
        EXPECT_EQ(out.extent, c.extent);
        EXPECT_EQ(out.page_size, P);
        EXPECT_TRUE(
            std::is_sorted(out.slots.begin(), out.slots.end(), [](auto& a, auto& b) { return a.offset < b.offset; }));
        EXPECT_EQ(metrics.mapped_bytes, c.extent);
        EXPECT_EQ(metrics.nonzero_page_bytes, c.pages.size() * P);
        EXPECT_EQ(metrics.nonzero_bytes, c.nonzero_bytes);
        EXPECT_GE(metrics.resident_bytes, 0);
        // Guest memory itself keeps the slot bytes.
        for (auto [offset, value] : c.bytes)
            EXPECT_EQ(map.base()[offset], value);

        // A capture that leaves the count for later gets it from the digests.
        InMemorySnapshot snapshot;
        snapshot.domain_bits = domain_bit(DomainId::Memory);
        MemoryMetrics later;
        capture_memory(map.base(), c.extent, c.slots, snapshot.memory, &later, NonzeroCount::Later);
        EXPECT_EQ(later.nonzero_bytes, 0u);
        uint64_t counted = 0;
        EXPECT_EQ(compute_hashes_counting(snapshot, counted), compute_hashes(snapshot));
        EXPECT_EQ(counted, c.nonzero_bytes);
    }
}

// The residency figure is the host pages written, the rest of the mapping
// never touched: 3 pages written of 16, one of them twice.
TEST(SavestateGuestMemory, TheResidencyFigureCountsTheHostPagesWritten) {
    const uint64_t host_page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
    Mapping map(16 * host_page);
    map.base()[0] = 1;
    map.base()[5 * host_page + 17] = 2;
    map.base()[5 * host_page + 18] = 3;
    map.base()[11 * host_page] = 4;
    GuestMemory out;
    MemoryMetrics metrics;
    capture_memory(map.base(), 16 * host_page, {}, out, &metrics);
    EXPECT_EQ(metrics.resident_bytes, static_cast<int64_t>(3 * host_page));
    EXPECT_EQ(metrics.nonzero_bytes, 4u);
}

TEST(SavestateGuestMemory, AnUnalignedBaseHasNoResidencyFigureButTheSamePages) {
    std::vector<uint8_t> host(9 * P + 1, 0);
    uint8_t* aligned = host.data() + (P - reinterpret_cast<uintptr_t>(host.data()) % P) % P;
    std::vector<uint8_t> other(8 * P + 1, 0);
    uint8_t* unaligned = reinterpret_cast<uintptr_t>(other.data()) % P == 0 ? other.data() + 1 : other.data();
    for (uint8_t* base : {aligned, unaligned}) {
        base[2 * P + 5] = 3;
        base[6 * P] = 4;
    }
    GuestMemory a, b;
    MemoryMetrics ma, mb;
    capture_memory(aligned, 8 * P, {}, a, &ma);
    capture_memory(unaligned, 8 * P, {}, b, &mb);
    EXPECT_EQ(a, b);
    EXPECT_EQ(mb.resident_bytes, -1);
    EXPECT_GE(ma.resident_bytes, 0);
    MemoryMetrics empty;
    capture_memory(aligned, 0, {}, a, &empty);
    EXPECT_EQ(empty.resident_bytes, 0);
    EXPECT_TRUE(a.pages.empty());
}

TEST(SavestateGuestMemory, InstallRestoresPagesAndClearsOnlyDirtyOnes) {
    constexpr uint64_t kPages = 64;
    std::mt19937_64 random(7);
    Mapping saved(kPages * P);
    for (int i = 0; i < 200; ++i)
        saved.base()[random() % (kPages * P)] = static_cast<uint8_t>(random() | 1);
    const std::vector<NormalizedSlot> slots = {{uint32_t(4 * P + 0x20), 8}, {uint32_t(9 * P + 0x20), 8}};
    saved.base()[4 * P + 0x20] = 0xAA;
    GuestMemory memory;
    capture_memory(saved.base(), kPages * P, slots, memory, nullptr);

    // The live memory differs everywhere but on pages that are zero in both;
    // those are made read-only, so a single write to one of them would fault.
    Mapping live(kPages * P);
    std::vector<bool> stored(kPages, false);
    for (uint32_t page : memory.pages)
        stored[page] = true;
    for (uint64_t page = 0; page < kPages; ++page) {
        if (page % 3 == 0)
            live.base()[page * P + random() % P] = 0x5A;
    }
    std::vector<uint64_t> untouched;
    for (uint64_t page = 0; page < kPages; ++page) {
        if (!stored[page] && page % 3 != 0) {
            live.protect(page, PROT_READ);
            untouched.push_back(page);
        }
    }
    ASSERT_FALSE(untouched.empty());
    install_memory(live.base(), memory);
    for (uint64_t page : untouched)
        live.protect(page, PROT_READ | PROT_WRITE);

    GuestMemory again;
    capture_memory(live.base(), kPages * P, slots, again, nullptr);
    EXPECT_EQ(again, memory);
    // Outside the slots the live memory equals the saved memory byte for byte;
    // the slots themselves come back zero.
    EXPECT_EQ(live.base()[4 * P + 0x20], 0);
    saved.base()[4 * P + 0x20] = 0;
    std::memset(saved.base() + 9 * P + 0x20, 0, 8);
    EXPECT_EQ(std::memcmp(live.base(), saved.base(), kPages * P), 0);

    // An all-zero capture clears every page.
    Mapping zero(kPages * P);
    GuestMemory none;
    capture_memory(zero.base(), kPages * P, {}, none, nullptr);
    EXPECT_TRUE(none.pages.empty());
    install_memory(live.base(), none);
    EXPECT_EQ(std::memcmp(live.base(), zero.base(), kPages * P), 0);
}

// An install may walk the page map of the copy a restore took of the live
// state just before: it clears what that copy saw and nothing it did not, so a
// page first written after the copy is left for the check, which reads the map
// anew and refuses it. A map of other memory, or of another extent, is not
// taken: the install reads its own.
TEST(SavestateGuestMemory, AnInstallOverACopysPageMapLeavesLaterPagesForTheCheck) {
    constexpr uint64_t kPages = 12;
    Mapping saved(kPages * P);
    saved.base()[2 * P + 17] = 0x21;
    saved.base()[7 * P + 4000] = 0x74;
    GuestMemory record;
    capture_memory(saved.base(), kPages * P, {}, record, nullptr);
    ASSERT_EQ(record.pages, (std::vector<uint32_t>{2, 7}));

    Mapping live(kPages * P);
    live.base()[4 * P + 9] = 0x49;     // not in the record: cleared
    live.base()[7 * P + 4000] = 0x75;  // stored: overwritten
    GuestMemory rollback;
    TouchedPages touched;
    capture_memory(live.base(), kPages * P, {}, rollback, nullptr, NonzeroCount::Later, &touched);
    if (!touched.known)
        GTEST_SKIP() << "the host does not show its page map";
    EXPECT_EQ(touched.runs, (std::vector<std::pair<uint64_t, uint64_t>>{{4, 5}, {7, 8}}));
    live.base()[9 * P + 5] = 0x95;  // first touched after the copy

    install_memory(live.base(), record, &touched);
    EXPECT_EQ(live.base()[4 * P + 9], 0);
    EXPECT_EQ(live.base()[2 * P + 17], 0x21);
    EXPECT_EQ(live.base()[7 * P + 4000], 0x74);
    EXPECT_EQ(live.base()[9 * P + 5], 0x95) << "not in the copy's map";
    EXPECT_FALSE(memory_matches(live.base(), kPages * P, {}, record));
    install_memory(live.base(), record);
    EXPECT_EQ(live.base()[9 * P + 5], 0);
    EXPECT_TRUE(memory_matches(live.base(), kPages * P, {}, record));

    // Maps that do not describe this memory.
    TouchedPages elsewhere;
    capture_memory(saved.base(), kPages * P, {}, rollback, nullptr, NonzeroCount::Later, &elsewhere);
    TouchedPages shorter;
    capture_memory(live.base(), (kPages - 1) * P, {}, rollback, nullptr, NonzeroCount::Later, &shorter);
    for (const TouchedPages* map : {&elsewhere, &shorter}) {
        live.base()[10 * P + 1] = 0xA1;
        install_memory(live.base(), record, map);
        EXPECT_EQ(live.base()[10 * P + 1], 0);
        EXPECT_TRUE(memory_matches(live.base(), kPages * P, {}, record));
    }
}

TEST(SavestateGuestMemory, ThreadContextSlotsCoverEachThreadsHostWord) {
    InMemorySnapshot snapshot;
    snapshot.threads.resize(3);
    snapshot.threads[0].thread = 0x80000000u;
    snapshot.threads[1].thread = 0x80201230u;
    snapshot.threads[2].thread = 0x807FFFD0u;
    EXPECT_EQ(thread_context_slots(snapshot), (std::vector<NormalizedSlot>{{0x20, 8}, {0x201250, 8}, {0x7FFFF0, 8}}));
    EXPECT_TRUE(thread_context_slots(InMemorySnapshot{}).empty());
}

// Never-touched pages of private anonymous memory are skipped without being
// read; the capture and the install give what a full scan gives, which is what
// they do over memory the host cannot vouch for (a file-backed mapping).
TEST(SavestateGuestMemoryUntouched, SkippingNeverTouchedPagesChangesNothing) {
    constexpr uint64_t kSize = 64 * 4096;
    auto* anonymous = static_cast<uint8_t*>(
        mmap(nullptr, kSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0));
    ASSERT_NE(anonymous, MAP_FAILED);
    const int fd = memfd_create("guest", 0);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, kSize), 0);
    auto* file_backed = static_cast<uint8_t*>(mmap(nullptr, kSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
    ASSERT_NE(file_backed, MAP_FAILED);

    const std::vector<bool> fresh = untouched_pages(anonymous, kSize);
    if (fresh.empty())
        GTEST_SKIP() << "the host does not show its page map";
    EXPECT_EQ(fresh.size(), kSize / static_cast<uint64_t>(sysconf(_SC_PAGESIZE)));
    EXPECT_TRUE(std::all_of(fresh.begin(), fresh.end(), [](bool b) { return b; }));
    EXPECT_TRUE(untouched_pages(file_backed, kSize).empty());

    for (uint8_t* memory : {anonymous, file_backed}) {
        memory[3 * 4096 + 7] = 1;
        memory[40 * 4096] = 2;
        memory[41 * 4096 + 100] = 0;  // touched, still zero
        memory[63 * 4096 + 4095] = 3;
    }
    const std::vector<bool> touched = untouched_pages(anonymous, kSize);
    ASSERT_FALSE(touched.empty());
    EXPECT_FALSE(touched[3]);
    EXPECT_FALSE(touched[41]);
    EXPECT_TRUE(touched[4]);

    GuestMemory from_anonymous, from_file;
    capture_memory(anonymous, kSize, {{40 * 4096, 1}}, from_anonymous, nullptr);
    capture_memory(file_backed, kSize, {{40 * 4096, 1}}, from_file, nullptr);
    EXPECT_EQ(from_anonymous, from_file);
    EXPECT_EQ(from_anonymous.pages, (std::vector<uint32_t>{3, 63}));

    // Installing into memory with other dirty pages: the same result both ways,
    // and a never-touched page stays untouched.
    for (uint8_t* memory : {anonymous, file_backed}) {
        memory[10 * 4096 + 1] = 9;
        memory[3 * 4096 + 7] = 0;
    }
    install_memory(anonymous, from_anonymous);
    install_memory(file_backed, from_file);
    EXPECT_TRUE(untouched_pages(anonymous, kSize)[20]);
    // (Reading a page maps the zero page: it counts as touched from then on.)
    EXPECT_EQ(std::memcmp(anonymous, file_backed, kSize), 0);
    EXPECT_EQ(anonymous[3 * 4096 + 7], 1);
    EXPECT_EQ(anonymous[10 * 4096 + 1], 0);
    EXPECT_EQ(anonymous[40 * 4096], 0);
    munmap(anonymous, kSize);
    munmap(file_backed, kSize);
    close(fd);
}

// The same memory in an anonymous mapping (walked by the host's page map) and in
// a file-backed one (walked page by page), for checks that must agree.
class TwoMappings {
public:
    explicit TwoMappings(uint64_t bytes) : bytes_(bytes) {
        anonymous_ = static_cast<uint8_t*>(
            mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0));
        EXPECT_NE(anonymous_, MAP_FAILED);
        fd_ = memfd_create("guest", 0);
        EXPECT_GE(fd_, 0);
        EXPECT_EQ(ftruncate(fd_, static_cast<off_t>(bytes)), 0);
        file_ = static_cast<uint8_t*>(mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0));
        EXPECT_NE(file_, MAP_FAILED);
    }
    ~TwoMappings() {
        munmap(anonymous_, bytes_);
        munmap(file_, bytes_);
        close(fd_);
    }
    std::vector<uint8_t*> both() const { return {anonymous_, file_}; }
    uint8_t* anonymous() const { return anonymous_; }

private:
    uint64_t bytes_;
    uint8_t* anonymous_;
    uint8_t* file_;
    int fd_;
};

// The in-place check says yes exactly when a fresh copy would equal the record:
// a change under a slot does not count, any other byte does, and so does a
// record that was taken with other slots or another extent.
TEST(SavestateGuestMemoryMatch, TheInPlaceCheckAgreesWithAFreshCopy) {
    constexpr uint64_t kSize = 24 * P;
    const std::vector<NormalizedSlot> slots = {{14 * P + 0x40, 8}, {5 * P + 0x20, 8}};
    struct Change {
        const char* name;
        std::function<void(uint8_t*)> apply;
        bool matches;
    };
    const std::vector<Change> changes = {
        {"nothing", [](uint8_t*) {}, true},
        {"a byte under a slot", [](uint8_t* m) { m[5 * P + 0x27] = 0x80; }, true},
        {"a slot of a page stored for nothing else", [](uint8_t* m) { m[14 * P + 0x40] = 0x11; }, true},
        {"the last byte of a stored page", [](uint8_t* m) { m[9 * P + P - 1] ^= 1; }, false},
        {"a byte just past a slot", [](uint8_t* m) { m[5 * P + 0x28] = 1; }, false},
        {"a zero page turned non-zero", [](uint8_t* m) { m[12 * P + P - 1] = 0x80; }, false},
        {"a stored page cleared", [](uint8_t* m) { std::memset(m + 2 * P, 0, P); }, false},
        {"the last page turned non-zero", [](uint8_t* m) { m[23 * P] = 4; }, false},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        TwoMappings mappings(kSize);
        for (uint8_t* m : mappings.both()) {
            m[2 * P + 100] = 7;
            m[5 * P + 0x20] = 0xAA;  // under the slot
            m[5 * P + 3000] = 0x80;
            std::memset(m + 9 * P, 0x3C, P);
            m[12 * P + 5] = 0;        // touched, still zero
            m[14 * P + 0x44] = 0x55;  // only slot bytes on this page: not stored
        }
        GuestMemory record;
        capture_memory(mappings.anonymous(), kSize, slots, record, nullptr);
        ASSERT_EQ(record.pages, (std::vector<uint32_t>{2, 5, 9}));
        for (uint8_t* m : mappings.both()) {
            change.apply(m);
            EXPECT_EQ(memory_matches(m, kSize, slots, record), change.matches);
            GuestMemory fresh;
            capture_memory(m, kSize, slots, fresh, nullptr);
            EXPECT_EQ(fresh == record, change.matches);
            EXPECT_FALSE(memory_matches(m, kSize, {{5 * P + 0x20, 8}}, record)) << "other slots";
            EXPECT_FALSE(memory_matches(m, kSize - P, slots, record)) << "another extent";
        }
    }
}

// A record that no capture gives (pages out of order, repeated, beyond the
// extent, or fewer bytes than pages) never matches, and is not read past its
// end.
TEST(SavestateGuestMemoryMatch, ARecordNoCaptureGivesNeverMatches) {
    constexpr uint64_t kSize = 8 * P;
    TwoMappings mappings(kSize);
    for (uint8_t* m : mappings.both()) {
        m[1 * P] = 1;
        m[4 * P + 9] = 2;
    }
    GuestMemory record;
    capture_memory(mappings.anonymous(), kSize, {}, record, nullptr);
    ASSERT_EQ(record.pages, (std::vector<uint32_t>{1, 4}));
    const std::vector<uint8_t> page1(record.data.begin(), record.data.begin() + P);
    const std::vector<uint8_t> page4(record.data.begin() + P, record.data.end());
    auto with = [&](std::vector<uint32_t> pages, std::vector<std::vector<uint8_t>> data) {
        GuestMemory r = record;
        r.pages = std::move(pages);
        r.data.clear();
        for (const auto& d : data)
            r.data.insert(r.data.end(), d.begin(), d.end());
        return r;
    };
    GuestMemory short_data = record;
    short_data.data.resize(P + 10);
    for (uint8_t* m : mappings.both()) {
        EXPECT_TRUE(memory_matches(m, kSize, {}, record));
        EXPECT_FALSE(memory_matches(m, kSize, {}, with({4, 1}, {page4, page1}))) << "out of order";
        EXPECT_FALSE(memory_matches(m, kSize, {}, with({1, 1, 4}, {page1, page1, page4}))) << "repeated";
        EXPECT_FALSE(memory_matches(m, kSize, {}, with({1, 4, 9}, {page1, page4, page4}))) << "beyond the extent";
        EXPECT_FALSE(memory_matches(m, kSize, {}, short_data)) << "short data";
    }
}

// Touched pages scattered one by one over a larger extent: more runs than the
// host hands back in one answer, so a walk that stopped after the first answer
// would lose the later pages.
TEST(SavestateGuestMemoryUntouched, ScatteredPagesAreAllFoundAcrossManyRuns) {
    constexpr uint64_t kPages = 4500;
    constexpr uint64_t kSize = kPages * P;
    TwoMappings mappings(kSize);
    std::vector<uint32_t> expected;
    for (uint8_t* m : mappings.both()) {
        for (uint64_t j = 1; j < kPages; j += 3)
            m[j * P + (j % P)] = static_cast<uint8_t>(j | 1);
    }
    for (uint64_t j = 1; j < kPages; j += 3)
        expected.push_back(static_cast<uint32_t>(j));
    ASSERT_EQ(expected.size(), 1500u);
    for (uint8_t* m : mappings.both()) {
        GuestMemory record;
        MemoryMetrics metrics;
        capture_memory(m, kSize, {}, record, &metrics);
        EXPECT_EQ(record.pages, expected);
        EXPECT_EQ(metrics.nonzero_bytes, 1500u);
        EXPECT_TRUE(memory_matches(m, kSize, {}, record));
        m[(kPages - 3) * P + 1] = 1;  // one more page, far along
        EXPECT_FALSE(memory_matches(m, kSize, {}, record));
    }
    const std::vector<bool> untouched = untouched_pages(mappings.anonymous(), kSize);
    if (!untouched.empty() && static_cast<uint64_t>(sysconf(_SC_PAGESIZE)) == P) {
        EXPECT_EQ(std::count(untouched.begin(), untouched.end(), false), 1501);
        EXPECT_FALSE(untouched[kPages - 3]);
        EXPECT_TRUE(untouched[kPages - 4]);
    }
}

// The zero tests over lengths and positions around the 16-byte loads and the
// 128-byte blocks; a byte with only its top bit set counts as non-zero.
TEST(SavestateGuestMemoryCounts, ZeroTestsAndNonZeroCountsAtEveryAlignment) {
    std::vector<uint8_t> bytes(384, 0);
    EXPECT_TRUE(all_zero(bytes.data(), bytes.size()));
    for (size_t at : {0, 15, 16, 63, 127, 128, 200, 383}) {
        SCOPED_TRACE(at);
        bytes[at] = 0x80;
        EXPECT_FALSE(all_zero(bytes.data(), bytes.size()));
        EXPECT_TRUE(at < 128 || all_zero(bytes.data(), 128));
        bytes[at] = 0;
    }

    struct Count {
        size_t size;
        uint64_t every_third;  // bytes i with i % 3 == 0 set: (size + 2) / 3
    };
    // 4096 = 255 * 16 + 16: one more 16-byte step than a counting round holds.
    for (const Count& c :
         std::vector<Count>{{0, 0}, {7, 3}, {16, 6}, {17, 6}, {4096, 1366}, {4111, 1371}, {100003, 33335}}) {
        SCOPED_TRACE(c.size);
        std::vector<uint8_t> data(c.size, 0);
        for (size_t i = 0; i < c.size; i += 3)
            data[i] = i % 2 == 0 ? 0x80 : 0x01;
        EXPECT_EQ(count_nonzero_bytes(data), c.every_third);
        EXPECT_EQ(count_nonzero_bytes(std::vector<uint8_t>(c.size, 0xFF)), c.size);
        EXPECT_EQ(count_nonzero_bytes(std::vector<uint8_t>(c.size, 0)), 0u);
    }
}

}  // namespace
}  // namespace phc::savestate
