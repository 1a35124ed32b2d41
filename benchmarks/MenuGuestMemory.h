#pragma once
// Guest memory for the menu screens' frame benchmarks: reserved as the engine
// reserves it (only touched pages cost), with the kernel's heap, the menu
// asset handles and the render scratch set up as the bring-up leaves them;
// and what the frame submission does before a frame's body.

#include <sys/mman.h>

#include <cstdint>
#include <stdexcept>

#include "execution/guest/GuestMemory.h"
#include "game/kernel/AssetLoading.h"
#include "game/kernel/FrameSubmission.h"
#include "game/kernel/RelocatableHeap.h"
#include "game/kernel/RenderCallbacks.h"
#include "game/kernel/RenderScratch.h"

namespace phc::bench {

class MenuGuestMemory {
public:
    MenuGuestMemory() {
        void* memory = mmap(nullptr, phc::guest::kUsableSize, PROT_READ | PROT_WRITE,
                            MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (memory == MAP_FAILED) {
            throw std::runtime_error("cannot reserve guest memory");
        }
        base_ = static_cast<uint8_t*>(memory);
        game::initRelocatableHeap(base_);
        game::initMenuAssetHandles(base_);
        game::allocRenderCallbackScratchBuffer(base_);
        game::allocMenuRenderScratchBuffers(base_);
    }
    ~MenuGuestMemory() { munmap(base_, phc::guest::kUsableSize); }
    MenuGuestMemory(const MenuGuestMemory&) = delete;
    MenuGuestMemory& operator=(const MenuGuestMemory&) = delete;

    uint8_t* get() const { return base_; }

private:
    uint8_t* base_ = nullptr;
};

// Whether a frame starts with the render callback queues emptied: the screens
// whose widgets queue their draws each pass need it, the frames that call the
// draws directly do not.
enum class CallbackQueues { kept, reset };

// What the frame submission does before a frame's body: the scratch
// allocator rewound, the menu scratch buffer 0 chosen and the display list
// and work area of framebuffer task 0 made current.
inline void beginMenuFrame(uint8_t* rdram, CallbackQueues queues) {
    const uint32_t record = game::framebufferRenderTask(0);
    game::resetRenderScratchAllocator(rdram);
    if (queues == CallbackQueues::reset) {
        game::resetRenderCallbackQueues(rdram);
    }
    game::selectMenuRenderScratchBuffer(rdram, 0);
    phc::guest::store(rdram, game::displayListCursor, record + game::render_task::displayList);
    phc::guest::store(rdram, game::frameWorkArea, record + game::render_task::workArea);
}

}  // namespace phc::bench
