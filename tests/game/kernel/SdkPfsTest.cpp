// The SDK Controller Pak routines: checksums, page sums, page clearing and the
// linking and release of page chains, over a scripted device and over the
// default device that answers like the engine's routines (status 1).

#include <gtest/gtest.h>

#include <vector>

#include "game/kernel/SdkPfs.h"
#include "tests/fixtures/GuestRdram.h"
#include "tests/game/kernel/ScriptedPfsDevice.h"

namespace phc::test {
namespace {

constexpr uint32_t kFs = 0x80202000;
constexpr uint32_t kTable = 0x80202100;
constexpr uint32_t kData = 0x80203000;
constexpr uint32_t kSum = 0x80204000;
constexpr uint32_t kFirst = 0x80204010;
constexpr uint32_t kTaken = 0x80204014;
constexpr uint32_t kLast = 0x80204018;

class SdkPfs : public ::testing::Test {
protected:
    void SetUp() override {
        rdram_.clear(0x00400000);
        rdram_.set_u32(kFs + game::kPfsQueueOffset, 0x80301234);
        rdram_.set_u32(kFs + game::kPfsChannelOffset, 2);
        // In bank 0 the search for free pages begins at this page, so the tests place their free
        // pages from 7 upward.
        rdram_.set_u32(kFs + game::kPfsInodeStartPageOffset, 5);
        // One 16-bit entry for each of 256 pages. A zero entry does not count as free, so a test
        // has to mark its free pages itself.
        rdram_.set_bytes(kTable, std::vector<uint8_t>(512, 0));
        // The marker covers kFirst, kTaken and kLast, so a test can tell an output that was never
        // written from one that was set to 0.
        rdram_.set_words(kFirst, {0xAAAAAAAA, 0xAAAAAAAA, 0xAAAAAAAA});
    }

    void set_entry(uint32_t page, uint16_t value) { rdram_.set_u16(kTable + 2 * page, value); }
    uint16_t entry(uint32_t page) const { return rdram_.u16(kTable + 2 * page); }
    uint8_t active_bank() const { return rdram_.u8(kFs + game::kPfsActiveBankOffset); }

    // Blocks written, as page numbers (eight blocks per cleared page).
    std::vector<uint32_t> cleared_pages() const {
        std::vector<uint32_t> pages;
        // Takes the first write of each group of eight: block 56 gives page 7 and block 72 page 9.
        // A page cut short by a failure is still listed, as its first write is there.
        for (size_t k = 0; k < device_.writes.size(); k += 8) {
            pages.push_back(device_.writes[k].block / 8u);
        }
        return pages;
    }

    // The outputs land in kFirst, kTaken and kLast. The device must have been reset beforehand, as
    // its call count runs on.
    int32_t declear(int32_t count, uint8_t bank) {
        return game::__osPfsDeclearPage(rdram_.rdram(), kFs, kTable, count, kFirst, bank, kTaken, kLast, device_);
    }

    // kSum is both input and output, since page sums are added to what it holds; kLast receives
    // the table entry at which the walk ended.
    int32_t release(uint8_t start, uint8_t bank, int32_t free_start) {
        return game::__osPfsReleasePages(rdram_.rdram(), kFs, kTable, start, kSum, bank, kLast, free_start, device_);
    }

