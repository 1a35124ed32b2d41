// The microcode's frame: list windows, dispatch, segments, the state commands,
// the bounded DMA and the data-movement commands.

#include <gtest/gtest.h>

#include "tests/game/rsp/AudioTaskFixture.h"

namespace phc::test {
namespace {

using game::rsp::kListFinished;
using game::rsp::kStopped;
using Frame = AudioTaskTest;

// A command the synthetic table sends to no known target.
constexpr uint32_t kBadEntryOpcode = 0x10;  // table slot 16: a constant after the table

// Commands that leave a trace: segment s (1..15) holds the index of the last
// command that named it.
AudioCommandList traced_commands(int count) {
    AudioCommandList list;
    // Index 0 names segment 1 and index 14 names segment 15. Index 15 starts again at segment 1,
    // so segment 0 is never touched.
    for (int i = 0; i < count; ++i)
        list.segment(static_cast<uint8_t>(1 + i % 15), 0x1000u + i);
    return list;
}

TEST_F(Frame, ListRunsInWindowsOf40Commands) {
    struct Case {
        int commands;
    };
    // 40 commands fill one window exactly and 41 need a second window for a single command. 80 and
    // 81 repeat that one window later, and 123 = 3 * 40 + 3 ends in a fourth window of three.
    for (const Case c : {Case{1}, Case{40}, Case{41}, Case{80}, Case{81}, Case{123}}) {
        SCOPED_TRACE(c.commands);
        // gtest calls SetUp once per test, so each case calls it again to start without the
        // previous case's traces.
        SetUp();
        AudioCommandList list = traced_commands(c.commands);
        // A stopping command right behind the list: it must never run.
        list.add(kBadEntryOpcode << 24, 0);
        // The size counts only the traced commands at 8 bytes each, so the stopping command is in
        // RDRAM but outside the list.
        prepare(list.words(), 8u * c.commands);
        ASSERT_EQ(run(), kListFinished);
        for (int s = 1; s <= 15 && s <= c.commands; ++s) {
            // The highest index below the count that names segment s. For 41 commands and s = 1 it
            // is 0 + (40 / 15) * 15 = 30, since index 45 would be past the end. The loop's s <=
            // commands keeps the division away from negative numbers.
            const int last = s - 1 + ((c.commands - s) / 15) * 15;
            EXPECT_EQ(dm.u32(0x320 + 4 * s), 0x1000u + last) << "segment " << s;
        }
        // The last window's first command lies at 0x380.
        const int last_window = (c.commands - 1) / 40 * 40;
        // The second word carries the segment number in its top byte and the offset below. For 80
        // commands the last window starts at index 40, which names segment 1 + 40 % 15 = 11, so
        // the word is 0x0B001028. Subtracting 1 before dividing keeps a full window from counting
        // as the start of an empty one.
        EXPECT_EQ(dm.u32(0x384), (static_cast<uint32_t>(1 + last_window % 15) << 24) | (0x1000u + last_window));
    }
}

TEST_F(Frame, SecondWindowOfOneCommandLeavesTheRestOfTheBuffer) {
    AudioCommandList list = traced_commands(41);
    prepare(list);
    ASSERT_EQ(run(), kListFinished);
    // Command 41 at 0x380, command 2 of the first window still at 0x388.
    EXPECT_EQ(dm.u32(0x384), (11u << 24) | 0x1028u);
    // The second transfer is 8 bytes long and replaces only 0x380..0x387. Index 1 of the first
    // window, segment 2 with offset 0x1001, is therefore still in place behind it.
    EXPECT_EQ(dm.u32(0x38C), (2u << 24) | 0x1001u);
}

TEST_F(Frame, EmptyOrRaggedListsRunNoStaleBytes) {
    // A stale command in the list buffer from an earlier task.
    struct Case {
        uint32_t data_size;
        uint32_t expected_segment1;
    };
    // Sizes below 8 hold no whole command and must leave segment 1 at 0. Sizes 12 and 15 hold one,
    // so only the 0x2222 command may run, whatever the bytes after it say.
    for (const Case c : {Case{0, 0}, Case{4, 0}, Case{7, 0}, Case{12, 0x2222}, Case{15, 0x2222}}) {
        SCOPED_TRACE(c.data_size);
        SetUp();
        AudioCommandList list;
        list.segment(1, 0x2222);
        list.segment(1, 0x3333);  // only half of it lies inside a ragged size of 12
        prepare(list.words(), c.data_size);
        // A complete segment command in the second slot. If the trailing 4 or 7 bytes counted as a
        // command, segment 1 would end as something other than 0x2222.
        dm.set_u32(0x380 + 8, 0x07000000u);
        dm.set_u32(0x380 + 12, 0x01004444u);
        // With less than one whole command even the first slot must not run, so it gets a stale
        // command of its own, with a different offset to tell the two apart.
        if (c.data_size < 8) {
            dm.set_u32(0x380, 0x07000000u);
            dm.set_u32(0x384, 0x01005555u);
        }
        EXPECT_EQ(run(), kListFinished);
        EXPECT_EQ(dm.u32(0x324), c.expected_segment1);
    }
}

TEST_F(Frame, SegmentsResolveThroughTheTable) {
    // The data segment's own segment 0 is replaced by 0 at entry.
    data[0x320 + 3] = 0x40;
    AudioCommandList list;
    list.segment(3, 0x00200000);
    list.set_buffer(0, 0x000, 0, 0x10);
    list.load_buffer(0x03001234);  // segment 3: 0x201234, rounded down to 0x201230
    list.set_buffer(0, 0x010, 0, 0x10);
    list.load_buffer(0x00001234);  // segment 0: the offset itself
    // The two source areas get different patterns, so the loaded values show which base was used.
    // Had segment 0 kept 0x40, the second load would have read from beyond the 0xB000 pattern.
    for (uint32_t i = 0; i < 0x20; i += 2) {
        set_r16(0x201230 + i, static_cast<uint16_t>(0xA000 + i));
        set_r16(0x001230 + i, static_cast<uint16_t>(0xB000 + i));
    }
    ASSERT_EQ(run(list), kListFinished);
    EXPECT_EQ(dm.u32(0x320), 0u);
    EXPECT_EQ(dm.u32(0x320 + 12), 0x00200000u);
    // The first load fills 0x5C0..0x5CF, checked at both ends. 0x5D0 belongs to the second load.
    EXPECT_EQ(dm.u16(0x5C0), 0xA000);
    EXPECT_EQ(dm.u16(0x5CE), 0xA00E);
    EXPECT_EQ(dm.u16(0x5D0), 0xB000);
}

TEST_F(Frame, SegmentNumbersPastTheTableReadTheWordsBehindIt) {
    // Segment 16 reads DMEM 0x360: the buffer-state words in and out.
    AudioCommandList list;
    list.set_buffer(0, 0x0040, 0x0010, 0);  // in = 0x600, out = 0x5D0: base 0x060005D0
    // The top byte 0x10 selects segment 16, whose word is at 0x320 + 4 * 16 = 0x360. The result is
    // 0x060005D0 + 8 = 0x060005D8, so the segment number is not cut down to the table's sixteen
    // entries.
    list.set_loop(0x10000008);
    ASSERT_EQ(run(list), kListFinished);
    EXPECT_EQ(dm.u32(0x370), 0x060005D8u);
}

TEST_F(Frame, StateCommandsSetTheBufferBlock) {
    struct Case {
        uint32_t w0, w1;
        uint16_t in, out, count, dry_right, wet_left, wet_right;
    };
    // Buffer offsets are relative to DMEM 0x5C0: 0x0010 becomes 0x5D0 and 0x0120 becomes 0x6E0.
    // The last halfword is a plain count in the first form, but with flag 0x08 it is a third
    // offset, so 0x0040 becomes 0x600. In the wrapping row 0xFA50 + 0x5C0 = 0x10010 is stored as
    // 0x0010.
    const Case cases[] = {
        {0x08000010, 0x01200040, 0x5D0, 0x6E0, 0x040, 0, 0, 0},
        {0x88000010, 0x01200040, 0x5D0, 0x6E0, 0x040, 0, 0, 0},  // bit 7 of the opcode ignored
        {0x08080010, 0x01200040, 0, 0, 0, 0x5D0, 0x6E0, 0x600},
        {0x0800FA50, 0xFA500000, 0x0010, 0x0010, 0, 0, 0, 0},  // offsets wrap at 65536
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.w0);
        SetUp();
        AudioCommandList list;
        list.add(c.w0, c.w1);
        ASSERT_EQ(run(list), kListFinished);
        // All six fields are checked in each case, because a form must also leave the other form's
        // fields at 0.
        EXPECT_EQ(dm.u16(0x360), c.in);
        EXPECT_EQ(dm.u16(0x362), c.out);
        EXPECT_EQ(dm.u16(0x364), c.count);
        EXPECT_EQ(dm.u16(0x36A), c.dry_right);
        EXPECT_EQ(dm.u16(0x36C), c.wet_left);
        EXPECT_EQ(dm.u16(0x36E), c.wet_right);
    }
}

TEST_F(Frame, SetLoopAndTheLeftRateShareTheirWord) {
    AudioCommandList list;
    list.set_loop(0x00123450);
    ASSERT_EQ(run(list), kListFinished);
    EXPECT_EQ(dm.u32(0x370), 0x00123450u);
    // The command is appended, so the second run sets the loop address first and then overwrites
    // it. The 16-bit value replaces its upper half at 0x370 and the rate's upper half lands on
    // 0x372. A list that needs both has to set the loop address after this volume form.
    list.set_volume(0x02, 0x7FFF, 0x00018000);
    ASSERT_EQ(run(list), kListFinished);
    EXPECT_EQ(dm.u16(0x370), 0x7FFF);
    EXPECT_EQ(dm.u32(0x372), 0x00018000u);
}

TEST_F(Frame, SetVolumeFormsWriteTheirFields) {
    struct Case {
        uint8_t flags;
        uint32_t address;
        uint16_t value;
        uint32_t rate_address;
    };
    // Flags 0x08 and 0x0C reach the same field, so bit 3 decides before bit 2 is looked at. A rate
    // address of 0 means the form stores no 32-bit rate.
    const Case cases[] = {{0x06, 0x366, 0x1111, 0},     {0x04, 0x368, 0x2222, 0}, {0x02, 0x370, 0x3333, 0x372},
                          {0x00, 0x376, 0x4444, 0x378}, {0x08, 0x37C, 0x5555, 0}, {0x0C, 0x37C, 0x6666, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int{c.flags});
        SetUp();
        AudioCommandList list;
        list.set_volume(c.flags, c.value, 0xABCD1234);
        ASSERT_EQ(run(list), kListFinished);
        EXPECT_EQ(dm.u16(c.address), c.value);
        if (c.rate_address != 0) {
            EXPECT_EQ(dm.u32(c.rate_address), 0xABCD1234u);
        }
        // This form keeps only the low half of the second word, 0x1234 out of 0xABCD1234, right
        // behind the first value.
        if (c.address == 0x37C) {
            EXPECT_EQ(dm.u16(0x37E), 0x1234);
        }
    }
}

TEST_F(Frame, LoadCodebookMovesExactlyItsBytes) {
    for (uint32_t i = 0; i < 64; i += 2)
        set_r16(0x3000 + i, static_cast<uint16_t>(0xC000 + i));
    AudioCommandList list;
    list.load_codebook(0, 0x3000);
    prepare(list);
    fill_dmem(0x4C0, 64, 0xEE);
    ASSERT_EQ(run(), kListFinished);
    EXPECT_EQ(dm.u16(0x4C0), 0xEEEE);
    AudioCommandList two;
    two.load_codebook(6, 0x3000);
    prepare(two);
    fill_dmem(0x4C0, 64, 0xEE);
    ASSERT_EQ(run(), kListFinished);
    EXPECT_EQ(dm.u16(0x4C4), 0xC004);
    // Six bytes end at 0x4C5. A count rounded up to 8 would have overwritten this halfword.
    EXPECT_EQ(dm.u16(0x4C6), 0xEEEE);
}

TEST_F(Frame, OnlyTheLowTwelveBitsOfATableEntryCount) {
    for (uint16_t entry : {0x1470, 0x0470, 0xF470}) {
        SCOPED_TRACE(entry);
        SetUp();
        // Slot 1 of the dispatch table, at 0x010 + 2 * 1, high byte first. All three entries have
        // 0x470 in their low twelve bits.
        data[0x010 + 2] = static_cast<uint8_t>(entry >> 8);
        data[0x010 + 3] = static_cast<uint8_t>(entry);
        AudioCommandList list;
        list.set_buffer(0, 0x100, 0x200, 0);
        list.adpcm_decode(1, 0x4000);  // count 0: writes its zeroed history back
        for (uint32_t i = 0; i < 32; i += 2)
            set_r16(0x4000 + i, 0x5A5A);
        ASSERT_EQ(run(list), kListFinished);
        // The area held 0x5A5A, so zeros at both ends of the 32-byte record show that the decoder
        // was reached through each entry.
        EXPECT_EQ(r16(0x4000), 0);
        EXPECT_EQ(r16(0x401E), 0);
    }
}

TEST_F(Frame, LoopContinuationsDoNothing) {
    for (uint16_t entry : {0x1118, 0x1240, 0x1280, 0x12BC, 0x16F8, 0x1868, 0x1B24, 0x1E10}) {
        SCOPED_TRACE(entry);
        SetUp();
        data[0x010] = static_cast<uint8_t>(entry >> 8);
        data[0x011] = static_cast<uint8_t>(entry);
        AudioCommandList list;
        // Opcode 0 dispatches through slot 0, which now holds the entry under test.
        list.add(0x00000000, 0x01234567);
        list.segment(1, 0x77);
        ASSERT_EQ(run(list), kListFinished);
        // The following command ran, so the entry went back to dispatch without ending the task.
        EXPECT_EQ(dm.u32(0x324), 0x77u);
    }
}

TEST_F(Frame, UnknownTargetsStopTheTaskAfterTheEarlierCommands) {
    // Slot 16 reads 0x030, the first ADPCM mask 0xF000: target 0x1000; a
    // resume point inside a sample command stops it too.
    for (uint16_t entry : {uint16_t{0}, uint16_t{0x14FC}, uint16_t{0x1B8C}}) {
        SCOPED_TRACE(entry);
        SetUp();
        AudioCommandList list;
        list.segment(1, 0x99);
        // Entry 0 stands for leaving the table alone and sending opcode 0x10, whose slot lies past
        // the table at 0x010 + 2 * 16 = 0x030. The other entries are patched into slot 0.
        if (entry == 0) {
            list.add(0x10000000, 0);
        } else {
            data[0x010] = static_cast<uint8_t>(entry >> 8);
            data[0x011] = static_cast<uint8_t>(entry);
            list.add(0x00000000, 0);
        }
        list.segment(2, 0x98);
        testing::internal::CaptureStdout();
        const int result = run(list);
        // Capturing ends before the first expectation, so gtest's own failure output is not
        // swallowed.
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(result, kStopped);
        // The message shows the table halfword sign-extended, not the masked target: 0xF000 prints
        // as 0xFFFFF000, while 0x14FC has its top bit clear and prints as four digits.
        const std::string expected = entry == 0 ? "Unhandled jump target 0xFFFFF000 in microcode aspMain, coming from ["
                                                : "Unhandled jump target 0x" +
                                                      [&] {
                                                          char text[8];
                                                          std::snprintf(text, sizeof text, "%04X", entry);
                                                          return std::string(text);
                                                      }() +
                                                      " in microcode aspMain";
        EXPECT_NE(printed.find(expected), std::string::npos) << printed;
        EXPECT_NE(printed.find("Register dump: r0  = 00000000 r1  = "), std::string::npos) << printed;
        EXPECT_NE(printed.find("\n               r24 = "), std::string::npos);
        EXPECT_EQ(dm.u32(0x324), 0x99u);
        // Segment 2 comes after the stopping command and must still be 0.
        EXPECT_EQ(dm.u32(0x328), 0u);
    }
}

TEST_F(Frame, ReloadEntriesReadTheListAgainFromTheNextCommand) {
    // Slot 0 now holds 0x10C0, so the opcode 0 command enters the reload.
    data[0x010] = 0x10;
    data[0x011] = 0xC0;
    AudioCommandList list;
    list.add(0x00000000, 0);
    list.segment(1, 0x11);
    prepare(list);
    // The window in DMEM says otherwise: the reload must take RDRAM's command.
    dm.set_u32(0x38C, 0x01000022);
    // Finishing at all is part of the check: a reload from the start of the list would meet the
    // opcode 0 command again and go round forever.
    ASSERT_EQ(run(), kListFinished);
    EXPECT_EQ(dm.u32(0x324), 0x11u);
}

TEST_F(Frame, TransfersPastDmemEndTheTaskWithAMessage) {
    struct Case {
        uint16_t in_offset;
        uint16_t count;
        int result;
    };
    // in = offset + 0x5C0; the bound is in + count <= 0x1000.
    const Case cases[] = {
        {0xA30, 0x10, kListFinished}, {0xA30, 0x11, kStopped}, {0xA40, 1, kStopped}, {0xF000, 0x10, kStopped}};
    // 0xA30 + 0x5C0 = 0xFF0, so 0x10 bytes end exactly at 0x1000 and pass, while 0x11 bytes do
    // not. 0xF000 gives 0xF5C0, which is refused and not wrapped into DMEM.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in_offset);
        SetUp();
        AudioCommandList list;
        list.set_buffer(0, c.in_offset, 0, c.count);
        list.load_buffer(0x1000);
        // Shows whether the task went on after the load.
        list.segment(1, 0x42);
        testing::internal::CaptureStderr();
        EXPECT_EQ(run(list), c.result);
        const std::string printed = testing::internal::GetCapturedStderr();
        if (c.result == kStopped) {
            EXPECT_NE(printed.find("dmem_addr + rd_len <= 0x1000"), std::string::npos) << printed;
            EXPECT_EQ(dm.u32(0x324), 0u);
        } else {
            EXPECT_EQ(printed, "");
            EXPECT_EQ(dm.u32(0x324), 0x42u);
        }
    }
    // A save past the end names its own condition; a negative list size fails
    // its first window's transfer the same way.
    AudioCommandList save;
    // 0xA38 + 0x5C0 = 0xFF8, and 0x10 more bytes would reach 0x1008.
    save.set_buffer(0, 0, 0xA38, 0x10);
    save.save_buffer(0x1000);
    testing::internal::CaptureStderr();
    EXPECT_EQ(run(save), kStopped);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("dmem_addr + wr_len <= 0x1000"), std::string::npos);
    prepare(save.words(), 0x80000000u);
    testing::internal::CaptureStderr();
    EXPECT_EQ(run(), kStopped);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("rd_len"), std::string::npos);
}

