// An independent peer: Debian's mupen64plus-rsp-hle plug-in (its core from
// libmupen64plus) runs the same audio lists on the same RDRAM through its
// plug-in interface, with the synthetic data segment (which carries the marks
// the plug-in recognises its audio microcode by). Where the two must agree the
// RDRAM outputs are compared (ADPCM exactly, the pole filter for gains up to
// 0x3FFF, interleave and clear exactly, mix within 1 LSB); where the algorithms
// differ (resample, envelope), properties are.

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <random>

#include "tests/fixtures/ChildProcess.h"
#include "tests/fixtures/PeerTools.h"
#include "tests/fixtures/RspHlePeer.h"
#include "tests/fixtures/TempFolder.h"
#include "tests/game/rsp/AudioTaskFixture.h"

extern "C" const char* __lsan_default_suppressions() { return "leak:mupen64plus\nleak:libmupen64plus\n"; }

namespace phc::test {
namespace {

class PeerAudio : public AudioTaskTest {
protected:
    GuestRdram peer_memory;
    std::unique_ptr<RspHlePeer> peer;

    void SetUp() override {
        AudioTaskTest::SetUp();
        std::string error;
        peer = RspHlePeer::open(peer_memory.rdram(), error);
        if (!peer)
            PHC_PEER_MISSING("peer not available: " << error);
    }

    // Writes the same bytes into both memories.
    void set_both16(uint32_t physical, uint16_t v) {
        set_r16(physical, v);
        peer_memory.set_u16(0x80000000u | physical, v);
    }
    uint16_t peer16(uint32_t physical) const { return peer_memory.u16(0x80000000u | physical); }

    // Runs the list here and on the peer.
    void run_both(const AudioCommandList& list) {
        ASSERT_EQ(run(list), game::rsp::kListFinished);
        write_audio_task(peer_memory.rdram(), place, data, list);
        ASSERT_TRUE(peer->run(place.task));
    }