    GuestRdram rdram_;
    ScriptedPfsDevice device_;
};

TEST_F(SdkPfs, ByteSumIsUnsignedModulo65536AndZeroForNoBytes) {
    rdram_.set_bytes(kData, std::vector<uint8_t>(300, 0xFF));
    // 32 x 255 = 8160 still fits. 300 x 255 = 76500 passes 65536 and leaves 10964. Signed bytes
    // would count as -1 each and give neither.
    EXPECT_EQ(game::__osSumcalc(rdram_.rdram(), kData, 32), 8160);
    EXPECT_EQ(game::__osSumcalc(rdram_.rdram(), kData, 300), 10964);
    EXPECT_EQ(game::__osSumcalc(rdram_.rdram(), kData, 0), 0);
    // A negative length counts as no bytes rather than as a huge unsigned one.
    EXPECT_EQ(game::__osSumcalc(rdram_.rdram(), kData, -5), 0);
}

TEST_F(SdkPfs, IdChecksumSumsFourteenWordsAndTheirInverses) {
    rdram_.set_bytes(kData, std::vector<uint8_t>(30, 0));
    // The non-zero start proves that both outputs are computed afresh, not added to.
    rdram_.set_u32(kSum, 0x12345678);
    EXPECT_EQ(game::__osIdCheckSum(rdram_.rdram(), kData, kSum, kSum + 2), 0);
    EXPECT_EQ(rdram_.u16(kSum), 0);
    // The inverse of a zero word is 0xFFFF, and fourteen of them make -14 modulo 65536, which is
    // 0xFFF2.
    EXPECT_EQ(rdram_.u16(kSum + 2), 0xFFF2);

    std::vector<uint8_t> id(30, 0);
    id[0] = 0x12;
    id[1] = 0x34;
    // Byte 27 is the low half of the fourteenth word, so the sum is 0x1234 + 1 = 0x1235 and the
    // inverse sum drops by the same amount.
    id[27] = 0x01;
    id[28] = 0xFF;  // past the fourteen words
    rdram_.set_bytes(kData, id);
    game::__osIdCheckSum(rdram_.rdram(), kData, kSum, kSum + 2);
    EXPECT_EQ(rdram_.u16(kSum), 0x1235);
    EXPECT_EQ(rdram_.u16(kSum + 2), static_cast<uint16_t>(0xFFF2 - 0x1235));
}

TEST_F(SdkPfs, BlockSumAddsEightBlocksToTheCarriedSumAndReturnsToBankZero) {
    device_.reset(-1, 0, ScriptedPfsDevice::Fill::Ascending);
    // The 5 must survive in the result, which is how sums are chained over several pages.
    rdram_.set_u16(kSum, 5);
    EXPECT_EQ(game::__osBlockSum(rdram_.rdram(), kFs, 3, kSum, 2, device_), 0);
    // The bytes 0 to 31 add up to 496, and eight such blocks to 3968.
    EXPECT_EQ(rdram_.u16(kSum), 5 + 3968);
    // Page 3 covers blocks 24 to 31, or 18 to 1f in the log's hexadecimal. The bank must be
    // selected before the first read, and bank 0 again after the last.
    EXPECT_EQ(device_.log(),
              "S2,R80301234/2/18,R80301234/2/19,R80301234/2/1a,R80301234/2/1b,R80301234/2/1c,"
              "R80301234/2/1d,R80301234/2/1e,R80301234/2/1f,S0");
    EXPECT_EQ(active_bank(), 0);
}

TEST_F(SdkPfs, BlockSumStopsAtAFailingReadKeepingWhatItAdded) {
    // Bank selection is call 0 and the reads start at call 1, so call 3 is the third read.
    device_.reset(3, 0x44, ScriptedPfsDevice::Fill::Ascending);  // the third read
    rdram_.set_u16(kSum, 0);
    EXPECT_EQ(game::__osBlockSum(rdram_.rdram(), kFs, 0, kSum, 1, device_), 0x44);
    // Two blocks were added before the failure; the failing one adds nothing.
    EXPECT_EQ(rdram_.u16(kSum), 2 * 496);
    // Bank 0 is selected again even after a failed read, while the read's status is still the one
    // returned.
    EXPECT_EQ(device_.selected_banks, (std::vector<uint8_t>{1, 0}));

    device_.reset(0, 7);  // bank selection fails
    EXPECT_EQ(game::__osBlockSum(rdram_.rdram(), kFs, 0, kSum, 1, device_), 7);
    EXPECT_EQ(rdram_.u16(kSum), 2 * 496);
    // When the first selection fails the routine returns at once: no read, no second selection,
    // and the sum from the run above stays.
    EXPECT_EQ(device_.calls(), 1);
}

TEST_F(SdkPfs, PageClearingWritesOneBlockEightTimesAndStopsAtAFailure) {
    std::vector<uint8_t> block(32);
    for (int k = 0; k < 32; ++k) {
        block[k] = static_cast<uint8_t>(3 * k);
    }
    rdram_.set_bytes(kData, block);
    device_.reset(-1, 0);
    EXPECT_EQ(game::static_5_800A28D8(rdram_.rdram(), kFs, 9, kData, 3, device_), 0);
    ASSERT_EQ(device_.writes.size(), 8u);
    for (uint32_t i = 0; i < 8; ++i) {
        // Page 9 starts at block 9 x 8 = 72.
        EXPECT_EQ(device_.writes[i].block, 72 + i);
        EXPECT_EQ(device_.writes[i].data, block);
    }
    EXPECT_NE(device_.log().find("/0:"), std::string::npos) << "force flag 0";

    // The selection is call 0, so call 4 is the fourth write. The device keeps a failing write,
    // hence four entries below rather than three.
    device_.reset(4, 9);  // the fourth write
    EXPECT_EQ(game::static_5_800A28D8(rdram_.rdram(), kFs, 9, kData, 3, device_), 9);
    EXPECT_EQ(device_.writes.size(), 4u);
    EXPECT_EQ(device_.selected_banks, (std::vector<uint8_t>{3, 0}));
    EXPECT_EQ(active_bank(), 0);
}

TEST_F(SdkPfs, DeclearLinksFreePagesIntoAChainAndClearsThem) {
    // Four free pages for a request of three: page 40 must stay untouched.
    for (uint32_t page : {7, 9, 12, 40}) {
        set_entry(page, game::kInodeFreePage);
    }
    device_.reset(-1, 0);
    EXPECT_EQ(declear(3, 0), 0);
    // Each entry holds the number of the next page, and the last page taken gets the end mark.
    EXPECT_EQ(entry(7), 9);
    EXPECT_EQ(entry(9), 12);
    EXPECT_EQ(entry(12), game::kInodeEndOfNote);
    EXPECT_EQ(entry(40), game::kInodeFreePage);
    EXPECT_EQ(cleared_pages(), (std::vector<uint32_t>{7, 9, 12}));
    for (const auto& write : device_.writes) {
        // The pages are cleared with zeros, block by block.
        EXPECT_EQ(write.data, std::vector<uint8_t>(32, 0));
    }
    EXPECT_EQ(rdram_.s32(kFirst), 7);
    EXPECT_EQ(rdram_.s32(kTaken), 3);
    // 0 here tells the caller that the whole request was met.
    EXPECT_EQ(rdram_.s32(kLast), 0);
}

TEST_F(SdkPfs, DeclearThatRunsOutOfPagesLeavesTheLastOneFree) {
    set_entry(7, game::kInodeFreePage);
    set_entry(9, game::kInodeFreePage);
    device_.reset(-1, 0);
    // Three pages are wanted and two exist. Page 7 is linked and cleared, while page 9 is linked
    // to but neither ended nor cleared.
    EXPECT_EQ(declear(3, 0), 0);
    EXPECT_EQ(entry(7), 9);
    EXPECT_EQ(entry(9), game::kInodeFreePage);
    EXPECT_EQ(cleared_pages(), (std::vector<uint32_t>{7}));
    EXPECT_EQ(rdram_.s32(kFirst), 7);
    // The count includes page 9 although its entry still has the free mark, so kLast has to be
    // read together with it.
    EXPECT_EQ(rdram_.s32(kTaken), 2);
    EXPECT_EQ(rdram_.s32(kLast), 9);
}

TEST_F(SdkPfs, DeclearInAHigherBankStartsAtPageOneAndLinksWithTheBank) {
    set_entry(1, 0x0205);
    // Pages 2 and 3 lie below the inode start page 5, so finding them shows that the start page
    // applies to bank 0 and not to bank 2.
    set_entry(2, game::kInodeFreePage);
    set_entry(3, game::kInodeFreePage);
    device_.reset(-1, 0);
    EXPECT_EQ(declear(2, 2), 0);
    // The bank goes into the high byte of a link and the page into the low byte: bank 2, page 3 is
    // 0x0203.
    EXPECT_EQ(entry(2), 0x0203);
    EXPECT_EQ(entry(3), game::kInodeEndOfNote);
    EXPECT_EQ(rdram_.s32(kFirst), 2);
}

TEST_F(SdkPfs, DeclearWithoutAFreePageReportsNoFirstPage) {
    set_entry(2, game::kInodeFreePage);  // below the inode start page of bank 0
    device_.reset(-1, 0);
    EXPECT_EQ(declear(1, 0), 0);
    EXPECT_EQ(rdram_.s32(kFirst), -1);
    // Only kFirst is written on this path, so a caller must check it for -1 before using the other
    // two.
    EXPECT_EQ(rdram_.u32(kTaken), 0xAAAAAAAAu);
    EXPECT_EQ(rdram_.u32(kLast), 0xAAAAAAAAu);
    EXPECT_EQ(device_.calls(), 0);
}

TEST_F(SdkPfs, ReleaseFreesAChainAndSumsItsPages) {
    set_entry(10, 12);
    set_entry(12, 20);
    set_entry(20, game::kInodeEndOfNote);
    device_.reset(-1, 0, ScriptedPfsDevice::Fill::Ascending);
    rdram_.set_u16(kSum, 0);
    EXPECT_EQ(release(10, 0, 1), 0);
    EXPECT_EQ(entry(10), game::kInodeFreePage);
    EXPECT_EQ(entry(12), game::kInodeFreePage);
    EXPECT_EQ(entry(20), game::kInodeFreePage);
    // All three pages are summed, including the start page: 3 x 3968 = 11904.
    EXPECT_EQ(rdram_.u16(kSum), 3 * 3968);
    // The end mark is what page 20 held before it was freed.
    EXPECT_EQ(rdram_.u16(kLast), game::kInodeEndOfNote);

    // The first release freed these entries, so the chain is built again for the second.
    set_entry(10, 12);
    set_entry(12, game::kInodeEndOfNote);
    EXPECT_EQ(release(10, 0, 0), 0);
    EXPECT_EQ(entry(10), 12) << "freeStart 0 keeps the start page";
    EXPECT_EQ(entry(12), game::kInodeFreePage);
}

TEST_F(SdkPfs, ReleaseRefusesAChainStartingBelowTheFirstDataPage) {
    // The start page's entry holds the free mark instead of a link, so there is no chain to
    // follow. The call is refused before it touches the table, kLast or the device.
    set_entry(10, game::kInodeFreePage);
    rdram_.set_u16(kLast, 0xAAAA);
    device_.reset(-1, 0);
    EXPECT_EQ(release(10, 0, 1), game::kPfsStatusInconsistent);
    EXPECT_EQ(entry(10), game::kInodeFreePage);
    EXPECT_EQ(rdram_.u16(kLast), 0xAAAA);
    EXPECT_EQ(device_.calls(), 0);
}

TEST_F(SdkPfs, ReleaseStopsWhereTheChainLeavesTheBank) {
    set_entry(10, 12);
    set_entry(12, 0x0109);  // continues at bank 1, page 9
    set_entry(9, 0x0077);
    device_.reset(-1, 0);
    EXPECT_EQ(release(10, 0, 1), 0);
    // The link that leaves the bank is handed back, since page 12's entry is overwritten with the
    // free mark and the rest of the chain would be lost.
    EXPECT_EQ(rdram_.u16(kLast), 0x0109);
    EXPECT_EQ(entry(12), game::kInodeFreePage);
    // This table describes one bank only, so following the page number 9 without looking at the
    // bank byte would free an unrelated page.
    EXPECT_EQ(entry(9), 0x0077) << "the entry indexed by the other bank's page stays";
}

TEST_F(SdkPfs, ReleaseOfAWalkThatNeverEndsReportsAnInconsistentTable) {
    rdram_.set_u32(kFs + game::kPfsInodeStartPageOffset, 0);  // corrupt: every entry continues
    // Pages 10 and 12 point at each other, so the routine needs a bound of its own on the walk;
    // without one this test would hang.
    set_entry(10, 12);
    set_entry(12, 10);
    device_.reset(-1, 0);
    EXPECT_EQ(release(10, 0, 1), game::kPfsStatusInconsistent);
}

TEST_F(SdkPfs, DefaultDeviceFailsEveryAccessLikeTheEngineRoutines) {
    game::PfsDevice& standard = game::sdkPfsDevice();
    rdram_.set_u16(kSum, 77);
    // No device is passed here, so the default argument is what gets exercised; the calls below
    // pass the same device by name.
    EXPECT_EQ(game::__osBlockSum(rdram_.rdram(), kFs, 6, kSum, 0), 1);
    EXPECT_EQ(rdram_.u16(kSum), 77);

    set_entry(7, game::kInodeFreePage);
    set_entry(9, game::kInodeFreePage);
    // Page 7 is linked to page 9 and then its clearing fails. The return comes before kFirst is
    // written, so the caller sees a changed table without a start page.
    EXPECT_EQ(game::__osPfsDeclearPage(rdram_.rdram(), kFs, kTable, 2, kFirst, 0, kTaken, kLast, standard), 1);
    EXPECT_EQ(entry(7), 9) << "the link precedes the failed clearing";
    EXPECT_EQ(entry(9), game::kInodeFreePage);
    EXPECT_EQ(rdram_.s32(kTaken), 1);
    EXPECT_EQ(rdram_.u32(kFirst), 0xAAAAAAAAu);

    set_entry(10, 12);
    set_entry(12, game::kInodeEndOfNote);
    // Page 10 is freed before its blocks are summed, so the failure leaves it free while page 12
    // is untouched. kLast already holds page 10's old link, the only remaining trace of the rest
    // of the chain.
    EXPECT_EQ(game::__osPfsReleasePages(rdram_.rdram(), kFs, kTable, 10, kSum, 0, kLast, 1, standard), 1);
    EXPECT_EQ(entry(10), game::kInodeFreePage);
    EXPECT_EQ(entry(12), game::kInodeEndOfNote);
    EXPECT_EQ(rdram_.u16(kLast), 12);
}

}  // namespace
}  // namespace phc::test
