// The item effect type of a course surface, the spark bursts a board edge
// throws up over the course (two nodes a frame in the item texture effects'
// lists), and the animated hit sprite shared by the racer hit effect and the
// item impact.

#include "game/frame/GameFunctions.h"
#include "game/kernel/CallbackTasks.h"
#include "game/kernel/FixedMath.h"
#include "game/kernel/RandomNumbers.h"
#include "game/kernel/RenderCallbacks.h"
#include "game/race/RaceMemoryMap.h"
#include "game/race/course/RaceViewportCulling.h"
#include "game/race/items/FunctionIds.h"
#include "game/race/items/ItemBillboards.h"
#include "game/race/items/ItemEffects.h"
#include "game/race/items/ItemEffectsMemoryMap.h"
#include "game/race/racer/RacerServices.h"

namespace game {

using namespace items;

namespace {
// Turns a moving edge into two short-lived points on it, and a hit into a sprite that steps
// through its images and vanishes. Both are callback tasks: a spawn function creates the task and
// fills its fields, init runs the first update itself and then hands the task over to the update
// function, which counts frames and removes the task at the end. Sparks are passed on as nodes
// linked into shared lists, the hit sprite as a render callback queued again by each update. While
// the race is frozen the counters stand still but the effects are still submitted, so they stay in
// view.
constexpr uint32_t kEffectKind = 5;
constexpr uint32_t kNoSprayType = 4;
constexpr uint32_t kHitEffectQueue = 6;

// Added as unsigned because signed overflow is undefined in C++; out-of-range coordinates wrap as
// 32-bit values instead.
int32_t wrapAdd(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
int32_t wrapSub(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
// b + (a - b) / 2, the halving toward zero.
int32_t midpoint(int32_t a, int32_t b) { return wrapAdd(b, wrapSub(a, b) / 2); }
}  // namespace

// A byte per surface type in the course's array; no bounds check (the game
// data covers every course id and every surface type of the course meshes).
int32_t getRaceItemEffectType(uint8_t* rdram, int32_t surfaceType) {
    // The course id picks a 4-byte table address and the surface type is a byte offset into that
    // table: course 3 with surface 2 reads the address at +12, then the byte 2 past it. Only the
    // low 16 bits of the surface type count, taken as signed.
    const auto course = static_cast<uint32_t>(static_cast<int32_t>(load(rdram, raceSession + race_session::courseId)));
    const uint32_t table = load_u32(rdram, raceItemEffectTypeTables + 4 * course);
    return load_u8(rdram, table + static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(surfaceType))));
}

// ---- Spark bursts ----

void spawnRaceItemTrackSparkBurst(uint8_t* rdram, uint32_t edge0, uint32_t edge1, uint32_t previousEdge0,
                                  uint32_t previousEdge1, uint32_t, int16_t surfaceType) {
    // Type 4 ends the call here; another type becomes the task's user id, from which the update
    // chooses its list.
    const auto type = static_cast<uint32_t>(getRaceItemEffectType(rdram, surfaceType));
    if (type == kNoSprayType) {
        return;
    }
    // The squared movement of the segment's midpoint, 64-bit: its high word is
    // the movement in whole units squared.
    uint64_t d = 0;
    // Only the midpoint is compared, so an edge that merely turns about its middle counts as
    // still. Three squares of 32-bit values can pass the signed 64-bit range but fit the unsigned
    // sum.
    for (uint32_t axis = 0; axis < 12; axis += 4) {
        const int32_t now = midpoint(load_s32(rdram, edge0 + axis), load_s32(rdram, edge1 + axis));
        const int32_t before = midpoint(load_s32(rdram, previousEdge0 + axis), load_s32(rdram, previousEdge1 + axis));
        const int64_t delta = wrapSub(now, before);
        d += static_cast<uint64_t>(delta * delta);
    }
    const auto high = static_cast<int32_t>(static_cast<uint32_t>(d >> 32));
    // Movement below one whole unit leaves 0 here and makes no burst. The signed test also drops a
    // sum so large that its high word reads as negative.
    if (high <= 0) {
        return;
    }
    const uint32_t task =
        createCallbackTaskWithUserIdPreservingArgs(rdram, addr::initRaceItemSparkBurst, kEffectKind, 50, type);
    if (task == 0) {
        return;
    }
    // The limits are squares of 6 and 10 units. A movement of 3.0 and 4.0 on two axes gives 9 + 16
    // = 25, the slow sequence; 8.0 on one axis gives 64, the medium one.
    store(rdram, task + race_item_spark_burst::sequence,
          high < 36    ? raceSparkBurstSlowSequence
          : high < 100 ? raceSparkBurstMediumSequence
                       : raceSparkBurstFastSequence);
    // The random number is drawn once per particle and used for all three axes, which keeps the
    // point on the edge. No number is drawn when the task could not be created.
    for (const uint32_t particle : {race_item_spark_burst::particle0, race_item_spark_burst::particle1}) {
        const int32_t r = randomNextMain(rdram) & 15;
        for (uint32_t axis = 0; axis < 12; axis += 4) {
            const int32_t e0 = load_s32(rdram, edge0 + axis);
            const int32_t e1 = load_s32(rdram, edge1 + axis);
            // r runs from 0 to 15, so both ends can be hit: 0 gives edge1, 15 gives edge0, and 5
            // on an axis from 0.0 to 30.0 gives 10.0. The product is formed before the division
            // and wraps once the ends lie about 2184 units apart.
            const auto along = static_cast<int32_t>(static_cast<uint32_t>(wrapSub(e0, e1)) * static_cast<uint32_t>(r));
            store_s32(rdram, task + particle + axis, wrapAdd(e1, along / 15));
        }
    }
}

void initRaceItemSparkBurst(uint8_t* rdram, uint32_t task) {
    store(rdram, task + race_item_spark_burst::frameCounter, 0);
    // The burst is linked in the frame its init runs. The counter is far from its end here, so the
    // task cannot be removed before its callback is changed.
    updateRaceItemSparkBurst(rdram, task);
    setCallbackTaskCallback(rdram, task, addr::updateRaceItemSparkBurst);
}

void updateRaceItemSparkBurst(uint8_t* rdram, uint32_t task) {
    namespace node = race_item_texture_effect_node;
    int16_t counter = load(rdram, task + race_item_spark_burst::frameCounter);
    if (!raceFrozen(rdram)) {
        counter = static_cast<int16_t>(counter + 1);
        store(rdram, task + race_item_spark_burst::frameCounter, counter);
        // Counts 1 to 4 are shown and the fifth removes the task, so a sequence needs four bytes.
        if (counter == 5) {
            removeCallbackTask(rdram, task);
            return;
        }
    }
    // Reached with 0 only when the race is frozen at the first update. Without the step to 1 the
    // sequence would be read one byte before its start.
    if (counter == 0) {
        counter = 1;
        store(rdram, task + race_item_spark_burst::frameCounter, counter);
    }
    const uint16_t type = load(rdram, task + callback_task::userId);
    // A type beyond the list count falls back to list 0 instead of reading past the heads.
    const uint32_t head = raceItemTextureEffectLists + 4 * (type < kRaceItemTextureEffectListCount ? type : 0u);
    const uint32_t sequence = load(rdram, task + race_item_spark_burst::sequence);
    // The sequence byte counts blocks of 16 bytes: a byte of 3 selects the vertices at +48. Both
    // particles share them.
    const uint32_t vertices = raceSparkBurstVertices +
                              16 * load_u8(rdram, sequence + static_cast<uint32_t>(static_cast<int32_t>(counter) - 1));
    const uint32_t nodes[2] = {race_item_spark_burst::node0, race_item_spark_burst::node1};
    const uint32_t particles[2] = {race_item_spark_burst::particle0, race_item_spark_burst::particle1};
    for (uint32_t k = 0; k < 2; ++k) {
        const uint32_t at = task + nodes[k];
        // Pushes the node at the front, so the old head must be saved before it is overwritten.
        // The nodes lie in the task and are linked again each update; a list still holding them
        // from before would become a loop.
        store(rdram, at + node::next, load_u32(rdram, head));
        store_u32(rdram, head, at);
        // The node holds the address of the particle's position, not a copy, so the task must
        // outlive the use of the list.
        store(rdram, at + node::position, task + particles[k]);
        store(rdram, at + node::vertices, vertices);
    }
}

PHC_PLAIN_FUNCTION(getRaceItemEffectType)
PHC_PLAIN_FUNCTION(spawnRaceItemTrackSparkBurst)
PHC_PLAIN_FUNCTION(initRaceItemSparkBurst)
PHC_PLAIN_FUNCTION(updateRaceItemSparkBurst)

// ---- Hit and impact ----

void spawnRacePlayerHitEffect(uint8_t* rdram, int16_t racerIndex, int16_t heading, int16_t hitKind,
                              int32_t heightOffset, int32_t headingOffset) {
    const uint32_t task = createCallbackTaskWithUserIdPreservingArgs(rdram, addr::initRacePlayerHitEffect, kEffectKind,
                                                                     50, static_cast<uint16_t>(hitKind));
    if (task == 0) {
        return;
    }
    // Anchor 0 makes init work out the position from the racer; the fields below are its input and
    // must be set before it runs.
    store(rdram, task + race_player_hit_effect::anchor, 0);
    store(rdram, task + race_player_hit_effect::heading, heading);
    store(rdram, task + race_player_hit_effect::racerIndex, racerIndex);
    store(rdram, task + race_player_hit_effect::heightOffset, heightOffset);
    store(rdram, task + race_player_hit_effect::headingOffset, headingOffset);
}

void spawnRaceItemImpactEffect(uint8_t* rdram, int32_t x, int32_t y, int32_t z, int16_t hitKind) {
    const uint32_t task = createCallbackTaskWithUserIdPreservingArgs(rdram, addr::initRacePlayerHitEffect, kEffectKind,
                                                                     2, static_cast<uint16_t>(hitKind));
    if (task == 0) {
        return;
    }
    store(rdram, task + race_player_hit_effect::position.x, x);
    store(rdram, task + race_player_hit_effect::position.y, y);
    store(rdram, task + race_player_hit_effect::position.z, z);
    // Anchor 1 tells init to keep the position stored above, so the racer fields are left unset
    // and are not read.
    store(rdram, task + race_player_hit_effect::anchor, 1);
}

void initRacePlayerHitEffect(uint8_t* rdram, uint32_t task) {
    // Starts one below the first frame because the update counts before it queues the draw, so the
    // first draw sees 0.
    store(rdram, task + race_player_hit_effect::frameCounter, -1);
    if (load(rdram, task + race_player_hit_effect::anchor) == 0) {
        // (0, height, along) turned by the heading, from the racer's position
        // at this moment; the effect stays there.
        makeFixedRotationY(rdram, task + race_player_hit_effect::workTransform,
                           load(rdram, task + race_player_hit_effect::heading));
        store(rdram, task + race_player_hit_effect::workVector.x, 0);
        store(rdram, task + race_player_hit_effect::workVector.y,
              load(rdram, task + race_player_hit_effect::heightOffset));
        store(rdram, task + race_player_hit_effect::workVector.z,
              load(rdram, task + race_player_hit_effect::headingOffset));
        transformVec3iByFixedMatrix(rdram, task + race_player_hit_effect::workTransform,
                                    task + race_player_hit_effect::workVector, task + race_player_hit_effect::position);
        const auto index =
            static_cast<uint32_t>(static_cast<int32_t>(load(rdram, task + race_player_hit_effect::racerIndex)));
        // The turned offset is relative to the racer, so this sum must follow the transform, which
        // writes the position anew.
        addVector(rdram, task + race_player_hit_effect::position, racePlayerRecord(index) + race_player::positionX);
    }
    updateRacePlayerHitEffect(rdram, task);
    setCallbackTaskCallback(rdram, task, addr::updateRacePlayerHitEffect);
}

void updateRacePlayerHitEffect(uint8_t* rdram, uint32_t task) {
    int16_t counter = load(rdram, task + race_player_hit_effect::frameCounter);
    if (!raceFrozen(rdram)) {
        counter = static_cast<int16_t>(counter + 1);
        store(rdram, task + race_player_hit_effect::frameCounter, counter);
        // Counts 0 to 7 are drawn, eight unfrozen frames in all.
        if (counter == 8) {
            removeCallbackTask(rdram, task);
            return;
        }
    }
    // Still -1 only if the race is frozen at the first update. Raising it to 0 keeps the image
    // index in the renderer from falling below the first image.
    if (counter < 0) {
        store(rdram, task + race_player_hit_effect::frameCounter, static_cast<int16_t>(counter + 1));
    }
    addRenderCallback(rdram, sceneLayerRenderQueue(kHitEffectQueue), addr::renderRacePlayerHitEffect, task);
}

void renderRacePlayerHitEffect(uint8_t* rdram, uint32_t task) {
    // Built before the distance test below, so a first viewport too far away still leaves a matrix
    // for the later ones.
    if (firstViewportPass(rdram)) {
        store(rdram, task + race_player_hit_effect::matrix,
              buildBillboardMatrix(rdram, task + race_player_hit_effect::workTransform,
                                   task + race_player_hit_effect::position));
    }
    const uint32_t matrix = load(rdram, task + race_player_hit_effect::matrix);
    if (matrix == 0 || isPositionNearCurrentRaceViewportCamera(rdram, task + race_player_hit_effect::position) == 0) {
        return;
    }
    const uint16_t kind = load(rdram, task + callback_task::userId);
    // Each image lasts two frames: with a first image of 20, counts 0 and 1 show 20 and counts 6
    // and 7 show 23.
    const auto index = static_cast<uint16_t>(load(rdram, raceHitEffectFirstImages.at(kind)) +
                                             (load(rdram, task + race_player_hit_effect::frameCounter) >> 1));
    const SpriteImage sprite = spriteImage(rdram, spriteTable(rdram, kRaceEffectSpriteSlot), index);
    appendBillboard(rdram, kHitEffectStyle, sprite.image, sprite.palette, 0, matrix);
}

PHC_PLAIN_FUNCTION(spawnRacePlayerHitEffect)
PHC_PLAIN_FUNCTION(spawnRaceItemImpactEffect)
PHC_PLAIN_FUNCTION(initRacePlayerHitEffect)
PHC_PLAIN_FUNCTION(updateRacePlayerHitEffect)
PHC_PLAIN_FUNCTION(renderRacePlayerHitEffect)

}  // namespace game
