// The sample commands' rules and edge cases, each checked in both arithmetic
// forms (vector lanes and the scalar reference).

#include <gtest/gtest.h>

#include "tests/game/rsp/AudioTaskFixture.h"

namespace phc::test {
namespace {

using game::rsp::kListFinished;
using game::rsp::Lanes;

// The parameter selects the arithmetic form, so every rule below is run once for each form listed
// at the end and must give the same expected values.
class SampleCommands : public AudioTaskTest, public testing::WithParamInterface<Lanes> {
protected:
    // Enough for tests that plant nothing in DMEM. The others call prepare, write their samples
    // and then start the task themselves with GetParam().
    int run_list(const AudioCommandList& list) { return run(list, GetParam()); }
    // Stores the values as consecutive halfwords. Negative numbers keep their low 16 bits, so
    // -0x4000 is written as 0xC000.
    void set_line(uint32_t address, std::initializer_list<int> values) {
        int k = 0;
        for (int v : values)
            dm.set_u16(address + 2 * k++, static_cast<uint16_t>(v));
    }
};

// ---- ADPCM ----

TEST_P(SampleCommands, AdpcmCountZeroWritesBackTheLoadedHistory) {
    for (uint32_t i = 0; i < 32; i += 2)
        set_r16(0x4000 + i, static_cast<uint16_t>(0x100 + i));
    AudioCommandList list;
    list.set_buffer(0, 0x200, 0x100, 0);
    // Flags 0 means neither init nor loop, so the history comes from the record at 0x4000.
    list.adpcm_decode(0, 0x4000);
    ASSERT_EQ(run_list(list), kListFinished);
    for (uint32_t i = 0; i < 32; i += 2) {
        EXPECT_EQ(r16(0x4000 + i), 0x100 + i);
        // The history is also placed at the start of the output buffer, so decoded samples begin
        // 32 bytes after out.
        EXPECT_EQ(dm.u16(0x6C0 + i), 0x100 + i);
    }
}

TEST_P(SampleCommands, AdpcmDecodesWholeFramesOfTheCount) {
    struct Case {
        uint16_t count;
        uint32_t frames;
    };
    // The count is in output bytes, 32 to a frame, and is rounded up: 33 bytes need a second
    // frame.
    for (const Case c : {Case{1, 1}, Case{32, 1}, Case{33, 2}, Case{64, 2}}) {
        SCOPED_TRACE(c.count);
        SetUp();
        AudioCommandList list;
        list.set_buffer(0, 0x200, 0x100, c.count);
        list.adpcm_decode(1, 0x4000);
        prepare(list);
        fill_dmem(0x6C0, 0x100, 0x66);
        // Frames of scale 0, predictor 0 with a zero codebook: output = residual >> 11.
        for (uint32_t f = 0; f < 3; ++f) {
            // A frame takes nine bytes, a header and eight bytes of 4-bit residuals for sixteen
            // samples. Three frames are laid out although no case needs more than two, so decoding
            // one too many would be visible at the end.
            dm.set_u8(0x7C0 + 9 * f, 0x00);
            for (uint32_t b = 1; b < 9; ++b)
                dm.set_u8(0x7C0 + 9 * f + b, 0x77);
        }
        fill_dmem(0x4C0, 32, 0);
        ASSERT_EQ(game::rsp::run_audio_task(memory.rdram(), GetParam()), kListFinished);
        // 32 bytes of history come first, then 32 per frame: one frame ends at 0x700, two at
        // 0x720.
        const uint32_t end = 0x6C0 + 32 + 32 * c.frames;
        EXPECT_EQ(dm.u16(end), 0x6666) << "nothing past the last frame";
        // 7 << 12 scaled by 0x10 >> 16 is 7 * 2^12 * 16 / 65536 = 7; (7 * 0x800 * 0x20) >> 16 = 7.
        EXPECT_EQ(dm.s16(0x6C0 + 32), 7);
        // The state written back is the last 32 output bytes.
        EXPECT_EQ(r16(0x4000 + 30), dm.u16(end - 2));
    }
}

TEST_P(SampleCommands, AdpcmInitWinsOverLoop) {
    for (uint32_t i = 0; i < 32; i += 2) {
        // Different patterns tell the command's own record from the loop record.
        set_r16(0x4000 + i, 0x1111);
        set_r16(0x4100 + i, 0x2222);
    }
    AudioCommandList list;
    list.set_loop(0x4100);
    list.set_buffer(0, 0x200, 0x100, 0);
    // Flags 3 sets init (1) and loop (2) together. With count 0 the chosen history goes straight
    // back to the record, so 0 there means that neither pattern was loaded.
    list.adpcm_decode(3, 0x4000);
    ASSERT_EQ(run_list(list), kListFinished);
    EXPECT_EQ(r16(0x4000), 0);
    AudioCommandList loop;
    loop.set_loop(0x4100);
    loop.set_buffer(0, 0x200, 0x100, 0);
    loop.adpcm_decode(2, 0x4000);
    ASSERT_EQ(run_list(loop), kListFinished);
    // The loop address is only a source: the history read from 0x4100 is written back to the
    // command's own record at 0x4000.
    EXPECT_EQ(r16(0x4000), 0x2222);
}

// ---- Resample ----

TEST_P(SampleCommands, ResampleCountZeroRunsOnePassAndInitZeroesTheWindow) {
    AudioCommandList list;
    list.set_buffer(0, 0x040, 0x200, 0);
    list.resample(1, 0x8000, 0x4000);
    prepare(list);
    // Fills the area before the input as well as input and output, so that zeros in the window can
    // only come from the init flag.
    fill_dmem(0x5C0, 0x400, 0x11);
    ASSERT_EQ(game::rsp::run_audio_task(memory.rdram(), GetParam()), kListFinished);
    for (uint32_t b = 0; b < 8; ++b)
        EXPECT_EQ(dm.u8(0x5F8 + b), 0) << "window before the input";
    EXPECT_EQ(dm.u16(0x7C0), 0) << "the first output comes from the zeroed window";
    // A pass writes eight samples, 16 bytes. The halfword after them still has the fill value.
    EXPECT_EQ(dm.u16(0x7C0 + 16), 0x1111) << "one pass only";
    // Pitch 0x8000 advances two bytes an output: the next pass starts 8 samples on.
    EXPECT_EQ(r16(0x4000 + 8), 0) << "phase";
    // Eight outputs at two bytes each move the input on by 16 bytes, from 0x600 to 0x610, which
    // leaves nothing to realign.
    EXPECT_EQ(r16(0x4000 + 10), 0) << "realignment: the window ends on a block edge";
}

TEST_P(SampleCommands, ResampleRealignReplaysTheCarriedBlock) {
    // A state whose realignment count is 6: the input starts 6 bytes early.
    for (uint32_t i = 0; i < 8; i += 2)
        set_r16(0x4000 + i, static_cast<uint16_t>(0x0100 * (i + 1)));
    set_r16(0x4008, 0);
    set_r16(0x400A, 6);
    // The block carried in the record, 16 bytes from offset 0x10. Its values differ from the four
    // window samples 0x0100, 0x0300, 0x0500 and 0x0700 at the front.
    for (uint32_t i = 0; i < 16; i += 2)
        set_r16(0x4010 + i, static_cast<uint16_t>(0x0A00 + i));
    AudioCommandList list;
    list.set_buffer(0, 0x040, 0x200, 16);
    // Flag 2 makes the command use the realignment count and the carried block.
    list.resample(2, 0x8000, 0x4000);
    ASSERT_EQ(run_list(list), kListFinished);
    // The carried block lies before in; the window then goes before S = in - 6.
    EXPECT_EQ(dm.u16(0x5F0), 0x0A00);
    // S is 0x600 - 6 = 0x5FA, so the 8-byte window covers 0x5F2..0x5F9 and overwrites offsets 2..8
    // of the carried block. Only offset 0 and offsets 10..14 can still be checked. The order
    // matters: with the block written last, the window would be lost.
    for (uint32_t i = 10; i < 16; i += 2)
        EXPECT_EQ(dm.u16(0x5F0 + i), 0x0A00 + i);
    EXPECT_EQ(dm.u16(0x600 - 6 - 8), 0x0100);
    EXPECT_EQ(dm.u16(0x600 - 6 - 2), 0x0700);
}

// ---- Envelope mixer ----

AudioCommandList envelope_list(uint16_t count, int16_t volume, uint32_t rate, uint16_t target, bool aux) {
    // Left and right get the same volume, target and rate, so one set of expectations serves both.
    // The parameters come before env_mix, which takes them over because its init flag (1) is set;
    // flag 8 adds the two wet buffers.
    AudioCommandList list;
    list.set_buffer(0, 0x000, 0x100, count);  // in 0x5C0, dry left 0x6C0
    list.set_buffer(8, 0x200, 0x300, 0x400);  // dry right 0x7C0, wet 0x8C0, 0x9C0
    list.set_volume(0x06, static_cast<uint16_t>(volume), 0);
    list.set_volume(0x04, static_cast<uint16_t>(volume), 0);
    list.set_volume(0x02, target, rate);
    list.set_volume(0x00, target, rate);
    list.set_volume(0x08, 0x7FFF, 0x7FFF);
    list.env_mix(aux ? 0x09 : 0x01, 0x4000);
    return list;
}

TEST_P(SampleCommands, EnvelopeUnitRateKeepsTheVolume) {
    AudioCommandList list = envelope_list(64, 0x4000, 0x00010000, 0x7FFF, true);
    // No init flag here, so this command continues from the record that the first one left at
    // 0x4000.
    list.env_mix(0x08, 0x4000);
    prepare(list);
    for (uint32_t i = 0; i < 128; i += 2)
        dm.set_u16(0x5C0 + i, 0x2000);
    ASSERT_EQ(game::rsp::run_audio_task(memory.rdram(), GetParam()), kListFinished);
    // W spreads nothing when v * R = v: every lane keeps H = 0x4000, L = 0.
    for (uint32_t k = 0; k < 8; ++k) {
        // The record starts with the high halves of the eight lane volumes, followed by the eight
        // low halves from offset 0x10.
        EXPECT_EQ(r16(0x4000 + 2 * k), 0x4000);
        EXPECT_EQ(r16(0x4010 + 2 * k), 0);
    }
    // Two commands of 0x2000 * ~0.5 each into the dry buffer.
    const int16_t once = dm.s16(0x6C0);
    // Volume 0x4000 is one half, so two passes add up to about 0x2000. The tolerance covers the
    // 0x7FFF factor, slightly below one, and the rounding.
    EXPECT_NEAR(once, 0x2000, 8);
    EXPECT_EQ(dm.s16(0x6C0 + 62), once);
    // The count is in bytes: 64 covers 32 samples, and the next one stays 0.
    EXPECT_EQ(dm.s16(0x6C0 + 64), 0);
}

TEST_P(SampleCommands, EnvelopeRampsStopAtTheirTarget) {
    struct Case {
        int16_t volume;
        uint32_t rate;
        uint16_t target;
        uint16_t count;
    };
    // Rising (Rh 1, fraction 0x4000 a block) stops below the target compared
    // unsigned; falling (Rh 0) stops above it compared signed, and a negative
    // volume below the target is raised to it.
    for (const Case c : {Case{0x1000, 0x00014000, 0x3000, 0x200}, Case{0x6000, 0x0000C000, 0x2000, 0x200},
                         Case{-0x4000, 0x0000FFFF, 0xE000, 16}}) {
        SCOPED_TRACE(c.volume);
        SetUp();
        AudioCommandList list = envelope_list(c.count, c.volume, c.rate, c.target, true);
        // 0x200 bytes are 32 blocks of eight samples, far more than the ramps need: 1.25 to the
        // fifth is about 3.05, enough from 0x1000 to 0x3000, and 0.75 to the fourth is about 0.32,
        // enough from 0x6000 to 0x2000. In the third case 0xE000 is -0x2000, above the starting
        // -0x4000, and 16 bytes suffice.
        ASSERT_EQ(run_list(list), kListFinished);
        // Every lane must hold the target exactly, with no overshoot left in the record.
        for (uint32_t k = 0; k < 8; ++k)
            EXPECT_EQ(r16(0x4000 + 2 * k), c.target) << k;
    }
}

TEST_P(SampleCommands, EnvelopeWithoutAuxWritesTheScratchLine) {
    AudioCommandList list = envelope_list(16, 0x4000, 0x00010000, 0x7FFF, false);
    prepare(list);
    for (uint32_t i = 0; i < 64; i += 2)
        dm.set_u16(0x5C0 + i, 0x1000);
    fill_dmem(0x6C0, 0x40, 0);
    // Covers both wet buffers, 0x8C0 and 0x9C0, which must keep this pattern.
    fill_dmem(0x8C0, 0x200, 0x55);
    fill_dmem(0xFE0, 16, 0);
    ASSERT_EQ(game::rsp::run_audio_task(memory.rdram(), GetParam()), kListFinished);
    EXPECT_EQ(dm.u16(0x8C0), 0x5555);
    EXPECT_EQ(dm.u16(0x9C0), 0x5555);
    // Without aux the wet output goes to the line at 0xFE0 instead, so a list cannot keep data
    // there across this command.
    EXPECT_NE(dm.u16(0xFE0), 0);
    // count 16 with init mixes two blocks: 32 bytes per buffer.
    EXPECT_NE(dm.u16(0x6C0 + 30), 0);
    EXPECT_EQ(dm.u16(0x6C0 + 32), 0);
}

TEST_P(SampleCommands, EnvelopeContinuesFromItsRecordNotFromNewParameters) {
    AudioCommandList list = envelope_list(16, 0x4000, 0x00010000, 0x7FFF, true);
    // Had the second command taken these values, the volume would have dropped to 0x0100. It has
    // no init flag and must ignore them.
    list.set_volume(0x06, 0x0100, 0);
    list.set_volume(0x02, 0x0100, 0x00008000);
    list.set_buffer(0, 0x000, 0x100, 16);
    list.env_mix(0x08, 0x4000);
    ASSERT_EQ(run_list(list), kListFinished);
    for (uint32_t k = 0; k < 8; ++k)
        EXPECT_EQ(r16(0x4000 + 2 * k), 0x4000);
    EXPECT_EQ(r16(0x4040), 0x7FFF) << "the record keeps the init's parameters";
    // The upper half of the first command's rate 0x00010000. The later rate 0x00008000 would give
    // 0 here.
    EXPECT_EQ(r16(0x4042), 0x0001);
}

// ---- Mix, pole filter, interleave ----

TEST_P(SampleCommands, MixProcessesWholePassesAndSaturates) {
    AudioCommandList list;
    // Only the count matters here, since mix names its source and destination itself.
    list.set_buffer(0, 0, 0, 1);
    list.mix(0x7FFF, 0x000, 0x100);
    prepare(list);
    for (uint32_t i = 0; i < 64; i += 2) {
        dm.set_u16(0x5C0 + i, 0x7000);
        dm.set_u16(0x6C0 + i, i < 2 ? 0x7000 : (i < 4 ? 0x9000 : 0x0100));
    }
    // The second sample tests the lower limit: two values of -0x7000 add up to about -0xE000. The
    // first tests the upper one, 0x7000 twice being about 0xE000, above 32767.
    dm.set_u16(0x5C2, 0x9000);
    ASSERT_EQ(game::rsp::run_audio_task(memory.rdram(), GetParam()), kListFinished);
    EXPECT_EQ(dm.s16(0x6C0), 32767);
    EXPECT_EQ(dm.s16(0x6C2), -32768);
    EXPECT_NE(dm.u16(0x6C0 + 30), 0x0100) << "count 1 still mixes 32 bytes";
    EXPECT_EQ(dm.u16(0x6C0 + 32), 0x0100);
}

TEST_P(SampleCommands, PoleFilterCountZeroTouchesNothing) {
    set_r16(0x4000, 0x1234);
    AudioCommandList list;
    list.set_buffer(0, 0, 0x100, 0);
    // Flags 0 takes the history from the record, which must still hold its value when there is
    // nothing to filter.
    list.pole_filter(0, 0x1000, 0x4000);
    ASSERT_EQ(run_list(list), kListFinished);
    EXPECT_EQ(r16(0x4000), 0x1234);
}

TEST_P(SampleCommands, PoleFilterScalesItsSecondRowAndKeepsHistory) {
    for (int16_t gain : {int16_t{0x1000}, int16_t{-0x0800}}) {
        SCOPED_TRACE(gain);
        SetUp();
        AudioCommandList list;
        list.set_buffer(0, 0, 0x100, 16);
        list.pole_filter(1, static_cast<uint16_t>(gain), 0x4000);
        prepare(list);
        set_line(0x4C0, {0x100, 0x200, 0x300, 0x400, 0x500, 0x600, 0x700, 0x800});
        // The second codebook row, which the command scales in place in DMEM. Mixed signs and a
        // zero tail make a wrong scale or a wrong row show up.
        set_line(0x4D0, {0x4000, -0x4000, 0x2000, 0, 0, 0, 0, 0x7FFF});
        for (uint32_t i = 0; i < 16; i += 2)
            dm.set_u16(0x5C0 + i, 0x0400);
        ASSERT_EQ(game::rsp::run_audio_task(memory.rdram(), GetParam()), kListFinished);
        // The row's scale is four times the gain read as unsigned 16 bits: 0x1000 gives 0x4000, a
        // quarter, and -0x0800 gives 0xE000, seven eighths and not a negative factor. The input is
        // scaled with the signed gain, so the first output is 0x100 in one case and -0x80 in the
        // other.
        const uint32_t u = static_cast<uint16_t>(4 * gain);
        EXPECT_EQ(dm.s16(0x4D0), static_cast<int16_t>((0x4000 * static_cast<int32_t>(u)) >> 16));
        EXPECT_EQ(dm.s16(0x4D2), static_cast<int16_t>((-0x4000 * static_cast<int32_t>(u)) >> 16));
        // The first output of a zero history: (g * x * 4) >> 16.
        EXPECT_EQ(dm.s16(0x6C0), static_cast<int16_t>((gain * 0x400 * 4) >> 16));
        // The last four outputs go to the record.
        EXPECT_EQ(r16(0x4006), dm.u16(0x6CE));
        // The 16 output bytes end at 0x6CF, so the last four samples start at 0x6C8 and are stored
        // in order.
        EXPECT_EQ(r16(0x4000), dm.u16(0x6C8));
    }
}

TEST_P(SampleCommands, InterleaveWritesThirtyTwoBytesAPass) {
    struct Case {
        uint16_t count;
        uint32_t bytes;
    };
    // The count is in bytes per channel, taken 16 at a time, and each pass writes both channels.
    // 17 bytes therefore need a second pass and produce 64.
    for (const Case c : {Case{16, 32}, Case{17, 64}, Case{32, 64}}) {
        SCOPED_TRACE(c.count);
        SetUp();
        AudioCommandList list;
        list.set_buffer(0, 0, 0x300, c.count);
        list.interleave(0x000, 0x100);
        prepare(list);
        for (uint32_t i = 0; i < 64; i += 2) {
            dm.set_u16(0x5C0 + i, static_cast<uint16_t>(0x1000 + i));
            dm.set_u16(0x6C0 + i, static_cast<uint16_t>(0x2000 + i));
        }
        fill_dmem(0x8C0, 0x100, 0xEE);
        ASSERT_EQ(game::rsp::run_audio_task(memory.rdram(), GetParam()), kListFinished);
        EXPECT_EQ(dm.u16(0x8C0), 0x1000);
        EXPECT_EQ(dm.u16(0x8C2), 0x2000);
        // The last halfword comes from the right channel. For 32 bytes it is its eighth sample,
        // 0x2000 + 14.
        EXPECT_EQ(dm.u16(0x8C0 + c.bytes - 2), 0x2000 + (c.bytes / 2 - 2));
        EXPECT_EQ(dm.u16(0x8C0 + c.bytes), 0xEEEE);
    }
}

TEST_P(SampleCommands, InterleaveFromAnUnalignedBufferKeepsThePreviousLanes) {
    AudioCommandList list;
    // Both commands write to the same output, so the check sees the second one, with whatever
    // lanes the first left behind.
    list.set_buffer(0, 0, 0x300, 16);
    list.interleave(0x000, 0x100);
    list.interleave(0x008, 0x100);  // left stops after 8 bytes: lanes 4..7 from the first command
    prepare(list);
    for (uint32_t i = 0; i < 32; i += 2) {
        dm.set_u16(0x5C0 + i, static_cast<uint16_t>(0x1000 + i));
        dm.set_u16(0x6C0 + i, static_cast<uint16_t>(0x2000 + i));
    }
    ASSERT_EQ(game::rsp::run_audio_task(memory.rdram(), GetParam()), kListFinished);
    // The second command loads 0x1008..0x100E from 0x5C8 into lanes 0..3. Lanes 4..7 still hold
    // the same four values from the first command; a full 16-byte load would have put 0x1010 and
    // up there.
    const uint16_t left[8] = {0x1008, 0x100A, 0x100C, 0x100E, 0x1008, 0x100A, 0x100C, 0x100E};
    for (uint32_t k = 0; k < 8; ++k)
        EXPECT_EQ(dm.u16(0x8C0 + 4 * k), left[k]) << k;
}

INSTANTIATE_TEST_SUITE_P(EveryLanes, SampleCommands,
                         testing::Values(Lanes::Vector, Lanes::VectorPortable, Lanes::Scalar),
                         [](const testing::TestParamInfo<Lanes>& info) {
                             // gtest needs a distinct name for each parameter. The switch has no
                             // default, so a compiler can warn about an enumerator it misses, and
                             // Scalar shares the final return that ends every path.
                             switch (info.param) {
                                 case Lanes::Vector:
                                     return "Vector";
                                 case Lanes::VectorPortable:
                                     return "VectorPortable";
                                 case Lanes::Scalar:
                                     break;
                             }
                             return "Scalar";
                         });

}  // namespace
}  // namespace phc::test
