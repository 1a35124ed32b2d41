// The audio microcode's frame: entry, the list fetch in 320-byte windows, the
// dispatch through the data segment's command table, and the state commands
// that only set up what later commands read.

#include <cstdio>

#include "game/rsp/Microcode.h"

namespace game::rsp {

namespace {

// The list loop's own continuation points: a table entry naming one does nothing.
constexpr uint32_t kLoopContinuations[] = {0x1118, 0x1240, 0x1280, 0x12BC, 0x16F8, 0x1868, 0x1B24, 0x1E10};
// Entries into the list-reload sequence.
constexpr uint32_t kReloadEntries[] = {0x10C0, 0x1130, 0x1178};

// The array's length is deduced from the argument, so an address added to either table below is
// searched without a count to update.
template <size_t N>
constexpr bool listed(const uint32_t (&table)[N], uint32_t target) {
    for (uint32_t value : table) {
        if (value == target) {
            return true;
        }
    }
    return false;
}

// Where the list stands between commands.
struct ListCursor {
    // Moves on by 8 with each command fetched, not when a chunk is loaded, so a load at any moment
    // starts at the next unread command.
    uint32_t address;    // RDRAM address of the next unread command
    int32_t bytes_left;  // of the whole list
    int32_t chunk_left;  // of the list buffer
    uint32_t cursor;     // DMEM address of the next command in the list buffer
};

// Needs bytes_left above zero, since the transfer takes its length minus one and a length of 0
// would wrap; each caller checks this first. It leaves address and bytes_left alone because the
// loop in run_task lowers them per command: a 400-byte list loads 320 bytes, runs 40 commands,
// then comes back with 80 left and loads those.
bool load_chunk(Task& t, ListCursor& list) {
    const int32_t length = list.bytes_left <= static_cast<int32_t>(dmem_map::kListChunk)
                               ? list.bytes_left
                               : static_cast<int32_t>(dmem_map::kListChunk);
    if (!t.to_dmem(dmem_map::kListBuffer, list.address, static_cast<uint32_t>(length) - 1)) {
        return false;
    }
    list.chunk_left = length;
    list.cursor = dmem_map::kListBuffer;
    return true;
}

// Prints the raw table entry, not the 0x1000-based target, and fills only r1 to r8; the other
// registers print as zero. The cursor has already moved on, so r5 to r8 describe the command after
// the one that failed, while r3 and r4 hold the failing command's words.
int unhandled_jump(const ListCursor& list, int32_t entry, uint32_t w0, uint32_t w1, int line) {
    uint32_t r[32] = {};
    r[1] = static_cast<uint32_t>(entry);
    r[2] = w0 >> 24;
    r[3] = w0;
    r[4] = w1;
    r[5] = list.cursor;
    r[6] = list.address;
    r[7] = static_cast<uint32_t>(list.bytes_left);
    r[8] = static_cast<uint32_t>(list.chunk_left);
    std::printf("Unhandled jump target 0x%04X in microcode aspMain, coming from [%s:%d]\n",
                static_cast<uint32_t>(entry), __FILE__, line);
    std::printf(
        "Register dump: r0  = %08X r1  = %08X r2  = %08X r3  = %08X r4  = %08X r5  = %08X r6  = %08X r7  = %08X\n"
        "               r8  = %08X r9  = %08X r10 = %08X r11 = %08X r12 = %08X r13 = %08X r14 = %08X r15 = %08X\n"
        "               r16 = %08X r17 = %08X r18 = %08X r19 = %08X r20 = %08X r21 = %08X r22 = %08X r23 = %08X\n"
        "               r24 = %08X r25 = %08X r26 = %08X r27 = %08X r28 = %08X r29 = %08X r30 = %08X r31 = %08X\n",
        r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7], r[8], r[9], r[10], r[11], r[12], r[13], r[14], r[15], r[16],
        r[17], r[18], r[19], r[20], r[21], r[22], r[23], r[24], r[25], r[26], r[27], r[28], r[29], r[30], r[31]);
    // Standard output may be buffered, so the flush gets the dump out before the caller acts on
    // the stop.
    std::fflush(stdout);
    return kStopped;
}

// L reaches only the five sample commands that have two kernel forms; the others share one. False
// means a transfer failed and ends the task. The default counts as success, so a command listed in
// is_command but without a case here would be skipped silently.
template <class L>
bool run_command(Task& t, uint32_t target, uint32_t w0, uint32_t w1) {
    switch (target) {
        case entry::kAdpcmDecode:
            return cmd_adpcm_decode<L>(t, w0, w1);
        case entry::kClearBuffer:
            return cmd_clear_buffer(t, w0, w1);
        case entry::kEnvMix:
            return cmd_env_mix<L>(t, w0, w1);
        case entry::kLoadBuffer:
            return cmd_load_buffer(t, w0, w1);
        case entry::kResample:
            return cmd_resample<L>(t, w0, w1);
        case entry::kSaveBuffer:
            return cmd_save_buffer(t, w0, w1);
        case entry::kSegment:
            return cmd_segment(t, w0, w1);
        case entry::kSetBuffer:
            return cmd_set_buffer(t, w0, w1);
        case entry::kSetVolume:
            return cmd_set_volume(t, w0, w1);
        case entry::kDmemMove:
            return cmd_dmem_move(t, w0, w1);
        case entry::kLoadCodebook:
            return cmd_load_codebook(t, w0, w1);
        case entry::kMix:
            return cmd_mix<L>(t, w0, w1);
        case entry::kInterleave:
            return cmd_interleave(t, w0, w1);
        case entry::kPoleFilter:
            return cmd_pole_filter<L>(t, w0, w1);
        case entry::kSetLoop:
            return cmd_set_loop(t, w0, w1);
        default:
            return true;
    }
}

// Must list the same entries as run_command: a command missing here never gets there and is
// treated as a reload, a continuation or an unhandled jump.
constexpr bool is_command(uint32_t target) {
    switch (target) {
        case entry::kAdpcmDecode:
        case entry::kClearBuffer:
        case entry::kEnvMix:
        case entry::kLoadBuffer:
        case entry::kResample:
        case entry::kSaveBuffer:
        case entry::kSegment:
        case entry::kSetBuffer:
        case entry::kSetVolume:
        case entry::kDmemMove:
        case entry::kLoadCodebook:
        case entry::kMix:
        case entry::kInterleave:
        case entry::kPoleFilter:
        case entry::kSetLoop:
            return true;
        default:
            return false;
    }
}

template <class L>
int run_task(uint8_t* rdram, bool avx2) {
    // The empty braces zero both interleave registers. Everything else the commands share lives in
    // the DMEM array itself, so it outlasts this call.
    Task t{rdram, Dmem(dmem), {}, {}, avx2};
    const uint32_t data_ptr = t.dm.u32(dmem_map::kTaskDataPtr);
    // Only whole commands run: a list of 0 bytes runs nothing, and a partial
    // last command is dropped instead of taking stale bytes of the buffer.
    const uint32_t data_size = t.dm.u32(dmem_map::kTaskDataSize) & ~7u;
    // A size of 20 was rounded down to 16, two commands; a size below 8 becomes 0 and ends here,
    // before load_chunk could compute a length of 0 minus 1.
    if (data_size == 0) {
        return kListFinished;
    }
    ListCursor list{data_ptr, static_cast<int32_t>(data_size), 0, dmem_map::kListBuffer};
    if (!load_chunk(t, list)) {
        return kStopped;
    }
    // With segment 0 at base zero, an address whose top byte is 0 resolves to itself until a
    // segment command changes that. The other segments keep what DMEM already holds. The list
    // pointer itself is used without going through the table.
    t.dm.set_u32(dmem_map::kSegments, 0);
    // The first chunk holds at least one whole command, so the loop head's
    // check passes for the first fetch.
    for (;;) {
        if (list.chunk_left <= 0) {
            if (list.bytes_left <= 0) {
                return kListFinished;
            }
            if (!load_chunk(t, list)) {
                return kStopped;
            }
        }
        // Both words are copied out before dispatch, since a command may write DMEM. The counters
        // below also move first, because the reload entries and the register dump rely on them
        // pointing at the next command.
        const uint32_t w0 = t.dm.u32(list.cursor);
        const uint32_t w1 = t.dm.u32(list.cursor + 4);
        list.address += 8;
        list.bytes_left -= 8;
        list.chunk_left -= 8;
        list.cursor += 8;

        // The top bit of the command byte is ignored, so 0x81 and 0x01 select the same halfword of
        // the table.
        const int32_t e = t.dm.s16(dmem_map::kCommandTable + 2 * ((w0 >> 24) & 0x7F));
        // Only the entry's low 12 bits count: 0x0118 and 0x1118 both give 0x1118, and the sign
        // extension of e drops out.
        const uint32_t target = 0x1000 + (static_cast<uint32_t>(e) & 0xFFF);
        if (is_command(target)) {
            if (!run_command<L>(t, target, w0, w1)) {
                return kStopped;
            }
        } else if (listed(kReloadEntries, target)) {
            // The reload reads the list again from the next unread command.
            if (list.bytes_left <= 0) {
                return kListFinished;
            }
            // Replaces the unread rest of the buffer: after the first command of a 400-byte list,
            // this loads 320 bytes from offset 8, with 392 still to run.
            if (!load_chunk(t, list)) {
                return kStopped;
            }
        } else if (!listed(kLoopContinuations, target)) {
            // The resume points inside the sample commands have no state to
            // resume with: they end the task like any unknown target.
            return unhandled_jump(list, e, w0, w1, __LINE__);
        }
    }
}

}  // namespace

