#pragma once
// A textured game frame for the benchmarks of the renderer's savestate side:
// guest memory (512 MiB reserved, only touched pages cost), a 320 x 240
// 16-bit framebuffer with a depth image, and a graphics task whose list loads
// sixteen textures by load blocks of 2,048 texels (the 10.2 coordinates past
// 4095 that the savestate's reader must take) and draws each as a rectangle,
// and the clear task the game sends after each frame task; the VI registers
// show the framebuffer. The renderer context is the
// program's, headless on the Vulkan device there is.

#include <sys/mman.h>

#include <cstdint>
#include <cstring>
#include <memory>

#include "corevisor/src/renderer/RT64Context.h"
#include "corevisor/src/vi/Vi.h"

namespace phc::bench {

class TexturedFrame {
public:
    static constexpr uint64_t kGuestMemory = 0x20000000;
    static constexpr uint32_t kFramebuffer = 0x100000, kDepth = 0x140000, kList = 0x200000, kTask = 0x210000,
                              kClearList = 0x220000, kClearTask = 0x230000, kTextures = 0x300000;

    TexturedFrame() {
        void* memory =
            mmap(nullptr, kGuestMemory, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (memory == MAP_FAILED)
            return;
        rdram_ = static_cast<uint8_t*>(memory);
        uint32_t value = 0x2545F491;
        for (uint32_t at = 0; at < 16 * 4096; at += 4) {
            value = value * 1664525u + 1013904223u;
            word(kTextures + at, value);
        }
        uint32_t at = kList;
        auto cmd = [&](uint32_t w0, uint32_t w1) {
            word(at, w0);
            word(at + 4, w1);
            at += 8;
        };
        cmd(0xFE000000u, kDepth);
        cmd(0xFF100000u | 319, kFramebuffer);  // colour image RGBA16, 320 wide
        cmd(0xED000000u, (320u << 2) << 12 | (240u << 2));
        cmd(0xBA001402u, 3u << 20);  // fill
        cmd(0xF7000000u, 0x00010001u);
        cmd(0xF6000000u | (319u << 2) << 12 | (239u << 2), 0);
        cmd(0xE7000000u, 0);
        cmd(0xBA001402u, 0);            // one cycle
        cmd(0xB900031Du, 0);            // render mode 0
        cmd(0xFC121824u, 0xFF33FFFFu);  // texel 0
        for (uint32_t t = 0; t < 16; ++t) {
            cmd(0xFD100000u, kTextures + t * 4096);              // RGBA16, width 1
            cmd(0xF5100000u, 0x07000000u);                       // tile 7
            cmd(0xF3000000u, 0x07000000u | 2047u << 12 | 128u);  // 2,048 texels, 64 a line
            cmd(0xE7000000u, 0);
            cmd(0xF5102000u, 0);                              // tile 0: RGBA16, line 16
            cmd(0xF2000000u, (63u << 2) << 12 | (31u << 2));  // 64 x 32
            const uint32_t x = (t % 4) * 72 + 16, y = (t / 4) * 52 + 16;
            cmd(0xE4000000u | ((x + 64) << 2) << 12 | ((y + 32) << 2), (x << 2) << 12 | (y << 2));
            cmd(0xB4000000u, 0);
            cmd(0xB3000000u, 0x04000400u);
        }
        cmd(0xE9000000u, 0);
        cmd(0xB8000000u, 0);
        const uint32_t task[16] = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80000000u | kList, at - kList, 0, 0};
        for (uint32_t i = 0; i < 16; ++i)
            word(kTask + i * 4, task[i]);
        // The clear task: the depth image and the next framebuffer filled.
        at = kClearList;
        cmd(0xFF100000u | 319, kDepth);
        cmd(0xED000000u, (320u << 2) << 12 | (240u << 2));
        cmd(0xBA001402u, 3u << 20);
        cmd(0xF7000000u, 0xFFFCFFFCu);
        cmd(0xF6000000u | (319u << 2) << 12 | (239u << 2), 0);
        cmd(0xE9000000u, 0);
        cmd(0xB8000000u, 0);
        const uint32_t clear[16] = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80000000u | kClearList, at - kClearList,
                                    0, 0};
        for (uint32_t i = 0; i < 16; ++i)
            word(kClearTask + i * 4, clear[i]);
    }
    ~TexturedFrame() {
        if (rdram_ != nullptr)
            munmap(rdram_, kGuestMemory);
    }
    TexturedFrame(const TexturedFrame&) = delete;
    TexturedFrame& operator=(const TexturedFrame&) = delete;

    uint8_t* rdram() const { return rdram_; }
    const OSTask* task() const { return reinterpret_cast<const OSTask*>(rdram_ + kTask); }

    // The program's renderer context on the kit, headless.
    static std::unique_ptr<reluxui::renderer::RT64Context> make_context(uint8_t* rdram) {
        corevisor::renderer::GraphicsConfig config;
        config.res_option = corevisor::renderer::Resolution::Original;
        corevisor::renderer::set_graphics_config(config);
        return std::make_unique<reluxui::renderer::RT64Context>(rdram, nullptr,
                                                                corevisor::renderer::PresentationMode::Console, false);
    }

    // The registers of a VI showing the framebuffer (one line in, as the console starts).
    static void show_framebuffer() {
        const uint32_t regs[14] = {
            0x3202, kFramebuffer + 640, 320, 0, 0, 0, 0, 0, 0, 108u << 16 | 748u, 37u << 16 | 511u, 0, 512, 1024};
        std::memcpy(corevisor::renderer::get_vi_regs(), regs, sizeof regs);
    }

    // One frame on the context: the task, then a screen update showing it.
    void draw(reluxui::renderer::RT64Context& context) const {
        context.send_dl(task());
        show_framebuffer();
        context.update_screen();
    }

private:
    void word(uint32_t offset, uint32_t value) { std::memcpy(rdram_ + offset, &value, 4); }
    uint8_t* rdram_ = nullptr;
};

}  // namespace phc::bench