TEST_F(Frame, LoadAndSaveMoveCountBytesFromRoundedAddresses) {
    for (uint32_t i = 0; i < 0x40; i += 2)
        set_r16(0x5000 + i, static_cast<uint16_t>(0x1100 + i));
    AudioCommandList list;
    list.set_buffer(0, 0x100, 0x200, 0x10);
    list.load_buffer(0x5004);  // reads 0x5000..0x500F
    // Saving reads from the out address, so out is pointed at 0x6C0, where the load put its bytes.
    list.set_buffer(0, 0x100, 0x100, 0x0A);
    list.save_buffer(0x6003);  // writes 10 bytes at 0x6000
    list.set_buffer(0, 0x100, 0x100, 0);
    list.save_buffer(0x7000);  // count 0: nothing
    // Markers at the first halfword behind the ten saved bytes and at the target of the empty
    // save.
    set_r16(0x600A, 0xFFFF);
    set_r16(0x7000, 0xFFFF);
    ASSERT_EQ(run(list), kListFinished);
    EXPECT_EQ(dm.u16(0x6C0), 0x1100);
    EXPECT_EQ(dm.u16(0x6CE), 0x110E);
    EXPECT_EQ(r16(0x6000), 0x1100);
    EXPECT_EQ(r16(0x6008), 0x1108);
    EXPECT_EQ(r16(0x600A), 0xFFFF);
    EXPECT_EQ(r16(0x7000), 0xFFFF);
}

