// The forward action: a sprite that drops onto its (human) user, lands,
// bounces once and then, for as long as its script says, drains up to 166
// points a frame from every other racer into the user's score before it flies
// up and vanishes. It follows its user throughout, 40 units along the user's
// up axis plus its own height. Its frames come from a script of 6-byte entries
// (frame count, event bits, sprite) read in order; a script that reaches its
// last entry with no event bits keeps it sitting on its user.
//
// The draw keeps its matrix word from the frame's first viewport pass; the
// frame of the build is kept beside it so that a pass whose frame built no
// matrix draws nothing rather than use scratch of an earlier frame.

#include "game/audio/SoundManager.h"
#include "game/frame/GameFunctions.h"
#include "game/kernel/CallbackTasks.h"
#include "game/kernel/DisplayListWriter.h"
#include "game/kernel/FixedMath.h"
#include "game/kernel/KernelMemoryMap.h"
#include "game/kernel/RenderCallbacks.h"
#include "game/kernel/RenderScratch.h"
#include "game/kernel/SpriteCommands.h"
#include "game/race/RaceMemoryMap.h"
#include "game/race/items/FunctionIds.h"
#include "game/race/items/ItemBillboards.h"
#include "game/race/items/ItemEffects.h"
#include "game/race/items/ItemEffectsMemoryMap.h"
#include "game/race/racer/RacerScore.h"

