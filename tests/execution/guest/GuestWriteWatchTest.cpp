// The guest write watch: which stores of the checked accessors it takes for
// strays (every byte of a store must lie in a declared range, ranges that touch
// or overlap joined), the width it reports for each accessor, its message,
// ranges taken back, and that it sees only its own memory, on every thread,
// while installed.

#include "execution/guest/GuestWriteWatch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/fixtures/GuestRdram.h"

namespace phc::guest {
namespace {

// Four cells: score and flags touch, a two-byte gap, then a table with an
// alias over its first halfword.
constexpr uint32_t kScore = 0x80100000;  // 4 bytes
constexpr uint32_t kFlags = 0x80100004;  // 2 bytes
constexpr uint32_t kTable = 0x80100008;  // 8 bytes, to 0x80100010
constexpr uint32_t kElsewhere = 0x80200000;

void declare_cells(WriteWatch& watch) {
    watch.allow(kScore, 4, "score");
    watch.allow(kFlags, 2, "flags");
    watch.allow(kTable, 8, "table");
    watch.allow(kTable, 2, "tableAlias");
}

struct StrayPair {
    uint32_t address;
    uint32_t length;
    bool operator==(const StrayPair&) const = default;
};

std::vector<StrayPair> strays(const WriteWatch& watch) {
    std::vector<StrayPair> found;
    for (const WatchedStore& s : watch.stray_stores()) {
        found.push_back({s.address, s.length});
    }
    return found;
}

#define SKIP_WITHOUT_WATCH()                                                         \
    if (!kWriteWatchBuilt) {                                                         \
        GTEST_SKIP() << "this build's accessors hand no store to a watch (release)"; \
    }

struct StoreCase {
    const char* what;
    std::function<void(uint8_t*)> store;
    std::vector<StrayPair> expected;  // empty: the store is in
};

TEST(GuestWriteWatch, EachAccessorReportsAStoreThatLeavesTheCellsWithItsAddressAndWidth) {
    SKIP_WITHOUT_WATCH();
    const std::vector<StoreCase> cases = {
        {"u8, last byte of flags", [](uint8_t* r) { store_u8(r, 0x80100005, 1); }, {}},
        {"u8, the gap", [](uint8_t* r) { store_u8(r, 0x80100006, 1); }, {{0x80100006, 1}}},
        {"u16 from flags into the gap", [](uint8_t* r) { store_u16(r, 0x80100005, 1); }, {{0x80100005, 2}}},
        {"u32 over score and flags, which touch", [](uint8_t* r) { store_u32(r, 0x80100002, 1); }, {}},
        {"u32 from flags into the gap", [](uint8_t* r) { store_u32(r, kFlags, 1); }, {{kFlags, 4}}},
        // A doubleword is one store of 8, not two of 4.
        {"u64 over score, flags and the gap", [](uint8_t* r) { store_u64(r, kScore, 1); }, {{kScore, 8}}},
        {"u64, the table", [](uint8_t* r) { store_u64(r, kTable, 1); }, {}},
        {"f32 just past the table", [](uint8_t* r) { store_f32(r, 0x80100010, 1.0f); }, {{0x80100010, 4}}},
        {"f64, the table", [](uint8_t* r) { store_f64(r, kTable, 1.0); }, {}},
        {"f64 from flags", [](uint8_t* r) { store_f64(r, kFlags, 1.0); }, {{kFlags, 8}}},
        {"six bytes over score and flags",
         [](uint8_t* r) {
             const uint8_t in[6] = {1, 2, 3, 4, 5, 6};
             write_bytes(r, kScore, in, 6);
         },
         {}},
        {"seven bytes, one into the gap",
         [](uint8_t* r) {
             const uint8_t in[7] = {1, 2, 3, 4, 5, 6, 7};
             write_bytes(r, kScore, in, 7);
         },
         {{kScore, 7}}},
        {"fill from the table's last byte", [](uint8_t* r) { fill_bytes(r, 0x8010000F, 0, 2); }, {{0x8010000F, 2}}},
        // The copy's source is only read: the destination alone counts.
        {"copy from elsewhere into the table", [](uint8_t* r) { copy_guest(r, kTable, kElsewhere, 8); }, {}},
        {"copy into the gap", [](uint8_t* r) { copy_guest(r, 0x80100006, kTable, 2); }, {{0x80100006, 2}}},
        {"writable host words of the table", [](uint8_t* r) { host_words(r, kTable, 8)[0] = 1; }, {}},
        {"writable host words from flags", [](uint8_t* r) { host_words(r, kFlags, 4); }, {{kFlags, 4}}},
    };
    for (const StoreCase& c : cases) {
        SCOPED_TRACE(c.what);
        test::GuestRdram ram;
        WriteWatch watch(ram.rdram());
        declare_cells(watch);
        {
            const WriteWatchInstall install(watch);
            c.store(ram.rdram());
        }
        EXPECT_EQ(strays(watch), c.expected);
        EXPECT_EQ(watch.stray_store_count(), c.expected.size());
    }
}

TEST(GuestWriteWatch, LoadsAndReadOnlyHostWordsAreNeverStraysAndAStrayStoreStillLands) {
    SKIP_WITHOUT_WATCH();
    test::GuestRdram ram;
    ram.set_u32(kElsewhere, 0x12345678);
    WriteWatch watch(ram.rdram());
    declare_cells(watch);
    {
        const WriteWatchInstall install(watch);
        const uint8_t* reading = ram.rdram();
        EXPECT_EQ(load_u32(reading, kElsewhere), 0x12345678u);
        EXPECT_EQ(load_u64(reading, kElsewhere), 0x1234567800000000ull);
        uint8_t out[4];
        read_bytes(reading, kElsewhere, out, 4);
        EXPECT_EQ(out[0], 0x12);
        EXPECT_NE(host_words(reading, kElsewhere, 4), nullptr);
        EXPECT_TRUE(strays(watch).empty());
        // The watch reports; it does not stop the store.
        store_u16(ram.rdram(), kElsewhere + 2, 0xBEEF);
    }
    EXPECT_EQ(ram.u32(kElsewhere), 0x1234BEEFu);
    EXPECT_EQ(strays(watch), (std::vector<StrayPair>{{kElsewhere + 2, 2}}));
}

TEST(GuestWriteWatch, TheMessageNamesTheNearestCellAndWhereTheStoreLiesFromIt) {
    struct MessageCase {
        uint32_t address;
        uint32_t length;
        const char* message;
    };
    // Distances: 0x80100007 is 2 bytes past flags' end (0x80100006) and ends
    // right at the table (0x80100008); 0x8010000E runs 2 bytes past the
    // table's end (0x80100010); 0x80100013 starts 3 bytes past it.
    const MessageCase cases[] = {
        {0x80100007, 1,
         "guest store of 1 byte at 0x80100007 outside every writable range; nearest: table at 0x80100008 (8 bytes), "
         "the store just before it"},
        {0x8010000E, 4,
         "guest store of 4 bytes at 0x8010000E outside every writable range; nearest: table at 0x80100008 (8 bytes), "
         "the store at +6, running past its end"},
        {0x80100013, 2,
         "guest store of 2 bytes at 0x80100013 outside every writable range; nearest: table at 0x80100008 (8 bytes), "
         "the store 3 bytes past its end"},
        {0x800FFFFE, 4,
         "guest store of 4 bytes at 0x800FFFFE outside every writable range; nearest: score at 0x80100000 (4 bytes), "
         "the store starting 2 bytes before it"},
        {0x800FFFF0, 1,
         "guest store of 1 byte at 0x800FFFF0 outside every writable range; nearest: score at 0x80100000 (4 bytes), "
         "the store 15 bytes before it"},
    };
    for (const MessageCase& c : cases) {
        test::GuestRdram ram;
        WriteWatch watch(ram.rdram());
        declare_cells(watch);
        watch.check_write(ram.rdram(), c.address, c.length);
        const std::vector<WatchedStore> found = watch.stray_stores();
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].message, c.message);
    }
    test::GuestRdram ram;
    WriteWatch empty(ram.rdram());
    empty.check_write(ram.rdram(), 0x80300000, 2);
    ASSERT_EQ(empty.stray_stores().size(), 1u);
    EXPECT_EQ(empty.stray_stores()[0].message,
              "guest store of 2 bytes at 0x80300000 outside every writable range (no range is declared)");
}

