#pragma once
// Fixed guest addresses and layouts of the race's records in RDRAM: the four
// racer records, the race control block, the race's globals and the game-data
// tables the racers read. Every race and menu component addresses these cells
// through this header; the course records and the cameras' remaining fields are
// added by their own components. The list only grows.

#include <cstdint>
#include <type_traits>

#include "game/frame/GuestCells.h"
#include "game/kernel/KernelMemoryMap.h"

namespace game {

// How a record field is read: its element width in bytes and count, and its sign.
enum class FieldSign : uint8_t { Unsigned, Signed, Float };

struct RecordField {
    const char* name;
    uint32_t offset;
    uint8_t width;   // bytes per element (1, 2, 4)
    uint16_t count;  // elements (1 for a scalar)
    FieldSign sign;
};

// The constant a table's row names: a scalar is a typed field of its width and
// sign, three elements of two bytes or more a vector of them, more elements an
// array of them, and a block of bytes the plain offset of its first byte.
template <unsigned Width, FieldSign Sign>
constexpr auto recordFieldScalar() {
    static_assert(Width == 1 || Width == 2 || Width == 4, "a record field is 1, 2 or 4 bytes wide");
    if constexpr (Sign == FieldSign::Float) {
        static_assert(Width == 4, "a float field is 4 bytes wide");
        return float{};
    } else if constexpr (Width == 1) {
        return std::conditional_t<Sign == FieldSign::Signed, int8_t, uint8_t>{};
    } else if constexpr (Width == 2) {
        return std::conditional_t<Sign == FieldSign::Signed, int16_t, uint16_t>{};
    } else {
        return std::conditional_t<Sign == FieldSign::Signed, int32_t, uint32_t>{};
    }
}
template <unsigned Width, unsigned Count, FieldSign Sign>
using RecordFieldType = std::conditional_t<
    Count == 1, Field<decltype(recordFieldScalar<Width, Sign>())>,
    std::conditional_t<Width == 1, uint32_t,
                       std::conditional_t<Count == 3, VectorField<decltype(recordFieldScalar<Width, Sign>())>,
                                          ArrayField<decltype(recordFieldScalar<Width, Sign>()), Count>>>>;

// RacePlayer: four records of 0x60C bytes. Each row: name, offset, element
// width, element count, sign. Rows of blocks owned by other components (the
// transforms, model parts, the speed-fan record) give the block's bytes.
// clang-format off
#define PHC_RACE_PLAYER_FIELDS(X)                                   \
    X(racerIndex,              0x000, 2, 1,  Unsigned)              \
    X(labelNumber,             0x002, 2, 1,  Unsigned)              \
    X(cpuControlled,           0x004, 1, 1,  Unsigned)              \
    X(setupCharacter,          0x005, 1, 1,  Unsigned)              \
    X(setupBoard,              0x006, 1, 1,  Unsigned)              \
    X(setupBoardTexture,       0x007, 1, 1,  Unsigned)              \
    X(menuHighlight,           0x008, 1, 1,  Unsigned)              \
    X(money,                   0x00C, 4, 1,  Signed)                \
    X(characterId,             0x010, 1, 1,  Unsigned)              \
    X(boardId,                 0x011, 1, 1,  Unsigned)              \
    X(boardTextureIndex,       0x012, 1, 1,  Unsigned)              \
    X(isRacing,                0x013, 1, 1,  Unsigned)              \
    X(isGhost,                 0x014, 1, 1,  Signed)                \
    X(recordInput,             0x015, 1, 1,  Unsigned)              \
    X(playbackInput,           0x016, 1, 1,  Unsigned)              \
    X(targetLane,              0x017, 1, 1,  Unsigned)              \
    X(saveField18,             0x018, 2, 1,  Unsigned)              \
    X(actionUseChance,         0x01A, 1, 1,  Unsigned)              \
    X(itemUseChance,           0x01B, 1, 1,  Unsigned)              \
    X(positionX,               0x01C, 4, 1,  Signed)                \
    X(positionY,               0x020, 4, 1,  Signed)                \
    X(positionZ,               0x024, 4, 1,  Signed)                \
    X(drawPosition,            0x028, 4, 3,  Signed)                \
    X(previousPositionX,       0x034, 4, 1,  Signed)                \
    X(previousPositionY,       0x038, 4, 1,  Signed)                \
    X(previousPositionZ,       0x03C, 4, 1,  Signed)                \
    X(velocityX,               0x040, 4, 1,  Signed)                \
    X(velocityY,               0x044, 4, 1,  Signed)                \
    X(velocityZ,               0x048, 4, 1,  Signed)                \
    X(groundClearance,         0x058, 4, 1,  Signed)                \
    X(lowerPositionY,          0x05C, 4, 1,  Signed)                \
    X(rideHeight,              0x060, 4, 1,  Signed)                \
    X(groundLift,              0x064, 4, 1,  Signed)                \
    X(pivotHeight,             0x068, 4, 1,  Signed)                \
    X(trickRotationX,          0x06C, 2, 1,  Signed)                \
    X(trickRotationY,          0x06E, 2, 1,  Signed)                \
    X(trickRotationZ,          0x070, 2, 1,  Signed)                \
    X(slopeVerticalSpeed,      0x074, 4, 1,  Signed)                \
    X(modeTimer,               0x07C, 4, 1,  Signed)                \
    X(modeWord80,              0x080, 4, 1,  Signed)                \
    X(heldButtons,             0x084, 4, 1,  Unsigned)              \
    X(pressedButtons,          0x088, 4, 1,  Unsigned)              \
    X(previousButtons,         0x08C, 4, 1,  Unsigned)              \
    X(stickX,                  0x090, 1, 1,  Signed)                \
    X(stickY,                  0x091, 1, 1,  Signed)                \
    X(backwardFrames,          0x092, 1, 1,  Signed)                \
    X(turnaroundFrames,        0x093, 1, 1,  Signed)                \
    X(partTransforms,          0x094, 1, 0x1C0, Unsigned)           \
    X(localForwardSpeed,       0x254, 4, 1,  Signed)                \
    X(localLateralSpeed,       0x258, 4, 1,  Signed)                \
    X(baseMaxSpeed,            0x25C, 4, 1,  Signed)                \
    X(gravity,                 0x260, 4, 1,  Signed)                \
    X(tuningSlot2,             0x264, 4, 1,  Signed)                \
    X(tuningSlot3,             0x268, 4, 1,  Signed)                \
    X(tuningSlot5,             0x26C, 4, 1,  Signed)                \
    X(tuningSlot6,             0x270, 4, 1,  Signed)                \
    X(tuningSlot4,             0x274, 4, 1,  Signed)                \
    X(tuningSlot7,             0x278, 4, 1,  Signed)                \
    X(tuningSlot8,             0x27C, 4, 1,  Signed)                \
    X(collisionRadius,         0x280, 4, 1,  Signed)                \
    X(collisionHeight,         0x284, 4, 1,  Signed)                \
    X(jointBaseAngles,         0x288, 2, 3,  Signed)                \
    X(projectedPosition,       0x290, 4, 3,  Signed)                \
    X(horizontalSpeed,         0x29C, 4, 1,  Signed)                \
    X(grabStartFrames,         0x2A0, 2, 1,  Signed)                \
    X(grabTrickId,             0x2A2, 2, 1,  Signed)                \
    X(grabHoldFrames,          0x2A4, 2, 1,  Signed)                \
    X(trickKind,               0x2A6, 2, 1,  Signed)                \
    X(trickInputState,         0x2A8, 2, 6,  Signed)                \
    X(trickInputStep,          0x2B4, 2, 6,  Signed)                \
    X(trickScoreCounter,       0x2C0, 2, 1,  Signed)                \
    X(bestTrickCombo,          0x2C2, 1, 1,  Signed)                \
    X(trickResult,             0x2C3, 1, 1,  Unsigned)              \
    X(landedTrickBits,         0x2C4, 2, 1,  Unsigned)              \
    X(pendingHitBits,          0x2C6, 2, 1,  Unsigned)              \
    X(lastVelocityX,           0x2C8, 4, 1,  Signed)                \
    X(lastVelocityZ,           0x2CC, 4, 1,  Signed)                \
    X(lastAttackerIndex,       0x2D2, 2, 1,  Signed)                \
    X(countdown2D4,            0x2D4, 2, 1,  Signed)                \
    X(knockdownScale,          0x2D6, 2, 1,  Signed)                \
    X(speedPenaltyCount,       0x2D8, 2, 1,  Signed)                \
    X(speedFanTimer,           0x2DA, 2, 1,  Signed)                \
    X(speedFanReverse,         0x2DC, 1, 1,  Unsigned)              \
    X(hitAngle,                0x2DE, 2, 1,  Signed)                \
    X(hitImpulseX,             0x2E0, 4, 1,  Signed)                \
    X(hitImpulseZ,             0x2E4, 4, 1,  Signed)                \
    X(fallSurfaceHint,         0x2E8, 2, 1,  Signed)                \
    X(pitch,                   0x2EA, 2, 1,  Signed)                \
    X(heading,                 0x2EC, 2, 1,  Signed)                \
    X(roll,                    0x2EE, 2, 1,  Signed)                \
    X(groundPitch,             0x2F0, 2, 1,  Signed)                \
    X(groundRoll,              0x2F4, 2, 1,  Signed)                \
    X(turnAccumulator,         0x2F6, 2, 1,  Signed)                \
    X(carveFactor,             0x2F8, 2, 1,  Signed)                \
    X(leanBlend,               0x2FA, 2, 1,  Signed)                \
    X(stateFlags,              0x2FC, 4, 1,  Unsigned)              \
    X(mode,                    0x300, 2, 1,  Signed)                \
    X(subMode,                 0x302, 2, 1,  Signed)                \
    X(modePhase,               0x304, 2, 1,  Signed)                \
    X(modeWord306,             0x306, 2, 1,  Signed)                \
    X(trickSubstate,           0x308, 2, 1,  Signed)                \
    X(grabButton,              0x30A, 2, 1,  Signed)                \
    X(grabReleased,            0x30C, 2, 1,  Signed)                \
    X(trickWord30E,            0x30E, 2, 1,  Signed)                \
    X(targetMaxSpeed,          0x310, 4, 1,  Signed)                \
    X(maxSpeed,                0x314, 4, 1,  Signed)                \
    X(rankSpeedBonus,          0x318, 4, 1,  Signed)                \
    X(runOutTurnSide,          0x31C, 2, 1,  Signed)                \
    X(runOutTargetHeading,     0x31E, 2, 1,  Signed)                \
    X(invisibleTimer,          0x320, 2, 1,  Signed)                \
    X(surfaceType,             0x330, 1, 1,  Unsigned)              \
    X(previousSurfaceType,     0x331, 1, 1,  Unsigned)              \
    X(triggerHeading,          0x332, 2, 1,  Signed)                \
    X(triggerPitch,            0x334, 2, 1,  Signed)                \
    X(chargeHoldFrames,        0x336, 2, 1,  Signed)                \
    X(modelParts,              0x338, 1, 0x118, Unsigned)           \
    X(modelPartCount,          0x450, 2, 1,  Signed)                \
    X(motionNumber,            0x452, 2, 1,  Signed)                \
    X(motionFirstKeyframe,     0x454, 4, 1,  Signed)                \
    X(motionNextKeyframe,      0x458, 4, 1,  Signed)                \
    X(motionKeyframeCount,     0x45C, 2, 1,  Signed)                \
    X(motionKeyframesLeft,     0x45E, 2, 1,  Signed)                \
    X(motionKeyframeHold,      0x464, 2, 1,  Signed)                \
    X(motionHoldTimer,         0x466, 2, 1,  Signed)                \
    X(groundContactPoints,     0x468, 4, 12, Signed)                \
    X(shadowVertices,          0x498, 4, 1,  Unsigned)              \
    X(shadowMatrix,            0x49C, 4, 1,  Unsigned)              \
    X(boardEdgePoints,         0x4A0, 4, 12, Signed)                \
    X(previousBoardEdgePoints, 0x4D0, 4, 12, Signed)                \
    X(groundContactMask,       0x500, 1, 1,  Unsigned)              \
    X(surfaceHint,             0x502, 2, 1,  Signed)                \
    X(sectionProgress,         0x504, 4, 1,  Signed)                \
    X(lapCount,                0x508, 1, 1,  Signed)                \
    X(rank,                    0x509, 1, 1,  Signed)                \
    X(shieldActive,            0x50C, 4, 1,  Signed)                \
    X(itemUseWord,             0x510, 2, 1,  Signed)                \
    X(heldItemKind,            0x512, 1, 1,  Signed)                \
    X(itemSlotAPopIn,          0x513, 1, 1,  Signed)                \
    X(heldItemCount,           0x514, 1, 1,  Signed)                \
    X(heldActionKind,          0x515, 1, 1,  Signed)                \
    X(itemSlotBPopIn,          0x516, 1, 1,  Signed)                \
    X(hitLandedFlag,           0x517, 1, 1,  Unsigned)              \
    X(randomCursor,            0x518, 1, 1,  Unsigned)              \
    X(countdown519,            0x519, 1, 1,  Unsigned)              \
    X(itemUseFrameByte,        0x51A, 1, 1,  Unsigned)              \
    X(checkpointMask,          0x51C, 4, 1,  Unsigned)              \
    X(smoothedPathOffset,      0x520, 4, 1,  Signed)                \
    X(cpuJumpRequest,          0x524, 1, 1,  Unsigned)              \
    X(cpuFullCharge,           0x525, 1, 1,  Unsigned)              \
    X(cpuTrickMask,            0x527, 1, 1,  Unsigned)              \
    X(cpuSteer,                0x528, 1, 1,  Signed)                \
    X(pacingClass,             0x529, 1, 1,  Signed)                \
    X(cpuPaceMode,             0x52A, 1, 1,  Signed)                \
    X(actionUseCountdown,      0x52C, 1, 1,  Unsigned)              \
    X(itemUseCountdown,        0x52D, 1, 1,  Unsigned)              \
    X(pacingRivalIndex,        0x52B, 1, 1,  Signed)                \
    X(partMatrices,            0x530, 4, 14, Unsigned)              \
    X(secondScore,             0x568, 4, 1,  Signed)                \
    X(score,                   0x56C, 4, 1,  Signed)                \
    X(coinMarkersPassed,       0x570, 2, 1,  Signed)                \
    X(coinMarkersOnCourse,     0x572, 2, 1,  Signed)                \
    X(ringsHit,                0x574, 2, 1,  Signed)                \
    X(ringsOnCourse,           0x576, 2, 1,  Signed)                \
    X(countdown,               0x578, 2, 1,  Signed)                \
    X(landingTimer57A,         0x57A, 1, 1,  Unsigned)              \
    X(landingCheer,            0x57B, 1, 1,  Unsigned)              \
    X(courseObjectRankBonus,   0x57C, 2, 1,  Signed)                \
    X(progressMeterPosition,   0x57E, 2, 1,  Signed)                \
    X(progressMeterBlink,      0x580, 1, 1,  Signed)                \
    X(loopingSoundVolume,      0x582, 2, 1,  Signed)                \
    X(loopingSoundId,          0x584, 2, 1,  Signed)                \
    X(loopingSoundParam,       0x588, 4, 1,  Float)                 \
    X(speedFan,                0x58C, 1, 0x78, Unsigned)            \
    X(rumbleFrames,            0x604, 2, 1,  Signed)                \
    X(rumbleStep,              0x606, 2, 1,  Signed)                \
    X(rumblePattern,           0x608, 1, 1,  Signed)                \
    X(demoFrameCounter,        0x60A, 2, 1,  Signed)
// clang-format on

inline constexpr uint32_t racePlayers = 0x80121D80;
inline constexpr uint32_t kRacePlayerSize = 0x60C;
inline constexpr uint32_t kRacePlayerCount = 4;
inline constexpr uint32_t racePlayersEnd = racePlayers + kRacePlayerSize * kRacePlayerCount;  // one past
// The first byte initRacePlayer clears: the set-up bytes before it survive.
inline constexpr uint32_t kRacePlayerSetUpSize = 0x1C;

constexpr uint32_t racePlayerRecord(uint32_t index) { return racePlayers + kRacePlayerSize * index; }

namespace race_player {
#define PHC_RACE_PLAYER_OFFSET_(name, offset, width, count, sign) \
    inline constexpr RecordFieldType<width, count, FieldSign::sign> name{offset};
PHC_RACE_PLAYER_FIELDS(PHC_RACE_PLAYER_OFFSET_)
#undef PHC_RACE_PLAYER_OFFSET_
// The position, previous position and velocity as the vectors their three
// rows are each, for a loop over the axes.
inline constexpr VectorField<int32_t> position{0x01C};          // s32[3], one with positionX, positionY and positionZ
inline constexpr VectorField<int32_t> previousPosition{0x034};  // s32[3], one with previousPositionX, Y and Z
inline constexpr VectorField<int32_t> velocity{0x040};          // s32[3], one with velocityX, velocityY and velocityZ
static_assert(position.x == positionX && position.y == positionY && position.z == positionZ);
static_assert(previousPosition.x == previousPositionX && previousPosition.y == previousPositionY &&
              previousPosition.z == previousPositionZ);
static_assert(velocity.x == velocityX && velocity.y == velocityY && velocity.z == velocityZ);

#define PHC_RACE_PLAYER_ROW_(name, offset, width, count, sign) {#name, offset, width, count, FieldSign::sign},
inline constexpr RecordField kFields[] = {PHC_RACE_PLAYER_FIELDS(PHC_RACE_PLAYER_ROW_)};
#undef PHC_RACE_PLAYER_ROW_
}  // namespace race_player

// Other names some components use for the same cells; code uses the names
// above. Each alias: its name, the offset and width it gives.
namespace race_player_alias {
inline constexpr RecordField kAliases[] = {
    {"groundSnapRange", 0x060, 4, 1, FieldSign::Signed},          // rideHeight
    {"wallContactFlags", 0x2C6, 2, 1, FieldSign::Unsigned},       // pendingHitBits
    {"wallVelocityX", 0x2C8, 4, 1, FieldSign::Signed},            // lastVelocityX
    {"wallVelocityZ", 0x2CC, 4, 1, FieldSign::Signed},            // lastVelocityZ
    {"surfaceIndex", 0x502, 2, 1, FieldSign::Signed},             // surfaceHint
    {"courseSection", 0x502, 2, 1, FieldSign::Signed},            // surfaceHint
    {"surfaceProgress", 0x504, 4, 1, FieldSign::Signed},          // sectionProgress
    {"minimumGroundHeight", 0x05C, 4, 1, FieldSign::Signed},      // lowerPositionY
    {"collectedCoins", 0x568, 4, 1, FieldSign::Signed},           // secondScore
    {"RacePlayerSpeedFan", 0x58C, 1, 0x78, FieldSign::Unsigned},  // speedFan
    {"itemStealGuard", 0x2D4, 2, 1, FieldSign::Signed},           // countdown2D4
    {"actionSixTimer", 0x320, 2, 1, FieldSign::Signed},           // invisibleTimer
    {"motionJoints", 0x338, 1, 0x118, FieldSign::Unsigned},       // modelParts
    {"jointTransforms", 0x094, 1, 0x1C0, FieldSign::Unsigned},    // partTransforms
    {"motionJointCount", 0x450, 2, 1, FieldSign::Signed},         // modelPartCount
    {"bodyHeight", 0x068, 4, 1, FieldSign::Signed},               // pivotHeight
    {"modelHeightScale", 0x2D6, 2, 1, FieldSign::Signed},         // knockdownScale
    {"motionStartOffset", 0x454, 4, 1, FieldSign::Signed},        // motionFirstKeyframe
    {"motionFrameOffset", 0x458, 4, 1, FieldSign::Signed},        // motionNextKeyframe
    {"motionFrameCount", 0x45C, 2, 1, FieldSign::Signed},         // motionKeyframeCount
    {"motionFramesLeft", 0x45E, 2, 1, FieldSign::Signed},         // motionKeyframesLeft
    {"motionFrameHold", 0x464, 2, 1, FieldSign::Signed},          // motionKeyframeHold
    {"motionHoldCounter", 0x466, 2, 1, FieldSign::Signed},        // motionHoldTimer
    {"forwardSpeed", 0x29C, 4, 1, FieldSign::Signed},             // horizontalSpeed
    {"leanInput", 0x2F6, 2, 1, FieldSign::Signed},                // turnAccumulator
    {"leanScale", 0x2F8, 2, 1, FieldSign::Signed},                // carveFactor
    {"loopingSoundPitch", 0x588, 4, 1, FieldSign::Float},         // loopingSoundParam
    // The racers' frame, score and jump scoring.
    {"tuningSlot1", 0x260, 4, 1, FieldSign::Signed},             // gravity
    {"airTrickKind", 0x2A2, 2, 1, FieldSign::Signed},            // grabTrickId
    {"airTrickBonus", 0x2A4, 2, 1, FieldSign::Signed},           // grabHoldFrames
    {"airTrickCount", 0x2A6, 2, 1, FieldSign::Signed},           // trickKind
    {"trickPoints", 0x2C0, 2, 1, FieldSign::Signed},             // trickScoreCounter
    {"trickCountMask", 0x2C4, 2, 1, FieldSign::Unsigned},        // landedTrickBits
    {"boardContactPoints", 0x4A0, 4, 12, FieldSign::Signed},     // boardEdgePoints
    {"lap", 0x508, 1, 1, FieldSign::Signed},                     // lapCount
    {"racePlace", 0x509, 1, 1, FieldSign::Signed},               // rank
    {"checkpointEvent", 0x524, 1, 1, FieldSign::Unsigned},       // cpuJumpRequest
    {"checkpointEventValue", 0x527, 1, 1, FieldSign::Unsigned},  // cpuTrickMask
    {"scoreEarned", 0x56C, 4, 1, FieldSign::Signed},             // score
    {"trickLanded", 0x57B, 1, 1, FieldSign::Unsigned},           // landingCheer
    {"rankProgressBonus", 0x57C, 2, 1, FieldSign::Signed},
    {"shieldStock", 0x510, 2, 1, FieldSign::Signed},          // itemUseWord
    {"actionSixReady", 0x51A, 1, 1, FieldSign::Unsigned},     // itemUseFrameByte
    {"hitResetCountdown", 0x57A, 1, 1, FieldSign::Unsigned},  // landingTimer57A
    {"lastAttacker", 0x2D2, 2, 1, FieldSign::Signed},         // lastAttackerIndex
    {"hitVelocityX", 0x2E0, 4, 1, FieldSign::Signed},         // hitImpulseX
    {"hitVelocityZ", 0x2E4, 4, 1, FieldSign::Signed},         // hitImpulseZ
    {"speedLimit", 0x310, 4, 1, FieldSign::Signed},           // targetMaxSpeed
    {"modeCounter", 0x304, 2, 1, FieldSign::Signed},          // modePhase       // courseObjectRankBonus
    {"isParticipating", 0x013, 1, 1, FieldSign::Unsigned},    // isRacing
    // The race HUD's, the rank pacing's and the result screens' names.
    {"labelSelector", 0x007, 1, 1, FieldSign::Unsigned},       // setupBoardTexture
    {"winCount", 0x018, 2, 1, FieldSign::Unsigned},            // saveField18
    {"computerRacer", 0x004, 1, 1, FieldSign::Unsigned},       // cpuControlled
    {"tricksMade", 0x2C3, 1, 1, FieldSign::Unsigned},          // trickResult
    {"orbitingSparkleCount", 0x2D8, 2, 1, FieldSign::Signed},  // speedPenaltyCount
    {"lapIndex", 0x508, 1, 1, FieldSign::Signed},              // lapCount
    {"shotsLeft", 0x510, 2, 1, FieldSign::Signed},             // itemUseWord
    {"itemSlotAKind", 0x512, 1, 1, FieldSign::Signed},         // heldItemKind
    {"itemSlotACount", 0x514, 1, 1, FieldSign::Signed},        // heldItemCount
    {"itemSlotBKind", 0x515, 1, 1, FieldSign::Signed},         // heldActionKind
    {"pacingState", 0x52A, 1, 1, FieldSign::Signed},           // cpuPaceMode
    // The course's pickups and score objects.
    {"computerControlled", 0x004, 1, 1, FieldSign::Unsigned},  // cpuControlled
    {"heldItemIconScale", 0x513, 1, 1, FieldSign::Signed},     // itemSlotAPopIn
    {"heldActionIconScale", 0x516, 1, 1, FieldSign::Signed},   // itemSlotBPopIn
    {"attackVolumeListHead", 0x50C, 4, 1, FieldSign::Signed},  // shieldActive
    {"coinsCollected", 0x570, 2, 1, FieldSign::Signed},        // coinMarkersPassed
    {"coinMarkerTotal", 0x572, 2, 1, FieldSign::Signed},       // coinMarkersOnCourse
    {"scoreAttackRingsHit", 0x574, 2, 1, FieldSign::Signed},   // ringsHit
    {"scoreAttackRingTotal", 0x576, 2, 1, FieldSign::Signed},  // ringsOnCourse
};
// Not an alias: the racer set-up and modes once called +0x58 `rideHeight`,
// which is +0x60 here; and +0x568 is sometimes called `score` (here
// secondScore, beside score at +0x56C). The names above hold.
}  // namespace race_player_alias

// Bits of stateFlags.
namespace race_player_flag {
inline constexpr uint32_t airborne = 0x00000001;
inline constexpr uint32_t keepTrickRotation = 0x00000002;
inline constexpr uint32_t pitchLocked = 0x00000004;
inline constexpr uint32_t skipLanding = 0x00000008;
inline constexpr uint32_t jumpCharging = 0x00000010;
inline constexpr uint32_t courseObjectBusy = 0x00000020;
inline constexpr uint32_t finished = 0x00000040;
inline constexpr uint32_t partMatricesReady = 0x00000080;
inline constexpr uint32_t shadowReady = 0x00000100;
inline constexpr uint32_t inFlight = 0x00000200;
inline constexpr uint32_t ridingBackward = 0x00000400;
inline constexpr uint32_t badLanding = 0x00000800;
inline constexpr uint32_t onCourseObject = 0x00001000;
inline constexpr uint32_t hitReaction = 0x00002000;
inline constexpr uint32_t sparkBlock = 0x00040000;
inline constexpr uint32_t viewportOverlay = 0x00080000;
inline constexpr uint32_t bodyHidden = 0x00400000;
inline constexpr uint32_t longStun = 0x00800000;
inline constexpr uint32_t inTriggerVolume = 0x02000000;
inline constexpr uint32_t rankBonusActive = 0x04000000;
inline constexpr uint32_t finishPoseShown = 0x08000000;
// Cleared together when a reaction ends.
inline constexpr uint32_t reactionBits = 0x01F3E004;
// While any of these is set invisibleTimer is cleared.
inline constexpr uint32_t clearsInvisibility = onCourseObject | hitReaction | finished | bodyHidden;
}  // namespace race_player_flag

// Bits of heldButtons and pressedButtons.
namespace race_button {
inline constexpr uint32_t a = 0x8000;
inline constexpr uint32_t b = 0x4000;
inline constexpr uint32_t stickUp = 0x10000;
inline constexpr uint32_t stickDown = 0x20000;
inline constexpr uint32_t stickRight = 0x40000;
inline constexpr uint32_t stickLeft = 0x80000;
}  // namespace race_button

// RaceSession, the race control block.
inline constexpr Cell<int16_t> raceSession{0x80121B50};
namespace race_session {
inline constexpr Field<int16_t> courseId{0x00};          // s16
inline constexpr Field<int16_t> lapTotal{0x02};          // s16, the race's number of laps
inline constexpr Field<uint8_t> activeRacerCount{0x04};  // u8
inline constexpr Field<uint8_t> playerCount{0x05};       // u8
inline constexpr Field<uint8_t> freezeFlag{0x06};        // u8
inline constexpr Field<uint8_t> pauseCursor{0x07};       // u8
inline constexpr Field<uint8_t> cameraModeLock{0x08};    // u8
inline constexpr Field<uint8_t> titleDemoFlag{0x09};     // u8
inline constexpr Field<uint8_t> trainingFlag{0x0A};      // u8, the training lesson 1..9
inline constexpr Field<uint8_t> modePreviewIndex{0x0B};  // u8, 1..11
inline constexpr Field<int16_t> orderCounter{0x0C};      // s16
inline constexpr Field<uint8_t> challengeType{0x0E};     // u8, the race type
inline constexpr Field<uint8_t> resultState{0x0F};       // u8, raceOutcome
inline constexpr Field<uint8_t> resultWinner{0x10};      // u8
inline constexpr Field<uint8_t> bestTimeState{0x11};     // u8
// The HUD's fields, +0x20..+0x31, written by the race HUD (game/race/hud/).
inline constexpr Field<uint16_t> hudLayout{0x20};           // u16 RaceHudLayout
inline constexpr Field<int16_t> hudFramePhase{0x22};        // s16, 0..11
inline constexpr Field<uint32_t> elapsedTime{0x24};         // RacePackedTime, counted up
inline constexpr Field<uint32_t> challengeTimeLimit{0x28};  // RacePackedTime, counted down
inline constexpr Field<uint32_t> timeTrialSplitTime{0x2C};  // RacePackedTime
inline constexpr Field<uint8_t> timeTrialSplitTaken{0x30};  // u8
inline constexpr Field<uint8_t> overTimeFlag{0x31};         // u8
inline constexpr uint32_t size = 0x40;                      // +0x0D, +0x12..+0x1F and +0x32..+0x3F unused
// Other names of the same cells.
inline constexpr Field<uint8_t> raceType{challengeType};
inline constexpr Field<uint8_t> raceOutcome{resultState};
inline constexpr Field<int16_t> courseObjectArrivalCounter{orderCounter};
inline constexpr uint32_t hudCycle = hudFramePhase;
inline constexpr uint32_t timeLimit = challengeTimeLimit;
inline constexpr uint32_t splitTime = timeTrialSplitTime;
inline constexpr uint32_t splitTaken = timeTrialSplitTaken;
inline constexpr Field<uint8_t> challengeFailed{overTimeFlag};
}  // namespace race_session

// The hit resolver's scratch for the racer being resolved (s32 each).
inline constexpr Cell<int32_t> pendingRaceHitCue{0x80121D50};
inline constexpr Cell<int32_t> raceHitImpactAngle{0x80121D54};
inline constexpr Cell<int32_t> raceHitImpactSpeed{0x80121D58};
inline constexpr Cell<int32_t> raceHitImpactDeltaX{0x80121D5C};
inline constexpr Cell<int32_t> raceHitImpactDeltaZ{0x80121D60};
inline constexpr uint32_t raceHitGlobalsEnd = 0x80121D64;  // one past
// The same block as the racer services name it.
inline constexpr uint32_t raceHitResolveState = pendingRaceHitCue;
// Racer index by place (u8[4]), rewritten every frame by the rankings.
inline constexpr ArrayCell<uint8_t, 4> raceRankOrder{0x80121D70};  // u8[4]

// RaceCamera: four records of 176 bytes (raceCameras and kRaceCameraSize are
// the kernel's), camera i following racer i during a race. Positions and
// distances are s32 16.16, angles s16 FixedAngle.
// clang-format off
#define PHC_RACE_CAMERA_FIELDS(X)                                   \
    X(index,                   0x00, 2, 1,  Unsigned)               \
    X(mode,                    0x02, 2, 1,  Signed)                 \
    X(pitch,                   0x04, 2, 1,  Signed)                 \
    X(yaw,                     0x06, 2, 1,  Signed)                 \
    X(spareAngle,              0x08, 2, 1,  Signed)                 \
    X(target,                  0x0C, 4, 3,  Signed)                 \
    X(position,                0x18, 4, 3,  Signed)                 \
    X(distance,                0x24, 4, 1,  Signed)                 \
    X(lift,                    0x28, 4, 1,  Signed)                 \
    X(updateFunction,          0x2C, 4, 1,  Unsigned)               \
    X(viewTransform,           0x30, 1, 32, Unsigned)               \
    X(orientationMatrix,       0x50, 1, 64, Unsigned)               \
    X(orbitAngle,              0x92, 2, 1,  Signed)                 \
    X(focusPoint,              0x94, 4, 3,  Signed)                 \
    X(stepCounter,             0xA0, 2, 1,  Signed)                 \
    X(panSpeed,                0xA4, 4, 1,  Signed)                 \
    X(panHeight,               0xA8, 4, 1,  Signed)                 \
    X(viewState,               0xAC, 1, 1,  Signed)
// clang-format on

inline constexpr uint32_t kRaceCameraCount = 4;
constexpr uint32_t raceCameraRecord(uint32_t index) { return raceCameras + kRaceCameraSize * index; }
// N64 address of the record whose function is running (u32).
inline constexpr Cell<uint32_t> currentRaceCamera{0x801124A0};
// Where the replay grid puts camera 0 before it forces mode 7 (three s32).
inline constexpr uint32_t raceReplayCameraPosition = 0x80121B40;

namespace race_camera {
#define PHC_RACE_CAMERA_OFFSET_(name, offset, width, count, sign) \
    inline constexpr RecordFieldType<width, count, FieldSign::sign> name{offset};
PHC_RACE_CAMERA_FIELDS(PHC_RACE_CAMERA_OFFSET_)
#undef PHC_RACE_CAMERA_OFFSET_

#define PHC_RACE_CAMERA_ROW_(name, offset, width, count, sign) {#name, offset, width, count, FieldSign::sign},
inline constexpr RecordField kFields[] = {PHC_RACE_CAMERA_FIELDS(PHC_RACE_CAMERA_ROW_)};
#undef PHC_RACE_CAMERA_ROW_
}  // namespace race_camera

// Other names of the camera cells. The menu camera's "target" is the pivot its
// angles orbit, the cell named position above (not target, +0x0C).
namespace race_camera_alias {
inline constexpr RecordField kAliases[] = {
    {"angleX", 0x04, 2, 1, FieldSign::Signed},              // pitch (menu camera)
    {"angleY", 0x06, 2, 1, FieldSign::Signed},              // yaw (menu camera)
    {"target", 0x18, 4, 3, FieldSign::Signed},              // position (menu camera)
    {"updateHook", 0x2C, 4, 1, FieldSign::Unsigned},        // updateFunction (menu camera)
    {"transform", 0x30, 1, 32, FieldSign::Unsigned},        // viewTransform (viewport assembly)
    {"viewMatrix", 0x50, 1, 64, FieldSign::Unsigned},       // orientationMatrix (viewport assembly)
    {"raceCameraPosition", 0x94, 4, 3, FieldSign::Signed},  // focusPoint (positional sound)
    {"raceCameraInUse", 0xAC, 1, 1, FieldSign::Signed},     // viewState (positional sound)
};
}  // namespace race_camera_alias

// The camera modes' game data: the first function of each mode, the chase
// camera's angle offsets (nine s16) and sector order (eight u8), the scripted
// transitions' records.
inline constexpr ArrayCell<uint32_t, 32> raceCameraModeTable{0x800DA880};  // 32 N64 function addresses
inline constexpr uint32_t kRaceCameraModeCount = 32;
inline constexpr ArrayCell<int16_t, 9> raceChaseCameraAngleOffsets{0x800DA900};  // 9 x s16
inline constexpr ArrayCell<uint8_t, 8> raceChaseCameraSectorOrder{0x800DA914};   // 8 x u8
inline constexpr uint32_t raceCameraRotationTransitionTable = 0x800DA91C;        // 36 bytes, modes 8..15
inline constexpr uint32_t kRaceCameraRotationTransitionSize = 36;
inline constexpr uint32_t raceCameraPositionTransitionTable = 0x800DAA3C;  // 28 bytes, modes 16..
inline constexpr uint32_t kRaceCameraPositionTransitionSize = 28;
// RaceCameraRotationTransition: the camera moves from one place and angle to
// another over its frames (2 bytes of padding after frames).
namespace race_camera_rotation_transition {
inline constexpr Field<int16_t> frames{0x00};               // s16, at least 1
inline constexpr VectorField<int32_t> startPosition{0x04};  // s32[3]
inline constexpr Field<int16_t> startPitch{0x10};           // s16
inline constexpr Field<int16_t> startYaw{0x12};             // s16
inline constexpr VectorField<int32_t> endPosition{0x14};    // s32[3]
inline constexpr Field<int16_t> endPitch{0x20};             // s16
inline constexpr Field<int16_t> endYaw{0x22};               // s16
}  // namespace race_camera_rotation_transition
// RaceCameraPositionTransition: the camera moves from one place to another
// over its frames, looking at a racer.
namespace race_camera_position_transition {
inline constexpr Field<int16_t> racer{0x00};                // s16, the racer looked at
inline constexpr Field<int16_t> frames{0x02};               // s16, at least 1
inline constexpr VectorField<int32_t> startPosition{0x04};  // s32[3]
inline constexpr VectorField<int32_t> endPosition{0x10};    // s32[3]
}  // namespace race_camera_position_transition
// The course-start camera point of a course's record (three s32).
inline constexpr Field<uint32_t> kRaceCourseStartCameraPoint{0x2C};

// Game data the racers read.
inline constexpr ArrayCell<uint32_t, 58> racePlayerModeTable{0x800DEBD8};  // 58 N64 function addresses by mode
inline constexpr uint32_t kRacePlayerModeCount = 58;
inline constexpr uint32_t raceRankSpeedBonusTable = 0x800DECC0;  // 4 s32, 16.16, by rank
// The sub-mode tables of modes 7 and 30 and the pose tables of mode 30's
// sub-modes 2 and 3, by characterId: N64 function addresses.
inline constexpr ArrayCell<uint32_t, 8> racePlayerCourseObjectModeTable{0x800DECE8};  // 8 by subMode
inline constexpr uint32_t kRacePlayerCourseObjectModeCount = 8;
inline constexpr ArrayCell<uint32_t, 4> racePlayerAttackModeTable{0x800DED08};  // 4 by subMode
inline constexpr uint32_t kRacePlayerAttackModeCount = 4;
inline constexpr uint32_t racePlayerMode32CharacterTable = 0x800DED18;  // 6 winning poses
inline constexpr uint32_t racePlayerMode35CharacterTable = 0x800DED30;  // 6 losing poses
inline constexpr uint32_t kRacePlayerPoseCharacterCount = 6;
inline constexpr ArrayCell<uint32_t, 58> racePlayerPostUpdateTable{0x800DED48};  // 58 N64 function addresses by mode
inline constexpr uint32_t raceCourseRecordTable = 0x800B9540;                    // 72-byte records by course id
inline constexpr uint32_t kRaceCourseRecordSize = 72;
inline constexpr uint32_t raceBoardTuningTable = 0x800DC5E0;      // 18-byte records by boardId
inline constexpr uint32_t raceCharacterTuningTable = 0x800DC6F0;  // by characterId
inline constexpr uint32_t raceDemoBoardTuningTable = 0x800DC770;  // title demo and mode preview
inline constexpr uint32_t raceDemoCharacterTuningTable = 0x800DC880;
inline constexpr uint32_t kRaceTuningRecordSize = 18;
inline constexpr uint32_t raceModePreviewStartTable = 0x800DE918;  // 64 bytes per preview, 16 per racer
// A racer's entry of the mode-preview start table.
namespace race_mode_preview_start {
inline constexpr VectorField<int32_t> position{0x00};  // s32[3], 16.16
inline constexpr Field<int16_t> courseSection{0x0C};   // s16
inline constexpr Field<int16_t> heading{0x0E};         // s16
}  // namespace race_mode_preview_start

}  // namespace game
