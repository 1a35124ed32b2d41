#pragma once
// Menu screens as pictures: the render queues of a frame run as the
// display-list builder runs them, the frame's list (behind a black fill, in
// an RDRAM image) is rendered by phc-render-task with the F3DEX microcode,
// and rectangles of the picture are compared with the colours the test
// expects, each darkened by its level as the drawer darkens it.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "game/frame/GameFunctionIds.h"
#include "game/frontend/MenuDrawing.h"
#include "game/kernel/KernelMemoryMap.h"
#include "tests/fixtures/PngImage.h"
#include "tests/fixtures/TempFolder.h"
#include "tests/game/frontend/MenuDrawingTestSupport.h"

namespace phc::test::menu_picture {

// One thing the frame must show: a rectangle in screen pixels and its colour.
struct Expected {
    std::string what;
    int x, y, w, h;
    uint16_t colour;     // RGBA 5551
    int level;           // 256: as stored
    bool scaledPalette;  // glyphs darken their palette copy; sprites multiply by the level
};

inline std::array<int, 3> rgb(uint16_t c) {
    const auto eight = [](int five) { return (five << 3) | (five >> 2); };
    return {eight(c >> 11), eight((c >> 6) & 31), eight((c >> 1) & 31)};
}

inline std::array<int, 3> shown(const Expected& e) {
    if (e.level >= 256)
        return rgb(e.colour);
    if (e.scaledPalette)
        return rgb(game::menu_drawing::scaleColour(e.colour, static_cast<uint32_t>(e.level)));
    std::array<int, 3> c = rgb(e.colour);
    for (int& v : c)
        v = v * e.level / 255;
    return c;
}

inline constexpr uint32_t kFramebuffer = 0x80400000;
inline constexpr uint32_t kList = 0x80500000;
inline constexpr uint32_t kImageSize = 0x800000;

// Runs the pre-viewport and screen overlay queues of a frame begun at
// `frameBase`, renders the list with `renderTask` and compares: "" or what
// differs. `skipped` is set (with the reason returned) where no Vulkan device
// can start.
inline std::string renderAndCompare(menu_test::MenuWorld& world, const std::string& renderTask,
                                    const std::vector<Expected>& expected, bool& skipped,
                                    uint32_t frameBase = 0x8038E800) {
    using namespace phc::test::gbi;
    GuestRdram& memory = world.memory;
    world.beginFrame(0, frameBase);
    world.call(game::fn::runRenderCallbacks, {game::preViewportRenderQueue});
    world.call(game::fn::runRenderCallbacks, {game::screenOverlayRenderQueue});
    std::vector<Command> list = {gsDPSetColorImage(kFmtRgba, kSiz16, 320, kFramebuffer),
                                 gsDPSetScissor(0, 0, 320, 240),
                                 gsDPSetCycleType(kCycleFill),
                                 gsDPSetFillColor(0x00010001),
                                 gsDPFillRectangle(0, 0, 319, 239),
                                 gsDPPipeSync(),
                                 gsDPSetCycleType(kCycle1),
                                 gsDPSetRenderMode(0),
                                 gsDPSetTextureLUT(true, false),
                                 combine({kZero, kZero, kZero, kTexel0, kZero, kZero, kZero, kTexel0},
                                         {kZero, kZero, kZero, kTexel0, kZero, kZero, kZero, kTexel0})};
    const std::vector<Command> frame = world.words();
    list.insert(list.end(), frame.begin(), frame.end());
    list.push_back(gsDPFullSync());
    list.push_back(gsSPEndDisplayList());
    uint32_t at = kList;
    for (const Command& command : list) {
        memory.set_u32(at, command.w0);
        memory.set_u32(at + 4, command.w1);
        at += 8;
    }
    TempFolder folder;
    const std::string image = (folder.path() / "rdram.bin").string();
    const std::string png = (folder.path() / "menu.png").string();
    const std::string err = (folder.path() / "err.txt").string();
    {
        const std::vector<uint8_t> bytes = memory.bytes(0x80000000, kImageSize);
        std::ofstream(image, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    const std::string command =
        renderTask + " --rdram " + image + " --dl 0x80500000" + " --ucode f3dex --out " + png + " 2>" + err;
    const int status = std::system(command.c_str());
    std::ifstream errors(err);
    const std::string reason((std::istreambuf_iterator<char>(errors)), {});
    if (WIFEXITED(status) && WEXITSTATUS(status) == 1 && reason.find("cannot start") != std::string::npos) {
        skipped = true;
        return reason;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "phc-render-task: " + reason;
    const PngImage picture = read_png(png);
    if (picture.width != 320 || picture.height != 240)
        return "the picture is not 320 x 240";
    for (const Expected& e : expected) {
        const std::array<int, 3> want = shown(e);
        for (int y = e.y; y < e.y + e.h; ++y) {
            for (int x = e.x; x < e.x + e.w; ++x) {
                const uint8_t* p = picture.rgba.data() + (static_cast<size_t>(y) * picture.width + x) * 4;
                for (int k = 0; k < 3; ++k) {
                    if (std::abs(p[k] - want[k]) > 10) {
                        return e.what + " at " + std::to_string(x) + "," + std::to_string(y) + ": " +
                               std::to_string(p[0]) + " " + std::to_string(p[1]) + " " + std::to_string(p[2]) +
                               " for " + std::to_string(want[0]) + " " + std::to_string(want[1]) + " " +
                               std::to_string(want[2]);
                    }
                }
            }
        }
    }
    return "";
}

}  // namespace phc::test::menu_picture