TEST_F(Frame, ClearRoundsUpTo16BytesAndWraps) {
    struct Case {
        uint16_t bytes;
        uint32_t cleared;
    };
    for (const Case c : {Case{0, 0}, Case{1, 16}, Case{16, 16}, Case{17, 32}}) {
        SCOPED_TRACE(c.bytes);
        SetUp();
        AudioCommandList list;
        list.clear_buffer(0x100, c.bytes);
        prepare(list);
        fill_dmem(0x5C0, 0x9D0, 0x77);
        ASSERT_EQ(run(), kListFinished);
        for (uint32_t b = 0; b < c.cleared; ++b)
            EXPECT_EQ(dm.u8(0x6C0 + b), 0) << b;
        // The bytes on either side of the cleared range keep the fill pattern. With a count of 0
        // this is the first byte of the buffer itself.
        EXPECT_EQ(dm.u8(0x6C0 + c.cleared), 0x77);
        EXPECT_EQ(dm.u8(0x6BF), 0x77);
    }
    // 0xFF0 + 32 bytes wraps to DMEM 0x000.
    AudioCommandList list;
    list.clear_buffer(0xA30, 32);
    ASSERT_EQ(run(list), kListFinished);
    for (uint32_t b = 0; b < 16; ++b) {
        EXPECT_EQ(dm.u8(0xFF0 + b), 0);
        EXPECT_EQ(dm.u8(0x000 + b), 0);
    }
    // The first dispatch table entry follows directly behind the wrapped 16 bytes and must
    // survive.
    EXPECT_EQ(dm.u16(0x010), 0x1118);
}