TEST(GuestWriteWatch, RevokeTakesBackTheRangesWhollyInsideAndKeepsTheOthers) {
    test::GuestRdram ram;
    WriteWatch watch(ram.rdram());
    watch.allow(0x80400000, 0x100, "heap block");
    watch.allow(0x80400010, 4, "cell in the block");
    watch.allow(0x804000F0, 0x20, "range over the block's end");
    watch.allow(0x80500000, 4, "far cell");
    EXPECT_TRUE(watch.writable(0x80400000, 0x110));
    watch.revoke(0x80400000, 0x100);
    EXPECT_FALSE(watch.writable(0x80400000, 1));
    EXPECT_FALSE(watch.writable(0x80400010, 4));
    EXPECT_FALSE(watch.writable(0x804000EF, 1));
    EXPECT_TRUE(watch.writable(0x804000F0, 0x20));
    EXPECT_FALSE(watch.writable(0x804000F0, 0x21));
    EXPECT_TRUE(watch.writable(0x80500000, 4));
    // Declared again, the block is writable again, its bytes joined with the
    // range that was kept.
    watch.allow(0x80400000, 0x100, "heap block");
    EXPECT_TRUE(watch.writable(0x80400000, 0x110));
    EXPECT_FALSE(watch.writable(0x80400000, 0x111));
}

