// The SDK's Controller Pak checksum and page-chain routines. Inode tables, sums
// and results live in guest memory and are updated there step by step, so a
// device failure leaves exactly the changes made before it.

#include "game/kernel/SdkPfs.h"

#include <algorithm>
#include <atomic>

#include "execution/guest/O32Args.h"
#include "game/frame/GameFunctions.h"
#include "game/kernel/FunctionIds.h"

namespace game {

namespace {

constexpr uint32_t kBlocksPerPage = 8;
// With 8 blocks to a page, block numbers within a bank run from 0 to 1023.
constexpr int32_t kPagesPerBank = 128;
// A walk through a table longer than this has revisited pages whose entries it
// already freed and would go on forever; it is reported as inconsistent.
constexpr int kMaxReleaseSteps = 512;

// The default device: every access fails with status 1, as the engine's
// bank-select and block read/write routines report.
class UnansweredPfsDevice final : public PfsDevice {
public:
    int32_t selectBank(uint8_t*, uint32_t) override { return 1; }
    int32_t readBlock(uint8_t*, uint32_t, int32_t, uint16_t, uint8_t[kPfsBlockSize]) override { return 1; }
    int32_t writeBlock(uint8_t*, uint32_t, int32_t, uint16_t, const uint8_t[kPfsBlockSize], int32_t) override {
        return 1;
    }
};

// Static lifetime keeps the reference returned by sdkPfsDevice valid when nothing is installed,
// which a null installedDevice stands for.
UnansweredPfsDevice defaultDevice;
std::atomic<PfsDevice*> installedDevice{nullptr};

uint16_t sumBytes(const uint8_t* bytes, uint32_t length) {
    uint32_t sum = 0;
    for (uint32_t k = 0; k < length; ++k) {
        sum += bytes[k];
    }
    return static_cast<uint16_t>(sum);
}

uint32_t entryAddress(uint32_t table, int32_t page) { return table + 2 * static_cast<uint32_t>(page); }

// Blocks are numbered from the start of the selected bank: page 5, block 3 is block 43.
uint16_t blockNumber(int32_t page, uint32_t block) {
    return static_cast<uint16_t>(static_cast<uint32_t>(page) * kBlocksPerPage + block);
}

// The bank goes into the file system record first because the device takes it from there, not from
// an argument. The record keeps the new bank even if the device then fails.
int32_t selectBank(uint8_t* rdram, uint32_t fileSystem, uint8_t bank, PfsDevice& device) {
    store(rdram, fileSystem + kPfsActiveBankOffset, bank);
    return device.selectBank(rdram, fileSystem);
}

// Writes the block that fetch(buffer) provides to all eight blocks of page; the
// data is fetched again for every write.
template <typename Fetch>
int32_t clearPage(uint8_t* rdram, uint32_t fileSystem, int32_t page, uint8_t bank, PfsDevice& device, Fetch fetch) {
    int32_t status = selectBank(rdram, fileSystem, bank, device);
    if (status != 0) {
        return status;
    }
    const uint32_t queue = load(rdram, fileSystem + kPfsQueueOffset);
    const int32_t channel = load(rdram, fileSystem + kPfsChannelOffset);
    for (uint32_t i = 0; i < kBlocksPerPage; ++i) {
        uint8_t block[kPfsBlockSize];
        fetch(block);
        status = device.writeBlock(rdram, queue, channel, blockNumber(page, i), block, 0);
        if (status != 0) {
            break;
        }
    }
    // Bank 0 is selected again even after a failed write. The write's status takes precedence; the
    // status of this selection counts only if every write succeeded.
    const int32_t selected = selectBank(rdram, fileSystem, 0, device);
    return status != 0 ? status : selected;
}

void addToSum(uint8_t* rdram, uint32_t sum, uint16_t amount) {
    store_u16(rdram, sum, static_cast<uint16_t>(load_u16(rdram, sum) + amount));
}

}  // namespace

PfsDevice& sdkPfsDevice() {
    // The pointer is loaded once, so another thread installing nullptr between the test and the
    // use cannot cause a null dereference.
    PfsDevice* device = installedDevice.load(std::memory_order_acquire);
    return device != nullptr ? *device : defaultDevice;
}

// The release store pairs with the acquire load in sdkPfsDevice, so a thread that sees the pointer
// also sees the device's construction finished.
void setSdkPfsDevice(PfsDevice* device) { installedDevice.store(device, std::memory_order_release); }

uint16_t __osSumcalc(const uint8_t* rdram, uint32_t data, int32_t length) {
    uint32_t sum = 0;
    for (int32_t k = 0; k < length; ++k) {
        sum += load_u8(rdram, data + static_cast<uint32_t>(k));
    }
    return static_cast<uint16_t>(sum);
}

// Both totals are kept in guest memory and wrap at 16 bits. Each word adds 0xFFFF to the two
// together, so after fourteen words they add up to 0xFFF2 modulo 65536, provided the results do
// not overlap the data.
int32_t __osIdCheckSum(uint8_t* rdram, uint32_t data, uint32_t checksum, uint32_t inverse) {
    store_u16(rdram, checksum, 0);
    store_u16(rdram, inverse, 0);
    for (uint32_t k = 0; k < 14; ++k) {
        const uint16_t word = load_u16(rdram, data + 2 * k);
        store_u16(rdram, checksum, static_cast<uint16_t>(load_u16(rdram, checksum) + word));
        store_u16(rdram, inverse, static_cast<uint16_t>(load_u16(rdram, inverse) + (~word & 0xFFFF)));
    }
    return 0;
}

// The sum is added to, not reset, so a caller can accumulate several pages and must set the
// starting value itself.
int32_t __osBlockSum(uint8_t* rdram, uint32_t fileSystem, uint8_t page, uint32_t sum, uint8_t bank, PfsDevice& device) {
    int32_t status = selectBank(rdram, fileSystem, bank, device);
    if (status != 0) {
        return status;
    }
    const uint32_t queue = load(rdram, fileSystem + kPfsQueueOffset);
    const int32_t channel = load(rdram, fileSystem + kPfsChannelOffset);
    for (uint32_t i = 0; i < kBlocksPerPage; ++i) {
        uint8_t block[kPfsBlockSize] = {};
        status = device.readBlock(rdram, queue, channel, blockNumber(page, i), block);
        if (status != 0) {
            // The result of this selection is dropped so that the read's status reaches the
            // caller. Blocks read before the failure stay in the sum.
            selectBank(rdram, fileSystem, 0, device);
            return status;
        }
        addToSum(rdram, sum, sumBytes(block, kPfsBlockSize));
    }
    return selectBank(rdram, fileSystem, 0, device);
}

int32_t static_5_800A28D8(uint8_t* rdram, uint32_t fileSystem, int32_t page, uint32_t data, uint8_t bank,
                          PfsDevice& device) {
    return clearPage(rdram, fileSystem, page, bank, device,
                     [&](uint8_t* block) { phc::guest::read_bytes(rdram, data, block, kPfsBlockSize); });
}

// Scans the table upward and links each free page to the next one found. A page is cleared only
// once its successor, or the end of the chain, is known. With pages 5, 7 and 9 free in bank 0 and
// count 2, entry 5 becomes 7, entry 7 becomes 1, first is 5, taken is 2 and last is 0.
int32_t __osPfsDeclearPage(uint8_t* rdram, uint32_t fileSystem, uint32_t table, int32_t count, uint32_t first,
                           uint8_t bank, uint32_t taken, uint32_t last, PfsDevice& device) {
    auto entry = [&](int32_t page) { return load_u16(rdram, entryAddress(table, page)); };
    auto setEntry = [&](int32_t page, uint16_t value) { store_u16(rdram, entryAddress(table, page), value); };
    auto clearWithZeros = [&](int32_t page) {
        return clearPage(rdram, fileSystem, page, bank, device,
                         [](uint8_t* block) { std::fill_n(block, kPfsBlockSize, uint8_t{0}); });
    };
    auto takenSoFar = [&] { return load_s32(rdram, taken); };

    // Bank 0 begins with reserved pages, so its search starts at the first data page; in the other
    // banks only page 0 is skipped.
    const int32_t start = bank > 0 ? 1 : load(rdram, fileSystem + kPfsInodeStartPageOffset);
    int32_t j = start;
    while (j < kPagesPerBank && entry(j) != kInodeFreePage) {
        ++j;
    }
    if (j >= kPagesPerBank) {
        // A full bank still returns 0. The caller must check first for -1, and taken and last are
        // left untouched.
        store_u32(rdram, first, 0xFFFFFFFFu);
        return 0;
    }

    const int32_t firstPage = j;
    // The first page found counts at once, so a count below 1 still takes one page.
    store_u32(rdram, taken, 1);
    int32_t previous = j;
    ++j;
    while (takenSoFar() < count && j < kPagesPerBank) {
        if (entry(j) == kInodeFreePage) {
            // The high byte of a link is the bank and the low byte the page: bank 1, page 5 is
            // 0x0105. The link is stored before the page is cleared, so it remains if clearing
            // fails, while first is then not written.
            setEntry(previous, static_cast<uint16_t>((bank << 8) | j));
            const int32_t status = clearWithZeros(previous);
            if (status != 0) {
                return status;
            }
            previous = j;
            store_u32(rdram, taken, static_cast<uint32_t>(takenSoFar() + 1));
        }
        ++j;
    }
    store_u32(rdram, first, static_cast<uint32_t>(firstPage));

    // Both tests are needed: taking page 127 as the final page also leaves j at 128, but that
    // chain is complete and gets its end marker below.
    if (j == kPagesPerBank && takenSoFar() < count) {
        // The bank ran out: the chain's last page keeps its free marker.
        store_u32(rdram, last, static_cast<uint32_t>(previous));
        return 0;
    }
    // The final page is marked before it is cleared, and last becomes 0 even when the clearing
    // fails; only the status tells the difference.
    setEntry(previous, kInodeEndOfNote);
    const int32_t status = clearWithZeros(previous);
    store_u32(rdram, last, 0);
    return status;
}

// Sums the start page and each page that follows it in this bank, freeing the followers as it
// goes. For a bank 0 chain 5, 6, 0x0109, page 6 is freed and last ends as 0x0109, the point where
// the chain leaves the bank.
int32_t __osPfsReleasePages(uint8_t* rdram, uint32_t fileSystem, uint32_t table, uint8_t start, uint32_t sum,
                            uint8_t bank, uint32_t last, int32_t freeStart, PfsDevice& device) {
    auto entry = [&](int32_t page) { return load_u16(rdram, entryAddress(table, page)); };
    auto setEntry = [&](int32_t page, uint16_t value) { store_u16(rdram, entryAddress(table, page), value); };

    const int32_t inodeStart = load(rdram, fileSystem + kPfsInodeStartPageOffset);
    uint16_t next = entry(start);
    // The end marker carries no bank in its high byte, so the current bank stands in for it.
    const uint32_t nextBank = next == kInodeEndOfNote ? bank : next >> 8;
    const int32_t firstDataPage = nextBank > 0 ? 1 : inodeStart;
    // This check comes before any store, so a rejected chain leaves the table, sum and last
    // unchanged. With data pages starting at 5, an entry of 3, the free marker, is refused here.
    if (next != kInodeEndOfNote && (next & 0xFF) < firstDataPage) {
        return kPfsStatusInconsistent;
    }

    store_u16(rdram, last, next);
    // Any other value of freeStart keeps the start page's entry, but the page is still summed.
    if (freeStart == 1) {
        setEntry(start, kInodeFreePage);
    }
    int32_t status = __osBlockSum(rdram, fileSystem, start, sum, bank, device);
    if (status != 0) {
        return status;
    }
    if (next == kInodeEndOfNote) {
        return 0;
    }

    int steps = 0;
    // The whole entry is compared, bank byte included. In bank 0 the end marker 1 stops the walk
    // here as long as the first data page is above 1.
    while (static_cast<int32_t>(next) >= inodeStart) {
        if (++steps > kMaxReleaseSteps) {
            return kPfsStatusInconsistent;
        }
        const uint8_t page = static_cast<uint8_t>(next & 0xFF);
        // The successor must be read before the entry is overwritten with the free marker, or the
        // rest of the chain would be lost.
        next = entry(page);
        setEntry(page, kInodeFreePage);
        status = __osBlockSum(rdram, fileSystem, page, sum, bank, device);
        if (status != 0) {
            return status;
        }
        // Stops at a link into another bank, whose entries are not in this table. In banks above 0
        // the end marker also stops here, since its high byte is 0.
        if ((next >> 8) != bank) {
            break;
        }
    }
    store_u16(rdram, last, next);
    return 0;
}

PHC_PLAIN_FUNCTION(__osSumcalc)
PHC_PLAIN_FUNCTION(__osIdCheckSum)
PHC_PLAIN_FUNCTION(__osBlockSum)
PHC_PLAIN_FUNCTION(static_5_800A28D8)
PHC_PLAIN_FUNCTION(__osPfsDeclearPage)
PHC_PLAIN_FUNCTION(__osPfsReleasePages)

}  // namespace game
