#pragma once
// The frame the ending's cast stands on: the cast actor's record, the five
// characters' spawn rows, the shared globals' protocols and one interpreter
// of state rows. A character is a table of rows, each transcribed from its
// choreography cell by cell (kind, each-frame actions in order with the test
// among them, leaving actions in order, next state); each state is a
// registered game function whose body runs its row:
//
//     void waitEndingWrennaPhase9(uint8_t* rdram, uint32_t task) {
//         runEndingCastState(rdram, task, kWrennaStates[1]);
//     }
//
// Irregular rows call bespoke host functions through `call` actions or test
// through a predicate. Game thread only; everything lives in guest memory.

#include <array>
#include <cstdint>
#include <initializer_list>
#include <span>

#include "game/frame/GuestCells.h"
#include "game/screens/credits/EndingCreditsMemoryMap.h"

namespace game {

// `EndingCastActor`: a CallbackTask read through its user words.
namespace ending_cast_actor {
inline constexpr Field<int32_t> posX{0x18};           // s32 16.16
inline constexpr Field<uint32_t> posY{0x1C};          // s32 16.16
inline constexpr Field<int32_t> posZ{0x20};           // s32 16.16
inline constexpr Field<int16_t> rotX{0x24};           // s16 FixedAngle
inline constexpr Field<int16_t> rotY{0x26};           // s16 FixedAngle
inline constexpr Field<int16_t> rotZ{0x28};           // s16 FixedAngle
inline constexpr Field<uint16_t> stepCounter{0x2A};   // u16
inline constexpr Field<uint16_t> auxCounter{0x2C};    // u16 (Oriel)
inline constexpr Field<uint16_t> boardModel{0x2E};    // u16 (Oriel)
inline constexpr Field<uint16_t> boardTexture{0x30};  // u16 (Oriel)
}  // namespace ending_cast_actor

// The model slot of each character (the character index is the same).
inline constexpr int16_t kEndingTarrowSlot = 0;
inline constexpr int16_t kEndingWrennaSlot = 1;
inline constexpr int16_t kEndingPippoSlot = 2;
inline constexpr int16_t kEndingOrielSlot = 3;
inline constexpr int16_t kEndingBorinSlot = 4;

// ---- Spawn: what each character's init writes ----
struct EndingCastSpawn {
    int16_t slot;
    int32_t posX, posY, posZ;
    int16_t rotX, rotY, rotZ;
    int32_t firstAnimation;
};
// In creation order: Tarrow, Wrenna, Borin, Pippo, Oriel.
inline constexpr EndingCastSpawn kEndingTarrowSpawn = {kEndingTarrowSlot, 0x1900000, 0, 0, 0, 3072, 0, 0};
inline constexpr EndingCastSpawn kEndingWrennaSpawn = {
    kEndingWrennaSlot, static_cast<int32_t>(0xFE700000u), 0, 0, 0, 1024, 0, 15};
inline constexpr EndingCastSpawn kEndingBorinSpawn = {
    kEndingBorinSlot, static_cast<int32_t>(0xFE700000u), 0, 0, 0, 1024, 0, 3};
inline constexpr EndingCastSpawn kEndingPippoSpawn = {kEndingPippoSlot, 0x3248000, 0, 0, 0, 1024, 0, 37};
inline constexpr EndingCastSpawn kEndingOrielSpawn = {kEndingOrielSlot, 0x3B48000, 0, 0, 0, 0, 0, 39};
// Borin's shadow: offsets (-14.0, -14.0, 0) under bone 9 of model slot 4.
inline constexpr int32_t kEndingBorinShadowOffset = static_cast<int32_t>(0xFFF20000u);
inline constexpr uint8_t kEndingBorinShadowBone = 9;
inline constexpr uint16_t kEndingOrielBoardTexture = 3;

// The first half of an init (a step function, since the model's set-up is
// one): the user words, and the further words of Borin (his step counter and
// the shadow record) and Oriel (counters and board). Then the init calls
// initMainMenuSceneModel(slot, slot) and finishEndingCastSpawn.
void writeEndingCastSpawnWords(uint8_t* rdram, uint32_t task, const EndingCastSpawn& spawn);
// The first animation, the position and rotation from the words, then the
// first state. No draw is queued.
void finishEndingCastSpawn(uint8_t* rdram, uint32_t task, const EndingCastSpawn& spawn, uint32_t firstState);

// ---- The shared globals' protocols ----
// The phase is written only by assignment. The conditional form assigns
// `value` only over `over` and says whether it did.
void setEndingCreditsPhase(uint8_t* rdram, uint16_t value);
bool setEndingCreditsPhaseOver(uint8_t* rdram, uint16_t value, uint16_t over);
// A slot's aura runs while its byte is 0 and removes itself once it is not.
void setEndingAuraStopFlag(uint8_t* rdram, uint32_t slot, uint8_t value);

// ---- State rows ----

// The kinds of state of the choreography tables (the rows say which; the
// interpreter reads the test and the actions, not the kind).
enum class CastKind : uint8_t {
    Spawn,
    PhaseWait,
    AnimationEndWait,
    FrameCountWait,
    RepeatAnimation,
    Slide,
    Hop,
    HandshakeWait,
    HandshakeHop,
    Immediate,
    SpinStepWait,
    FinalPose,
    NoOp,
};

struct CastAction;
struct CastFrame;
using CastCall = void (*)(uint8_t* rdram, uint32_t task, const CastAction& action);
using CastPredicate = bool (*)(uint8_t* rdram, uint32_t task, const CastFrame& frame);

enum class CastOp : uint8_t {
    Step,              // stepMainMenuSceneModelAnimation; its result is the frame's step result
    Loop,              // loopMainMenuSceneModelAnimation
    Draw,              // addMainMenuSceneModelDrawCallback
    SetPosition,       // setMainMenuSceneModelPosition from the three words
    SetRotation,       // setMainMenuSceneModelRotation from the three angles
    Test,              // the row's test; when it passes the leaving actions run here
    AddWord,           // word a += b (s32, wrapping)
    SetWord,           // word a = b (s32)
    AddAngle,          // angle a += b (s16, wrapping)
    SetAngle,          // angle a = b
    SetCounter,        // stepCounter = b
    IncrementCounter,  // stepCounter += 1 (u16)
    HopWord,           // word a += b while the stepCounter read now is below 5, else -= b
    Animation,         // setMainMenuSceneModelAnimation(slot, b)
    RepeatAnimation,   // stepCounter += 1 and, while it is below c, animation b again
    SetPhase,          // endingCreditsPhase = b; with c >= 0 only over the value c
    SetAuraFlag,       // endingAuraStopFlags[b] = c
    SetSpinStep,       // endingSpinStep = b
    SetToken,          // endingHandshakeLoopCount = b
    IncrementToken,    // endingHandshakeLoopCount += 1
    CreateTask,        // createCallbackTask(function, 0, 100)
    Call,              // a bespoke host function with the action's values
};

// When an action runs: always, only after the frame's last step returned 0
// or 1, only once the test has run and not passed, or only while the phase
// has the guard's value.
enum class CastGuard : uint8_t { Always, StepReturned0, StepReturned1, Staying, PhaseIs };

struct CastAction {
    CastOp op = CastOp::Draw;
    CastGuard guard = CastGuard::Always;
    uint16_t guardValue = 0;
    int32_t a = 0, b = 0, c = 0, d = 0;
    uint32_t function = 0;  // CreateTask: the N64 address of the init
    CastCall call = nullptr;
};

// Up to 14 actions in their order.
struct CastActions {
    static constexpr size_t kCapacity = 14;
    std::array<CastAction, kCapacity> items{};
    uint8_t count = 0;
    constexpr CastActions() = default;
    constexpr CastActions(std::initializer_list<CastAction> list) {
        for (const CastAction& action : list) {
            items[count++] = action;  // more than kCapacity does not compile as a constant
        }
    }
    constexpr std::span<const CastAction> view() const { return {items.data(), count}; }
};

enum class CastTestKind : uint8_t {
    Never,           // FinalPose and NoOp
    Immediate,       // on the first frame
    PhaseEquals,     // endingCreditsPhase == value (all 16 bits)
    AnimationEnded,  // the frame's last step returned 1
    Count,           // the count idiom on stepCounter up to value (see below)
    RepeatReached,   // the last step returned 1 and stepCounter >= value
    SlideAtOrBelow,  // the word, as stored now, <= value (signed)
    SlideAtOrAbove,  // the word >= value (signed)
    TokenEquals,     // endingHandshakeLoopCount == value
    SpinStepEquals,  // endingSpinStep == value
    Predicate,       // a bespoke test
};

// The count idiom: with the old value c, c == K - 1 stores K and passes;
// otherwise c + 1 is stored as 16 bits. A state entered with a count at or
// above K counts on through the wrap to K - 1. The Test action's guard says
// which frames count.
struct CastTest {
    CastTestKind kind = CastTestKind::Never;
    int32_t value = 0;
    uint32_t word = 0;  // the slides' word
    CastPredicate predicate = nullptr;
};

struct EndingCastRow {
    uint32_t state;  // the N64 address of the row's own function
    int16_t slot;
    CastKind kind;
    CastTest test;
    CastActions eachFrame;
    CastActions onLeaving;
    uint32_t next;  // the N64 address of the next state, 0 for none
};

// What one frame has seen so far, for guards and bespoke actions.
struct CastFrame {
    int16_t slot = 0;
    int32_t lastStep = -1;  // -1 before the first step of the frame
    bool tested = false;
    bool passed = false;
};

// One frame of `row` for the actor `task`.
void runEndingCastState(uint8_t* rdram, uint32_t task, const EndingCastRow& row);

// Whether every row's next state is one of the rows (or 0 on a row whose
// test never passes).
bool endingCastNextsResolve(std::span<const EndingCastRow> rows);

// ---- Builders for the rows ----
namespace cast {
constexpr CastAction with(CastAction action, CastGuard guard, uint16_t value = 0) {
    action.guard = guard;
    action.guardValue = value;
    return action;
}
constexpr CastAction ifStep0(CastAction action) { return with(action, CastGuard::StepReturned0); }
constexpr CastAction ifStep1(CastAction action) { return with(action, CastGuard::StepReturned1); }
constexpr CastAction staying(CastAction action) { return with(action, CastGuard::Staying); }
constexpr CastAction ifPhase(uint16_t phase, CastAction action) { return with(action, CastGuard::PhaseIs, phase); }
constexpr CastAction step() { return {CastOp::Step}; }
constexpr CastAction loop() { return {CastOp::Loop}; }
constexpr CastAction draw() { return {CastOp::Draw}; }
constexpr CastAction setPosition() { return {CastOp::SetPosition}; }
constexpr CastAction setRotation() { return {CastOp::SetRotation}; }
constexpr CastAction test() { return {CastOp::Test}; }
constexpr CastAction add(uint32_t word, int32_t delta) {
    return {CastOp::AddWord, CastGuard::Always, 0, static_cast<int32_t>(word), delta};
}
constexpr CastAction set(uint32_t word, int32_t value) {
    return {CastOp::SetWord, CastGuard::Always, 0, static_cast<int32_t>(word), value};
}
constexpr CastAction addAngle(uint32_t angle, int32_t delta) {
    return {CastOp::AddAngle, CastGuard::Always, 0, static_cast<int32_t>(angle), delta};
}
constexpr CastAction setAngle(uint32_t angle, int32_t value) {
    return {CastOp::SetAngle, CastGuard::Always, 0, static_cast<int32_t>(angle), value};
}
constexpr CastAction setCounter(int32_t value) { return {CastOp::SetCounter, CastGuard::Always, 0, 0, value}; }
constexpr CastAction incrementCounter() { return {CastOp::IncrementCounter}; }
constexpr CastAction hop(uint32_t word, int32_t delta) {
    return {CastOp::HopWord, CastGuard::Always, 0, static_cast<int32_t>(word), delta};
}
constexpr CastAction animation(int32_t index) { return {CastOp::Animation, CastGuard::Always, 0, 0, index}; }
constexpr CastAction repeatAnimation(int32_t index, int32_t times) {
    return {CastOp::RepeatAnimation, CastGuard::Always, 0, 0, index, times};
}
constexpr CastAction setPhase(uint16_t value) { return {CastOp::SetPhase, CastGuard::Always, 0, 0, value, -1}; }
constexpr CastAction setPhaseOver(uint16_t value, uint16_t over) {
    return {CastOp::SetPhase, CastGuard::Always, 0, 0, value, over};
}
constexpr CastAction auraFlag(uint32_t slot, uint8_t value) {
    return {CastOp::SetAuraFlag, CastGuard::Always, 0, 0, static_cast<int32_t>(slot), value};
}
constexpr CastAction spinStep(uint8_t value) { return {CastOp::SetSpinStep, CastGuard::Always, 0, 0, value}; }
constexpr CastAction setToken(uint8_t value) { return {CastOp::SetToken, CastGuard::Always, 0, 0, value}; }
constexpr CastAction incrementToken() { return {CastOp::IncrementToken}; }
constexpr CastAction createTask(uint32_t init) { return {CastOp::CreateTask, CastGuard::Always, 0, 0, 0, 0, 0, init}; }
constexpr CastAction call(CastCall function, int32_t a = 0, int32_t b = 0, int32_t c = 0, int32_t d = 0) {
    return {CastOp::Call, CastGuard::Always, 0, a, b, c, d, 0, function};
}

constexpr CastTest never() { return {CastTestKind::Never}; }
constexpr CastTest immediate() { return {CastTestKind::Immediate}; }
constexpr CastTest phaseIs(uint16_t value) { return {CastTestKind::PhaseEquals, value}; }
constexpr CastTest animationEnded() { return {CastTestKind::AnimationEnded}; }
constexpr CastTest count(int32_t frames) { return {CastTestKind::Count, frames}; }
constexpr CastTest repeatReached(int32_t times) { return {CastTestKind::RepeatReached, times}; }
constexpr CastTest atOrBelow(uint32_t word, int32_t target) { return {CastTestKind::SlideAtOrBelow, target, word}; }
constexpr CastTest atOrAbove(uint32_t word, int32_t target) { return {CastTestKind::SlideAtOrAbove, target, word}; }
constexpr CastTest tokenIs(uint8_t value) { return {CastTestKind::TokenEquals, value}; }
constexpr CastTest spinStepIs(uint8_t value) { return {CastTestKind::SpinStepEquals, value}; }
constexpr CastTest predicate(CastPredicate test) { return {CastTestKind::Predicate, 0, 0, test}; }
}  // namespace cast

}  // namespace game
