// The course fly-over actor. Each chain is a run of states whose settings and
// per-frame targets are data (the tables below); every flying state moves the
// spin step, vertical speed, forward speed and turn rate one bounded step
// towards its targets, in that order, then takes one movement step and
// queues the draw. The draw culls per viewport and builds its two matrices in
// every pass that draws.

#include "game/race/flow/CourseFlyover.h"

#include "game/frame/GameFunctions.h"
#include "game/kernel/AssetLoading.h"
#include "game/kernel/CallbackTasks.h"
#include "game/kernel/DisplayListWriter.h"
#include "game/kernel/FixedMath.h"
#include "game/kernel/KernelMemoryMap.h"
#include "game/kernel/RelocatableHeap.h"
#include "game/kernel/RenderCallbacks.h"
#include "game/kernel/RenderScratch.h"
#include "game/race/RaceMemoryMap.h"
#include "game/race/course/RaceViewportCulling.h"
#include "game/race/flow/FunctionIds.h"

namespace game {

namespace {

constexpr uint32_t kDrawQueue = 5;
constexpr uint32_t kLoadModelView = 0x01020040;
constexpr int16_t kSpin = 304;
constexpr int32_t kCruise = 0x100000;  // 16.0 a frame

int16_t s16(const uint8_t* rdram, uint32_t task, uint32_t at) { return load_s16(rdram, task + at); }
// The value is cut to 16 bits on storing, so angle sums handed in as int32_t wrap around instead
// of leaving the field's range.
void setS16(uint8_t* rdram, uint32_t task, uint32_t at, int32_t value) {
    store_s16(rdram, task + at, static_cast<int16_t>(value));
}
// Keeps d within -limit..limit, so an approach lands exactly on its target: with limit 4, a gap of
// 10 gives 4, 4 and then 2. The limit must not be negative.
int32_t clampStep(int32_t d, int32_t limit) { return d > limit ? limit : (d < -limit ? -limit : d); }

// Reads the first record of racePlayers with no index, so racer 0 alone drives the fly-over,
// however many others race.
int16_t progressPoint(const uint8_t* rdram) { return load(rdram, racePlayers + kRacePlayerProgressPoint); }
int8_t completedLaps(const uint8_t* rdram) { return load(rdram, racePlayers + kRacePlayerCompletedLaps); }

// A spot a state puts the actor at: position, heading; roll, pitch, turn
// rate and vertical speed cleared; spin step and, when given, speed set.
struct Spot {
    // Raw 16.16 words: 0x00D0C976 is about 208.8, and a set top bit means a negative coordinate,
    // as 0xFAA3DA4A is about -1372.1.
    uint32_t x, y, z;
    int16_t heading;
    int16_t spinStep;
    // When false, place() leaves the speed field as it was. A hanging state does not steer the
    // speed either, yet its movement step still applies it.
    bool setsSpeed;
};
constexpr Spot kLongPanStart{0xE6C45F50, 0xED3C9CFB, 0xD14CD682, 5648, 0, false};
constexpr Spot kLongPanReturn{0x05CA84CF, 0x00D0C976, 0xFAA3DA4A, 5600, kSpin, true};
constexpr Spot kIdle{0xB51A13A3, 0xD0E85B43, 0x9A645264, 6048, kSpin, true};
constexpr Spot kShortPanStart{0xAB4FC576, 0xE0CEDC73, 0xD2B26423, 3568, 0, false};
// Differs from kShortPanStart in y alone, by 0x70E000, which is 112.875.
constexpr Spot kShortPanSecond{0xAB4FC576, 0xE13FBC73, 0xD2B26423, 3568, 0, false};
constexpr Spot kShortPanFinal{0xF049BD62, 0xF0E87871, 0xDA07DE30, 4208, 0, true};

// Leaves the spin angle, pitch phase and timer alone, so the spinning part does not jump and the
// next movement step derives the pitch again from the phase. It queues no draw, so a state that
// only calls place() adds no render callback for the actor.
void place(uint8_t* rdram, uint32_t task, const Spot& spot) {
    store(rdram, task + race_intro_flyover::position.x, spot.x);
    store(rdram, task + race_intro_flyover::position.y, spot.y);
    store(rdram, task + race_intro_flyover::position.z, spot.z);
    setS16(rdram, task, race_intro_flyover::heading, spot.heading);
    setS16(rdram, task, race_intro_flyover::roll, 0);
    setS16(rdram, task, race_intro_flyover::pitch, 0);
    setS16(rdram, task, race_intro_flyover::turnRate, 0);
    store(rdram, task + race_intro_flyover::verticalSpeed, 0);
    setS16(rdram, task, race_intro_flyover::spinStep, spot.spinStep);
    if (spot.setsSpeed) {
        store(rdram, task + race_intro_flyover::speed, kCruise);
    }
}

// The per-frame targets of a flying state.
struct Targets {
    int16_t spin;
    int32_t vertical;
    int32_t speed;
    int16_t turn;
};

// The movement step has to come last: it adds up the rates just stepped, and turns the pitch phase
// moved by the speed step into the pitch that is drawn.
void fly(uint8_t* rdram, uint32_t task, const Targets& t) {
    approachRaceIntroFlyoverSpinStep(rdram, task, t.spin);
    approachRaceIntroFlyoverVerticalVelocity(rdram, task, t.vertical);
    approachRaceIntroFlyoverOrbitRadius(rdram, task, t.speed);
    approachRaceIntroFlyoverPitchVelocity(rdram, task, t.turn);
    updateRaceIntroFlyoverActor(rdram, task);
}

// A timed flying state: the timer counts down (the frame still flies) and,
// at 0, the next state starts with its own timer.
void flyTimed(uint8_t* rdram, uint32_t task, const Targets& t, uint32_t next, int16_t nextTimer) {
    // The timer must be set before the state is entered. A start of 106 flies 106 times, the last
    // of them in the call that hands over; a start of 0 would count to -1 and miss the test for 0.
    fly(rdram, task, t);
    const auto timer = static_cast<int16_t>(s16(rdram, task, race_intro_flyover::timer) - 1);
    setS16(rdram, task, race_intro_flyover::timer, timer);
    if (timer == 0) {
        // Written before the next state can run. Callers pass 0 where that state sets a timer of
        // its own or uses none.
        setS16(rdram, task, race_intro_flyover::timer, nextTimer);
        setCallbackTaskCallback(rdram, task, next);
    }
}

// A hanging state: only the spin step moves, then the movement step.
void hang(uint8_t* rdram, uint32_t task, int16_t spinTarget) {
    // Turn rate and vertical speed stay at the 0 that place() gave them, so heading and height
    // hold still while the spin builds up.
    approachRaceIntroFlyoverSpinStep(rdram, task, spinTarget);
    updateRaceIntroFlyoverActor(rdram, task);
}
}  // namespace

// ---- The shared motion ----

void approachRaceIntroFlyoverSpinStep(uint8_t* rdram, uint32_t task, int16_t target) {
    const int16_t now = s16(rdram, task, race_intro_flyover::spinStep);
    // From 0 to a target of 304 this takes 76 calls at 4 a call.
    setS16(rdram, task, race_intro_flyover::spinStep, now + clampStep(target - now, 4));
}

void approachRaceIntroFlyoverVerticalVelocity(uint8_t* rdram, uint32_t task, int32_t target) {
    const int32_t now = load(rdram, task + race_intro_flyover::verticalSpeed);
    // At most 0x2000, or 0.125, is gained or lost a call, so a climb of 0x20000 (2.0 a frame) is
    // reached from 0 in 16 calls.
    store(rdram, task + race_intro_flyover::verticalSpeed,
          static_cast<int32_t>(static_cast<int64_t>(now) +
                               clampStep(static_cast<int32_t>(static_cast<int64_t>(target) - now), 0x2000)));
}

void approachRaceIntroFlyoverOrbitRadius(uint8_t* rdram, uint32_t task, int32_t target) {
    const int32_t now = load(rdram, task + race_intro_flyover::speed);
    // Steers the forward speed, despite the name. The difference is taken in 64 bits so that it
    // cannot overflow before it is limited; going from 0 to kCruise takes 128 calls.
    const int64_t wide = static_cast<int64_t>(target) - now;
    const int32_t d = wide > 0x2000 ? 0x2000 : (wide < -0x2000 ? -0x2000 : static_cast<int32_t>(wide));
    const int16_t phase = s16(rdram, task, race_intro_flyover::pitchPhase);
    // The pitch phase rises while the speed holds or grows, and falls while it drops. The first
    // call from a standstill still sees a speed of 0 and takes the falling branch.
    if (d >= 0 && now != 0) {
        // The test precedes the addition, so a phase counted up from 0 passes 2040 and comes to
        // rest at 2080, not at 2048.
        if (phase < 2048) {
            setS16(rdram, task, race_intro_flyover::pitchPhase, phase + 40);
        }
    } else if (phase != 0) {
        // The fall ends on exactly 0, which relies on the phase being a multiple of 40.
        setS16(rdram, task, race_intro_flyover::pitchPhase, phase - 40);
    }
    store(rdram, task + race_intro_flyover::speed, static_cast<int32_t>(static_cast<int64_t>(now) + d));
}

void approachRaceIntroFlyoverPitchVelocity(uint8_t* rdram, uint32_t task, int16_t target) {
    const int16_t now = s16(rdram, task, race_intro_flyover::turnRate);
    // Steers the turn rate, despite the name, and banks the body to match. The new rate is used
    // below, so the roll answers in the same call.
    const int32_t turn = static_cast<int16_t>(now + clampStep(target - now, 4));
    setS16(rdram, task, race_intro_flyover::turnRate, turn);
    const int32_t roll = s16(rdram, task, race_intro_flyover::roll);
    // The roll closes an eighth of its gap to -2 * turn. The shift rounds down: with turn 4 and
    // roll 0 the step is -8 >> 3 = -1, while a gap of 1 to 7 gives no step, so a negative roll
    // settling towards 0 stops at -7.
    setS16(rdram, task, race_intro_flyover::roll, roll + ((-2 * turn - roll) >> 3));
}

void updateRaceIntroFlyoverActor(uint8_t* rdram, uint32_t task) {
    setS16(rdram, task, race_intro_flyover::spin,
           s16(rdram, task, race_intro_flyover::spin) + s16(rdram, task, race_intro_flyover::spinStep));
    // The heading turns before the position moves, so the displacement below follows this frame's
    // direction.
    const auto heading = static_cast<int16_t>(s16(rdram, task, race_intro_flyover::heading) +
                                              s16(rdram, task, race_intro_flyover::turnRate));
    setS16(rdram, task, race_intro_flyover::heading, heading);
    const VectorCell<uint32_t> p{task + race_intro_flyover::position};
    // Position sums are done on unsigned words, where a negative step adds as its two's complement
    // and wraps without signed overflow.
    store(rdram, p.y, load(rdram, p.y) + load_as<uint32_t>(rdram, task + race_intro_flyover::verticalSpeed));
    const int64_t speed = load(rdram, task + race_intro_flyover::speed);
    // The product needs 64 bits: kCruise times a sine of 4096 is already 2^32. Dividing by 4096
    // removes the sine's scale, so with a cosine of 4096 the z step below is -16.0.
    const int64_t dx = (-speed * fixedSine(rdram, heading)) / 4096;
    store(rdram, p.x, load(rdram, p.x) + static_cast<uint32_t>(dx));
    const int64_t dz = (-speed * fixedCosine(rdram, heading)) / 4096;
    store(rdram, p.z, load(rdram, p.z) + static_cast<uint32_t>(dz));
    // Maps a sine of 4096 to pitch 0, of 0 to 64 and of -4096 to 128. This overwrites the pitch
    // that place() cleared, so the phase alone decides it while the actor moves.
    setS16(rdram, task, race_intro_flyover::pitch,
           128 - (fixedSine(rdram, s16(rdram, task, race_intro_flyover::pitchPhase) + 1024) + 4096) / 64);
    // Queued on every movement step, so hanging states are drawn as well as flying ones.
    addRenderCallback(rdram, sceneLayerRenderQueue(kDrawQueue), addr::drawRaceIntroFlyoverActor, task);
}

void drawRaceIntroFlyoverActor(uint8_t* rdram, uint32_t task) {
    if (load(rdram, firstViewportPending) != 0) {
        store(rdram, task + race_intro_flyover::matricesValid, 0);
    }
    // Tested before any matrix is allocated, so a viewport too far from the actor costs neither
    // matrix space nor commands.
    if (isPositionNearCurrentRaceViewportCamera(rdram, task + race_intro_flyover::position) == 0) {
        return;
    }
    if (load(rdram, task + race_intro_flyover::matricesValid) == 0) {
        // The top part is built in the body's own space: turned by the spin angle and raised 96.0
        // along y.
        makeFixedRotationY(rdram, task + race_intro_flyover::workTop, s16(rdram, task, race_intro_flyover::spin));
        store(rdram, task + race_intro_flyover::workTop + kFixedTransformTranslationOffset.x, 0);
        store(rdram, task + race_intro_flyover::workTop + kFixedTransformTranslationOffset.y, 0x600000);
        store(rdram, task + race_intro_flyover::workTop + kFixedTransformTranslationOffset.z, 0);
        // The body model is turned 2048 angle units from the heading the movement step uses; the
        // cast wraps the sum to 16 bits.
        makeFixedRotationZXY(rdram, task + race_intro_flyover::workBody, s16(rdram, task, race_intro_flyover::pitch),
                             static_cast<int16_t>(s16(rdram, task, race_intro_flyover::heading) + 2048),
                             s16(rdram, task, race_intro_flyover::roll));
        copy_guest(rdram, task + race_intro_flyover::workBody + kFixedTransformTranslationOffset,
                   task + race_intro_flyover::position, 12);
        // Composing with the body makes the top follow its position, heading, pitch and roll while
        // keeping its own spin. The body must have its translation by now.
        composeFixedTransforms(rdram, task + race_intro_flyover::workTop, task + race_intro_flyover::workBody,
                               task + race_intro_flyover::workComposed);
        store(rdram, task + race_intro_flyover::bodyMatrix,
              allocFixedTransformMatrix(rdram, task + race_intro_flyover::workBody));
        store(rdram, task + race_intro_flyover::topMatrix,
              allocFixedTransformMatrix(rdram, task + race_intro_flyover::workComposed));
    }
    const uint32_t top = load(rdram, task + race_intro_flyover::topMatrix);
    // Without a matrix for the top nothing is drawn, the body included.
    if (top == 0) {
        return;
    }
    gfx::appendCommand(rdram, gfx::kPipeSync, 0);
    // Both asset bases are looked up at each draw, as blocks of a relocatable heap may move, and
    // are set before the display lists that use them.
    gfx::appendCommand(rdram, 0xBC000806, getRelocatableHeapBlockBase(rdram, getAssetHandle(rdram, 10)));
    gfx::appendCommand(rdram, 0xBC000C06, getRelocatableHeapBlockBase(rdram, getAssetHandle(rdram, 11)));
    gfx::appendCommand(rdram, kLoadModelView, load(rdram, task + race_intro_flyover::bodyMatrix));
    gfx::appendCommand(rdram, gfx::kDisplayList, raceFlyoverBodyModel);
    // Replaces the body's matrix, so this load must stay between the two display lists.
    gfx::appendCommand(rdram, kLoadModelView, top);
    gfx::appendCommand(rdram, gfx::kDisplayList, raceFlyoverTopModel);
}

PHC_PLAIN_FUNCTION(approachRaceIntroFlyoverSpinStep)
PHC_PLAIN_FUNCTION(approachRaceIntroFlyoverVerticalVelocity)
PHC_PLAIN_FUNCTION(approachRaceIntroFlyoverOrbitRadius)
PHC_PLAIN_FUNCTION(approachRaceIntroFlyoverPitchVelocity)
PHC_PLAIN_FUNCTION(updateRaceIntroFlyoverActor)
PHC_PLAIN_FUNCTION(drawRaceIntroFlyoverActor)

// ---- The chains ----

void initRaceIntroFlyoverActor(uint8_t* rdram, uint32_t task) {
    // On any other course the callback is left unchanged: the actor is neither placed nor drawn,
    // and this check simply runs again.
    const int16_t course = load(rdram, raceSession + race_session::courseId);
    if (course == 3) {
        setCallbackTaskCallback(rdram, task, addr::initRaceIntroFlyoverLongPan);
    } else if (course == 6) {
        setCallbackTaskCallback(rdram, task, addr::initRaceIntroFlyoverShortPan);
    }
}

// Course 3: hangs spinning, takes off at progress point 53, flies back after
// lap 1 and circles after lap 2.
void initRaceIntroFlyoverLongPan(uint8_t* rdram, uint32_t task) {
    place(rdram, task, kLongPanStart);
    setCallbackTaskCallback(rdram, task, addr::waitRaceIntroFlyoverLongPanTrigger);
}
void waitRaceIntroFlyoverLongPanTrigger(uint8_t* rdram, uint32_t task) {
    hang(rdram, task, kSpin);
    // Takes off only in a call that reads exactly 53. The timer is set here because the rise
    // counts it down from its first call.
    if (progressPoint(rdram) == 53) {
        setS16(rdram, task, race_intro_flyover::timer, 106);
        setCallbackTaskCallback(rdram, task, addr::updateRaceIntroFlyoverLongPanRise);
    }
}
void updateRaceIntroFlyoverLongPanRise(uint8_t* rdram, uint32_t task) {
    // Gains 197.0 in height: 17.0 over the 16 calls of building up vertical speed, then 2.0 in
    // each of the other 90.
    flyTimed(rdram, task, {kSpin, 0x20000, kCruise, 0}, addr::updateRaceIntroFlyoverLongPanPitchUp, 42);
}
void updateRaceIntroFlyoverLongPanPitchUp(uint8_t* rdram, uint32_t task) {
    // Levels off and turns, despite the name: the turn rate reaches 48 in 12 calls, and the 42
    // calls add 1752 to the heading.
    flyTimed(rdram, task, {kSpin, 0, kCruise, 48}, addr::updateRaceIntroFlyoverLongPanHold, 150);
}
void updateRaceIntroFlyoverLongPanHold(uint8_t* rdram, uint32_t task) {
    // The turn rate needs 11 calls to fade from 48, adding a last 264 to the heading, before the
    // course is straight. The next state sets its own timer, hence the 0.
    flyTimed(rdram, task, {kSpin, 0, kCruise, 0}, addr::initRaceIntroFlyoverLongPanReturn, 0);
}
void initRaceIntroFlyoverLongPanReturn(uint8_t* rdram, uint32_t task) {
    // Runs again on each call until the lap count reads 1, pinning the actor at the spot and
    // renewing the timer. With no movement step no draw is queued, so it stays out of sight while
    // it waits.
    place(rdram, task, kLongPanReturn);
    setS16(rdram, task, race_intro_flyover::timer, 340);
    if (completedLaps(rdram) == 1) {
        setCallbackTaskCallback(rdram, task, addr::updateRaceIntroFlyoverLongPanReturn);
    }
}
void updateRaceIntroFlyoverLongPanReturn(uint8_t* rdram, uint32_t task) {
    // Sinks 665.0 over its 340 calls. The turn rate of -3 is within one step, so it holds from the
    // first call and takes 1020 off the heading.
    flyTimed(rdram, task, {kSpin, -0x20000, kCruise, -3}, addr::initRaceIntroFlyoverIdle, 0);
}
void initRaceIntroFlyoverIdle(uint8_t* rdram, uint32_t task) {
    // Waits like the return state, placed anew and undrawn on each call, until the lap count reads
    // 2.
    place(rdram, task, kIdle);
    if (completedLaps(rdram) == 2) {
        setCallbackTaskCallback(rdram, task, addr::updateRaceIntroFlyoverIdle);
    }
}
// Sets no further callback, so this state lasts. Constant speed with a constant turn rate closes
// the path into a circle; the rate gets to 10 in three calls: 4, 8, 10.
void updateRaceIntroFlyoverIdle(uint8_t* rdram, uint32_t task) { fly(rdram, task, {kSpin, 0, kCruise, 10}); }

// Course 6: stands at its first spot, moves to the second after lap 1 and
// circles from the third after lap 2.
void initRaceIntroFlyoverShortPan(uint8_t* rdram, uint32_t task) {
    place(rdram, task, kShortPanStart);
    setCallbackTaskCallback(rdram, task, addr::waitRaceIntroFlyoverShortPanSecond);
}
void waitRaceIntroFlyoverShortPanSecond(uint8_t* rdram, uint32_t task) {
    // A slow spin: the target of 48 is reached from 0 in 12 calls.
    hang(rdram, task, 48);
    if (completedLaps(rdram) == 1) {
        setCallbackTaskCallback(rdram, task, addr::initRaceIntroFlyoverShortPanSecond);
    }
}
void initRaceIntroFlyoverShortPanSecond(uint8_t* rdram, uint32_t task) {
    // Puts the spin step back to 0, so the top slows at once and then builds up to the full 304 in
    // the next state.
    place(rdram, task, kShortPanSecond);
    setCallbackTaskCallback(rdram, task, addr::waitRaceIntroFlyoverShortPanFinal);
}
void waitRaceIntroFlyoverShortPanFinal(uint8_t* rdram, uint32_t task) {
    hang(rdram, task, kSpin);
    if (completedLaps(rdram) == 2) {
        setCallbackTaskCallback(rdram, task, addr::initRaceIntroFlyoverShortPanFinal);
    }
}
void initRaceIntroFlyoverShortPanFinal(uint8_t* rdram, uint32_t task) {
    // Starts at full cruise speed with a spin step of 0, so the actor flies at once while its top
    // takes 76 calls to come up to speed.
    place(rdram, task, kShortPanFinal);
    setCallbackTaskCallback(rdram, task, addr::updateRaceIntroFlyoverShortPanFinal);
}
// The chain's last state. The turn rate reaches 24 in 6 calls, and at the same speed as course 3's
// circle, which turns at 10, this one is 2.4 times tighter.
void updateRaceIntroFlyoverShortPanFinal(uint8_t* rdram, uint32_t task) { fly(rdram, task, {kSpin, 0, kCruise, 24}); }

PHC_PLAIN_FUNCTION(initRaceIntroFlyoverActor)
PHC_PLAIN_FUNCTION(initRaceIntroFlyoverLongPan)
PHC_PLAIN_FUNCTION(waitRaceIntroFlyoverLongPanTrigger)
PHC_PLAIN_FUNCTION(updateRaceIntroFlyoverLongPanRise)
PHC_PLAIN_FUNCTION(updateRaceIntroFlyoverLongPanPitchUp)
PHC_PLAIN_FUNCTION(updateRaceIntroFlyoverLongPanHold)
PHC_PLAIN_FUNCTION(initRaceIntroFlyoverLongPanReturn)
PHC_PLAIN_FUNCTION(updateRaceIntroFlyoverLongPanReturn)
PHC_PLAIN_FUNCTION(initRaceIntroFlyoverIdle)
PHC_PLAIN_FUNCTION(updateRaceIntroFlyoverIdle)
PHC_PLAIN_FUNCTION(initRaceIntroFlyoverShortPan)
PHC_PLAIN_FUNCTION(waitRaceIntroFlyoverShortPanSecond)
PHC_PLAIN_FUNCTION(initRaceIntroFlyoverShortPanSecond)
PHC_PLAIN_FUNCTION(waitRaceIntroFlyoverShortPanFinal)
PHC_PLAIN_FUNCTION(initRaceIntroFlyoverShortPanFinal)
PHC_PLAIN_FUNCTION(updateRaceIntroFlyoverShortPanFinal)

}  // namespace game
