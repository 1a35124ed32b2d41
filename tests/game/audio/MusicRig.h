#pragma once
// The music player on synthetic data for tests: the synthesizer of AudioRig at
// the audio thread's SynthGlobals, the player's game data (a command table in a
// test-chosen order, a velocity table, the pitch constants, wave and effect
// tables), the player's records set up as MusInitialize sets them (without the
// audio thread), a recorder of the voice events the player posts, and a small
// track assembler that writes commands by handler.

#include <array>
#include <cmath>
#include <initializer_list>
#include <numbers>
#include <vector>

#include "game/audio/AudioMemoryMap.h"
#include "game/audio/FunctionIds.h"
#include "game/audio/MusicPlayer.h"
#include "game/audio/Synthesizer.h"
#include "game/kernel/KernelMemoryMap.h"
#include "tests/game/audio/AudioRig.h"

namespace phc::test {

// The command table's order: command byte 0x80 + i runs handler (17 i) mod 41
// of the handlers in memory order, so that no byte names the handler of the
// same place in memory.
inline std::array<uint32_t, 41> music_command_table() {
    static constexpr uint32_t handlers[] = {
#define PHC_MUSIC_TEST_ROW(name) game::addr::name,
        PHC_MUSIC_COMMANDS(PHC_MUSIC_TEST_ROW)
#undef PHC_MUSIC_TEST_ROW
    };
    std::array<uint32_t, 41> table{};
    for (uint32_t i = 0; i < 41; ++i) {
        table[i] = handlers[(17 * i) % 41];
    }
    return table;
}

// The command byte whose table entry names `handler`.
inline uint8_t music_command_byte(uint32_t handler) {
    const auto table = music_command_table();
    for (uint32_t i = 0; i < 41; ++i) {
        if (table[i] == handler) {
            return static_cast<uint8_t>(0x80 + i);
        }
    }
    return 0xFF;
}

// A track (or stream) assembled byte by byte.
struct Track {
    std::vector<uint8_t> bytes;
    Track& cmd(uint32_t handler, std::initializer_list<uint8_t> operands = {}) {
        bytes.push_back(music_command_byte(handler));
        bytes.insert(bytes.end(), operands);
        return *this;
    }
    // A note (or rest, 0) with a length byte or two.
    Track& note(uint8_t n, uint16_t length) {
        bytes.push_back(n);
        return len(length);
    }
    Track& len(uint16_t length) {
        if (length < 0x80) {
            bytes.push_back(static_cast<uint8_t>(length));
        } else {
            bytes.push_back(static_cast<uint8_t>(0x80 | (length >> 8)));
            bytes.push_back(static_cast<uint8_t>(length & 0xFF));
        }
        return *this;
    }
    Track& raw(std::initializer_list<uint8_t> more) {
        bytes.insert(bytes.end(), more);
        return *this;
    }
};

// The synthetic velocity table: velocity v gives volume v / 2 + 64.
constexpr uint8_t synthetic_velocity(uint32_t v) { return static_cast<uint8_t>(v / 2 + 64); }

// One voice event the player posted.
struct VoiceEvent {
    int32_t voice;
    int16_t kind;
    uint32_t data0;
    uint32_t data1;
    float pitch() const { return std::bit_cast<float>(data0); }
    bool operator==(const VoiceEvent&) const = default;
};

struct MusicRig {
    static constexpr uint32_t kMusicHeapBase = 0x80400000;
    static constexpr int32_t kMusicHeapSize = 0x20000;
    static constexpr uint32_t kConfig = 0x801CFF00;
    static constexpr uint32_t kVoiceConfig = 0x801CFFC0;
    static constexpr uint32_t kWaveNoteOffsets = 0x801D0000;
    static constexpr uint32_t kWaveFineTunes = 0x801D0100;
    static constexpr uint32_t kEffectTable = 0x801D0200;
    static constexpr uint32_t kEffectPriorities = 0x801D0300;
    static constexpr uint32_t kSong = 0x80500000;
    static constexpr uint32_t kEffectTracks = 0x80510000;
    static constexpr double kPitchScale = 1.0 / 12.0;  // a note unit is a semitone
    static constexpr double kVibratoScale = std::numbers::pi / 16.0;
    static constexpr float kInitialLastPitch = -100.0f;
    static constexpr uint8_t kNoteOffsets[4] = {5, 7, 0, 3};
    static constexpr float kFineTunes[4] = {0.0f, 0.25f, -0.5f, 0.0f};