// ---- State commands ----

bool cmd_segment(Task& t, uint32_t, uint32_t w1) {
    // The top byte of w1 is the segment number and the rest its base: 0x02123456 stores 0x123456
    // at kSegments + 8, where Task::segmented looks it up.
    t.dm.set_u32(dmem_map::kSegments + 4 * (w1 >> 24), w1 & 0xFFFFFF);
    return true;
}

bool cmd_set_buffer(Task& t, uint32_t w0, uint32_t w1) {
    // Commands give offsets into the sample area, stored as full DMEM addresses cut to 16 bits.
    // The count below is no address, so it is stored without the base.
    const auto base = [](uint32_t offset) { return static_cast<uint16_t>(offset + dmem_map::kSampleArea); };
    if (((w0 >> 16) & 0x08) != 0) {
        t.dm.set_u16(bs::kAuxDryRight, base(w0 & 0xFFFF));
        t.dm.set_u16(bs::kAuxWetLeft, base(w1 >> 16));
        t.dm.set_u16(bs::kAuxWetRight, base(w1 & 0xFFFF));
    } else {
        t.dm.set_u16(bs::kIn, base(w0 & 0xFFFF));
        t.dm.set_u16(bs::kOut, base(w1 >> 16));
        t.dm.set_u16(bs::kCount, static_cast<uint16_t>(w1));
    }
    return true;
}

