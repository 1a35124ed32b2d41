// The race test harness.

#include "tests/game/race/RaceHarness.h"

#include <gtest/gtest.h>

#include "game/kernel/KernelMemoryMap.h"
#include "game/race/RaceMemoryMap.h"
#include "game/race/racer/RacerServices.h"
#include "game/race/racer/modes/RacerModes.h"
#include "tests/fixtures/CourseMeshBuilder.h"
#include "tests/fixtures/RunStepFunction.h"
#include "tests/game/frontend/SceneMathSupport.h"
#include "tests/game/race/SyntheticRaceBodies.h"
#include "tests/game/race/camera/RaceCameraData.h"

namespace phc::test {

namespace {

// Sets up guest memory so race functions can run against known data, and calls them. The
// constructor first exposes the functions of six folders by address, then fills the handler,
// tuning and preview tables, and finally lays the course, sine table, racer indices, motion blocks
// and part tables. From then on guest memory is the only state that calls share: each run starts
// from fresh registers, and frame is a series of run calls, one per active racer.
// set_course_ground lays the course again with the finish section kept from construction.
template <int Folder>
void expose_folder() {
    for (const game::detail::FunctionRow& row : game::detail::FolderTable<Folder>::rows()) {
        // Ties the row's guest address to its host function. The tables written below hold guest
        // addresses, so a handler read from one of them can be called only if its address has been
        // exposed.
        continuation::add_test_function_address(row.address, row.func);
    }
}

// The mode handlers in table order, as the game data holds them.
constexpr uint32_t kModeHandlers[game::kRacePlayerModeCount] = {
    game::addr::updateRacePlayerMode00Grounded,
    game::addr::updateRacePlayerMode01JumpStart,
    game::addr::dispatchRacePlayerAirborneMode,
    game::addr::updateRacePlayerMode03Nudge,
    game::addr::updateRacePlayerMode04Spinout,
    game::addr::updateRacePlayerMode05SpinoutStun,
    game::addr::updateRacePlayerMode06TerrainFall,
    game::addr::dispatchRacePlayerMode07CourseObject,
    game::addr::updateRacePlayerMode08SpinoutRecover,
    game::addr::updateRacePlayerMode09TerrainCrash,
    game::addr::updateRacePlayerMode10TerrainCrashSlide,
    game::addr::updateRacePlayerMode11LaunchHit,
    game::addr::updateRacePlayerMode12LaunchRecover,
    game::addr::updateRacePlayerMode13AerialTrick,
    game::addr::updateRacePlayerMode14PushHit,
    game::addr::updateRacePlayerMode15AerialTrick,
    game::addr::updateRacePlayerMode16AerialTrick,
    game::addr::updateRacePlayerMode17AerialTrick,
    game::addr::updateRacePlayerMode18AerialTrick,
    game::addr::updateRacePlayerMode19AerialTrick,
    game::addr::updateRacePlayerMode20AerialTrick,
    game::addr::updateRacePlayerMode21AerialTrick,
    game::addr::updateRacePlayerMode22Airborne,
    game::addr::updateRacePlayerMode23ItemSteal,
    game::addr::updateRacePlayerMode24HeavyKnockdown,
    game::addr::updateRacePlayerMode25SpinHit,
    game::addr::updateRacePlayerMode26Tumble,
    game::addr::updateRacePlayerMode27Slide,
    game::addr::updateRacePlayerMode28TerrainFallWithItemEffect,
    game::addr::updateRacePlayerMode29Crash,
    game::addr::dispatchRacePlayerMode30Attack,
    game::addr::updateRacePlayerMode31AerialTrick,
    game::addr::updateRacePlayerMode32AerialTrick,
    game::addr::updateRacePlayerMode33AerialTrick,
    game::addr::updateRacePlayerMode34AerialTrick,
    game::addr::updateRacePlayerMode35AerialTrick,
    game::addr::updateRacePlayerMode36AerialTrick,
    game::addr::updateRacePlayerMode37AerialTrick,
    game::addr::updateRacePlayerMode38AerialTrick,
    game::addr::updateRacePlayerMode39AerialTrick,
    game::addr::updateRacePlayerMode40Stun,
    game::addr::updateRacePlayerMode41AerialTrick,
    game::addr::updateRacePlayerMode42AerialTrick,
    game::addr::updateRacePlayerMode43AerialTrick,
    game::addr::updateRacePlayerMode44AerialTrick,
    game::addr::updateRacePlayerMode45AerialTrick,
    game::addr::updateRacePlayerMode46AerialTrick,
    game::addr::updateRacePlayerMode47AerialTrick,
    game::addr::updateRacePlayerMode48AerialTrick,
    game::addr::updateRacePlayerMode49AerialTrick,
    game::addr::updateRacePlayerMode50AerialTrick,
    game::addr::updateRacePlayerMode51AerialTrick,
    game::addr::updateRacePlayerMode52AerialTrick,
    game::addr::updateRacePlayerMode53AerialTrick,
    game::addr::updateRacePlayerMode54AerialTrick,
    game::addr::updateRacePlayerMode55AerialTrick,
    game::addr::updateRacePlayerMode56AerialTrick,
    game::addr::updateRacePlayerMode57AerialTrick,
};

void set_u32(uint8_t* rdram, uint32_t address, uint32_t value) { guest::store_u32(rdram, address, value); }
// The cast keeps the bit pattern, so a negative slot survives the unsigned store: -0x80 goes to
// memory as 0xFF80.
void store_s16(uint8_t* rdram, uint32_t address, int16_t value) {
    guest::store_u16(rdram, address, static_cast<uint16_t>(value));
}

// The flat course: one cell at height 0, from stored x -12000 to 4000 and z
// -8000 to 8000 (world x about -1.57e9 to 0.52e9, z about ±1.05e9: every grid,
// lesson and preview spot), so the height there is 0 and the type the one
// laid (0 unless a test lays other ground). Its record stands under every surface index a racer's hint can hold
// (lesson spots reach 174, preview entries 113), walled on all four sides: a
// walk from any hint stays at the hint. The cell's edge differences stay
// below 2^31 in world units and 2^15 in stored ones, so no query wraps.
constexpr int16_t kFlatCourseSurfaces = 200;
// All the item-effect pointers are set to this one address, and nothing in this file stores to the
// bytes there. A test that writes into the range changes the item-effect types of every course at
// once.
constexpr uint32_t kNoItemEffectTypes = 0x803F0000;  // 256 zero bytes
// Course ids 0 to 9: their 72-byte records end where the sine table begins
// (0x800B9540 + 10 x 72 = 0x800B9810), so an eleventh would overwrite its
// first entries.
constexpr uint32_t kRaceCourseCount = 10;

// Builds the mesh in a local builder and writes it out for each course id. Calling it again lays
// the whole course anew, which is how set_course_ground changes the ground. The surface is held by
// value, so it stays usable while further surfaces are added to the builder.
void install_flat_course(GuestRdram& memory, int16_t finishSection, int8_t type = 0,
                         int16_t heading = CourseMeshBuilder::kTravelHeading) {
    CourseMeshBuilder course;
    const CourseMeshBuilder::Surface flat = course.at(course.cell(-12000, -8000, 4000, 8000, 0, 0, type, heading));
    // Starts at 1 because the cell above already made the first surface. The 199 copies bring the
    // total to 200, so indices 0 to 199 are covered and the largest hint named above, 174, has a
    // record.
    for (int16_t s = 1; s < kFlatCourseSurfaces; ++s) {
        course.surface(flat);
    }
    // The mesh in the heap arena's first block, as the course load leaves it.
    course.block_address = game::relocatableHeapArena;
    // write_synthetic_race_data stores the same number at the start of each course record. Callers
    // must pass both the same value, or the mesh and the records would disagree on the finish.
    course.info.finishSurface = finishSection;
    // Every course id reads the same record, so a test may pick any course.
    for (uint32_t id = 1; id < kRaceCourseCount; ++id) {
        course.course_id = static_cast<int16_t>(id);
        course.write(memory);
    }
    // The loop leaves the id at 9, so it must go back to 0 before install, which takes care of the
    // one id the loop skipped.
    course.course_id = 0;
    course.install(memory);
}

}  // namespace

// The stride of 16 is wider than the nine slots, so characters never share a value within a table.
// Character 2, slot 3 gives 0x100 + 32 + 3 = 0x123 in the normal table and 0x223 in the demo one.
int16_t synthetic_character_slot(bool demo, uint32_t character, uint32_t slot) {
    return static_cast<int16_t>((demo ? 0x200 : 0x100) + 16 * character + slot);
}
// Nine slots in steps of 3 span 24, less than the stride of 32, so the values within one table are
// distinct. The sum is unsigned and the cast brings the sign back: demo board 1, slot 2 is -128 +
// 32 + 6 = -90. The same board and slot differ by 192 between the two tables.
int16_t synthetic_board_slot(bool demo, uint32_t board, uint32_t slot) {
    return static_cast<int16_t>((demo ? -0x80 : 0x40) + 32 * board + 3 * slot);
}

// Only the rank bonuses and the finish section come from data. The other values are fixed or
// follow from their indices, so a test can compute what it expects, for instance with
// synthetic_character_slot.
void write_synthetic_race_data(uint8_t* rdram, const SyntheticRaceData& data) {
    for (uint32_t mode = 0; mode < game::kRacePlayerModeCount; ++mode) {
        // Entries are 4-byte guest addresses, so mode 30 sits at +120. If the mode count grows
        // without a new row in kModeHandlers, the array's missing element is zero and a null
        // handler lands here.
        set_u32(rdram, game::racePlayerModeTable + 4 * mode, kModeHandlers[mode]);
    }
    // The post-updates: the pinned modes' own, the tricks' shared one, and one
    // address over all the others (the reaction modes among them).
    for (uint32_t mode = 0; mode < game::kRacePlayerModeCount; ++mode) {
        // Picks 13, 15 to 21, 31 to 39 and everything from 41 up. Modes 14 and 40 lie inside those
        // runs but are a push hit and a stun, so they keep the no-op.
        const bool trick = mode == 13 || (mode >= 15 && mode <= 21) || (mode >= 31 && mode != 40);
        uint32_t post =
            trick ? game::addr::updateRacePlayerPostUpdateAirborneTrick : game::addr::updateRacePlayerPostUpdateNoop;
        // None of the modes listed here counts as a trick above, so an override replaces only the
        // no-op. A mode that is neither a trick nor listed, such as 4, keeps the no-op.
        switch (mode) {
            case 0:
                post = game::addr::updateRacePlayerPostUpdateMode00;
                break;
            case 2:
                post = game::addr::updateRacePlayerPostUpdateAirborneLaunch;
                break;
            case 3:
                post = game::addr::updateRacePlayerPostUpdateNudge;
                break;
            case 7:
                post = game::addr::updateRacePlayerPostUpdateCourseObject;
                break;
            case 1:
            case 22:
                post = game::addr::updateRacePlayerPostUpdateMode22;
                break;
            case 29:
                post = game::addr::updateRacePlayerPostUpdateMode29;
                break;
            case 30:
                post = game::addr::updateRacePlayerPostUpdateAttack;
                break;
            default:
                break;
        }
        set_u32(rdram, game::racePlayerPostUpdateTable + 4 * mode, post);
    }
    // The sub-mode tables of modes 7 and 30 and the pose tables, in the order
    // the game data holds them.
    const uint32_t courseObject[game::kRacePlayerCourseObjectModeCount] = {
        game::addr::updateRacePlayerMode07AlignToLaunchRamp, game::addr::updateRacePlayerMode07StartLaunchRamp,
        game::addr::updateRacePlayerMode07LaunchRampTakeoff, game::addr::updateRacePlayerMode07LaunchRampSpin,
        game::addr::updateRacePlayerMode07LaunchRampPose,    game::addr::updateRacePlayerMode07LaunchRampDrift,
        game::addr::updateRacePlayerMode07LaunchRampClimb,   game::addr::updateRacePlayerMode07SpiralExit,
    };
    const uint32_t attack[game::kRacePlayerAttackModeCount] = {
        game::addr::updateRacePlayerMode30AttackApproach, game::addr::updateRacePlayerMode30AttackResolve,
        game::addr::dispatchRacePlayerMode32Character, game::addr::dispatchRacePlayerMode35Character};
    const uint32_t winning[game::kRacePlayerPoseCharacterCount] = {
        game::addr::updateRacePlayerMode32Character0, game::addr::updateRacePlayerMode32Character1,
        game::addr::updateRacePlayerMode32Character2, game::addr::updateRacePlayerMode32Character3,
        game::addr::updateRacePlayerMode32Character4, game::addr::updateRacePlayerMode32Character5};
    const uint32_t losing[game::kRacePlayerPoseCharacterCount] = {
        game::addr::updateRacePlayerMode35Character0, game::addr::updateRacePlayerMode35Character1,
        game::addr::updateRacePlayerMode35Character2, game::addr::updateRacePlayerMode35Character3,
        game::addr::updateRacePlayerMode35Character4, game::addr::updateRacePlayerMode35Character5};
    for (uint32_t i = 0; i < game::kRacePlayerCourseObjectModeCount; ++i) {
        set_u32(rdram, game::racePlayerCourseObjectModeTable + 4 * i, courseObject[i]);
    }
    for (uint32_t i = 0; i < game::kRacePlayerAttackModeCount; ++i) {
        set_u32(rdram, game::racePlayerAttackModeTable + 4 * i, attack[i]);
    }
    // Both tables are indexed by character, so one loop fills them; the two local arrays must keep
    // the same character order.
    for (uint32_t i = 0; i < game::kRacePlayerPoseCharacterCount; ++i) {
        set_u32(rdram, game::racePlayerMode32CharacterTable + 4 * i, winning[i]);
        set_u32(rdram, game::racePlayerMode35CharacterTable + 4 * i, losing[i]);
    }
    // Every course's item-effect types: none, for every ground type (the
    // riding feedback reads them).
    for (uint32_t course = 0; course < 16; ++course) {
        // Sixteen pointers are filled although only ten course records are written, so a lookup
        // with an id from 10 to 15 still finds the zero types.
        set_u32(rdram, game::raceItemEffectTypeTables + 4 * course, kNoItemEffectTypes);
    }
    set_u32(rdram, game::racePlayerAirborneModeTable, game::addr::updateRacePlayerAirborneLaunch);
    set_u32(rdram, game::racePlayerAirborneModeTable + 4, game::addr::updateRacePlayerAirborneCruise);
    set_u32(rdram, game::racePlayerTrickSubstateTable, game::addr::updateRacePlayerTrickSubstateStart);
    set_u32(rdram, game::racePlayerTrickSubstateTable + 4, game::addr::updateRacePlayerTrickSubstateHold);
    set_u32(rdram, game::racePlayerTrickSubstateTable + 8, game::addr::updateRacePlayerTrickSubstateFinish);
    set_u32(rdram, game::racePlayerTrickSubstateTable + 12, game::addr::updateRacePlayerTrickSubstateNoop);
    for (uint32_t place = 0; place < 4; ++place) {
        // The cast preserves negative bonuses in two's complement: the default for first place,
        // -0x100, is stored as 0xFFFFFF00.
        set_u32(rdram, game::raceRankSpeedBonusTable + 4 * place, static_cast<uint32_t>(data.rankBonus[place]));
    }
    for (uint32_t course = 0; course < kRaceCourseCount; ++course) {
        // Only the first two bytes of each record are stored here; the rest of the record is not
        // touched by this loop.
        guest::store_u16(rdram, game::raceCourseRecordTable + game::kRaceCourseRecordSize * course,
                         static_cast<uint16_t>(data.finishSection));
    }
    for (const bool demo : {false, true}) {
        const uint32_t characters = demo ? game::raceDemoCharacterTuningTable : game::raceCharacterTuningTable;
        const uint32_t boards = demo ? game::raceDemoBoardTuningTable : game::raceBoardTuningTable;
        for (uint32_t k = 0; k < 9; ++k) {
            for (uint32_t c = 0; c < 6; ++c) {
                // Slot k is a halfword at +2k of its record. Character 2, slot 3 of the normal
                // table puts 0x123 at two record sizes + 6, the value synthetic_character_slot
                // returns to a test.
                store_s16(rdram, characters + game::kRaceTuningRecordSize * c + 2 * k,
                          synthetic_character_slot(demo, c, k));
            }
            for (uint32_t b = 0; b < 8; ++b) {
                store_s16(rdram, boards + game::kRaceTuningRecordSize * b + 2 * k, synthetic_board_slot(demo, b, k));
            }
        }
    }
    // Preview n, racer r: x = n << 20, y = r << 16, z = -(n << 20), section 10n + r, heading 100n + r.
    for (uint32_t n = 1; n <= 11; ++n) {
        for (uint32_t r = 0; r < 4; ++r) {
            // Previews count from 1, hence n - 1. Each takes 64 bytes, 16 per racer: preview 2,
            // racer 3 starts at 64 + 48 = 112 and holds x 0x200000, y 0x30000, section 23 and
            // heading 203. The largest section is 10 x 11 + 3 = 113, which must stay below
            // kFlatCourseSurfaces.
            const uint32_t entry = game::raceModePreviewStartTable + 64 * (n - 1) + 16 * r;
            set_u32(rdram, entry, n << 20);
            set_u32(rdram, entry + 4, r << 16);
            // Unsigned subtraction from zero gives the two's complement of x without a signed
            // conversion: for n = 2 it is 0xFFE00000.
            set_u32(rdram, entry + 8, 0u - (n << 20));
            guest::store_u16(rdram, entry + 12, static_cast<uint16_t>(10 * n + r));
            guest::store_u16(rdram, entry + 14, static_cast<uint16_t>(100 * n + r));
        }
    }
}

// The finish section is kept because set_course_ground needs it after data is gone. The base class
// is constructed first, so memory and rdram() are ready for the writes in the body.
RaceHarness::RaceHarness(const SyntheticRaceData& data) : finish_section_(data.finishSection) {
    expose_folder<5>();   // race
    expose_folder<20>();  // racers
    expose_folder<24>();  // cameras
    expose_folder<26>();  // race flow
    expose_folder<27>();  // racer modes
    expose_folder<35>();  // the falling confetti of the results
    write_synthetic_race_data(rdram(), data);
    write_race_camera_data(rdram());
    install_flat_course(memory, data.finishSection);
    scene_math::writeSineTable(memory);
    for (uint32_t i = 0; i < game::kRacePlayerCount; ++i) {
        // Each record carries its own slot number, including the records of racers that the active
        // count leaves out.
        guest::store(rdram(), game::racePlayerRecord(i) + game::race_player::racerIndex, static_cast<uint16_t>(i));
    }
    // Every racer's motion block and 14-part skeletons for every character.
    const std::vector<uint8_t> motions = synthetic_motion_block(kHarnessMotionCounts);
    for (uint32_t i = 0; i < game::kRacePlayerCount; ++i) {
        // Each racer gets its own copy of the block under its own handle, so a test can move or
        // alter one without disturbing the others. The stride has to be at least the block's size,
        // or neighbouring copies would overwrite each other.
        install_racer_motion_block(memory, i, motions, kHarnessMotionBlocks + kHarnessMotionBlockStride * i,
                                   static_cast<int16_t>(kHarnessMotionFirstHandle + i));
    }
    // One count for each of the six characters, as in the tuning tables.
    const uint8_t parts[6] = {14, 14, 14, 14, 14, 14};
    write_synthetic_part_tables(memory, parts, kHarnessPartArrays);
}

// Arguments fill the registers from a0 upward and their number is not checked, so pass at most
// four. Registers that are not set start at zero, and nothing carries over from an earlier call
// except through guest memory.
relux_context RaceHarness::run(continuation::FunctionId id, std::initializer_list<uint32_t> args) {
    relux_context ctx{};
    // A MIPS 64-bit register holds a 32-bit address sign-extended, so 0x80300000 becomes
    // 0xFFFFFFFF80300000. The arguments below are widened the same way.
    ctx.r[guest::sp] = guest::sign_extend32(kStackPointer);
    unsigned index = 0;
    for (uint32_t value : args) {
        ctx.r[guest::a0 + index++] = guest::sign_extend32(value);
    }
    const relux_context out = run_function(rdram(), id, ctx).context;
    // Compares the low 32 bits, undoing the sign extension. The check is non-fatal, so the caller
    // still gets the registers after a failure.
    EXPECT_EQ(guest::low32(out.r[guest::sp]), kStackPointer) << "the stack pointer came back moved";
    return out;
}

// Relays every course id, not just the current one, and leaves the racer records as they are.
void RaceHarness::set_course_ground(int8_t type, int16_t heading) {
    install_flat_course(memory, finish_section_, type, heading);
}

void RaceHarness::frame() {
    // Read once before the loop, so an update that changes the count takes effect on the next
    // frame. A test sets it beforehand; with 0 no racer is updated.
    const uint8_t count = guest::load(rdram(), game::raceSession + game::race_session::activeRacerCount);
    // The second bound keeps a count larger than the record array from reaching past the last
    // racer.
    for (uint32_t i = 0; i < count && i < game::kRacePlayerCount; ++i) {
        run(game::fn::updateRacePlayer, {game::racePlayerRecord(i)});
    }
}

}  // namespace phc::test
