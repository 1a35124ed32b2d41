// The menu camera object: the view rotation is the inverse of the camera's
// orientation, and the view translation puts the camera at the distance
// behind its target along the orientation's third row (moved by the target
// offset in the orientation's frame). The orientation and the offset vector
// are working storage on the guest stack, as the game keeps them.

#include "game/frontend/MenuCameraObject.h"

#include "game/frame/GameFunctions.h"
#include "game/frontend/FunctionIds.h"
#include "game/frontend/ScreenFlow.h"
#include "game/kernel/FixedMath.h"
#include "game/kernel/KernelArith.h"

namespace game {

namespace {

using game::arith::wrapNegate;
using game::arith::wrapSub;

// The update's stack frame: the orientation, the offset vector and its image.
constexpr uint32_t kFrameSize = 0x48;
constexpr uint32_t kOrientation = 0x10;             // FixedTransform, 32 bytes
constexpr VectorField<int32_t> kOffsetIn{0x30};     // 3 x s32
constexpr ArrayField<int32_t, 3> kOffsetOut{0x3C};  // 3 x s32

// Rebuilds the view transform of the camera FrontEndSession names, with the
// target offset (ox, oy), in the working storage at `frame`.
void rebuildViewTransform(uint8_t* rdram, uint32_t frame, int32_t ox, int32_t oy) {
    const uint32_t camera = load(rdram, game::frontEndSession + game::front_end_session::menuCamera);
    const int16_t angleX = load(rdram, camera + game::race_camera::pitch);
    const int16_t angleY = load(rdram, camera + game::race_camera::yaw);
    const uint32_t view = camera + game::race_camera::viewTransform;
    game::makeFixedRotationYX(rdram, view, static_cast<int16_t>(-angleX), static_cast<int16_t>(-angleY));
    const uint32_t orientation = frame + kOrientation;
    game::makeFixedRotationXY(rdram, orientation, angleX, angleY);
    store(rdram, frame + kOffsetIn.x, ox);
    store(rdram, frame + kOffsetIn.y, oy);
    store(rdram, frame + kOffsetIn.z, wrapNegate(load(rdram, camera + game::race_camera::distance)));
    game::transformVec3iByFixedMatrix(rdram, orientation, frame + kOffsetIn, frame + kOffsetOut);
    for (uint32_t c = 0; c < 3; ++c) {
        const int32_t v = load(rdram, frame + kOffsetOut.at(c));
        const int32_t t = load(rdram, camera + game::race_camera::position.at(c));
        store(rdram, view + game::kFixedTransformTranslationOffset.at(c), wrapSub(v, t));
    }
}

}  // namespace

PHC_STEP_FUNCTION(updateMenuCameraObjectLookAtOrigin) {
    open_stack_frame(ctx, kFrameSize);
    rebuildViewTransform(rdram, stack_pointer(ctx), 0, 0);
    close_stack_frame(ctx, kFrameSize);
    PHC_END;
}

PHC_STEP_FUNCTION(updateMenuCameraObjectWithTargetOffset) {
    open_stack_frame(ctx, kFrameSize);
    rebuildViewTransform(rdram, stack_pointer(ctx), load(rdram, game::menuCameraTargetOffset.x),
                         load(rdram, game::menuCameraTargetOffset.y));
    close_stack_frame(ctx, kFrameSize);
    PHC_END;
}

// The camera hooks the screens install; the race camera update and the
// ending's flow call them without arguments.
PHC_STEP_FUNCTION(updateMenuCameraObjectLookAtOriginCallback) {
    PHC_TAIL_CALL(updateMenuCameraObjectLookAtOrigin);
    PHC_END;
}

PHC_STEP_FUNCTION(updateMenuCameraObjectWithTargetOffsetCallback) {
    PHC_TAIL_CALL(updateMenuCameraObjectWithTargetOffset);
    PHC_END;
}

}  // namespace game
