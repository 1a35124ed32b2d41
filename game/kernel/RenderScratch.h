#pragma once
// The per-frame scratch memory behind the render callback queues: the render
// scratch block (assetHandles slot 0) and the two display-list scratch blocks
// (slots 1 and 2), and the fifteen render callback queue heads. The kernel's
// bring-up, its game task pass and its frame submission use the operations
// declared here.

#include <cstdint>

#include "game/kernel/KernelMemoryMap.h"

namespace game {

inline constexpr uint32_t kRenderScratchSize = 16384;
inline constexpr uint32_t kDisplayListScratchSize = 32768;
inline constexpr uint32_t kSceneLayerCount = 8;

// The address of scene layer `layer`'s queue head.
constexpr uint32_t sceneLayerRenderQueue(uint32_t layer) { return sceneLayerRenderQueues + 12 * layer; }

void allocRenderCallbackScratchBuffer(uint8_t* rdram);
void allocMenuRenderScratchBuffers(uint8_t* rdram);
void resetRenderScratchAllocator(uint8_t* rdram);
void resetRenderCallbackQueues(uint8_t* rdram);
void selectMenuRenderScratchBuffer(uint8_t* rdram, uint32_t which);

}  // namespace game