namespace game {

using namespace items;

namespace {

constexpr uint32_t kQueue = 4;
// Speeds and heights are 16.16 fixed point, so this is 1.0 unit: the step by which the fall, the
// bounce and the climb change their speed on each unfrozen update.
constexpr int32_t kUnitSpeed = 0x10000;
constexpr int32_t kStealPerFrame = 166;
// Bits of an entry's event word. Fly-away and steal-sound are acted on only in the stealing state
// and the tall bit only at draw time, but the grounded state reacts to any nonzero value, so
// whichever bit comes first also starts the bounce.
constexpr uint16_t kFlyAway = 0x0001;
constexpr uint16_t kTall = 0x0004;
constexpr uint16_t kStealSound = 0x0008;

uint32_t userRacer(const uint8_t* rdram, uint32_t task) {
    return racePlayerRecord(load(rdram, task + callback_task::userId));
}

// The effect is placed at the user's draw position, not the sprite's, so it can be used before
// place() has filled in a position, as the init does.
void sound(uint8_t* rdram, uint32_t task, int16_t effect) {
    enqueuePositionalSoundEffect(rdram, effect, userRacer(rdram, task) + race_player::drawPosition, 127, 50);
}

// The updates call this outside their frozen check, so the sprite stays on screen while the race
// is frozen.
void queueRender(uint8_t* rdram, uint32_t task) {
    addRenderCallback(rdram, sceneLayerRenderQueue(kQueue), addr::renderRaceUiProjectile, task);
}

// position = the offset turned by the user's rotation + its draw position,
// with the height added to y when `withHeight`.
void place(uint8_t* rdram, uint32_t task, bool withHeight) {
    // The rotation is rebuilt from the user's current pitch and heading on each call, so the
    // offset tilts with the user. The transform overwrites position, which is why the draw
    // position can only be added afterwards.
    const uint32_t racer = userRacer(rdram, task);
    makeFixedRotationXY(rdram, task + race_ui_projectile::workRotation, load(rdram, racer + race_player::pitch),
                        load(rdram, racer + race_player::heading));
    transformVec3iByFixedMatrix(rdram, task + race_ui_projectile::workRotation, task + race_ui_projectile::offset,
                                task + race_ui_projectile::position);
    addVector(rdram, task + race_ui_projectile::position, racer + race_player::drawPosition);
    if (withHeight) {
        // The height goes on after the rotation, so the sprite falls and climbs along the world's
        // y axis even when the user is tilted.
        store(rdram, task + race_ui_projectile::position.y,
              load_as<uint32_t>(rdram, task + race_ui_projectile::position.y) +
                  load(rdram, task + race_ui_projectile::height));
    }
}

// The sum is unsigned, so a negative speed wraps to the right result without signed overflow.
// Callers cast the returned height back to signed before comparing it.
uint32_t addHeight(uint8_t* rdram, uint32_t task, uint32_t speed) {
    const uint32_t height = load(rdram, task + race_ui_projectile::height) + speed;
    store(rdram, task + race_ui_projectile::height, height);
    return height;
}
}  // namespace

// Copies the entry into the task and looks up its image and palette at once, so the draw never
// reads the script. Since the events are a copy, clearing a bit in the task leaves the script
// unchanged.
void setRaceUiProjectileAnimation(uint8_t* rdram, uint32_t task, uint32_t entry) {
    store(rdram, task + race_ui_projectile::entry, entry);
    store(rdram, task + race_ui_projectile::framesLeft, load(rdram, entry + race_ui_projectile_entry::frames));
    store(rdram, task + race_ui_projectile::events, load(rdram, entry + race_ui_projectile_entry::events));
    const SpriteImage sprite = spriteImage(rdram, spriteTable(rdram, kRaceItemSpriteSlot),
                                           load(rdram, entry + race_ui_projectile_entry::image));
    store(rdram, task + race_ui_projectile::image, sprite.image);
    store(rdram, task + race_ui_projectile::palette, sprite.palette);
}

int32_t advanceRaceUiProjectileAnimation(uint8_t* rdram, uint32_t task) {
    // The low 15 bits count down and bit 15 marks the last entry. A count of 3 is used up by three
    // calls and the fourth loads the next entry; 0x8002 goes to 0x8001, then 0x8000, and from then
    // on each call returns 1.
    const uint16_t left = load(rdram, task + race_ui_projectile::framesLeft);
    if ((left & 0x7FFF) != 0) {
        store(rdram, task + race_ui_projectile::framesLeft, static_cast<uint16_t>(left - 1));
        return 0;
    }
    // The last entry is never stepped past, so the reads stay inside the script and its sprite and
    // events remain in force.
    if ((left & 0x8000) != 0) {
        return 1;
    }
    setRaceUiProjectileAnimation(rdram, task,
                                 load(rdram, task + race_ui_projectile::entry) + race_ui_projectile_entry::size);
    return 0;
}

// The user id must already be in the task, because the sound looks up the user's record. Nothing
// is queued for drawing here; the first draw follows the first update, which also works out the
// first position.
void initForwardActionProjectileEffect(uint8_t* rdram, uint32_t task) {
    store(rdram, task + race_ui_projectile::offset.x, 0);
    store(rdram, task + race_ui_projectile::offset.y, 0x280000);  // 40.0
    store(rdram, task + race_ui_projectile::offset.z, 0);
    store(rdram, task + race_ui_projectile::unused24, 0);
    store(rdram, task + race_ui_projectile::unused34, 0);
    store(rdram, task + race_ui_projectile::height, 0x300000);  // 48.0
    store(rdram, task + race_ui_projectile::speed, 0);
    setRaceUiProjectileAnimation(rdram, task, raceForwardActionScript);
    sound(rdram, task, 102);
    setCallbackTaskCallback(rdram, task, addr::updateRaceUiProjectileInitialFall);
}

// The position is set before the height moves, so the sprite is drawn one step behind. The speed
// is lowered after use, giving heights of 48, 47, 45, 42 and so on; the eleventh unfrozen update
// would reach -7 and lands.
void updateRaceUiProjectileInitialFall(uint8_t* rdram, uint32_t task) {
    if (!raceFrozen(rdram)) {
        place(rdram, task, true);
        const uint32_t speed = load(rdram, task + race_ui_projectile::speed);
        const auto height = static_cast<int32_t>(addHeight(rdram, task, speed));
        store(rdram, task + race_ui_projectile::speed, speed - static_cast<uint32_t>(kUnitSpeed));
        if (height <= 0) {
            // The overshoot is dropped so that the bounce starts from exactly zero.
            store(rdram, task + race_ui_projectile::height, 0);
            setCallbackTaskCallback(rdram, task, addr::updateRaceUiProjectileGrounded);
        }
    }
    queueRender(rdram, task);
}

void updateRaceUiProjectileGrounded(uint8_t* rdram, uint32_t task) {
    if (!raceFrozen(rdram)) {
        place(rdram, task, false);
        advanceRaceUiProjectileAnimation(rdram, task);
        // Tested after the advance, so an entry loaded on this very update can start the bounce.
        if (load(rdram, task + race_ui_projectile::events) != 0) {
            setCallbackTaskCallback(rdram, task, addr::updateRaceUiProjectileBounceDown);
            store(rdram, task + race_ui_projectile::speed, 0x50000);
            // The first step of the bounce, to height 5, is taken here; the next state lowers the
            // speed before adding it, so it carries on with 4.
            addHeight(rdram, task, 0x50000);
        }
    }
    queueRender(rdram, task);
}

// Covers the way up as well as down. From 5 the heights run 9, 12, 14, 15, 15, 14, 12, 9, 5, 0,
// landing on the tenth update. The script stands still meanwhile and is advanced once on landing.
void updateRaceUiProjectileBounceDown(uint8_t* rdram, uint32_t task) {
    if (!raceFrozen(rdram)) {
        place(rdram, task, true);
        const uint32_t speed = load(rdram, task + race_ui_projectile::speed) - static_cast<uint32_t>(kUnitSpeed);
        store(rdram, task + race_ui_projectile::speed, speed);
        if (static_cast<int32_t>(addHeight(rdram, task, speed)) <= 0) {
            store(rdram, task + race_ui_projectile::height, 0);
            sound(rdram, task, 104);
            advanceRaceUiProjectileAnimation(rdram, task);
            setCallbackTaskCallback(rdram, task, addr::updateRaceUiProjectileStealScores);
        }
    }
    queueRender(rdram, task);
}

void updateRaceUiProjectileStealScores(uint8_t* rdram, uint32_t task) {
    if (!raceFrozen(rdram)) {
        place(rdram, task, false);
        advanceRaceUiProjectileAnimation(rdram, task);
        const uint32_t user = userRacer(rdram, task);
        const uint16_t userIndex = load(rdram, task + callback_task::userId);
        // Each record is looked up by slot, but the user is recognised by the racerIndex stored in
        // it. Slots that are not racing are skipped, so they neither lose nor give points.
        for (uint32_t k = 0; k < kRacePlayerCount; ++k) {
            const uint32_t other = racePlayerRecord(k);
            if (load(rdram, other + race_player::isRacing) == 0 ||
                load(rdram, other + race_player::racerIndex) == userIndex) {
                continue;
            }
            const int32_t score = load(rdram, other + race_player::secondScore);
            // The cap keeps a small score from going below zero: 500 gives 166 and keeps 334,
            // while 100 gives all 100 and keeps 0.
            const int32_t amount = score < kStealPerFrame ? score : kStealPerFrame;
            store(rdram, other + race_player::secondScore,
                  static_cast<uint32_t>(score) - static_cast<uint32_t>(amount));
            addRacePlayerScore(rdram, user, amount);
        }
        // Events are read after the drain, so the update that loads the fly-away entry still takes
        // points once.
        const uint16_t events = load(rdram, task + race_ui_projectile::events);
        if ((events & kStealSound) != 0) {
            sound(rdram, task, 105);
            // An entry can last many frames, so the bit is cleared in the task to play the sound
            // only once for that entry.
            store(rdram, task + race_ui_projectile::events, static_cast<uint16_t>(events & ~kStealSound));
        }
        if ((events & kFlyAway) != 0) {
            store(rdram, task + race_ui_projectile::height, 0);
            // The speed still holds the -5.0 left from the landing; without this reset the climb
            // would begin by sinking.
            store(rdram, task + race_ui_projectile::speed, 0);
            sound(rdram, task, 106);
            setCallbackTaskCallback(rdram, task, addr::updateRaceUiProjectileFlyAway);
        }
    }
    queueRender(rdram, task);
}

// Mirrors the initial fall with the speed growing: heights go 0, 1, 3, 6 and so on, and the
// eleventh update reaches 55, past the limit of 48. The script no longer advances, so the last
// sprite and its tall bit stay.
void updateRaceUiProjectileFlyAway(uint8_t* rdram, uint32_t task) {
    if (!raceFrozen(rdram)) {
        place(rdram, task, true);
        const uint32_t speed = load(rdram, task + race_ui_projectile::speed);
        const auto height = static_cast<int32_t>(addHeight(rdram, task, speed));
        store(rdram, task + race_ui_projectile::speed, speed + static_cast<uint32_t>(kUnitSpeed));
        if (height > 0x300000) {
            removeCallbackTask(rdram, task);
            // Leaves before queueing, so no draw is requested for a task that has just been
            // removed.
            return;
        }
    }
    queueRender(rdram, task);
}

void renderRaceUiProjectile(uint8_t* rdram, uint32_t task) {
    const int16_t now = load(rdram, drawFrameCounter);
    if (firstViewportPass(rdram)) {
        store(rdram, task + race_ui_projectile::rebuild, 1);
    }
    // Only the frame's first pass raises the flag, and the build clears it, so later viewports
    // reuse the same matrix instead of building another.
    if (load(rdram, task + race_ui_projectile::rebuild) != 0) {
        store(rdram, task + race_ui_projectile::rebuild, 0);
        store(
            rdram, task + race_ui_projectile::matrix,
            buildBillboardMatrix(rdram, task + race_ui_projectile::workTransform, task + race_ui_projectile::position));
        store(rdram, task + race_ui_projectile::builtInFrame, now);
    }
    const uint32_t matrix = load(rdram, task + race_ui_projectile::matrix);
    // Both tests are needed: the frame number is stored even when the build returns 0, and a
    // nonzero word may belong to an earlier frame.
    if (matrix == 0 || load(rdram, task + race_ui_projectile::builtInFrame) != now) {
        return;
    }
    const bool tall = (load(rdram, task + race_ui_projectile::events) & kTall) != 0;
    const uint32_t image = load(rdram, task + race_ui_projectile::image);
    gfx::appendCommand(rdram, gfx::kDisplayList, raceSparkleRenderState);
    if (tall) {
        // 32 x 64 texels: 512 words of the block, the render tile 64 rows.
        gfx::appendCommand(rdram, 0xFD500000, image);
        gfx::appendCommand(rdram, 0xF5500000, 0x07080200);
        gfx::appendCommand(rdram, gfx::kLoadSync, 0);
        // At 4 bits a texel, 32 x 64 texels make 1024 bytes, or 512 16-bit words, so the last
        // index is 511. A row is two 64-bit words, which gives the line step 2048 / 2 = 1024.
        gfx::appendCommand(rdram, 0xF3000000, 0x07000000u | 511u << 12 | 1024u);
        gfx::appendCommand(rdram, gfx::kPipeSync, 0);
        gfx::appendCommand(rdram, 0xF5400400, 0x00080200);
        // Tile corners are in quarter texels: 31 * 4 = 124 and 63 * 4 = 252.
        gfx::appendCommand(rdram, 0xF2000000, 124u << 12 | 252u);
        gfx::appendPaletteLoad(rdram, load(rdram, task + race_ui_projectile::palette), gfx::TexelDepth::Four);
    } else {
        appendBillboardImage(rdram, image, load(rdram, task + race_ui_projectile::palette), 32);
    }
    // The quad is chosen by the same flag as the texture load, so the shape matches the image
    // size.
    appendBillboardQuad(rdram, matrix, tall ? raceForwardActionTallQuad : raceForwardActionQuad);
}

PHC_PLAIN_FUNCTION(initForwardActionProjectileEffect)
PHC_PLAIN_FUNCTION(updateRaceUiProjectileInitialFall)
PHC_PLAIN_FUNCTION(updateRaceUiProjectileGrounded)
PHC_PLAIN_FUNCTION(updateRaceUiProjectileBounceDown)
PHC_PLAIN_FUNCTION(updateRaceUiProjectileStealScores)
PHC_PLAIN_FUNCTION(updateRaceUiProjectileFlyAway)
PHC_PLAIN_FUNCTION(renderRaceUiProjectile)
PHC_PLAIN_FUNCTION(setRaceUiProjectileAnimation)
PHC_PLAIN_FUNCTION(advanceRaceUiProjectileAnimation)

}  // namespace game
