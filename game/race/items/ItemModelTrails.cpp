// The model effects of the hit reactions and the course's obstacle, each one
// model of the race's effect model data drawn in a racer's or the course's
// frame: the heavy-knockdown trail (a quarter-scale copy of racer part 0 while
// the spin-hit flag holds, then a burst of eight text particles), the
// thrown-trail obstacle (course 1's sweeping, bobbing model that shoves
// racers and throws a thrown-trail impact every 16th frame near a viewport),
// the single trail (half a turn behind racer part 7, at most 59 frames), the
// spin-hit transition (a flattened model that follows a sliding racer, then
// falls for 15 frames) and the stun icons (three sprites circling a stunned
// racer a third of a turn apart).
//
// The trails and the transition draw through one routine with three value
// sets; the obstacle ends with the same five commands after its own culling
// and matrix. None of them makes a matrix in a pass other than the frame's
// first one that draws it, so no pass reuses a word of an earlier frame.

#include "game/race/items/ItemModelTrails.h"
#include "game/audio/SoundManager.h"
#include "game/frame/GameFunctions.h"
#include "game/kernel/AssetLoading.h"
#include "game/kernel/AssetTableSprites.h"
#include "game/kernel/CallbackTasks.h"
#include "game/kernel/DisplayListWriter.h"
#include "game/kernel/FixedMath.h"
#include "game/kernel/KernelMemoryMap.h"
#include "game/kernel/RelocatableHeap.h"
#include "game/kernel/RenderCallbacks.h"
#include "game/kernel/RenderScratch.h"
#include "game/race/RaceMemoryMap.h"
#include "game/race/course/CourseGeometry.h"
#include "game/race/course/CourseObjects.h"
#include "game/race/course/RaceViewportCulling.h"
#include "game/race/items/FunctionIds.h"
#include "game/race/items/ItemBillboards.h"
#include "game/race/items/ItemEffects.h"
#include "game/race/items/ItemEffectsMemoryMap.h"
#include "game/race/items/ItemProjectiles.h"
#include "game/race/racer/RacerServices.h"