    explicit MusicRig(int32_t channels = 4, uint32_t tv_type = 1, int32_t events = 256)
        : audio(channels, 0, events, 4000, game::audioSynthGlobals) {
        uint8_t* r = rdram();
        auto& m = audio.memory;
        const auto table = music_command_table();
        for (uint32_t i = 0; i < 41; ++i) {
            m.set_u32(game::music::commandTable + 4 * i, table[i]);
        }
        // 128 velocities: the audio DMA's and audio thread's counters follow at 0x800DF290.
        for (uint32_t v = 0; v < 128; ++v) {
            m.set_u8(game::music::velocityTable + v, synthetic_velocity(v));
        }
        guest::store(r, game::music::pitchScale, kPitchScale);
        guest::store(r, game::music::vibratoScale, kVibratoScale);
        // 2^a = e^(a ln 2) to the sixth power, for both branches.
        double term = 1.0;
        for (uint32_t k = 1; k <= 6; ++k) {
            term = term * std::numbers::ln2 / k;
            guest::store_f64(r, game::music::powerCoefficientsPositive + 8 * (k - 1), term);
            guest::store_f64(r, game::music::powerCoefficientsNegative + 8 * (k - 1), term);
        }
        m.set_f32(game::music::initialLastPitch, kInitialLastPitch);
        for (uint32_t w = 0; w < 4; ++w) {
            m.set_u8(kWaveNoteOffsets + w, kNoteOffsets[w]);
            m.set_f32(kWaveFineTunes + 4 * w, kFineTunes[w]);
        }
        for (uint32_t e = 0; e < 16; ++e) {
            m.set_u32(kEffectPriorities + 4 * e, 10 * e);
        }
        m.set_u32(game::bootTvType, tv_type);

        // The configuration MusInitialize reads, and its set-up without the
        // synthesizer's (AudioRig brought that up).
        m.set_u32(kConfig + game::music_config::channelCount, static_cast<uint32_t>(channels));
        m.set_u32(kConfig + game::music_config::threadPriority, 110);
        m.set_u32(kConfig + game::music_config::heapBase, kMusicHeapBase);
        m.set_u32(kConfig + game::music_config::heapLength, kMusicHeapSize);
        m.set_u32(kConfig + game::music_config::waveNoteOffsets, kWaveNoteOffsets);
        m.set_u32(kConfig + game::music_config::waveFineTunes, kWaveFineTunes);
        m.set_u32(kConfig + game::music_config::effectTable, kEffectTable);
        m.set_u32(kConfig + game::music_config::effectPriorities, kEffectPriorities);
        game::initMusicPlayerRecords(r, kConfig);
        // The synthetic bank's four waves, already relocated: raw, raw looped,
        // ADPCM, ADPCM looped.
        const uint32_t waves = game::heapAlloc(r, game::music::heap, 1, 16);
        m.set_words(waves, {audio.bank.raw, audio.bank.raw_loop, audio.bank.adpcm, audio.bank.adpcm_loop});
        m.set_u32(game::music::waveTable, waves);
        m.set_u32(game::music::waveCount, 4);
        game::initMusicPlayerCounters(r);
        game::initMusicPlayerChannels(r, kVoiceConfig, 110);
    }

    uint8_t* rdram() { return audio.rdram(); }
    GuestRdram& memory() { return audio.memory; }
    uint32_t channel(int32_t i) { return game::channelAddress(rdram(), i); }
    uint32_t voice(int32_t i) { return game::voiceAddress(rdram(), i); }
    uint8_t byte(int32_t i, uint32_t field) { return memory().u8(channel(i) + field); }
    uint16_t half(int32_t i, uint32_t field) { return memory().u16(channel(i) + field); }
    uint32_t word(int32_t i, uint32_t field) { return memory().u32(channel(i) + field); }
    float real(int32_t i, uint32_t field) { return memory().f32(channel(i) + field); }

    // Writes bytes at `address` and returns the address after them.
    uint32_t put(uint32_t address, const std::vector<uint8_t>& bytes) {
        memory().set_bytes(address, bytes);
        return address + static_cast<uint32_t>(bytes.size());
    }

