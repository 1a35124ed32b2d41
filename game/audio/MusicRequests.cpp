// Music requests: game code posts "play bank N" or "stop" in two words; the
// sound manager serves the request once per frame, fading the playing song
// out, waiting until the music player reports it ended, then reading the new
// bank's song from the ROM into the 64 KiB song buffer and starting it.

#include <cstdio>

#include "game/audio/AudioMemoryMap.h"
#include "game/audio/FunctionIds.h"
#include "game/audio/MusicPlayer.h"
#include "game/audio/SoundManager.h"
#include "game/frame/GameFunctions.h"
#include "game/kernel/AssetLoading.h"
#include "game/kernel/FunctionIds.h"
#include "game/kernel/RelocatableHeap.h"

namespace game {

namespace {

using namespace game::audio;

constexpr int32_t kLoudBank = 10;
constexpr int32_t kLoudSongVolume = 0x7FFF;
constexpr int32_t kSongVolume = 0x60FF;
constexpr int32_t kSongChangeFade = 4;
constexpr int32_t kResetFade = 20;

// The song buffer's address and size, 0 and 0 when its block is missing.
struct SongBuffer {
    uint32_t base;
    uint32_t size;
};
SongBuffer songBuffer(const uint8_t* rdram) {
    const game::RelocatableHeapHandle handle = game::getAssetHandle(rdram, kSongBufferSlot);
    const uint32_t record = game::relocatableHeapRecordAddress(handle);
    if (record == 0 ||
        phc::guest::load(rdram, record + game::relocatable_heap_block::state) == game::relocatableHeapBlockFree) {
        return {0, 0};
    }
    return {game::getRelocatableHeapBlockBase(rdram, handle), load(rdram, record + game::relocatable_heap_block::size)};
}

}  // namespace

void requestMusicSequenceBank(uint8_t* rdram, int32_t bank) {
    if (bank == phc::guest::load(rdram, currentMusicBank)) {
        return;
    }
    store(rdram, currentMusicBank, bank);
    store(rdram, musicRequestKind, kMusicRequestPlay);
    store(rdram, musicRequestValue, bank);
}

void requestMusicSequenceStop(uint8_t* rdram, int32_t fadeFrames) {
    store(rdram, musicRequestKind, kMusicRequestStop);
    store(rdram, musicRequestValue, fadeFrames);
    store(rdram, currentMusicBank, -1);
}

void requestCourseMusicSequence(uint8_t* rdram) {
    const int16_t course = load(rdram, raceSession + race_session::courseId);
    requestMusicSequenceBank(rdram,
                             load(rdram, courseMusicBankTable.at(static_cast<uint32_t>(static_cast<int32_t>(course)))));
}

audio::MusicBankRange musicBankRange(const uint8_t* rdram, int32_t bank) {
    const uint32_t entry = musicBankRomTable + music_bank_rom_range::size * static_cast<uint32_t>(bank);
    return {load(rdram, entry + music_bank_rom_range::romStart), load(rdram, entry + music_bank_rom_range::romEnd)};
}

bool musicBankFits(int32_t bank, audio::MusicBankRange range, uint32_t bufferSize) {
    return bank >= 0 && bank < kMusicBankCount && range.end >= range.start && range.end - range.start <= bufferSize;
}

PHC_PLAIN_FUNCTION(requestMusicSequenceBank)
PHC_PLAIN_FUNCTION(requestMusicSequenceStop)
PHC_PLAIN_FUNCTION(requestCourseMusicSequence)

// Tells the current song to stop once; the handle stays until the song ended.
PHC_STEP_FUNCTION(stopCurrentMusicSequence) {
    if (phc::guest::load(rdram, musicStopIssued) != 0) {
        PHC_RETURN;
    }
    if (load(rdram, currentMusicHandle) != 0) {
        PHC_CALL(MusHandleStop, load(rdram, currentMusicHandle), arg(ctx, 0));
    }
    store(rdram, musicStopIssued, 1);
    PHC_END;
}

namespace {
struct LoadBank {
    int32_t bank;
};
}  // namespace

// 0: the request is served (the song started, or its data cannot be played);
// 1: not this frame, the request stays posted.
PHC_STEP_FUNCTION(loadMusicSequenceBank, LoadBank) {
    self.bank = static_cast<int32_t>(arg(ctx, 0));
    if (load(rdram, currentMusicHandle) != 0) {
        PHC_CALL(stopCurrentMusicSequence, kSongChangeFade);
        set_result(ctx, 1);
        PHC_RETURN;
    }
    {
        // The table and the song lengths are ROM data a patch can change: a
        // song that does not fit the buffer is refused, never read past it.
        const SongBuffer buffer = songBuffer(rdram);
        const bool inTable = self.bank >= 0 && self.bank < kMusicBankCount;
        const MusicBankRange range = inTable ? game::musicBankRange(rdram, self.bank) : MusicBankRange{0, 0};
        if (buffer.base == 0 || !game::musicBankFits(self.bank, range, buffer.size)) {
            std::fprintf(stderr,
                         "[audio] music bank %d (ROM 0x%08X to 0x%08X) does not fit the %u-byte song buffer; "
                         "it is not played\n",
                         self.bank, range.start, range.end, buffer.size);
            store(rdram, currentMusicBank, -1);
            set_result(ctx, 0);
            PHC_RETURN;
        }
    }
    PHC_CALL(dmaReadRom, game::musicBankRange(rdram, self.bank).start, songBuffer(rdram).base,
             game::musicBankRange(rdram, self.bank).end - game::musicBankRange(rdram, self.bank).start);
    PHC_CALL(MusStartSong, songBuffer(rdram).base);
    if (result(ctx) == 0) {
        store(rdram, currentMusicHandle, 0);
        set_result(ctx, 1);
        PHC_RETURN;
    }
    store(rdram, currentMusicHandle, result(ctx));
    store(rdram, currentMusicBank, self.bank);
    PHC_CALL(MusSetMasterVolume, music::kSongs, self.bank == kLoudBank ? kLoudSongVolume : kSongVolume);
    store(rdram, musicStopIssued, 0);
    set_result(ctx, 0);
    PHC_END;
}

// The scheduler's reset notice: songs and effects fade out over 20 frames.
PHC_STEP_FUNCTION(fadeOutAllMusicSequences) {
    PHC_CALL_NATIVE(osStopThread, game::audioThread);
    PHC_CALL(MusStop, music::kEffects | music::kSongs, kResetFade);
    PHC_CALL_NATIVE(osStartThread, game::audioThread);
    PHC_END;
}

// The number of music-player channels busy with songs.
PHC_STEP_FUNCTION(countActiveMusicSequences) {
    PHC_TAIL_CALL(MusAsk, music::kSongs);
    PHC_END;
}

}  // namespace game
