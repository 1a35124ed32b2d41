// The relocatable heap. Records, free stack and list live in guest memory; every
// record address read back from it is checked to be one of the 80 records (or the
// list head) before it is followed or written through, and every walk stops after
// 80 records, so a damaged heap restored from a savestate cannot make the heap
// write outside its tables or loop forever.

#include "game/kernel/RelocatableHeap.h"

#include "game/frame/GameFunctions.h"

namespace game {

namespace {

using namespace phc::guest;
namespace rec = relocatable_heap_block;

constexpr uint32_t kRecordsEnd = relocatableHeapBlocks + rec::stride * kRelocatableHeapRecordCount;

bool isRecord(uint32_t address) {
    return address >= relocatableHeapBlocks && address < kRecordsEnd &&
           (address - relocatableHeapBlocks) % rec::stride == 0;
}

// The list head has a record's layout; only its `next` field is used.
bool isListLink(uint32_t address) { return address == relocatableHeapListHead || isRecord(address); }

// The record after `record` in address order, 0 at the end of the list (or where
// the list holds something that is not a record).
uint32_t nextRecord(const uint8_t* rdram, uint32_t record) {
    const uint32_t next = load(rdram, record + rec::next);
    return isRecord(next) ? next : 0;
}

uint32_t blockBase(const uint8_t* rdram, uint32_t record) { return load(rdram, record + rec::base); }
uint32_t blockEnd(const uint8_t* rdram, uint32_t record) {
    return blockBase(rdram, record) + load(rdram, record + rec::size);
}

// Links `record` between `before` (a record or the list head) and `after` (a
// record or 0) and gives it its block.
void linkRecord(uint8_t* rdram, uint32_t record, uint32_t before, uint32_t after, uint32_t base, uint32_t size) {
    store(rdram, record + rec::prev, before);
    store(rdram, record + rec::next, after);
    store(rdram, before + rec::next, record);
    if (after != 0) {
        store(rdram, after + rec::prev, record);
    }
    store(rdram, record + rec::base, base);
    store(rdram, record + rec::size, size);
}

RelocatableHeapHandle recordHandle(const uint8_t* rdram, uint32_t record) {
    return static_cast<RelocatableHeapHandle>(load(rdram, record + rec::handle));
}

}  // namespace

void initRelocatableHeap(uint8_t* rdram) {
    for (int h = 0; h < kRelocatableHeapRecordCount; ++h) {
        const uint32_t record = relocatableHeapRecordAddress(h);
        store(rdram, record + rec::handle, static_cast<uint8_t>(h));
        store(rdram, record + rec::state, relocatableHeapBlockFree);
        store(rdram, relocatableHeapFreeRecordStack.at(static_cast<uint32_t>(h)), record);
    }
    store(rdram, relocatableHeapRecordsInUse, 0);
    store(rdram, relocatableHeapListHead + rec::next, 0);
    updateRelocatableHeapNextFreeAddress(rdram);
}

uint32_t acquireRelocatableHeapBlockMetadata(uint8_t* rdram) {
    const uint16_t inUse = load(rdram, relocatableHeapRecordsInUse);
    if (inUse >= kRelocatableHeapRecordCount) {
        return 0;
    }
    const uint32_t record = load(rdram, relocatableHeapFreeRecordStack.at(inUse));
    if (!isRecord(record)) {
        return 0;
    }
    store(rdram, record + rec::state, relocatableHeapBlockInUse);
    store(rdram, relocatableHeapRecordsInUse, static_cast<uint16_t>(inUse + 1));
    return record;
}

void releaseRelocatableHeapBlockMetadata(uint8_t* rdram, uint32_t record) {
    const uint16_t inUse = load(rdram, relocatableHeapRecordsInUse);
    if (inUse == 0 || inUse > kRelocatableHeapRecordCount || !isRecord(record)) {
        return;
    }
    const uint16_t index = static_cast<uint16_t>(inUse - 1);
    store(rdram, relocatableHeapRecordsInUse, index);
    store(rdram, relocatableHeapFreeRecordStack.at(index), record);
    store(rdram, record + rec::state, relocatableHeapBlockFree);
}

void updateRelocatableHeapNextFreeAddress(uint8_t* rdram) {
    uint32_t last = 0;
    uint32_t record = nextRecord(rdram, relocatableHeapListHead);
    for (int steps = 0; record != 0 && steps < kRelocatableHeapRecordCount; ++steps) {
        last = record;
        record = nextRecord(rdram, record);
    }
    store(rdram, relocatableHeapNextFreeAddress, last != 0 ? blockEnd(rdram, last) : relocatableHeapArena);
}

RelocatableHeapHandle allocRelocatableHeapBlock(uint8_t* rdram, uint32_t size) {
    // The game's rounding wraps for sizes above 0xFFFFFFF0 and would hand out a
    // block far smaller than asked for (a size read from a patched ROM header can
    // be anything); such a request fits nowhere.
    if (size > 0xFFFFFFF0u) {
        return kNoRelocatableHeapBlock;
    }
    const uint32_t rounded = (size + 15u) & ~15u;

    // First fit in the gaps between live blocks; the space below the lowest block
    // is not searched.
    uint32_t last = relocatableHeapListHead;
    uint32_t block = nextRecord(rdram, relocatableHeapListHead);
    for (int steps = 0; block != 0 && steps < kRelocatableHeapRecordCount; ++steps) {
        const uint32_t successor = nextRecord(rdram, block);
        if (successor == 0) {
            last = block;
            break;
        }
        const uint32_t gapStart = blockEnd(rdram, block);
        if (blockBase(rdram, successor) - gapStart >= rounded) {
            const uint32_t record = acquireRelocatableHeapBlockMetadata(rdram);
            if (record == 0) {
                return kNoRelocatableHeapBlock;
            }
            linkRecord(rdram, record, block, successor, gapStart, rounded);
            return recordHandle(rdram, record);
        }
        last = block = successor;
    }

    // Otherwise above the highest block. The game tests the end in wrapping 32-bit
    // arithmetic, which lets a huge size wrap around into "fits"; the 64-bit sum
    // gives the same answer for every size that can fit.
    const uint32_t top = load(rdram, relocatableHeapNextFreeAddress);
    if (static_cast<uint64_t>(top - relocatableHeapArena) + rounded > relocatableHeapArenaSize) {
        return kNoRelocatableHeapBlock;
    }
    const uint32_t record = acquireRelocatableHeapBlockMetadata(rdram);
    if (record == 0) {
        return kNoRelocatableHeapBlock;
    }
    linkRecord(rdram, record, last, 0, top, rounded);
    updateRelocatableHeapNextFreeAddress(rdram);
    return recordHandle(rdram, record);
}

RelocatableHeapHandle freeRelocatableHeapBlock(uint8_t* rdram, RelocatableHeapHandle handle) {
    const uint32_t record = relocatableHeapRecordAddress(handle);
    if (record == 0 || load(rdram, record + rec::state) == relocatableHeapBlockFree) {
        return kNoRelocatableHeapBlock;
    }
    const uint32_t prev = load(rdram, record + rec::prev);
    const uint32_t next = load(rdram, record + rec::next);
    if (isListLink(prev)) {
        store(rdram, prev + rec::next, isRecord(next) ? next : 0);
    }
    if (isRecord(next)) {
        store(rdram, next + rec::prev, prev);
    }
    releaseRelocatableHeapBlockMetadata(rdram, record);
    updateRelocatableHeapNextFreeAddress(rdram);
    return kNoRelocatableHeapBlock;
}

void lockRelocatableHeapBlock(uint8_t* rdram, RelocatableHeapHandle handle) {
    const uint32_t record = relocatableHeapRecordAddress(handle);
    if (record != 0 && load(rdram, record + rec::state) != relocatableHeapBlockFree) {
        store(rdram, record + rec::state, relocatableHeapBlockLocked);
    }
}

void unlockRelocatableHeapBlock(uint8_t* rdram, RelocatableHeapHandle handle) {
    const uint32_t record = relocatableHeapRecordAddress(handle);
    if (record != 0 && load(rdram, record + rec::state) != relocatableHeapBlockFree) {
        store(rdram, record + rec::state, relocatableHeapBlockInUse);
    }
}

void compactRelocatableHeap(uint8_t* rdram) {
    uint32_t destination = relocatableHeapArena;
    uint32_t record = nextRecord(rdram, relocatableHeapListHead);
    for (int steps = 0; record != 0 && steps < kRelocatableHeapRecordCount; ++steps) {
        const uint32_t base = blockBase(rdram, record);
        const uint32_t size = load(rdram, record + rec::size);
        if (load(rdram, record + rec::state) != relocatableHeapBlockLocked && base != destination) {
            // Blocks only move down, so the ascending byte copy handles overlap.
            copy_guest(rdram, destination, base, size);
            store(rdram, record + rec::base, destination);
        }
        destination = blockEnd(rdram, record);
        record = nextRecord(rdram, record);
    }
    updateRelocatableHeapNextFreeAddress(rdram);
}

uint32_t getRelocatableHeapBlockBase(const uint8_t* rdram, RelocatableHeapHandle handle) {
    const uint32_t record = relocatableHeapRecordAddress(handle);
    return record != 0 ? blockBase(rdram, record) : 0;
}

void updateRelocatableHeap(uint8_t*) {}

}  // namespace game
