// The music player's calls for the rest of the game: starting songs and sound
// effects, stopping and asking by kind, and stopping, asking and adjusting one
// song or effect through its handle. A handle is a counter from 1; every
// channel of a song or effect carries it, and 0 means none.

#include "game/audio/FunctionIds.h"
#include "game/audio/MusicPlayer.h"
#include "game/frame/GameFunctions.h"

namespace game {

namespace {

int32_t channelCount(const uint8_t* rdram) { return load(rdram, music::maxChannels); }

// A non-zero track pointer is the sole sign of a channel in use, so storing one claims the
// channel.
bool isBusy(const uint8_t* rdram, uint32_t c) { return load(rdram, c + channel::trackPointer) != 0; }

// Whether the kind flags select the channel: 1 effects, 2 songs.
bool selected(const uint8_t* rdram, uint32_t c, uint32_t flags) {
    // An idle, freshly reset channel also has number 0 and so passes as a song's; callers that
    // want playing channels must test isBusy as well.
    const bool effect = load(rdram, c + channel::effectNumber) != 0;
    return ((flags & music::kEffects) != 0 && effect) || ((flags & music::kSongs) != 0 && !effect);
}

// Calls `change` on every channel that carries `handle`; returns how many did.
template <typename Change>
int32_t forHandle(uint8_t* rdram, int32_t handle, Change change) {
    // Cleared channels carry handle 0, so without this test a caller holding a failed start's 0
    // would change all of them.
    if (handle == 0) {
        return 0;
    }
    int32_t matched = 0;
    for (int32_t i = 0; i < channelCount(rdram); ++i) {
        const uint32_t c = channelAddress(rdram, i);
        // The handle alone decides; whether the channel still has a track is not looked at.
        if (load(rdram, c + channel::handle) == handle) {
            change(c);
            ++matched;
        }
    }
    return matched;
}

// Hands out the next number and advances the counter. The addition is done unsigned, so that
// passing the largest s32 wraps instead of being undefined.
int32_t takeHandle(uint8_t* rdram) {
    const int32_t handle = load(rdram, music::nextHandle);
    store(rdram, music::nextHandle, static_cast<uint32_t>(handle) + 1u);
    return handle;
}

// Takes the lowest free index, or gives -1 when every channel has a track.
int32_t firstFreeChannel(const uint8_t* rdram) {
    for (int32_t i = 0; i < channelCount(rdram); ++i) {
        if (!isBusy(rdram, channelAddress(rdram, i))) {
            return i;
        }
    }
    return -1;
}

// The number indexes the table unchecked, so it must be a valid effect.
int32_t defaultPriority(const uint8_t* rdram, int32_t number) {
    return load_s32(rdram, load(rdram, music::effectPriorities) + 4u * static_cast<uint32_t>(number));
}

}  // namespace

// The song and track arguments play no part in the choice; they only keep the game's signature.
int32_t __MusIntFindChannel(uint8_t* rdram, uint32_t, int32_t) { return firstFreeChannel(rdram); }

// Starts all of a song's tracks or none: with too few free channels it returns 0 before touching
// any channel or the handle counter.
int32_t MusStartSong(uint8_t* rdram, uint32_t s) {
    const int32_t tracks = load(rdram, s + song_header::trackCount);
    // The tracks word tells whether relocation is done: an offset is below 1024, while a relocated
    // RDRAM address is far above, so a second start of the same song skips the loop.
    if (load(rdram, s + song_header::tracks) < song_header::kRelocatedFrom) {
        // The header still holds offsets from the song's start.
        const int64_t words = 5 + 3 * static_cast<int64_t>(tracks);
        // Covers the five address words and then three tables of one word per track: 2 tracks make
        // 5 + 6 = 11 words.
        for (int64_t i = 0; i < words; ++i) {
            const uint32_t at = s + song_header::tracks + 4u * static_cast<uint32_t>(i);
            const uint32_t word = load_u32(rdram, at);
            // Zero means absent and must survive relocation, since the track loops below test for
            // it.
            if (word != 0) {
                store_u32(rdram, at, s + word);
            }
        }
    }
    const uint32_t trackTable = load(rdram, s + song_header::tracks);
    const uint32_t volumeTable = load(rdram, s + song_header::volumeStreams);
    const uint32_t bendTable = load(rdram, s + song_header::pitchBendStreams);
    int32_t needed = 0;
    for (int32_t t = 0; t < tracks; ++t) {
        // Empty track entries need no channel, so a song of 16 entries with 10 in use needs only
        // 10.
        needed += load_u32(rdram, trackTable + 4u * static_cast<uint32_t>(t)) != 0 ? 1 : 0;
    }
    int32_t free = 0;
    for (int32_t i = 0; i < channelCount(rdram); ++i) {
        free += isBusy(rdram, channelAddress(rdram, i)) ? 0 : 1;
    }
    if (free < needed) {
        return 0;
    }
    // One handle is taken for the whole song, after the check, so a refused start uses up no
    // number.
    const int32_t handle = takeHandle(rdram);
    for (int32_t t = 0; t < tracks; ++t) {
        // The same offset serves all three tables, which run in parallel by track number.
        const uint32_t entry = 4u * static_cast<uint32_t>(t);
        const uint32_t track = load_u32(rdram, trackTable + entry);
        if (track == 0) {
            continue;
        }
        const int32_t index = __MusIntFindChannel(rdram, s, t);
        if (index < 0) {
            // The free count above guarantees a channel; the game only prints
            // a debug message here (through a routine that does nothing).
            continue;
        }
        const uint32_t c = channelAddress(rdram, index);
        // The reset comes before the stores below, which it would otherwise wipe out.
        __MusIntInitialiseChannel(rdram, c);
        store(rdram, c + channel::song, s);
        const uint32_t volumeStream = load_u32(rdram, volumeTable + entry);
        const uint32_t bendStream = load_u32(rdram, bendTable + entry);
        store(rdram, c + channel::volumeStream, volumeStream);
        store(rdram, c + channel::volumeStreamStart, volumeStream);
        store(rdram, c + channel::pitchBendStream, bendStream);
        store(rdram, c + channel::pitchBendStreamStart, bendStream);
        // From here on the channel counts as busy, so the search for the next track moves on to
        // another one.
        store(rdram, c + channel::trackPointer, track);
        store(rdram, c + channel::trackStart, track);
        // Every track gets the same handle, which lets the MusHandle calls reach the whole song at
        // once.
        store(rdram, c + channel::handle, static_cast<uint32_t>(handle));
    }
    // A song whose entries are all empty still gets a handle, though no channel carries it.
    return handle;
}

// Takes over the given channel without asking whether it is busy; the choice is the caller's.
// Volume and pan are scales with 128 as the reset value, and only their low 16 bits are kept.
int32_t __MusIntStartEffect(uint8_t* rdram, uint32_t c, int32_t number, int32_t volume, int32_t pan, int32_t priority) {
    __MusIntInitialiseChannel(rdram, c);
    store(rdram, c + channel::effectNumber, static_cast<uint16_t>(number));
    store(rdram, c + channel::volumeScale, static_cast<uint16_t>(volume));
    store(rdram, c + channel::panScale, static_cast<uint16_t>(pan));
    // A new handle is issued even when an effect restarts on its old channel, so the earlier
    // handle no longer reaches it.
    const int32_t handle = takeHandle(rdram);
    store(rdram, c + channel::handle, static_cast<uint32_t>(handle));
    store(rdram, c + channel::priority, static_cast<uint32_t>(priority));
    // The effect table already holds addresses, so there is nothing to relocate as there is for a
    // song.
    const uint32_t track = load_u32(rdram, load(rdram, music::effectTable) + 4u * static_cast<uint32_t>(number));
    store(rdram, c + channel::trackStart, track);
    store(rdram, c + channel::trackPointer, track);
    return handle;
}

// Plays with the neutral scales of 128 and the table's priority. It returns 0 when no channel is
// free; a busy one is not taken over, whatever its priority.
int32_t MusStartEffect(uint8_t* rdram, int32_t number) {
    const int32_t index = firstFreeChannel(rdram);
    if (index < 0) {
        return 0;
    }
    return __MusIntStartEffect(rdram, channelAddress(rdram, index), number, 128, 128, defaultPriority(rdram, number));
}

int32_t MusStartEffect2(uint8_t* rdram, int32_t number, int32_t volume, int32_t pan, int32_t restart,
                        int32_t priority) {
    // -1 asks for the priority from the effect's table; any other value is used as given.
    if (priority == -1) {
        priority = defaultPriority(rdram, number);
    }
    // A restart reuses the first channel that carries this effect number, so it can succeed even
    // when no channel is free. If none carries it, the effect starts like a new one.
    if (restart != 0) {
        for (int32_t i = 0; i < channelCount(rdram); ++i) {
            const uint32_t c = channelAddress(rdram, i);
            // The field holds 16 bits, so the number is cut to the same width before comparing.
            if (load(rdram, c + channel::effectNumber) == static_cast<uint16_t>(number)) {
                return __MusIntStartEffect(rdram, c, number, volume, pan, priority);
            }
        }
    }
    const int32_t index = firstFreeChannel(rdram);
    if (index < 0) {
        return 0;
    }
    return __MusIntStartEffect(rdram, channelAddress(rdram, index), number, volume, pan, priority);
}

// Only marks the channels: their track pointers stay, so MusAsk goes on counting them after this
// call. Idle channels may be marked too, but a countdown left there is wiped by the reset at the
// next start.
void MusStop(uint8_t* rdram, uint32_t flags, int32_t frames) {
    // The fade length is kept at 1 or more while the countdown may be 0: 0 frames store 0 and 1,
    // 30 frames store 30 and 30.
    const int32_t fade = frames == 0 ? 1 : frames;
    for (int32_t i = 0; i < channelCount(rdram); ++i) {
        const uint32_t c = channelAddress(rdram, i);
        if (selected(rdram, c, flags)) {
            store(rdram, c + channel::stopCountdown, static_cast<uint32_t>(frames));
            store(rdram, c + channel::stopFrames, static_cast<uint32_t>(fade));
        }
    }
}

// Counts channels, not songs: one song playing on six tracks adds 6.
int32_t MusAsk(uint8_t* rdram, uint32_t flags) {
    int32_t count = 0;
    for (int32_t i = 0; i < channelCount(rdram); ++i) {
        const uint32_t c = channelAddress(rdram, i);
        count += isBusy(rdram, c) && selected(rdram, c, flags) ? 1 : 0;
    }
    return count;
}

// Writes the same pair of fields as MusStop, but for one handle; the result is the number of
// channels marked, 0 if none matched.
int32_t MusHandleStop(uint8_t* rdram, int32_t handle, int32_t frames) {
    return forHandle(rdram, handle, [&](uint32_t c) {
        store(rdram, c + channel::stopCountdown, static_cast<uint32_t>(frames));
        store(rdram, c + channel::stopFrames, static_cast<uint32_t>(frames == 0 ? 1 : frames));
    });
}

// The empty change leaves just the count of channels that carry the handle.
int32_t MusHandleAsk(uint8_t* rdram, int32_t handle) {
    return forHandle(rdram, handle, [](uint32_t) {});
}

// Replaces the earlier scale instead of multiplying into it, so 128 brings back the starting
// level.
int32_t MusHandleSetVolume(uint8_t* rdram, int32_t handle, int32_t volume) {
    return forHandle(rdram, handle,
                     [&](uint32_t c) { store(rdram, c + channel::volumeScale, static_cast<uint16_t>(volume)); });
}

int32_t MusHandleSetPan(uint8_t* rdram, int32_t handle, int32_t pan) {
    return forHandle(rdram, handle,
                     [&](uint32_t c) { store(rdram, c + channel::panScale, static_cast<uint16_t>(pan)); });
}

// The offset replaces the previous one; a newly started channel begins at 0.
int32_t MusHandleSetFreqOffset(uint8_t* rdram, int32_t handle, float offset) {
    return forHandle(rdram, handle, [&](uint32_t c) { phc::guest::store(rdram, c + channel::freqOffset, offset); });
}

int32_t MusHandleSetTempo(uint8_t* rdram, int32_t handle, int32_t tempo) {
    if (handle == 0) {
        return 0;
    }
    // Limits the scale to 1..256, at most twice the normal speed, and keeps a scale of 0 from
    // stopping the channel's time.
    tempo = tempo < 1 ? 1 : (tempo > 256 ? 256 : tempo);
    return forHandle(rdram, handle, [&](uint32_t c) {
        store(rdram, c + channel::tempoScale, static_cast<uint16_t>(tempo));
        const int32_t base = load(rdram, c + channel::baseTempoStep);
        // Computed from the base step each time: with a base of 409, a tempo of 64 gives 204 and
        // 256 gives 818.
        store(rdram, c + channel::tempoStep, static_cast<uint16_t>((tempo * base) >> 7));
    });
}

// The two flags are tested separately, so one call can set both volumes. They live in the player's
// globals, so starting or resetting a channel leaves them alone.
void MusSetMasterVolume(uint8_t* rdram, uint32_t flags, int32_t volume) {
    if ((flags & music::kEffects) != 0) {
        store(rdram, music::effectMasterVolume, static_cast<uint16_t>(volume));
    }
    if ((flags & music::kSongs) != 0) {
        store(rdram, music::songMasterVolume, static_cast<uint16_t>(volume));
    }
}

PHC_PLAIN_FUNCTION(MusStartSong)
PHC_PLAIN_FUNCTION(MusStartEffect)
PHC_PLAIN_FUNCTION(MusStartEffect2)
PHC_PLAIN_FUNCTION(MusStop)
PHC_PLAIN_FUNCTION(MusAsk)
PHC_PLAIN_FUNCTION(MusHandleStop)
PHC_PLAIN_FUNCTION(MusHandleAsk)
PHC_PLAIN_FUNCTION(MusHandleSetVolume)
PHC_PLAIN_FUNCTION(MusHandleSetPan)
PHC_PLAIN_FUNCTION(MusHandleSetFreqOffset)
PHC_PLAIN_FUNCTION(MusHandleSetTempo)
PHC_PLAIN_FUNCTION(MusSetMasterVolume)
PHC_PLAIN_FUNCTION(__MusIntFindChannel)
PHC_PLAIN_FUNCTION(__MusIntStartEffect)

}  // namespace game