// The address is resolved now, so a later segment change does not move it. It occupies 0x370 to
// 0x373, which cmd_set_volume also writes for the left target and the upper half of its rate;
// whichever command comes last wins.
bool cmd_set_loop(Task& t, uint32_t, uint32_t w1) {
    t.dm.set_u32(bs::kLoopAddress, t.segmented(w1));
    return true;
}

bool cmd_load_codebook(Task& t, uint32_t w0, uint32_t w1) {
    return t.to_dmem(dmem_map::kCodebook, t.segmented(w1), (w0 & 0xFFFF) - 1);
}

// The flags are tested in order, 0x08 before 0x04 before 0x02, and 0x02 changes meaning with 0x04:
// 0x06 sets the left volume, 0x04 the right volume, 0x02 the left target and rate, 0x00 the right
// target and rate.
bool cmd_set_volume(Task& t, uint32_t w0, uint32_t w1) {
    const uint32_t flags = (w0 >> 16) & 0xFF;
    const auto value = static_cast<uint16_t>(w0);
    if ((flags & 0x08) != 0) {
        t.dm.set_u16(bs::kDryAmount, value);
        t.dm.set_u16(bs::kWetAmount, static_cast<uint16_t>(w1));
    } else if ((flags & 0x04) != 0) {
        t.dm.set_u16((flags & 0x02) != 0 ? bs::kVolumeLeft : bs::kVolumeRight, value);
    } else if ((flags & 0x02) != 0) {
        t.dm.set_u16(bs::kLeftTarget, value);
        // The 32-bit rate fills 0x372 to 0x375 and stops just short of the right target at 0x376.
        t.dm.set_u32(bs::kLeftRate, w1);
    } else {
        t.dm.set_u16(bs::kRightTarget, value);
        t.dm.set_u32(bs::kRightRate, w1);
    }
    return true;
}

bool processor_has_avx2() {
#if PHC_AVX2_PATHS
    // Read here, in ordinary code, so that the answer never depends on a
    // constructor having filled in the processor model first.
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

// The initialisers follow the field order of LaneForms. Each kernel has its own signature, so
// swapping two of them does not compile. The table is static, so the returned reference stays
// valid.
const LaneForms& baseline_lane_forms() {
    static constexpr LaneForms forms{
        baseline_forms::adpcm_frame,   baseline_forms::resample_first, baseline_forms::resample_next,
        baseline_forms::envelope_step, baseline_forms::resample_pass,  baseline_forms::envelope_mix,
        baseline_forms::mix,           baseline_forms::pole_block,     false};
    return forms;
}

#if PHC_AVX2_PATHS
// The closing true is what run_audio_task and aspMain pass on as Task::avx2, keeping the command
// loops in step with the kernels.
const LaneForms& avx2_lane_forms() {
    static constexpr LaneForms forms{avx2_forms::adpcm_frame,   avx2_forms::resample_first, avx2_forms::resample_next,
                                     avx2_forms::envelope_step, avx2_forms::resample_pass,  avx2_forms::envelope_mix,
                                     avx2_forms::mix,           avx2_forms::pole_block,     true};
    return forms;
}
#endif

const LaneForms& choose_lane_forms() {
#if PHC_AVX2_PATHS
    if (processor_has_avx2()) {
        return avx2_lane_forms();
    }
#endif
    return baseline_lane_forms();
}

// VectorPortable only clears the task's avx2 flag; its VectorLanes calls still go through
// lane_forms(), which may hold the AVX2 kernels. Any value other than the two vector ones runs the
// scalar reference.
int run_audio_task(uint8_t* rdram, Lanes lanes) {
    switch (lanes) {
        case Lanes::Vector:
            return run_task<VectorLanes>(rdram, lane_forms().avx2);
        case Lanes::VectorPortable:
            return run_task<VectorLanes>(rdram, false);
        case Lanes::Scalar:
            break;
    }
    return run_task<ScalarLanes>(rdram, false);
}

}  // namespace game::rsp

// Runs the same path as Lanes::Vector and ignores its second argument.
extern "C" int aspMain(uint8_t* rdram, uint32_t) {
    return game::rsp::run_task<game::rsp::VectorLanes>(rdram, game::rsp::lane_forms().avx2);
}
