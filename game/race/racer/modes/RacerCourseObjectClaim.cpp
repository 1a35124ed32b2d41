// The launch ramp's claim: the ramp takes one racer at a time into the
// course-object mode and hands out an arrival bonus that keeps the arrival
// order in the ranking while the racers ride it.

#include "game/frame/GameFunctions.h"
#include "game/kernel/KernelArith.h"
#include "game/race/RaceMemoryMap.h"
#include "game/race/course/CourseMemoryMap.h"
#include "game/race/racer/modes/FunctionIds.h"
#include "game/race/racer/modes/RacerModeSupport.h"
#include "game/race/racer/modes/RacerModes.h"

namespace game {

namespace {

using namespace race_player;
namespace flag = race_player_flag;

// Half the side of the square around the ramp point that claims a racer.
constexpr int32_t kClaimReach = 0x180000;

bool outsideReach(int32_t position, int32_t point) {
    const int32_t d = arith::wrapSub(position, point);
    const int32_t distance = d < 0 ? arith::wrapNegate(d) : d;
    return distance > kClaimReach;
}

}  // namespace

int32_t tryStartRacePlayerCourseObjectMode(uint8_t* rdram, int16_t index) {
    // A racer index outside the four records would set flags past them.
    if (index < 0 || index >= static_cast<int16_t>(kRacePlayerCount)) {
        return 0;
    }
    const uint32_t racer = racePlayerRecord(static_cast<uint32_t>(index));
    if ((racer_modes::flags(rdram, racer) & flag::finished) != 0) {
        return 0;
    }
    for (uint32_t j = 0; j < kRacePlayerCount; ++j) {
        const uint32_t other = racePlayerRecord(j);
        if (load(rdram, other + isRacing) != 0 && load(rdram, other + racerIndex) != static_cast<uint16_t>(index) &&
            (racer_modes::flags(rdram, other) & flag::courseObjectBusy) != 0) {
            return 0;
        }
    }
    const uint32_t record = racer_modes::courseRecord(rdram);
    if (outsideReach(load(rdram, racer + positionX),
                     load(rdram, record + course::race_course_info::launchRampPointX)) ||
        outsideReach(load(rdram, racer + positionZ),
                     load(rdram, record + course::race_course_info::launchRampPointZ))) {
        return 0;
    }
    racer_modes::setFlags(rdram, racer, flag::rankBonusActive | flag::onCourseObject | flag::courseObjectBusy);
    const Cell<int16_t> counter = raceSession + race_session::courseObjectArrivalCounter;
    const int16_t arrivals = load(rdram, counter);
    if (arrivals != 0) {
        store(rdram, racer + courseObjectRankBonus, arrivals);
        store(rdram, counter, static_cast<int16_t>(arrivals - 1));
    } else {
        store(rdram, racer + courseObjectRankBonus, 0);
    }
    return 1;
}
PHC_PLAIN_FUNCTION(tryStartRacePlayerCourseObjectMode)

}  // namespace game
