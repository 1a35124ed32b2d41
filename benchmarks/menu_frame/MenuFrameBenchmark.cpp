// Host time of building the heaviest menu frame: the full-window backdrop
// scrolled off the tile grid (19 x 14 tiles), 40 sprites with a brightness
// and 200 glyphs, appended into one frame's display list as the render queues
// would run them. Target: under 0.2 ms per frame.

#include <benchmark/benchmark.h>

#include <sys/mman.h>

#include <cstdint>
#include <stdexcept>

#include "execution/guest/GuestMemory.h"
#include "game/kernel/AssetLoading.h"
#include "game/kernel/FrameSubmission.h"
#include "game/kernel/RelocatableHeap.h"
#include "game/kernel/RenderScratch.h"
#include "tests/fixtures/MenuFrameScene.h"

namespace {

// Guest memory as the engine reserves it, with the kernel's heap and scratch
// set up as the bring-up leaves them and the menu frame's data loaded.
class MenuRdram {
public:
    MenuRdram() {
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
        scene_ = menu_test::loadFrameScene(base_);
    }
    ~MenuRdram() { munmap(base_, phc::guest::kUsableSize); }
    uint8_t* get() { return base_; }
    const menu_test::FrameScene& scene() const { return scene_; }

    // What the frame submission does before a frame's body.
    void beginFrame() {
        const uint32_t record = game::framebufferRenderTask(0);
        game::resetRenderScratchAllocator(base_);
        game::selectMenuRenderScratchBuffer(base_, 0);
        phc::guest::store_u32(base_, game::displayListCursor, record + game::render_task::displayList);
        phc::guest::store_u32(base_, game::frameWorkArea, record + game::render_task::workArea);
    }

private:
    uint8_t* base_ = nullptr;
    menu_test::FrameScene scene_;
};

void BM_HeaviestMenuFrame(benchmark::State& state) {
    static MenuRdram memory;
    uint64_t bytes = 0;
    for (auto _ : state) {
        memory.beginFrame();
        menu_test::drawHeaviestMenuFrame(memory.get(), memory.scene());
        const uint32_t start = game::framebufferRenderTask(0) + game::render_task::displayList;
        bytes = phc::guest::load_u32(memory.get(), game::displayListCursor) - start;
        benchmark::ClobberMemory();
    }
    state.counters["display_list_bytes"] = static_cast<double>(bytes);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_HeaviestMenuFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