// Ranges come and go as a task pool's do, checks between every change, in
// an order that joins, splits and re-joins spans: after each change every
// store of one to eight bytes over the window is in exactly when each of its
// bytes lies in a range still declared, counted byte by byte.
TEST(GuestWriteWatch, ChecksBetweenAllowsAndRevokesSeeExactlyTheRangesStillDeclared) {
    test::GuestRdram ram;
    WriteWatch watch(ram.rdram());
    constexpr uint32_t kBase = 0x80600000;
    constexpr uint32_t kWindow = 0x60;
    struct Declared {
        uint32_t offset, length;
    };
    std::vector<Declared> declared;
    const auto check_all = [&](const char* after) {
        SCOPED_TRACE(after);
        for (uint32_t at = 0; at < kWindow; ++at) {
            for (uint32_t length = 1; length <= 8 && at + length <= kWindow; ++length) {
                bool expected = true;
                for (uint32_t b = at; b < at + length; ++b) {
                    expected = expected && std::any_of(declared.begin(), declared.end(), [&](const Declared& d) {
                                   return b >= d.offset && b < d.offset + d.length;
                               });
                }
                ASSERT_EQ(watch.writable(kBase + at, length), expected) << "store of " << length << " at +" << at;
            }
        }
    };
    // Offsets and lengths: touching pairs (0x00+8, 0x08+4), an overlap
    // (0x10+6 over 0x14+8), one range inside another (0x30+0x10 holds
    // 0x34+2), a lone cell, an empty record area, and revokes that take one
    // range, a nested one or several at once.
    const struct {
        bool revoke;
        uint32_t offset, length;
    } steps[] = {
        {false, 0x08, 4},    {false, 0x00, 8},   {false, 0x14, 8},    {false, 0x10, 6}, {false, 0x34, 2},
        {false, 0x30, 0x10}, {false, 0x50, 1},   {true, 0x08, 4},     {false, 0x0C, 2}, {true, 0x30, 0x10},
        {false, 0x36, 4},    {true, 0x10, 6},    {false, 0x40, 0},    {false, 0x3A, 3}, {true, 0x00, 0x30},
        {false, 0x1E, 4},    {true, 0x34, 0x0A}, {false, 0x08, 0x20}, {true, 0x50, 1},  {false, 0x4F, 2},
    };
    for (const auto& step : steps) {
        if (step.revoke) {
            watch.revoke(kBase + step.offset, step.length);
            std::erase_if(declared, [&](const Declared& d) {
                return d.offset >= step.offset && d.offset + d.length <= step.offset + step.length;
            });
        } else {
            watch.allow_record(kBase + step.offset, 0, step.length, 99, "record");
            declared.push_back({step.offset, step.length});
        }
        check_all(step.revoke ? "a revoke" : "an allow");
        if (HasFatalFailure()) {
            return;
        }
    }
}

