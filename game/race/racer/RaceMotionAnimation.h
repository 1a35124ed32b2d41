#pragma once
// The racers' skeletons and poses: the model part records built from the
// character tables, motions stepped looping or to their end, the upper-body
// layer and the lower-body blend over the ride-height pose. Motion positions
// are byte offsets from the motion block's base, which is fetched again at
// every use, so a heap compaction between two frames changes nothing. The part
// transforms are composed from these records by the racer's post-update.
// All plain functions of the game thread.

#include <cstdint>

#include "game/frame/GuestCells.h"

namespace game {

// RaceModelPart: 14 records of 20 bytes at RacePlayer modelParts.
namespace race_model_part {
inline constexpr Field<uint8_t> parentPart{0};      // u8
inline constexpr Field<uint8_t> mirrorPart{1};      // u8
inline constexpr VectorField<int16_t> rotation{2};  // s16[3] FixedAngle, one with rotationX, rotationY and rotationZ
inline constexpr Field<int16_t> rotationX{2};       // s16 FixedAngle
inline constexpr Field<int16_t> rotationY{4};
inline constexpr Field<int16_t> rotationZ{6};
inline constexpr VectorField<int32_t> translation{8};  // s32[3], one with translationX, translationY and translationZ
inline constexpr Field<int32_t> translationX{8};       // s32 16.16, relative to the parent
inline constexpr Field<int32_t> translationY{12};
inline constexpr Field<int32_t> translationZ{16};
inline constexpr uint32_t size = 20;
}  // namespace race_model_part
inline constexpr uint32_t kRaceModelPartCount = 14;

// RaceMotionKeyframe: 60 bytes, the translations of parts 0 and 1 (three s16
// each, one unit a quarter world unit) then one packed rotation per part 0-11.
namespace race_motion_keyframe {
inline constexpr uint32_t translations = 0;
inline constexpr uint32_t rotations = 12;
inline constexpr uint32_t upperRotations = 36;  // part 6 on
inline constexpr uint32_t size = 60;
}  // namespace race_motion_keyframe
// A packed rotation, bytes b0 b1 b2 b3: the X, Y and Z angles in steps of 16,
// and in bits 0-2 of b3 a half step (8) more for each. The joint loader reads
// the same four bytes as two halfwords.
namespace race_motion_packed_rotation {
inline constexpr Field<uint8_t> b0{0};     // u8
inline constexpr Field<uint8_t> b1{1};     // u8
inline constexpr Field<uint8_t> b2{2};     // u8
inline constexpr Field<uint8_t> b3{3};     // u8
inline constexpr Field<uint16_t> b0b1{0};  // u16, one with b0 and b1
inline constexpr Field<uint16_t> b2b3{2};  // u16, one with b2 and b3
inline constexpr uint32_t size = 4;
}  // namespace race_motion_packed_rotation
inline constexpr uint32_t kRaceMotionPosedPartCount = 12;
inline constexpr uint32_t kRaceMotionFirstUpperPart = 6;

// The racer's motion block is assetHandles slot 22 + racerIndex.
inline constexpr uint32_t kRaceMotionAssetSlot = 22;
// Game data: the motion asset of each character, 8 bytes (ROM start, ROM end).
inline constexpr uint32_t raceCharacterMotionAssetTable = 0x800D4080;

// Work areas of the interpolating operations, shared by all racers and used
// within one call: two keyframes' translations (six s32 each, 24 bytes apart)
// and two keyframes' angles (part j's X, Y, Z as s32 at +12 j, 168 bytes apart).
inline constexpr uint32_t raceMotionTranslationScratch = 0x80121BD0;
inline constexpr uint32_t raceMotionRotationScratch = 0x80121C00;
inline constexpr Field<int32_t> kRaceMotionTranslationBlockSize{24};
inline constexpr Field<int32_t> kRaceMotionRotationBlockSize{168};

// Game data: the character part tables, by characterId (0-5).
inline constexpr TableCell<uint8_t> raceModelPartCountTable{0x800DE380};    // u8
inline constexpr TableCell<uint32_t> raceModelPartParentTable{0x800DE3A8};  // address of n u8
inline constexpr TableCell<uint32_t> raceModelPartMirrorTable{0x800DE3C4};  // address of n u8
inline constexpr TableCell<uint32_t> raceModelPartOffsetTable{0x800DE530};  // address of n x three s16

// A keyframe loader: decodes the keyframe at motionNextKeyframe into the part
// records it owns and advances the offset.
using RaceMotionLoader = void (*)(uint8_t* rdram, uint32_t racer);

// The base address of the racer's motion block, fetched now.
uint32_t raceMotionBlockBase(const uint8_t* rdram, uint32_t racer);

// One packed rotation (4 bytes at `packed`) decoded into part `part`'s angles.
void decodeRaceMotionRotation(uint8_t* rdram, uint32_t racer, uint32_t part, uint32_t packed);

// The interpolation of one angle: the shortest signed difference (half a turn
// going the positive way), low-32-bit product, truncating division (by MIPS
// rules when scale is 0), not reduced modulo 4096.
int16_t interpolateRaceMotionAngle(int32_t from, int32_t to, int32_t weight, int32_t scale);
// The same for a translation, with no wrap of the difference.
int32_t interpolateRaceMotionTranslation(int32_t from, int32_t to, int32_t weight, int32_t scale);

// Selects motion `motion` and rewinds it; the pose changes at the next step.
void setRaceMotionAnimation(uint8_t* rdram, uint32_t racer, int16_t motion);
// Decodes the next keyframe into parts 0-11 (and part 0's rotation into 12, 13).
void loadRaceMotionAnimationFrame(uint8_t* rdram, uint32_t racer);
// Decodes only the rotations of parts 6-11 of the next keyframe (its own body
// is with the race services until the motion frames' component lands).
void loadRaceMotionJointAnimationFrame(uint8_t* rdram, uint32_t racer);

// The pieces the interpolating operations share: the address of a motion's
// record (its keyframe count, then keyframe 0), the decoding of one keyframe
// into work-area block 0 or 1, the pose between the two blocks, and part 0's
// rotation copied into parts 12 and 13.
struct RaceMotionPartRange {
    uint32_t first, end;  // parts first .. end - 1
};
enum class RaceMotionTranslations { Skip, Include };
uint32_t raceMotionRecord(const uint8_t* rdram, uint32_t racer, int16_t motion);
void decodeRaceMotionKeyframeToScratch(uint8_t* rdram, uint32_t keyframe, uint32_t block, RaceMotionPartRange parts,
                                       RaceMotionTranslations translations);
void poseRaceMotionPartsFromScratch(uint8_t* rdram, uint32_t racer, RaceMotionPartRange parts,
                                    RaceMotionTranslations translations, int32_t weight, int32_t scale);
void copyRaceMotionRootRotation(uint8_t* rdram, uint32_t racer);

// The looping step and the until-end rule with any loader: the full-body and
// the upper-body steppers are these with their loaders. The until-end rule
// returns 1 at the end, else 0.
void stepRaceMotionLooping(uint8_t* rdram, uint32_t racer, RaceMotionLoader loadMotion);
int32_t stepRaceMotionUntilEnd(uint8_t* rdram, uint32_t racer, RaceMotionLoader loadMotion);

void stepRaceMotionLoopingAnimation(uint8_t* rdram, uint32_t racer);
// Poses parts 0-11 between keyframes 0 and 1 of `motion`; no motion state changes.
void interpolateRaceMotionAnimationFrame(uint8_t* rdram, uint32_t racer, int16_t motion, int32_t weight, int32_t scale);

// Builds modelPartCount and the first n part records from the character
// tables; a table of more than 14 parts is cut to 14 (reported once).
void initRaceMotionModelParts(uint8_t* rdram, uint32_t racer);
void stepRaceMotionLoopingJointAnimation(uint8_t* rdram, uint32_t racer);
int32_t stepRaceMotionJointAnimationUntilEnd(uint8_t* rdram, uint32_t racer);
// Poses parts 6-11 between keyframes 0 and 1 of `motion`.
void blendRaceMotionJointAnimation(uint8_t* rdram, uint32_t racer, int16_t motion, int32_t weight, int32_t scale);
// Poses parts 0-4 and the translations of parts 0 and 1, then copies part 0's
// rotation into parts 12 and 13.
void interpolateRaceMotionJointAnimationFrame(uint8_t* rdram, uint32_t racer, int16_t motion, int32_t weight,
                                              int32_t scale);

// The motion viewer's per-frame update: racer 0 posed by port 0's buttons, its
// model and motion number queued. No code of the game starts the viewer.
void updateRaceMotionAnimationDebugViewer(uint8_t* rdram);

}  // namespace game
