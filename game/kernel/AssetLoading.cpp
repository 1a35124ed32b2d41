// ROM asset loading. The read loop is shared by the three reading functions as a
// small state machine over frame.saved[0..2] (ROM offset, destination, bytes
// left). A failed allocation leaves -1 in its slot and the loader stops there:
// the game would turn that handle into an address and read the ROM over
// whatever lies at it.

#include "game/kernel/AssetLoading.h"

#include <cstdio>
#include <optional>
#include <stdexcept>

#include "engine/guest/GuestMemory.h"
#include "game/kernel/HuffmanDecompression.h"

namespace game {

namespace {

using namespace phc::guest;
using phc::continuation::Action;
using phc::continuation::Frame;

void reportAssetFailure(uint32_t romStart, uint32_t romEnd, uint32_t slot, const char* what) {
    std::fprintf(stderr, "[kernel] ROM asset 0x%08X..0x%08X for slot %u: %s\n", romStart, romEnd,
                 slot, what);
}

[[noreturn]] void unknownContinuation() { throw std::runtime_error("Unknown continuation"); }

uint32_t stackPointer(const relux_context* ctx) { return low32(ctx->r[sp]); }

void openFrame(relux_context* ctx) {
    ctx->r[sp] = sign_extend32(stackPointer(ctx) - rom_read_frame::size);
}

Action closeFrame(relux_context* ctx) {
    ctx->r[sp] = sign_extend32(stackPointer(ctx) + rom_read_frame::size);
    return Action::ret();
}

// The three resume states of a read, after base: after the cache invalidation,
// after the transfer, after the completion.
enum ReadPhase : uint64_t { readStarting = 0, afterInvalidate = 1, afterStart = 2, afterReceive = 3 };

void beginRomRead(Frame& frame, uint32_t romOffset, uint32_t destination, uint32_t size) {
    frame.saved[0] = romOffset;
    frame.saved[1] = destination;
    frame.saved[2] = size;
}

RomDmaPiece currentPiece(const Frame& frame) {
    return nextRomDmaPiece(static_cast<uint32_t>(frame.saved[0]), static_cast<uint32_t>(frame.saved[1]),
                           static_cast<uint32_t>(frame.saved[2]));
}

// Runs the read begun with beginRomRead up to its next native call, or returns
// nothing once every piece has arrived. The read's resume states are base + 1 to
// base + 3; any other state starts the read.
std::optional<Action> continueRomRead(uint8_t* rdram, relux_context* ctx, Frame& frame, uint64_t base) {
    const uint64_t state = frame.resume_state;
    const uint64_t phase = state > base && state <= base + afterReceive ? state - base : readStarting;
    const uint32_t frameBase = stackPointer(ctx);
    switch (phase) {
        case afterReceive: {
            const RomDmaPiece done = currentPiece(frame);
            beginRomRead(frame, done.romOffset + done.length, done.destination + done.length,
                         static_cast<uint32_t>(frame.saved[2]) - done.length);
            [[fallthrough]];
        }
        case readStarting: {
            const RomDmaPiece piece = currentPiece(frame);
            if (piece.length == 0) {
                return std::nullopt;
            }
            ctx->r[a0] = sign_extend32(piece.destination);
            ctx->r[a1] = sign_extend32(piece.length);
            frame.resume_state = base + afterInvalidate;
            return Action::call_hle(kInvalidateDataCacheRoutine);
        }
        case afterInvalidate: {
            const PiDmaRequest request = romDmaRequest(currentPiece(frame), frameBase + rom_read_frame::ioMessage);
            ctx->r[a0] = sign_extend32(request.ioMessage);
            ctx->r[a1] = sign_extend32(static_cast<uint32_t>(request.priority));
            ctx->r[a2] = sign_extend32(static_cast<uint32_t>(request.direction));
            ctx->r[a3] = sign_extend32(request.deviceAddress);
            const uint32_t stackArguments = frameBase + rom_read_frame::stackArguments;
            store_u32(rdram, stackArguments, request.destination);
            store_u32(rdram, stackArguments + 4, request.length);
            store_u32(rdram, stackArguments + 8, request.replyQueue);
            frame.resume_state = base + afterStart;
            return Action::call_hle(kStartPiDmaRoutine);
        }
        case afterStart:
            ctx->r[a0] = sign_extend32(piReplyQueue);
            ctx->r[a1] = sign_extend32(frameBase + rom_read_frame::message);
            ctx->r[a2] = 1;  // block until the completion is there
            frame.resume_state = base + afterReceive;
            return Action::call_hle(kReceiveMessageRoutine);
    }
    unknownContinuation();
}

// The loaders' arguments, kept in their guest stack frame across the reads.
struct LoaderArguments {
    uint32_t romStart;
    uint32_t romEnd;
    uint32_t slot;
};

void saveLoaderArguments(uint8_t* rdram, relux_context* ctx) {
    const uint32_t frameBase = stackPointer(ctx);
    store_u32(rdram, frameBase + rom_read_frame::romStart, low32(ctx->r[a0]));
    store_u32(rdram, frameBase + rom_read_frame::romEnd, low32(ctx->r[a1]));
    store_u32(rdram, frameBase + rom_read_frame::slot, low32(ctx->r[a2]));
}

LoaderArguments loaderArguments(const uint8_t* rdram, const relux_context* ctx) {
    const uint32_t frameBase = stackPointer(ctx);
    return {load_u32(rdram, frameBase + rom_read_frame::romStart),
            load_u32(rdram, frameBase + rom_read_frame::romEnd),
            load_u32(rdram, frameBase + rom_read_frame::slot)};
}

}  // namespace

RelocatableHeapHandle getAssetHandle(const uint8_t* rdram, uint32_t slot) {
    return load_s16(rdram, assetHandleAddress(slot));
}

void setAssetHandle(uint8_t* rdram, uint32_t slot, RelocatableHeapHandle handle) {
    store_u16(rdram, assetHandleAddress(slot), static_cast<uint16_t>(handle));
}

Action step_dmaReadRom(uint8_t* rdram, relux_context* ctx, Frame& frame) {
    if (frame.resume_state == 0) {
        beginRomRead(frame, low32(ctx->r[a0]), low32(ctx->r[a1]), low32(ctx->r[a2]));
        openFrame(ctx);
    } else if (frame.resume_state > afterReceive) {
        unknownContinuation();
    }
    if (auto transfer = continueRomRead(rdram, ctx, frame, 0)) {
        return *transfer;
    }
    return closeFrame(ctx);
}

Action step_loadRawRomAsset(uint8_t* rdram, relux_context* ctx, Frame& frame) {
    if (frame.resume_state == 0) {
        const uint32_t romStart = low32(ctx->r[a0]);
        const uint32_t romEnd = low32(ctx->r[a1]);
        const uint32_t slot = low32(ctx->r[a2]);
        const uint32_t size = romEnd - romStart;
        const RelocatableHeapHandle handle = allocRelocatableHeapBlock(rdram, size);
        setAssetHandle(rdram, slot, handle);
        if (handle == kNoRelocatableHeapBlock) {
            reportAssetFailure(romStart, romEnd, slot, "no room in the relocatable heap");
            return Action::ret();
        }
        beginRomRead(frame, romStart, getRelocatableHeapBlockBase(rdram, handle), size);
        openFrame(ctx);
    } else if (frame.resume_state > afterReceive) {
        unknownContinuation();
    }
    if (auto transfer = continueRomRead(rdram, ctx, frame, 0)) {
        return *transfer;
    }
    return closeFrame(ctx);
}

Action step_loadCompressedRomAsset(uint8_t* rdram, relux_context* ctx, Frame& frame) {
    // Two reads: the 8-byte header (resume states 1 to 3), then the whole coded
    // asset into the staging block (11 to 13).
    constexpr uint64_t kBodyRead = 10;
    const uint64_t state = frame.resume_state;
    if (state == 0) {
        openFrame(ctx);
        saveLoaderArguments(rdram, ctx);
        beginRomRead(frame, low32(ctx->r[a0]), compressedAssetHeaderBuffer, 8);
    } else if (!(state <= afterReceive || (state > kBodyRead && state <= kBodyRead + afterReceive))) {
        unknownContinuation();
    }

    const LoaderArguments args = loaderArguments(rdram, ctx);
    const uint32_t codedSize = args.romEnd - args.romStart;
    if (state <= afterReceive) {
        if (auto transfer = continueRomRead(rdram, ctx, frame, 0)) {
            return *transfer;
        }
        const uint32_t decodedSize =
            load_u32(rdram, compressedAssetHeaderBuffer + compressed_rom_asset::decodedSize);
        const RelocatableHeapHandle handle = allocRelocatableHeapBlock(rdram, decodedSize);
        setAssetHandle(rdram, args.slot, handle);
        if (handle == kNoRelocatableHeapBlock) {
            reportAssetFailure(args.romStart, args.romEnd, args.slot, "no room in the relocatable heap");
            return closeFrame(ctx);
        }
        // The header buffer is shared; what the decode needs stays in this frame.
        const uint32_t frameBase = stackPointer(ctx);
        store_u32(rdram, frameBase + rom_read_frame::decodedSize, decodedSize);
        store_u32(rdram, frameBase + rom_read_frame::mode,
                  load_u8(rdram, compressedAssetHeaderBuffer + compressed_rom_asset::mode));
        store_u32(rdram, frameBase + rom_read_frame::handle, static_cast<uint16_t>(handle));
        // Taken after the decoded block: when both come from the top of the arena,
        // freeing it lowers the heap's top to the decoded block's end again.
        const RelocatableHeapHandle staging = allocRelocatableHeapBlock(rdram, codedSize);
        setAssetHandle(rdram, kCompressedAssetStagingSlot, staging);
        if (staging == kNoRelocatableHeapBlock) {
            // Without its coded copy the decoded block could only hold stale bytes.
            setAssetHandle(rdram, args.slot, freeRelocatableHeapBlock(rdram, handle));
            reportAssetFailure(args.romStart, args.romEnd, args.slot,
                               "no room in the relocatable heap for the coded copy");
            return closeFrame(ctx);
        }
        beginRomRead(frame, args.romStart, getRelocatableHeapBlockBase(rdram, staging), codedSize);
    }
    if (auto transfer = continueRomRead(rdram, ctx, frame, kBodyRead)) {
        return *transfer;
    }

    const uint32_t frameBase = stackPointer(ctx);
    const uint32_t decodedSize = load_u32(rdram, frameBase + rom_read_frame::decodedSize);
    const auto mode = static_cast<uint8_t>(load_u32(rdram, frameBase + rom_read_frame::mode));
    const auto handle = static_cast<RelocatableHeapHandle>(load_u32(rdram, frameBase + rom_read_frame::handle));
    const uint32_t stagingBase =
        getRelocatableHeapBlockBase(rdram, getAssetHandle(rdram, kCompressedAssetStagingSlot));
    const uint32_t payloadSize =
        codedSize > compressed_rom_asset::payload ? codedSize - compressed_rom_asset::payload : 0;
    const HuffmanDecodeResult result = decodeHuffmanAssetPayload(
        rdram, mode, stagingBase + compressed_rom_asset::payload, payloadSize,
        getRelocatableHeapBlockBase(rdram, handle), decodedSize);
    if (result.status != HuffmanDecodeStatus::decoded) {
        reportAssetFailure(args.romStart, args.romEnd, args.slot, huffmanDecodeStatusText(result.status));
    }
    setAssetHandle(rdram, kCompressedAssetStagingSlot,
                   freeRelocatableHeapBlock(rdram, getAssetHandle(rdram, kCompressedAssetStagingSlot)));
    return closeFrame(ctx);
}

void initMenuAssetHandles(uint8_t* rdram) {
    for (uint32_t slot = 0; slot < kAssetHandleSlotCount; ++slot) {
        setAssetHandle(rdram, slot, kNoRelocatableHeapBlock);
    }
}

void releaseMenuAssetHandles(uint8_t* rdram) {
    for (uint32_t slot = kFirstScreenAssetSlot; slot < kAssetHandleSlotCount; ++slot) {
        const RelocatableHeapHandle handle = getAssetHandle(rdram, slot);
        if (handle != kNoRelocatableHeapBlock) {
            setAssetHandle(rdram, slot, freeRelocatableHeapBlock(rdram, handle));
        }
    }
}

}  // namespace game

// The three reading functions as game functions, so that game code calls them
// by name and through guest pointers. Their step functions keep the read's
// state in frame.saved[0..2] and resume at states 1 to 3 (the compressed load
// also at 11 to 13, its second read).
#include "game/frame/GameFunctions.h"
#include "game/kernel/FunctionIds.h"

using game::step_dmaReadRom;
using game::step_loadCompressedRomAsset;
using game::step_loadRawRomAsset;
PHC_FUNCTION_FRAME_(dmaReadRom, 0, 3)
PHC_FUNCTION_FRAME_(loadRawRomAsset, 0, 3)
PHC_FUNCTION_FRAME_(loadCompressedRomAsset, 0, 13)
