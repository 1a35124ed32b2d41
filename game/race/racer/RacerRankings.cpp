// Where a racer stands in the race: its ranking progress (the surface index
// remapped per course so branch paths and reversed stretches compare with the
// main run), the places sorted every frame, the course's checkpoint events as
// the racer approaches them and the final-lap mark with its prompt.

#include <array>
#include <utility>

#include "game/frame/GameFunctions.h"
#include "game/frontend/ScreenFlow.h"
#include "game/kernel/CallbackTasks.h"
#include "game/kernel/FixedMath.h"
#include "game/kernel/KernelArith.h"
#include "game/race/FunctionIds.h"
#include "game/race/RaceMemoryMap.h"
#include "game/race/course/CourseGeometry.h"
#include "game/race/hud/FunctionIds.h"
#include "game/race/racer/FunctionIds.h"
#include "game/race/racer/RacerFrame.h"

namespace game {

namespace {

using namespace race_player;
namespace flag = race_player_flag;
using arith::mipsDivide;
using arith::wrapAdd;
using arith::wrapMultiply;
using arith::wrapNegate;
using arith::wrapSub;

// The upper bound of a rule is exclusive, so this leaves a range open upward for a course whose
// reversed stretch has no mapped branch behind it.
constexpr int32_t kOpenEnd = 0x7FFFFFFF;

// Reversal: p in lo..hi-1 becomes base - p, for surfaces numbered against the running direction.
// The mapping fields stay 0, b among them, so the reversal flag has to be tested before anything
// divides by b.
constexpr RaceRankRemapRule reversal(int32_t lo, int32_t hi, int32_t base) { return {lo, hi, true, base, 0, 0, 0}; }
// Mapping: p becomes (p - lo) * a / b + c. In the tables below b is the branch's own length in p
// (hi - 1 - lo), a the length it is stretched or shrunk to, and c the value where it starts.
constexpr RaceRankRemapRule mapping(int32_t lo, int32_t hi, int32_t a, int32_t b, int32_t c) {
    return {lo, hi, false, 0, a, b, c};
}

// Surface 177 gives p = 1416, which becomes 1432 - 1416 = 16; surface 176 gives 24, so a higher
// index counts as less progress here.
constexpr RaceRankRemapRule kCourse0[] = {reversal(1408, kOpenEnd, 1432)};
constexpr RaceRankRemapRule kCourse1[] = {reversal(1192, kOpenEnd, 1192)};
// p is a multiple of 8, so hi is the last covered value plus 1: 1209 still takes in 1208. The
// first mapping turns 1216, 1224 and 1232 into 128, 156 and 184. A reversed value may be negative:
// 1208 becomes -40.
constexpr RaceRankRemapRule kCourse2[] = {reversal(1168, 1209, 1168), mapping(1216, 1233, 56, 16, 128),
                                          mapping(1240, 1473, 288, 232, 392), mapping(1480, 1569, 88, 88, 656)};
constexpr RaceRankRemapRule kCourse3[] = {reversal(1576, 1609, 1576), mapping(1616, 2001, 312, 384, 96),
                                          mapping(2008, 2273, 184, 264, 752), mapping(2280, 2337, 104, 56, 1312)};
constexpr RaceRankRemapRule kCourse4[] = {reversal(1560, 1601, 1560), mapping(1608, 1689, 112, 80, 896)};
constexpr RaceRankRemapRule kCourse5[] = {reversal(1744, 1785, 1784), mapping(1792, 2025, 208, 232, 416),
                                          mapping(2032, 2561, 640, 528, 712), mapping(2568, 2617, 72, 48, 1360)};
constexpr RaceRankRemapRule kCourse6[] = {reversal(1976, 2017, 2040)};
constexpr RaceRankRemapRule kCourse8[] = {reversal(496, 537, 496)};

constexpr uint32_t kCheckpointReach = 0x600000;  // 96.0 along the checkpoint's surface
constexpr uint32_t kFinalLapPromptKind = 6;
constexpr uint32_t kFinalLapPromptPriority = 100;

uint32_t racerCount(const uint8_t* rdram) {
    // A count above 4 in a corrupted session would sort and write past the
    // records: the places cover the four records at most.
    const int8_t count = load_as<int8_t>(rdram, raceSession + race_session::activeRacerCount);
    return count <= 0 ? 0 : (count > 4 ? 4 : static_cast<uint32_t>(count));
}

}  // namespace

// The spans point at constant tables of static storage, so they stay valid after the return. A
// course without a table gets an empty span and its progress is compared unmapped.
std::span<const RaceRankRemapRule> raceRankRemapRules(int32_t course) {
    switch (course) {
        case 0:
            return kCourse0;
        case 1:
            return kCourse1;
        case 2:
            return kCourse2;
        case 3:
            return kCourse3;
        case 4:
            return kCourse4;
        case 5:
            return kCourse5;
        case 6:
            return kCourse6;
        case 8:
            return kCourse8;
        default:
            return {};
    }
}

RaceRankingProgress rankingProgressOf(const uint8_t* rdram, uint32_t racerIndex) {
    const uint32_t racer = racePlayerRecord(racerIndex);
    // Eight units of progress per surface; the lo and hi of the rules are in this scale, not in
    // surface indices.
    int32_t p = wrapMultiply(8, load(rdram, racer + surfaceHint));
    int32_t q = load(rdram, racer + sectionProgress);
    // At most one rule holds: a reversed value lies in none of the later ranges.
    for (const RaceRankRemapRule& rule : raceRankRemapRules(load(rdram, raceSession + race_session::courseId))) {
        if (p < rule.lo || p >= rule.hi) {
            continue;
        }
        if (rule.reversal) {
            p = wrapSub(rule.base, p);
            // The position within the section runs backwards too; without the negation, two racers
            // on the same reversed surface would be ordered the wrong way round.
            q = wrapNegate(q);
        } else {
            // Multiplying before dividing keeps the fraction: for p = 1224 under (1216, 1233, 56,
            // 16, 128), 8 * 56 / 16 = 28, plus 128 is 156.
            p = wrapAdd(mipsDivide(wrapSub(wrapMultiply(p, rule.a), wrapMultiply(rule.lo, rule.a)), rule.b), rule.c);
        }
        break;
    }
    return {p, q};
}

// Writes the remapped pair to two guest addresses. The rank bonus is not in it; only the sorting
// below adds that.
void getRacePlayerRankingProgress(uint8_t* rdram, int32_t racerIndex, uint32_t outProgress, uint32_t outSubProgress) {
    const RaceRankingProgress progress = rankingProgressOf(rdram, static_cast<uint32_t>(racerIndex));
    store_s32(rdram, outProgress, progress.progress);
    store_s32(rdram, outSubProgress, progress.subProgress);
}

// Sorts in two passes: first by the places of the previous call, then by lap, progress and
// sub-progress. The rank fields are therefore input as well as output, and must hold sensible
// places before the first sort.
void updateRacePlayerRankings(uint8_t* rdram) {
    if (load(rdram, frontEndSession + front_end_session::gameMode) == 2) {
        return;
    }
    if ((load_as<uint32_t>(rdram, screenExitCode) & 1) != 0) {
        // With bit 0 of the exit code set, the order list falls back to racer index for all four
        // entries, while the rank fields in the records keep their values.
        for (uint32_t k = 0; k < kRacePlayerCount; ++k) {
            store(rdram, raceRankOrder.at(k), static_cast<uint8_t>(k));
        }
        return;
    }
    const uint32_t n = racerCount(rdram);
    std::array<RaceRankingProgress, kRacePlayerCount> progress{};
    for (uint32_t i = 0; i < n; ++i) {
        progress[i] = rankingProgressOf(rdram, i);
        const uint32_t racer = racePlayerRecord(i);
        // The bonus moves only the progress, not the lap, so it cannot lift a racer past one who
        // is a lap ahead.
        if ((load(rdram, racer + stateFlags) & flag::rankBonusActive) != 0) {
            progress[i].progress = wrapAdd(progress[i].progress, load(rdram, racer + courseObjectRankBonus));
        }
    }
    const auto field8 = [rdram](uint32_t index, uint32_t field) {
        return load_s8(rdram, racePlayerRecord(index) + field);
    };
    const auto finished = [rdram](uint32_t index) {
        return (load(rdram, racePlayerRecord(index) + stateFlags) & flag::finished) != 0;
    };
    std::array<uint32_t, kRacePlayerCount> order{0, 1, 2, 3};
    // Written as i + 1 < n because n is unsigned and may be 0, where n - 1 would wrap round.
    for (uint32_t i = 0; i + 1 < n; ++i) {
        for (uint32_t j = i + 1; j < n; ++j) {
            if (field8(order[j], rank) < field8(order[i], rank)) {
                std::swap(order[i], order[j]);
            }
        }
    }
    for (uint32_t i = 0; i + 1 < n; ++i) {
        for (uint32_t j = i + 1; j < n; ++j) {
            const uint32_t a = order[i];
            const uint32_t b = order[j];
            // A pair with a finished racer is never swapped, so that racer keeps the place the
            // first pass gave it. With order 2, 0, 1 and racer 2 finished, only racers 0 and 1 can
            // still change places.
            if (finished(a) || finished(b)) {
                continue;
            }
            const int8_t lapA = field8(a, lapCount);
            const int8_t lapB = field8(b, lapCount);
            // Laps decide first: lap 1 at progress 100 is ahead of lap 0 at 1400. A complete tie
            // counts as not behind and causes no swap.
            const bool behind = lapA < lapB || (lapA == lapB && progress[a].progress < progress[b].progress) ||
                                (lapA == lapB && progress[a].progress == progress[b].progress &&
                                 progress[a].subProgress < progress[b].subProgress);
            if (behind) {
                std::swap(order[i], order[j]);
            }
        }
    }
    for (uint32_t k = 0; k < n; ++k) {
        const uint32_t racer = racePlayerRecord(order[k]);
        // Place 0 is the leader. This value seeds the first pass of the next call.
        store(rdram, racer + rank, static_cast<int8_t>(k));
        store(rdram, raceRankOrder.at(k), static_cast<uint8_t>(load(rdram, racer + racerIndex)));
    }
}

// Fires at most one checkpoint per call. The mask remembers the entries already fired, and being
// on the course object clears it so that they can fire again.
void updateRacePlayerCheckpointEvents(uint8_t* rdram, uint32_t racer) {
    if ((load(rdram, racer + stateFlags) & flag::onCourseObject) != 0) {
        store(rdram, racer + checkpointMask, 0);
    }
    // The request lasts until the next call only; cpuTrickMask is not cleared and keeps the value
    // of the last checkpoint fired.
    store(rdram, racer + cpuJumpRequest, 0);
    const int32_t course = load(rdram, raceSession + race_session::courseId);
    const uint32_t list = load(rdram, raceCheckpointListTable.at(static_cast<uint32_t>(course)));
    const int16_t here = load(rdram, racer + surfaceHint);
    for (uint32_t k = 0;; ++k) {
        const uint32_t entry = list + race_checkpoint_entry::size * k;
        const int16_t surface = load(rdram, entry + race_checkpoint_entry::surface);
        if (surface == -1) {
            return;
        }
        // The mask has 32 bits; the console's shift takes k mod 32, so later
        // entries share the bits of earlier ones.
        const uint32_t bit = 1u << (k & 31);
        if ((load(rdram, racer + checkpointMask) & bit) != 0) {
            continue;
        }
        // Only the checkpoint's surface and the two before it qualify: for surface 100 that is 98,
        // 99 and 100. This also spares the distance work for entries elsewhere.
        if (!(surface - 3 < here && here <= surface)) {
            continue;
        }
        // The surface's spawn transform: its origin vertex and heading.
        const uint32_t record = course::surfaceAddress(rdram, surface);
        const course::Point origin = course::cornerPoint(rdram, record, course::race_course_surface::originVertex);
        const int16_t heading = load(rdram, record + course::race_course_surface::heading);
        const int32_t sn = fixedSine(rdram, heading);
        const int32_t cs = fixedCosine(rdram, heading);
        // The racer's offset from the origin, projected on the direction (-sine, cosine) of the
        // surface's heading; at heading 0 only the Z difference counts.
        const int32_t d = course::dot4096(wrapNegate(sn), wrapSub(load(rdram, racer + positionX), origin.x), cs,
                                          wrapSub(load(rdram, racer + positionZ), origin.z));
        // A racer at 0, behind it or out of reach leaves the entry unmarked, so it is tested again
        // on the next call. The sign test must come first, as the cast would turn a negative
        // distance into a huge one.
        if (d > 0 && static_cast<uint32_t>(d) < kCheckpointReach) {
            store(rdram, racer + checkpointMask, load(rdram, racer + checkpointMask) | bit);
            store(rdram, racer + cpuJumpRequest, 1);
            store(rdram, racer + cpuTrickMask, load(rdram, entry + race_checkpoint_entry::valueLowByte));
            return;
        }
    }
}

// Sets the finished flag once, when the racer is on the finish surface in the last lap: with
// lapTotal 3, from lapCount 2 on. The rankings hold the racer's place from then on.
void updateRacePlayerFinalLapStatus(uint8_t* rdram, uint32_t racer) {
    const uint32_t flags = load(rdram, racer + stateFlags);
    if ((flags & flag::finished) != 0 ||
        load(rdram, racer + lapCount) < load(rdram, raceSession + race_session::lapTotal) - 1 ||
        load(rdram, racer + surfaceHint) !=
            load(rdram, course::currentCourseInfo(rdram) + course::race_course_info::finishSurface) ||
        (flags & flag::onCourseObject) != 0) {
        return;
    }
    // Set before the prompt is tried, so a racer without a camera view, or whose task could not be
    // created, is still marked and gets no later prompt.
    store(rdram, racer + stateFlags, flags | flag::finished);
    const int16_t index = load_as<int16_t>(rdram, racer + racerIndex);
    const uint32_t camera = raceCameras + kRaceCameraSize * static_cast<uint32_t>(static_cast<int32_t>(index));
    if (load(rdram, raceSession + race_session::cameraModeLock) == 0 &&
        load(rdram, camera + race_camera::viewState) != 0) {
        const uint32_t task =
            createCallbackTask(rdram, addr::initFinalLapPrompt, kFinalLapPromptKind, kFinalLapPromptPriority);
        if (task != 0) {
            // Tells the prompt task which racer it belongs to; a result of 0 means there is no
            // task record to write to.
            store(rdram, task + callback_task::userId, index);
        }
    }
}

PHC_PLAIN_FUNCTION(getRacePlayerRankingProgress)
PHC_PLAIN_FUNCTION(updateRacePlayerRankings)
PHC_PLAIN_FUNCTION(updateRacePlayerCheckpointEvents)
PHC_PLAIN_FUNCTION(updateRacePlayerFinalLapStatus)

}  // namespace game