TEST(GuestWriteWatch, AWholeBlockIsWritableInOneStoreOverAllOfItOnly) {
    test::GuestRdram ram;
    WriteWatch watch(ram.rdram());
    watch.allow_whole(0x80400000, 0x30, "cleared block");
    watch.allow(0x80400010, 2, "cell in the block");
    const struct {
        uint32_t address, length;
        bool stray;
    } cases[] = {
        {0x80400000, 0x30, false},  // the clear
        {0x80400010, 2, false},     // its cell
        {0x80400000, 0x2F, true},   // one byte short
        {0x80400000, 4, true},      // a word of it
        {0x80400004, 0x30, true},   // the block's length, moved
    };
    for (const auto& c : cases) {
        watch.check_write(ram.rdram(), c.address, c.length);
    }
    EXPECT_EQ(strays(watch), (std::vector<StrayPair>{{0x80400000, 0x2F}, {0x80400000, 4}, {0x80400004, 0x30}}));
}

TEST(GuestWriteWatch, ARecordOfADescribedKindIsWritableInItsFieldsAndAnOtherKindWhole) {
    test::GuestRdram ram;
    WriteWatch watch(ram.rdram());
    // Records of 0x40 bytes whose area starts at 0x10; kind 7 holds a halfword
    // at 0x10, a word at 0x14 and four bytes at 0x20, and names a field at
    // 0x08, outside the area, which the record does not make writable.
    watch.describe_kind(7, "prompt", {{"x", 0x10, 2}, {"timer", 0x14, 4}, {"label", 0x20, 4}, {"link", 0x08, 4}});
    watch.allow_record(0x80500000, 0x10, 0x30, 7, "task");
    watch.allow_record(0x80500040, 0x10, 0x30, 9, "task");
    EXPECT_TRUE(watch.writable(0x80500010, 2));
    EXPECT_FALSE(watch.writable(0x80500012, 1));  // between x and timer
    EXPECT_TRUE(watch.writable(0x80500014, 4));
    EXPECT_FALSE(watch.writable(0x8050001E, 2));  // just below label
    EXPECT_TRUE(watch.writable(0x80500020, 4));
    EXPECT_FALSE(watch.writable(0x80500008, 4));
    EXPECT_TRUE(watch.writable(0x80500050, 0x30));  // kind 9: the whole area
    EXPECT_FALSE(watch.writable(0x8050004C, 4));
    watch.check_write(ram.rdram(), 0x80500010, 0x30);  // the record's clear
    watch.check_write(ram.rdram(), 0x8050001E, 2);
    ASSERT_EQ(watch.stray_stores().size(), 1u);
    // 0x8050001E ends at 0x80500020, label's start (distance 1); timer ends
    // at 0x80500018, 6 bytes below (distance 7).
    EXPECT_EQ(watch.stray_stores()[0].message,
              "guest store of 2 bytes at 0x8050001E outside every writable range; nearest: prompt.label at "
              "0x80500020 (4 bytes), the store just before it");
    // The record gone, its fields go with it; the other stays.
    watch.revoke(0x80500010, 0x30);
    watch.check_write(ram.rdram(), 0x80500010, 0x30);
    EXPECT_EQ(strays(watch), (std::vector<StrayPair>{{0x8050001E, 2}, {0x80500010, 0x30}}));
    EXPECT_FALSE(watch.writable(0x80500010, 2));
    EXPECT_FALSE(watch.writable(0x80500020, 4));
    EXPECT_TRUE(watch.writable(0x80500050, 0x30));
}

TEST(GuestWriteWatch, AStrayStoreIsKeptOnceAndCountedEachTimeUpToTheKeptNumber) {
    test::GuestRdram ram;
    WriteWatch watch(ram.rdram());
    declare_cells(watch);
    for (int frame = 0; frame < 3; ++frame) {
        watch.check_write(ram.rdram(), 0x80100006, 2);
    }
    watch.check_write(ram.rdram(), 0x80100006, 1);  // another width: another store
    EXPECT_EQ(strays(watch), (std::vector<StrayPair>{{0x80100006, 2}, {0x80100006, 1}}));
    EXPECT_EQ(watch.stray_store_count(), 4u);
    for (uint32_t i = 0; i < 100; ++i) {
        watch.check_write(ram.rdram(), 0x80600000 + 4 * i, 4);
    }
    EXPECT_EQ(watch.stray_stores().size(), WriteWatch::kKeptStores);
    EXPECT_EQ(watch.stray_store_count(), 104u);
}