    // A song at kSong from its tracks and streams (offsets in the header, as the
    // ROM holds it); `envelopes` are 7-byte records, `drum_maps` 4-byte entries.
    struct SongData {
        std::vector<Track> tracks;
        std::vector<Track> volume_streams;
        std::vector<Track> bend_streams;
        std::vector<std::array<uint8_t, 7>> envelopes;
        std::vector<std::vector<uint8_t>> drum_maps;
    };
    uint32_t writeSong(const SongData& s) {
        const uint32_t n = static_cast<uint32_t>(s.tracks.size());
        uint32_t at = 0x18 + 12 * n;
        auto place = [&](const std::vector<uint8_t>& bytes) {
            const uint32_t offset = at;
            put(kSong + offset, bytes);
            at += (static_cast<uint32_t>(bytes.size()) + 3) & ~3u;
            return offset;
        };
        memory().set_u32(kSong + 0x00, n);
        memory().set_u32(kSong + 0x04, 0x18);
        memory().set_u32(kSong + 0x08, 0x18 + 4 * n);
        memory().set_u32(kSong + 0x0C, 0x18 + 8 * n);
        for (uint32_t t = 0; t < n; ++t) {
            const auto& track = s.tracks[t].bytes;
            memory().set_u32(kSong + 0x18 + 4 * t, track.empty() ? 0 : place(track));
            const bool volume = t < s.volume_streams.size() && !s.volume_streams[t].bytes.empty();
            memory().set_u32(kSong + 0x18 + 4 * (n + t), volume ? place(s.volume_streams[t].bytes) : 0);
            const bool bend = t < s.bend_streams.size() && !s.bend_streams[t].bytes.empty();
            memory().set_u32(kSong + 0x18 + 4 * (2 * n + t), bend ? place(s.bend_streams[t].bytes) : 0);
        }
        std::vector<uint8_t> envelopes;
        for (const auto& e : s.envelopes) {
            envelopes.insert(envelopes.end(), e.begin(), e.end());
        }
        memory().set_u32(kSong + 0x10, envelopes.empty() ? 0 : place(envelopes));
        std::vector<uint32_t> maps;
        for (const auto& d : s.drum_maps) {
            maps.push_back(place(d));
        }
        if (maps.empty()) {
            memory().set_u32(kSong + 0x14, 0);
        } else {
            const uint32_t list = at;
            for (uint32_t i = 0; i < maps.size(); ++i) {
                memory().set_u32(kSong + list + 4 * i, maps[i]);
            }
            at += 4 * static_cast<uint32_t>(maps.size());
            memory().set_u32(kSong + 0x14, list);
        }
        return kSong;
    }

    // Effect e's track.
    void writeEffect(uint32_t e, const Track& track) {
        const uint32_t address = kEffectTracks + 0x400 * e;
        put(address, track.bytes);
        memory().set_u32(kEffectTable + 4 * e, address);
    }

    // One frame step; returns its result.
    int32_t step() { return game::__MusIntMain(rdram(), game::music::player); }

    // The voice events posted since the last call, per voice in posting order,
    // taken off the envelope mixers' lists and given back to the event pool.
    std::vector<VoiceEvent> takeEvents() {
        using namespace game::audio;
        std::vector<VoiceEvent> events;
        const int32_t channels = memory().s32(game::music::maxChannels);
        for (int32_t i = 0; i < channels; ++i) {
            const uint32_t pv = memory().u32(voice(i) + voice::physical);
            if (pv == 0) {
                continue;
            }
            const uint32_t mixer = memory().u32(pv + pvoice::knob);
            for (uint32_t e = memory().u32(mixer + envmixer::firstEvent); e != 0;) {
                const uint32_t next = memory().u32(e + event::next);
                events.push_back(
                    {i, memory().s16(e + event::kind), memory().u32(e + event::data0), memory().u32(e + event::data1)});
                game::__freeParam(rdram(), e);
                e = next;
            }
            memory().set_u32(mixer + envmixer::firstEvent, 0);
            memory().set_u32(mixer + envmixer::lastEvent, 0);
        }
        return events;
    }

    AudioRig audio;
};

}  // namespace phc::test