namespace game {

using namespace items;

namespace {

constexpr uint32_t kObstacleQueue = 1;
constexpr uint32_t kTrailQueue = 3;
constexpr uint32_t kStunIconQueue = 7;
// The matrix is loaded, not multiplied onto the current one, so each transform given to
// appendEffectModel must already hold the model's complete placement in the world.
constexpr uint32_t kLoadModelView = 0x01020040;
// The update tests this bit every frame, and the first frame it is clear ends the trail with its
// burst. The homing search in ItemProjectiles.cpp skips racers with this bit or kKeepsSingleTrail
// set: its mask 0x00402000 is the two together.
constexpr uint32_t kKeepsHeavyKnockdownTrail = 0x00400000;
constexpr uint32_t kKeepsSingleTrail = 0x00002000;
constexpr uint32_t kKeepsSpinHitFollowing = 0x00800000;
constexpr uint32_t kKeepsStunIcons = 0x00010000;
// Part transforms lie 0x20 bytes apart from here, so part 7 is at 0x094 + 7 * 0x20 = 0x174. A
// translation sits 0x14 into its transform, which puts part 1's at 0x094 + 0x20 + 0x14 = 0x0C8.
constexpr uint32_t kPartTransform0 = 0x094;
constexpr uint32_t kPartTransform1Translation = 0x0C8;
constexpr uint32_t kPartTransform7 = 0x174;
constexpr int32_t kObstacleRadius = 0x1A0000;  // 26.0
constexpr int32_t kObstacleHeight = 0x600000;  // 96.0
constexpr uint32_t kPushForward = 0x0002;      // hit-request bit
constexpr int32_t kThrowHeight = 0x700000;     // 112.0
// The throw comes on the update that finds the countdown at 0, after fifteen updates that lower it
// from 15, hence one throw in sixteen counted frames.
constexpr int16_t kThrowInterval = 15;
constexpr int16_t kSweepStep = 8;
// Angles run 4096 to the turn, so 320 is about 28 degrees to either side of the heading.
constexpr int32_t kSweepHalfWidth = 320;

constexpr BillboardStyle kStunIconStyle{
    RenderStatePrefix::List, raceSparkleRenderState, false, 16, raceStunIconQuad, 0};

// The task's user id must be a valid racer index. Nothing here checks it before it is turned into
// a record address.
uint32_t racerOf(const uint8_t* rdram, uint32_t task) {
    return racePlayerRecord(load(rdram, task + callback_task::userId));
}
uint32_t stateFlags(const uint8_t* rdram, uint32_t racer) { return load(rdram, racer + race_player::stateFlags); }
// Resolved from the asset handle for every draw, so that no task keeps a heap address that would
// go stale if the block moved.
uint32_t segmentBase(const uint8_t* rdram, uint32_t slot) {
    return getRelocatableHeapBlockBase(rdram, getAssetHandle(rdram, slot));
}

// The five commands that draw a model of the effect data with `matrix`.
void appendEffectModel(uint8_t* rdram, uint32_t matrix, uint32_t model) {
    // The sync lets the pipeline finish earlier primitives before the state changes that the
    // model's list may bring.
    gfx::appendCommand(rdram, gfx::kPipeSync, 0);
    // Both segments must be set before the display list runs, because the model's data is
    // addressed through them. The middle half-word is the segment number times four: 0x0008
    // selects segment 2 and 0x000C segment 3.
    gfx::appendCommand(rdram, 0xBC000806, segmentBase(rdram, kRaceEffectModelSlot));  // segment 2
    gfx::appendCommand(rdram, 0xBC000C06, segmentBase(rdram, kRaceEffectDataSlot));   // segment 3
    gfx::appendCommand(rdram, kLoadModelView, matrix);
    gfx::appendCommand(rdram, gfx::kDisplayList, model);
}

// The trail-model family: the matrix of the transform at user +0x0C is built
// in the frame's first pass and reused by the later ones; no culling.
// Made through its constructor: as an aggregate, brace elision would take a
// field of another type for a field's offset.
struct TrailModel {
    // Both fields are offsets into the task record, not addresses. The flag asks for a new matrix,
    // and the word keeps the address of the one built this frame.
    Field<uint8_t> rebuild;
    Field<uint32_t> matrix;
    uint32_t model;
    constexpr TrailModel(Field<uint8_t> rebuildField, Field<uint32_t> matrixField, uint32_t modelAddress)
        : rebuild(rebuildField), matrix(matrixField), model(modelAddress) {}
};
// One offset serves all three users of renderTrailModel, so their records must each keep the
// transform at this place. Moving it in one layout would make the renderer read other fields as a
// matrix.
constexpr uint32_t kTrailTransform = callback_task::userArea + 0x0C;
constexpr TrailModel kHeavyKnockdownTrail{race_ui_heavy_knockdown_trail::rebuild, race_ui_heavy_knockdown_trail::matrix,
                                          raceHeavyKnockdownTrailModel};
constexpr TrailModel kSingleTrail{race_ui_single_trail::rebuild, race_ui_single_trail::matrix, raceSingleTrailModel};
constexpr TrailModel kSpinHitTransition{race_ui_spin_hit_transition::rebuild, race_ui_spin_hit_transition::matrix,
                                        raceSpinHitTransitionModel};

// Runs once per viewport pass. The first pass raises the flag and consumes it in the same call;
// later passes find it clear and draw with the stored matrix, so several viewports cost one
// allocation.
void renderTrailModel(uint8_t* rdram, uint32_t task, const TrailModel& member) {
    if (firstViewportPass(rdram)) {
        store(rdram, task + member.rebuild, 1);
    }
    if (load(rdram, task + member.rebuild) != 0) {
        store(rdram, task + member.rebuild, 0);
        store(rdram, task + member.matrix, allocFixedTransformMatrix(rdram, task + kTrailTransform));
    }
    // A zero means that the allocation gave no matrix. The flag is already down by then, so the
    // model is left out of the frame's remaining passes too and tried again next frame.
    const uint32_t matrix = load(rdram, task + member.matrix);
    if (matrix != 0) {
        appendEffectModel(rdram, matrix, member.model);
    }
}
}  // namespace

// ---- Heavy-knockdown trail ----

void initRaceUiHeavyKnockdownTrailEffect(uint8_t* rdram, uint32_t task) {
    // Only installs the update. The transform is not valid until that has run, and it is also the
    // update that queues the first draw.
    setCallbackTaskCallback(rdram, task, addr::updateRaceUiHeavyKnockdownTrailEffect);
}

void updateRaceUiHeavyKnockdownTrailEffect(uint8_t* rdram, uint32_t task) {
    const uint32_t racer = racerOf(rdram, task);
    // A copy is taken every frame because the scaling works in place and must not shrink the
    // racer's own part. It is taken before the flag test, so the burst also starts from this
    // frame's position.
    copy_guest(rdram, task + race_ui_heavy_knockdown_trail::transform, racer + kPartTransform0, kFixedTransformSize);
    scaleFixedMatrix3sByQuarter(rdram, task + race_ui_heavy_knockdown_trail::transform);
    // There is no freeze test here: in a frozen race the trail still follows, and it still ends
    // when the flag clears.
    if ((stateFlags(rdram, racer) & kKeepsHeavyKnockdownTrail) != 0) {
        addRenderCallback(rdram, sceneLayerRenderQueue(kTrailQueue), addr::renderRaceUiHeavyKnockdownTrailEffect, task);
        return;
    }
    enqueuePositionalSoundEffect(rdram, 17, racer + race_player::positionX, 127, 50);
    // The burst reads its position out of the task's own transform, so the task may be removed
    // only after the last particle has been spawned.
    const VectorCell<int32_t> at{task + race_ui_heavy_knockdown_trail::transform + kFixedTransformTranslationOffset};
    for (int16_t index = 0; index < 8; ++index) {
        spawnRaceUiAltBurstTextParticle(rdram, load(rdram, at.x), load(rdram, at.y), load(rdram, at.z), index);
    }
    removeCallbackTask(rdram, task);
}

void renderRaceUiHeavyKnockdownTrailEffect(uint8_t* rdram, uint32_t task) {
    renderTrailModel(rdram, task, kHeavyKnockdownTrail);
}

PHC_PLAIN_FUNCTION(initRaceUiHeavyKnockdownTrailEffect)
PHC_PLAIN_FUNCTION(updateRaceUiHeavyKnockdownTrailEffect)
PHC_PLAIN_FUNCTION(renderRaceUiHeavyKnockdownTrailEffect)

// ---- Thrown-trail obstacle ----

uint32_t spawnRaceUiThrownTrailObstacle(uint8_t* rdram, uint32_t section, int32_t x, int32_t z, uint32_t heading) {
    // Returns the task, or 0 when none could be created. The height, countdown, yaw and step are
    // left to the init callback, which needs the section, x and z stored here and so must not run
    // before this function is done.
    const uint32_t task = createCallbackTask(rdram, addr::initRaceUiThrownTrailObstacle, 0, 100);
    if (task != 0) {
        store(rdram, task + race_ui_thrown_trail_obstacle::position.x, x);
        store(rdram, task + race_ui_thrown_trail_obstacle::position.z, z);
        // The stored heading is turned half a turn and wrapped into 0..4095: 3072 + 2048 = 5120
        // becomes 1024. The range keeps the sweep limits, heading plus or minus 320, well inside
        // 16 bits.
        store(rdram, task + race_ui_thrown_trail_obstacle::heading, static_cast<uint16_t>((heading + 2048) & 0xFFF));
        store(rdram, task + race_ui_thrown_trail_obstacle::section, static_cast<uint16_t>(section));
    }
    return task;
}

void initRaceUiThrownTrailObstacle(uint8_t* rdram, uint32_t task) {
    store(rdram, task + race_ui_thrown_trail_obstacle::countdown, kThrowInterval);
    // The base height is sampled once. The obstacle never changes x or z, so it stays valid for
    // the task's life.
    store(rdram, task + race_ui_thrown_trail_obstacle::position.y,
          getRaceCourseSurfaceHeight(rdram, load(rdram, task + race_ui_thrown_trail_obstacle::section),
                                     load(rdram, task + race_ui_thrown_trail_obstacle::position.x),
                                     load(rdram, task + race_ui_thrown_trail_obstacle::position.z)));
    store(rdram, task + race_ui_thrown_trail_obstacle::step, kSweepStep);
    // The yaw starts at 8 whatever the heading is. With a heading of 2048 it climbs by 8 a frame
    // until it enters the band 1728..2368, and from then on it swings inside it.
    store(rdram, task + race_ui_thrown_trail_obstacle::yaw, kSweepStep);
    setCallbackTaskCallback(rdram, task, addr::updateRaceUiThrownTrailObstacle);
}

// A frozen race stops the pushing, throwing, sweeping and bobbing, but the model is still queued
// for drawing each frame.
void updateRaceUiThrownTrailObstacle(uint8_t* rdram, uint32_t task) {
    if (!raceFrozen(rdram)) {
        const VectorCell<int32_t> position{task + race_ui_thrown_trail_obstacle::position};
        // Racers are pushed and shots thrown only near some viewport's focus. Elsewhere the
        // countdown keeps its value, while the sweep and bob below carry on.
        if (isPositionNearAnyRaceViewportFocus(rdram, position) != 0) {
            pushRacePlayersOutOfCylinderAndApplyItemHit(rdram, position, kObstacleRadius, kObstacleHeight,
                                                        kPushForward);
            const int16_t countdown = load(rdram, task + race_ui_thrown_trail_obstacle::countdown);
            if (countdown != 0) {
                store(rdram, task + race_ui_thrown_trail_obstacle::countdown, static_cast<int16_t>(countdown - 1));
            } else {
                // The shot starts 112.0 above the base, over the top of the 96.0 high push
                // cylinder, and flies along the yaw as it was before this frame's step.
                enqueuePositionalSoundEffect(rdram, 13, position, 127, 49);
                createThrownTrailImpactProjectile(
                    rdram, load(rdram, position.x),
                    static_cast<int32_t>(load_as<uint32_t>(rdram, position.y) + static_cast<uint32_t>(kThrowHeight)),
                    load(rdram, position.z), load(rdram, task + race_ui_thrown_trail_obstacle::section),
                    load(rdram, task + race_ui_thrown_trail_obstacle::yaw));
                store(rdram, task + race_ui_thrown_trail_obstacle::countdown, kThrowInterval);
            }
        }
        // The limits are strict, so the swing passes them by up to one step before turning. With a
        // heading of 2048 the yaw goes 2360, 2368, 2376; only 2376 exceeds 2368 and sets the step
        // to -8. The lower end turns likewise at 1720.
        const int32_t heading = load(rdram, task + race_ui_thrown_trail_obstacle::heading);
        const auto yaw = static_cast<int16_t>(load(rdram, task + race_ui_thrown_trail_obstacle::yaw) +
                                              load(rdram, task + race_ui_thrown_trail_obstacle::step));
        store(rdram, task + race_ui_thrown_trail_obstacle::yaw, yaw);
        if (yaw > heading + kSweepHalfWidth) {
            store(rdram, task + race_ui_thrown_trail_obstacle::step, -kSweepStep);
        }
        if (yaw < heading - kSweepHalfWidth) {
            store(rdram, task + race_ui_thrown_trail_obstacle::step, kSweepStep);
        }
        // This phase drives the bobbing height, not a rotation. At 64 a frame a cycle takes 64
        // frames, and the 16-bit wrap does no harm because 65536 is a whole number of turns.
        store(rdram, task + race_ui_thrown_trail_obstacle::spinPhase,
              static_cast<int16_t>(load(rdram, task + race_ui_thrown_trail_obstacle::spinPhase) + 64));
    }
    addRenderCallback(rdram, sceneLayerRenderQueue(kObstacleQueue), addr::renderRaceUiThrownTrailObstacle, task);
}

// The culling stands between raising the flag and consuming it. If the first pass is too far away,
// the flag stays up and the first pass near enough builds the matrix; if none is, nothing is
// allocated.
void renderRaceUiThrownTrailObstacle(uint8_t* rdram, uint32_t task) {
    if (firstViewportPass(rdram)) {
        store(rdram, task + race_ui_thrown_trail_obstacle::rebuild, 1);
    }
    if (isPositionNearCurrentRaceViewportCamera(rdram, task + race_ui_thrown_trail_obstacle::position) == 0) {
        return;
    }
    if (load(rdram, task + race_ui_thrown_trail_obstacle::rebuild) != 0) {
        store(rdram, task + race_ui_thrown_trail_obstacle::rebuild, 0);
        // The sine is in 4096ths, so s + 4096 lies in 0..8192 and is never negative when shifted.
        // At s = -4096 the lift is 0x10000, or 1.0; at s = 4096 it is 0x40000 + 0x10000, or 5.0.
        const int32_t s = fixedSine(rdram, load(rdram, task + race_ui_thrown_trail_obstacle::spinPhase));
        const uint32_t local = task + race_ui_thrown_trail_obstacle::workTransform;
        makeFixedRotationY(rdram, local,
                           static_cast<int16_t>(load(rdram, task + race_ui_thrown_trail_obstacle::yaw) + 2048));
        const VectorCell<uint32_t> t{local + kFixedTransformTranslationOffset};
        store(rdram, t.x, load_as<uint32_t>(rdram, task + race_ui_thrown_trail_obstacle::position.x));
        // Between 1.0 and 5.0 above the base as the phase's sine swings.
        store(rdram, t.y,
              load_as<uint32_t>(rdram, task + race_ui_thrown_trail_obstacle::position.y) +
                  (static_cast<uint32_t>(s + 4096) << 5) + 0x10000);
        store(rdram, t.z, load_as<uint32_t>(rdram, task + race_ui_thrown_trail_obstacle::position.z));
        scaleFixedMatrix3sByQuarter(rdram, local);
        store(rdram, task + race_ui_thrown_trail_obstacle::matrix, allocFixedTransformMatrix(rdram, local));
    }
    // A zero matrix skips the draw. Any other value belongs to this frame, since the first pass to
    // get past the culling has just replaced the stored word.
    const uint32_t matrix = load(rdram, task + race_ui_thrown_trail_obstacle::matrix);
    if (matrix != 0) {
        appendEffectModel(rdram, matrix, raceHeavyKnockdownTrailModel);
    }
}

PHC_PLAIN_FUNCTION(spawnRaceUiThrownTrailObstacle)
PHC_PLAIN_FUNCTION(initRaceUiThrownTrailObstacle)
PHC_PLAIN_FUNCTION(updateRaceUiThrownTrailObstacle)
PHC_PLAIN_FUNCTION(renderRaceUiThrownTrailObstacle)

// ---- Single trail (no game code creates it; its user id is a racer index) ----

void initRaceUiSingleTrailEffect(uint8_t* rdram, uint32_t task) {
    // The update counts down before it tests, so 60 gives 59 drawn frames: the first update leaves
    // 59, and the sixtieth reaches 0 and removes the task.
    store(rdram, task + race_ui_single_trail::lifetime, 60);
    makeFixedRotationY(rdram, task + race_ui_single_trail::offset, 2048);
    const VectorCell<int32_t> t{task + race_ui_single_trail::offset + kFixedTransformTranslationOffset};
    store(rdram, t.x, 0);
    // The offset is 16.0 up and 32.0 back along z, in the frame of racer part 7 rather than the
    // world's, so it turns with the racer.
    store(rdram, t.y, 0x100000);
    store(rdram, t.z, -0x200000);
    setCallbackTaskCallback(rdram, task, addr::updateRaceUiSingleTrailEffect);
}

void updateRaceUiSingleTrailEffect(uint8_t* rdram, uint32_t task) {
    const uint32_t racer = racerOf(rdram, task);
    // Composed afresh each frame from the fixed offset and the part's current transform, ahead of
    // the freeze test, so the model stays attached in a frozen race as well.
    composeFixedTransforms(rdram, task + race_ui_single_trail::offset, racer + kPartTransform7,
                           task + race_ui_single_trail::transform);
    if (!raceFrozen(rdram)) {
        store(rdram, task + race_ui_single_trail::lifetime,
              static_cast<int16_t>(load(rdram, task + race_ui_single_trail::lifetime) - 1));
        // Losing the flag cuts the countdown to 0, which removes the task in this same update.
        // While the race is frozen neither the flag nor the time can end it.
        if ((stateFlags(rdram, racer) & kKeepsSingleTrail) == 0) {
            store(rdram, task + race_ui_single_trail::lifetime, 0);
        }
    }
    if (load(rdram, task + race_ui_single_trail::lifetime) != 0) {
        addRenderCallback(rdram, sceneLayerRenderQueue(kTrailQueue), addr::renderRaceUiSingleTrailEffect, task);
    } else {
        removeCallbackTask(rdram, task);
    }
}

void renderRaceUiSingleTrailEffect(uint8_t* rdram, uint32_t task) { renderTrailModel(rdram, task, kSingleTrail); }

PHC_PLAIN_FUNCTION(initRaceUiSingleTrailEffect)
PHC_PLAIN_FUNCTION(updateRaceUiSingleTrailEffect)
PHC_PLAIN_FUNCTION(renderRaceUiSingleTrailEffect)

// ---- Spin-hit transition ----

void initRaceUiSpinHitTransitionEffect(uint8_t* rdram, uint32_t task) {
    store(rdram, task + race_ui_spin_hit_transition::verticalSpeed, 0);
    // A quarter turn about x lays the model flat. Rotation and scale are set once here; following
    // replaces only the translation.
    makeFixedRotationX(rdram, task + race_ui_spin_hit_transition::transform, 1024);
    scaleFixedMatrix3sByQuarter(rdram, task + race_ui_spin_hit_transition::transform);
    store(rdram, task + race_ui_spin_hit_transition::following, 1);
    store(rdram, task + race_ui_spin_hit_transition::countdown, 15);
    enqueuePositionalSoundEffect(rdram, 11, racerOf(rdram, task) + race_player::positionX, 127, 50);
    // Placed and queued in its creation frame already.
    updateRaceUiSpinHitTransitionEffect(rdram, task);
    // The callback can be installed without asking whether the task survived: with the countdown
    // at 15, the direct update above cannot reach its removal.
    setCallbackTaskCallback(rdram, task, addr::updateRaceUiSpinHitTransitionEffect);
}

void updateRaceUiSpinHitTransitionEffect(uint8_t* rdram, uint32_t task) {
    if (!raceFrozen(rdram)) {
        const uint32_t racer = racerOf(rdram, task);
        // The change to falling is final. Nothing after the init sets the field again, so a flag
        // that comes back does not make the model follow once more.
        if ((stateFlags(rdram, racer) & kKeepsSpinHitFollowing) == 0) {
            store(rdram, task + race_ui_spin_hit_transition::following, 0);
        }
        const VectorCell<uint32_t> t{task + race_ui_spin_hit_transition::transform + kFixedTransformTranslationOffset};
        if (load(rdram, task + race_ui_spin_hit_transition::following) != 0) {
            // Twelve bytes are the translation alone, so the model slides with part 1 but keeps
            // its own flat orientation.
            copy_guest(rdram, t, racer + kPartTransform1Translation, 12);
        } else {
            const int16_t countdown = load(rdram, task + race_ui_spin_hit_transition::countdown);
            if (countdown == 0) {
                removeCallbackTask(rdram, task);
                return;
            }
            store(rdram, task + race_ui_spin_hit_transition::countdown, static_cast<int16_t>(countdown - 1));
            // The speed falls by 1/16 a frame before it is applied, so the first drop is 0.0625
            // and the fifteenth 0.9375, 7.5 in all. Unsigned arithmetic carries the negative speed
            // by wrapping.
            const uint32_t speed = load(rdram, task + race_ui_spin_hit_transition::verticalSpeed) - 0x1000;
            store(rdram, task + race_ui_spin_hit_transition::verticalSpeed, speed);
            store(rdram, t.y, load(rdram, t.y) + speed);
            // Shrinks one axis of the model by a sixteenth a frame: an entry of 1024 becomes 960,
            // then 900. The division truncates, so an entry smaller than 16 in magnitude no longer
            // changes.
            for (const uint32_t entry : {1u, 4u, 7u}) {  // the middle of each row
                const Cell<int16_t> at =
                    kFixedTransformMatrix.of(task + race_ui_spin_hit_transition::transform).at(entry);
                const int16_t value = load(rdram, at);
                store(rdram, at, static_cast<int16_t>(value - value / 16));
            }
        }
    }
    addRenderCallback(rdram, sceneLayerRenderQueue(kTrailQueue), addr::renderRaceUiSpinHitTransitionEffect, task);
}

void renderRaceUiSpinHitTransitionEffect(uint8_t* rdram, uint32_t task) {
    renderTrailModel(rdram, task, kSpinHitTransition);
}

PHC_PLAIN_FUNCTION(initRaceUiSpinHitTransitionEffect)
PHC_PLAIN_FUNCTION(updateRaceUiSpinHitTransitionEffect)
PHC_PLAIN_FUNCTION(renderRaceUiSpinHitTransitionEffect)

// ---- Stun orbiting icons ----

void spawnRaceUiStunOrbitingIcons(uint8_t* rdram, int16_t racerIndex) {
    // A turn of 4096 divided by three gives 1365 and 2730. A failed creation leaves out that icon
    // only, and the others keep their places on the circle.
    for (const int16_t phase : {int16_t{0}, int16_t{1365}, int16_t{2730}}) {
        const uint32_t task = createCallbackTaskPreservingArgs(rdram, addr::initRaceUiStunOrbitingIcon, 0, 4);
        if (task != 0) {
            store(rdram, task + race_ui_stun_orbiting_icon::phase, phase);
            store(rdram, task + race_ui_stun_orbiting_icon::racerIndex, static_cast<uint8_t>(racerIndex));
        }
    }
}

void initRaceUiStunOrbitingIcon(uint8_t* rdram, uint32_t task) {
    getAssetTableImageAndPalette(rdram, spriteTable(rdram, kRaceEffectSpriteSlot), kRaceStunIconSprite,
                                 task + race_ui_stun_orbiting_icon::image, task + race_ui_stun_orbiting_icon::palette);
    setCallbackTaskCallback(rdram, task, addr::updateRaceUiStunOrbitingIcon);
}

// Every frame, frozen or not.
void updateRaceUiStunOrbitingIcon(uint8_t* rdram, uint32_t task) {
    const uint32_t racer = racePlayerRecord(load(rdram, task + race_ui_stun_orbiting_icon::racerIndex));
    // The flag is the icons' only end; they have no countdown of their own.
    if ((stateFlags(rdram, racer) & kKeepsStunIcons) == 0) {
        removeCallbackTask(rdram, task);
        return;
    }
    const VectorCell<uint32_t> centre{task + race_ui_stun_orbiting_icon::workVector};
    // The helper's result is only the rotated offset, so the part's translation is added by hand
    // below. The further 0x80000 raises the centre by 8.0 along the world's y, however the racer
    // is tilted.
    transformVec3iByFixedMatrix(rdram, racer + kPartTransform7, raceStunIconOffset, centre);
    const VectorCell<uint32_t> part{racer + kPartTransform7 + kFixedTransformTranslationOffset};
    const uint32_t cx = load(rdram, centre.x) + load(rdram, part.x);
    const uint32_t cy = load(rdram, centre.y) + load(rdram, part.y) + 0x80000;
    const uint32_t cz = load(rdram, centre.z) + load(rdram, part.z);
    // A step of 192 makes a full circle in a little over 21 frames. All three icons take the same
    // step, so they stay a third of a turn apart.
    const auto phase = static_cast<int16_t>(load(rdram, task + race_ui_stun_orbiting_icon::phase) + 192);
    store(rdram, task + race_ui_stun_orbiting_icon::phase, phase);
    // Sign-extended first and then made unsigned, so that negative values can be shifted left. A
    // sine of 4096 shifted by 7 is 0x80000, which makes the circle's radius 8.0.
    const auto sine = static_cast<uint32_t>(static_cast<int32_t>(fixedSine(rdram, phase)));
    const auto cosine = static_cast<uint32_t>(static_cast<int32_t>(fixedCosine(rdram, phase)));
    store(rdram, task + race_ui_stun_orbiting_icon::position.x, cx - (sine << 7));
    store(rdram, task + race_ui_stun_orbiting_icon::position.y, cy);
    store(rdram, task + race_ui_stun_orbiting_icon::position.z, cz + (cosine << 7));
    addRenderCallback(rdram, sceneLayerRenderQueue(kStunIconQueue), addr::renderRaceUiStunOrbitingIcon, task);
}

// There is no culling, so the first pass always builds the billboard matrix and the later passes
// share it.
void renderRaceUiStunOrbitingIcon(uint8_t* rdram, uint32_t task) {
    if (firstViewportPass(rdram)) {
        store(rdram, task + race_ui_stun_orbiting_icon::rebuild, 1);
    }
    if (load(rdram, task + race_ui_stun_orbiting_icon::rebuild) != 0) {
        store(rdram, task + race_ui_stun_orbiting_icon::rebuild, 0);
        store(rdram, task + race_ui_stun_orbiting_icon::matrix,
              buildBillboardMatrix(rdram, task + race_ui_stun_orbiting_icon::workTransform,
                                   task + race_ui_stun_orbiting_icon::position));
    }
    const uint32_t matrix = load(rdram, task + race_ui_stun_orbiting_icon::matrix);
    if (matrix != 0) {
        appendBillboard(rdram, kStunIconStyle, load(rdram, task + race_ui_stun_orbiting_icon::image),
                        load(rdram, task + race_ui_stun_orbiting_icon::palette), 0, matrix);
    }
}

PHC_PLAIN_FUNCTION(spawnRaceUiStunOrbitingIcons)
PHC_PLAIN_FUNCTION(initRaceUiStunOrbitingIcon)
PHC_PLAIN_FUNCTION(updateRaceUiStunOrbitingIcon)
PHC_PLAIN_FUNCTION(renderRaceUiStunOrbitingIcon)

}  // namespace game