TEST(GuestWriteWatch, OnlyTheInstalledWatchOverThisMemorySeesItsStoresAndAnInstallRestoresThePrevious) {
    SKIP_WITHOUT_WATCH();
    test::GuestRdram ram;
    test::GuestRdram other;
    WriteWatch outer(ram.rdram());
    WriteWatch inner(ram.rdram());
    store_u8(ram.rdram(), 0x80700000, 1);  // none installed
    EXPECT_EQ(installed_watch(), nullptr);
    {
        const WriteWatchInstall first(outer);
        store_u8(ram.rdram(), 0x80700001, 1);
        store_u8(other.rdram(), 0x80700002, 1);  // another memory
        {
            const WriteWatchInstall second(inner);
            EXPECT_EQ(installed_watch(), &inner);
            store_u8(ram.rdram(), 0x80700003, 1);
        }
        EXPECT_EQ(installed_watch(), &outer);
        store_u8(ram.rdram(), 0x80700004, 1);
    }
    EXPECT_EQ(installed_watch(), nullptr);
    store_u8(ram.rdram(), 0x80700005, 1);
    EXPECT_EQ(strays(outer), (std::vector<StrayPair>{{0x80700001, 1}, {0x80700004, 1}}));
    EXPECT_EQ(strays(inner), (std::vector<StrayPair>{{0x80700003, 1}}));
}

TEST(GuestWriteWatch, GameCodeDeclaresRangesToTheInstalledWatchOverItsMemoryOnly) {
    SKIP_WITHOUT_WATCH();
    test::GuestRdram ram;
    test::GuestRdram other;
    WriteWatch watch(ram.rdram());
    watch_allow(ram.rdram(), 0x80800000, 0x40, "before the install");  // no watch installed: dropped
    {
        const WriteWatchInstall install(watch);
        watch_allow(ram.rdram(), 0x80800040, 0x40, "heap block");
        watch_allow(other.rdram(), 0x80800080, 0x40, "another memory's block");
        EXPECT_FALSE(watch.writable(0x80800000, 1));
        EXPECT_TRUE(watch.writable(0x80800040, 0x40));
        EXPECT_FALSE(watch.writable(0x80800080, 1));
        store_u32(ram.rdram(), 0x8080007C, 1);
        watch_revoke(other.rdram(), 0x80800040, 0x40);  // another memory's: not this watch's block
        EXPECT_TRUE(watch.writable(0x80800040, 0x40));
        watch_revoke(ram.rdram(), 0x80800040, 0x40);
        store_u32(ram.rdram(), 0x8080007C, 1);
    }
    EXPECT_EQ(strays(watch), (std::vector<StrayPair>{{0x8080007C, 4}}));
    EXPECT_EQ(watch.stray_store_count(), 1u);
}

TEST(GuestWriteWatch, GuestThreadsAreWatchedWhileTheTestThreadPausesItsOwnSetUp) {
    SKIP_WITHOUT_WATCH();
    test::GuestRdram ram;
    WriteWatch watch(ram.rdram());
    watch.allow(0x80900000, 0x1000, "shared table");
    {
        const WriteWatchInstall install(watch);
        const WriteWatchPause pause;
        store_u32(ram.rdram(), 0x80A00000, 1);  // the test's own set-up
        std::vector<std::thread> threads;
        for (uint32_t t = 0; t < 4; ++t) {
            threads.emplace_back([&ram, t] {
                for (uint32_t i = 0; i < 1000; ++i) {
                    store_u32(ram.rdram(), 0x80900000 + 0x400 * t + 4 * (i % 256), i);
                    // Blocks of this thread's own come and go while the others store.
                    const uint32_t block = 0x80B00000 + 0x100 * t;
                    watch_allow(ram.rdram(), block, 0x100, "thread block");
                    store_u8(ram.rdram(), block + (i & 0xFF), 1);
                    watch_revoke(ram.rdram(), block, 0x100);
                }
                store_u16(ram.rdram(), 0x80C00000 + 0x10 * t, 1);  // each thread's one stray
            });
        }
        for (std::thread& thread : threads) {
            thread.join();
        }
    }
    std::vector<StrayPair> found = strays(watch);
    std::sort(found.begin(), found.end(), [](const StrayPair& a, const StrayPair& b) { return a.address < b.address; });
    EXPECT_EQ(found, (std::vector<StrayPair>{{0x80C00000, 2}, {0x80C00010, 2}, {0x80C00020, 2}, {0x80C00030, 2}}));
    EXPECT_EQ(watch.stray_store_count(), 4u);
}

}  // namespace
}  // namespace phc::guest