TEST_F(Frame, MoveCopiesWholeBlocksForward) {
    AudioCommandList list;
    list.dmem_move(0x100, 0x200, 24);  // 32 bytes
    list.dmem_move(0x300, 0x308, 32);  // overlapping: block 2 reads what block 1 wrote
    prepare(list);
    // The sources are longer than the 32 bytes to be moved, so a third block would leave a nonzero
    // byte at 0x7C0 + 32.
    for (uint32_t b = 0; b < 48; ++b) {
        dm.set_u8(0x6C0 + b, static_cast<uint8_t>(b));
        dm.set_u8(0x8C0 + b, static_cast<uint8_t>(0x40 + b));
    }
    ASSERT_EQ(run(), kListFinished);
    for (uint32_t b = 0; b < 32; ++b)
        EXPECT_EQ(dm.u8(0x7C0 + b), b);
    EXPECT_EQ(dm.u8(0x7C0 + 32), 0);
    // Block 1: 0x8C0..0x8CF to 0x8C8; block 2: 0x8D0..0x8DF (of which 0x8D0..0x8D7
    // now hold 0x48..0x4F) to 0x8D8.
    for (uint32_t b = 0; b < 16; ++b)
        EXPECT_EQ(dm.u8(0x8C8 + b), 0x40 + b);
    for (uint32_t b = 0; b < 8; ++b)
        EXPECT_EQ(dm.u8(0x8D8 + b), 0x48 + b);
    // Block 1 wrote only up to 0x8D7, so the second half of block 2 still reads original bytes:
    // 0x58 at b = 8.
    for (uint32_t b = 8; b < 16; ++b)
        EXPECT_EQ(dm.u8(0x8D8 + b), 0x40 + 16 + b);
}

}  // namespace
}  // namespace phc::test
