#pragma once
// A menu frame as a picture: the render queues run as the display-list
// builder runs them, the frame's list goes into an RDRAM image after a clear
// to black, phc-render-task renders it with the F3DEX microcode, and each
// expected rectangle is compared with the picture. Its users define
// PHC_RENDER_TASK (the tool's path) and link PNG.

#include <png.h>
#include <sys/wait.h>

#include <array>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "game/frame/GameFunctionIds.h"
#include "game/frontend/MenuDrawing.h"
#include "game/kernel/KernelMemoryMap.h"
#include "tests/fixtures/MenuFrameScene.h"
#include "tests/fixtures/PngImage.h"
#include "tests/fixtures/TempFolder.h"
#include "tests/game/frontend/MenuDrawingTestSupport.h"

namespace menu_test {

// One thing the frame must show: a rectangle in screen pixels and its colour.
struct ExpectedPatch {
    std::string what;
    int x, y, w, h;
    uint16_t colour;     // RGBA 5551
    int level;           // 256: as stored
    bool scaledPalette;  // glyphs darken their palette copy; sprites multiply by the level
};

// The colour image k of a solid sheet shows in palette p.
inline uint16_t solidColour(uint32_t image, uint32_t palette) { return distinctPalette(palette + 1)[image % 15 + 1]; }

// A sheet of `images` images, image k of sizes(k) texels (width, height) and
// all one colour, index k % 15 + 1 of palette k % palettes; palette p is
// distinctPalette(p + 1). Images from `firstTile` to `endTile` are 8-bit, for
// the tile drawer.
inline std::vector<uint8_t> solidSheet(uint32_t images,
                                       const std::function<std::pair<uint8_t, uint8_t>(uint32_t)>& sizes,
                                       uint32_t palettes, uint32_t firstTile = 0, uint32_t endTile = 0) {
    std::vector<FrameSpec> frames;
    for (uint32_t k = 0; k < images; ++k) {
        const auto index = static_cast<uint8_t>(k % 15 + 1);
        const auto [w, h] = sizes(k);
        frames.push_back({w, h, static_cast<uint16_t>(k % palettes), k >= firstTile && k < endTile,
                          [index](uint32_t, uint32_t) { return index; }});
    }
    std::vector<uint16_t> colours;
    for (uint32_t p = 0; p < palettes; ++p) {
        const std::vector<uint16_t> palette = distinctPalette(p + 1);
        colours.insert(colours.end(), palette.begin(), palette.end());
    }
    return sheetBytes(frames, colours);
}

// The same with every image width x height texels.
inline std::vector<uint8_t> solidSheet(uint32_t images, uint8_t width, uint8_t height, uint32_t palettes,
                                       uint32_t firstTile, uint32_t endTile) {
    return solidSheet(
        images,
        [width, height](uint32_t) {
            return std::pair{width, height};
        },
        palettes, firstTile, endTile);
}

// The same of square images of `size` texels.
inline std::vector<uint8_t> solidSheet(uint32_t images, uint8_t size, uint32_t palettes, uint32_t firstTile = 0,
                                       uint32_t endTile = 0) {
    return solidSheet(images, size, size, palettes, firstTile, endTile);
}

inline std::array<int, 3> patchRgb(uint16_t c) {
    const auto eight = [](int five) { return (five << 3) | (five >> 2); };
    return {eight(c >> 11), eight((c >> 6) & 31), eight((c >> 1) & 31)};
}

inline std::array<int, 3> patchShown(const ExpectedPatch& e) {
    if (e.level >= 256)
        return patchRgb(e.colour);
    if (e.scaledPalette)
        return patchRgb(game::menu_drawing::scaleColour(e.colour, static_cast<uint32_t>(e.level)));
    std::array<int, 3> c = patchRgb(e.colour);
    for (int& v : c)
        v = v * e.level / 255;
    return c;
}

// Runs the queues, renders and compares: "" when every patch matches, else
// what differs; `skipped` when the tool finds no device. `lead` goes before
// the frame's commands (a viewport and projection for a 3-D extra).
inline std::string renderMenuFrameAndCompare(MenuWorld& world, const std::string& renderTask,
                                             const std::vector<phc::test::gbi::Command>& lead,
                                             std::initializer_list<uint32_t> queues,
                                             const std::vector<ExpectedPatch>& expected, bool& skipped) {
    using namespace phc::test::gbi;
    constexpr uint32_t kFramebuffer = 0x80400000;
    constexpr uint32_t kList = 0x80500000;
    constexpr uint32_t kImageSize = 0x800000;
    world.beginFrame(0, 0x8038E800);
    for (const uint32_t queue : queues)
        world.call(game::fn::runRenderCallbacks, {queue});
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
    list.insert(list.end(), lead.begin(), lead.end());
    const std::vector<Command> frame = world.words();
    list.insert(list.end(), frame.begin(), frame.end());
    list.push_back(gsDPFullSync());
    list.push_back(gsSPEndDisplayList());
    uint32_t at = kList;
    for (const Command& command : list) {
        world.memory.set_u32(at, command.w0);
        world.memory.set_u32(at + 4, command.w1);
        at += 8;
    }
    phc::test::TempFolder folder;
    const std::string image = (folder.path() / "rdram.bin").string();
    const std::string png = (folder.path() / "frame.png").string();
    const std::string err = (folder.path() / "err.txt").string();
    {
        const std::vector<uint8_t> bytes = world.memory.bytes(0x80000000, kImageSize);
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
    // PHC_KEEP_PICTURE names a file the rendered frame is copied to.
    if (const char* keep = std::getenv("PHC_KEEP_PICTURE"); keep != nullptr) {
        std::ifstream from(png, std::ios::binary);
        std::ofstream(keep, std::ios::binary) << from.rdbuf();
    }
    const phc::test::PngImage picture = phc::test::read_png(png);
    if (picture.width != 320 || picture.height != 240)
        return "the picture is not 320 x 240";
    for (const ExpectedPatch& e : expected) {
        const std::array<int, 3> want = patchShown(e);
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

// The menu's two queues (the pre-viewport sprites, the screen overlay), nothing before them.
inline std::string renderMenuFrameAndCompare(MenuWorld& world, const std::string& renderTask,
                                             const std::vector<ExpectedPatch>& expected, bool& skipped) {
    return renderMenuFrameAndCompare(world, renderTask, {},
                                     {game::preViewportRenderQueue, game::screenOverlayRenderQueue}, expected, skipped);
}

}  // namespace menu_test