    void expect_same(uint32_t physical, uint32_t bytes, int tolerance, const char* what) {
        int worst = 0;
        uint32_t at = 0;
        for (uint32_t i = 0; i < bytes; i += 2) {
            const int d =
                std::abs(static_cast<int16_t>(r16(physical + i)) - static_cast<int16_t>(peer16(physical + i)));
            if (d > worst) {
                worst = d;
                at = i;
            }
        }
        EXPECT_LE(worst, tolerance) << what << ": at byte " << at << " ours "
                                    << static_cast<int16_t>(r16(physical + at)) << " peer "
                                    << static_cast<int16_t>(peer16(physical + at));
    }
};

constexpr uint32_t kBook = 0x200000, kBank = 0x201000, kState = 0x203000, kLoop = 0x203100, kOut = 0x204000;

TEST_F(PeerAudio, AdpcmDecodesTheSame) {
    std::mt19937 random(1);
    for (int round = 0; round < 24; ++round) {
        SCOPED_TRACE(round);
        for (uint32_t i = 0; i < 64; i += 2) {
            set_both16(kBook + i, static_cast<uint16_t>(std::uniform_int_distribution<int>(-3000, 3000)(random)));
        }
        for (uint32_t i = 0; i < 9 * 24; ++i) {
            uint8_t byte = static_cast<uint8_t>(random());
            if (i % 9 == 0)
                byte = static_cast<uint8_t>(((random() % 12) << 4) | (random() % 2));
            memory.set_u8(0x80000000u | (kBank + i), byte);
            peer_memory.set_u8(0x80000000u | (kBank + i), byte);
        }
        for (uint32_t i = 0; i < 32; i += 2)
            set_both16(kLoop + i, static_cast<uint16_t>(random()));
        AudioCommandList list;
        list.segment(0, 0);
        list.load_codebook(64, kBook);
        list.set_buffer(0, 0x400, 0, 9 * 24);
        list.load_buffer(kBank);
        // Two chunks of one voice: the second continues from the record (or
        // from the loop record).
        list.set_buffer(0, 0x400, 0x000, 32 * 12);
        list.adpcm_decode(1, kState);
        list.set_buffer(0, 0x000, 0x000, 32 * 13);
        list.save_buffer(kOut);
        if (round % 2 == 1)
            list.set_loop(kLoop);
        list.set_buffer(0, 0x400 + 9 * 12, 0x200, 32 * 12);
        list.adpcm_decode(round % 2 == 1 ? 2 : 0, kState);
        list.set_buffer(0, 0x200, 0x200, 32 * 13);
        list.save_buffer(kOut + 0x400);
        run_both(list);
        expect_same(kOut + 32, 32 * 12, 0, "first chunk");
        expect_same(kOut + 0x400 + 32, 32 * 12, 0, "second chunk");
        expect_same(kState, 32, 0, "state record");
    }
}

TEST_F(PeerAudio, PoleFilterAgreesForGainsUpTo3FFF) {
    std::mt19937 random(2);
    for (int gain : {0, 1, 0x0800, 0x1234, 0x2000, 0x3FFF}) {
        SCOPED_TRACE(gain);
        for (uint32_t i = 0; i < 32; i += 2) {
            set_both16(kBook + i, static_cast<uint16_t>(std::uniform_int_distribution<int>(-6000, 6000)(random)));
        }
        for (uint32_t i = 0; i < 0x140; i += 2) {
            set_both16(kBank + i, static_cast<uint16_t>(std::uniform_int_distribution<int>(-20000, 20000)(random)));
        }
        AudioCommandList list;
        list.set_buffer(0, 0x000, 0, 0x140);
        list.load_buffer(kBank);
        for (int pass = 0; pass < 2; ++pass) {
            list.load_codebook(32, kBook);
            list.set_buffer(0, 0x000, 0x200, 0x140);
            list.pole_filter(pass == 0 ? 1 : 0, static_cast<uint16_t>(gain), kState);
            list.set_buffer(0, 0, 0x200, 0x140);
            list.save_buffer(kOut + 0x200 * pass);
        }
        run_both(list);
        expect_same(kOut, 0x140, 0, "first pass");
        expect_same(kOut + 0x200, 0x140, 0, "second pass");
        expect_same(kState, 8, 0, "state record");
    }
}

TEST_F(PeerAudio, InterleaveAndClearAgreeExactly) {
    std::mt19937 random(3);
    for (uint32_t i = 0; i < 0x400; i += 2)
        set_both16(kBank + i, static_cast<uint16_t>(random()));
    AudioCommandList list;
    list.set_buffer(0, 0x000, 0, 0x400);
    list.load_buffer(kBank);
    list.clear_buffer(0x100, 0x50);  // rounds up to 0x60
    list.set_buffer(0, 0, 0x400, 0xA0);
    list.interleave(0x000, 0x200);
    list.set_buffer(0, 0, 0x000, 0x400);
    list.save_buffer(kOut);
    list.set_buffer(0, 0, 0x400, 0x140);
    list.save_buffer(kOut + 0x400);
    run_both(list);
    expect_same(kOut, 0x400, 0, "clear");
    expect_same(kOut + 0x400, 0x140, 0, "interleave");
}

// The microcode scales the destination by K[6] = 0x7FFF and rounds the sum; the
// peer adds the floored product to the destination as it is. That stays within
// 1 LSB while the destination is under half scale, and within 2 beyond.
TEST_F(PeerAudio, MixAgreesWithinOneLsb) {
    std::mt19937 random(4);
    for (int full_scale = 0; full_scale < 2; ++full_scale) {
        SCOPED_TRACE(full_scale);
        const int limit = full_scale ? 32767 : 16383;
        for (uint32_t i = 0; i < 0x200; i += 2) {
            set_both16(kBank + i, static_cast<uint16_t>(std::uniform_int_distribution<int>(-limit, limit)(random)));
            set_both16(kBank + 0x200 + i, static_cast<uint16_t>(random()));
        }
        AudioCommandList list;
        list.set_buffer(0, 0x000, 0, 0x400);
        list.load_buffer(kBank);
        list.set_buffer(0, 0, 0, 0x80);
        const uint16_t gains[] = {0x7FFF, 0x8123, 0x2345, 0xC000};
        for (uint16_t k = 0; k < 4; ++k)
            list.mix(gains[k], static_cast<uint16_t>(0x200 + 0x80 * k), static_cast<uint16_t>(0x80 * k));
        list.set_buffer(0, 0, 0x000, 0x200);
        list.save_buffer(kOut);
        run_both(list);
        expect_same(kOut, 0x200, full_scale ? 2 : 1, "mix");
    }
}

// Where the algorithms differ: a resampled constant keeps its level in both,
// and both advance the same distance through the input.
TEST_F(PeerAudio, ResampleKeepsLevelAndRateLikeThePeer) {
    for (uint16_t pitch : {uint16_t{0x4000}, uint16_t{0x8000}, uint16_t{0xC000}}) {
        SCOPED_TRACE(pitch);
        for (uint32_t i = 0; i < 0x400; i += 2)
            set_both16(kBank + i, 0x2000);
        AudioCommandList list;
        list.set_buffer(0, 0x000, 0, 0x400);
        list.load_buffer(kBank);
        list.set_buffer(0, 0x000, 0x600, 0x140);
        list.resample(1, pitch, kState);
        list.set_buffer(0, 0, 0x600, 0x140);
        list.save_buffer(kOut);
        run_both(list);
        for (uint32_t i = 0x20; i < 0x140; i += 2) {
            EXPECT_NEAR(static_cast<int16_t>(r16(kOut + i)), 0x2000, 0x2000 / 50) << i;
            EXPECT_NEAR(static_cast<int16_t>(peer16(kOut + i)), 0x2000, 0x2000 / 50) << i;
        }
        EXPECT_EQ(r16(kState + 8), peer16(kState + 8)) << "phase of the next output";
    }
}

// Envelopes: the two ramp differently (the peer keeps its own record), so the
// comparisons are a volume held at its target, and a rising ramp once both have
// reached the target: then the four buses agree to a few LSB.
TEST_F(PeerAudio, EnvelopeLevelsAtTheTargetMatchThePeer) {
    struct Case {
        uint16_t left, right;
        uint32_t rate;
        uint32_t settled;
    };
    for (const Case c : {Case{0x6000, 0x3000, 0x00010000, 0}, Case{0x1000, 0x0800, 0x00014000, 0x100}}) {
        SCOPED_TRACE(c.left);
        for (uint32_t i = 0; i < 0x140; i += 2)
            set_both16(kBank + i, static_cast<uint16_t>(i * 97 - 0x3000));
        AudioCommandList list;
        list.set_buffer(0, 0x000, 0, 0x140);
        list.load_buffer(kBank);
        for (uint16_t bus : {0x200, 0x340, 0x480, 0x5C0})
            list.clear_buffer(bus, 0x140);
        list.set_buffer(0, 0x000, 0x200, 0x140);
        list.set_buffer(8, 0x340, 0x480, 0x5C0);
        list.set_volume(0x06, c.left, 0);
        list.set_volume(0x04, c.right, 0);
        list.set_volume(0x02, 0x6000, c.rate);
        list.set_volume(0x00, 0x3000, c.rate);
        list.set_volume(0x08, 0x7FFF, 0x4000);
        list.env_mix(0x09, kState);
        list.set_buffer(0, 0, 0x200, 0x500);
        list.save_buffer(kOut);
        run_both(list);
        for (uint32_t bus = 0; bus < 4; ++bus) {
            expect_same(kOut + 0x140 * bus + c.settled, 0x140 - c.settled, 3, "bus");
        }
    }
}

// The whole frame through phc-audio-task against the peer: the saved stereo
// frame has the same loudness.
TEST_F(PeerAudio, AFrameThroughTheToolSoundsLikeThePeer) {
    const uint32_t base = 0x300000;
    AudioFrameScene ours = build_audio_frame(memory.rdram(), base, 20, 11, true);
    AudioFrameScene theirs = build_audio_frame(peer_memory.rdram(), base, 20, 11, true);
    write_audio_task(memory.rdram(), place, data, ours.list);
    write_audio_task(peer_memory.rdram(), place, data, theirs.list);
    TempFolder folder;
    const std::string in = (folder.path() / "in.bin").string(), out = (folder.path() / "out.bin").string();
    {
        std::vector<char> image(0x400000);
        for (uint32_t i = 0; i < image.size(); ++i)
            image[i] = static_cast<char>(memory.rdram()[i ^ 3]);
        std::ofstream(in, std::ios::binary).write(image.data(), static_cast<std::streamsize>(image.size()));
    }
    const ChildResult child = run_child({PHC_AUDIO_TASK, "--rdram", in, "--task", "100000", "--out", out});
    ASSERT_EQ(child.exit_code, 0) << child.err;
    std::ifstream result(out, std::ios::binary);
    std::vector<char> image((std::istreambuf_iterator<char>(result)), std::istreambuf_iterator<char>());
    ASSERT_EQ(image.size(), 0x400000u);
    ASSERT_TRUE(peer->run(place.task));
    double ours_energy = 0, peer_energy = 0;
    for (uint32_t i = 0; i < ours.output_bytes; i += 2) {
        const uint32_t a = ours.output + i;
        const auto mine =
            static_cast<int16_t>((static_cast<uint8_t>(image[a]) << 8) | static_cast<uint8_t>(image[a + 1]));
        const auto other = static_cast<int16_t>(peer16(a));
        ours_energy += double(mine) * mine;
        peer_energy += double(other) * other;
    }
    ASSERT_GT(peer_energy, 0);
    EXPECT_NEAR(std::sqrt(ours_energy / peer_energy), 1.0, 0.1);
}

}  // namespace
}  // namespace phc::test
