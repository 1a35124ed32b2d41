// phc-render-task as a program: an RDRAM image file in, a PNG of the task's
// colour image out, at 1x and at a multiplier; several tasks in order, the
// picture of a chosen colour image, bad display lists failing a strict run,
// several frames drawn in one run; errors end with status 1.

#include <gtest/gtest.h>
#include <png.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "tests/fixtures/DisplayListDecoder.h"
#include "tests/fixtures/PeerTools.h"
#include "tests/fixtures/PngImage.h"
#include "tests/fixtures/TempFolder.h"

namespace phc::test {
namespace {

using namespace gbi;

// Runs the tool; its standard error goes to a file in the folder and into err.
int run(const TempFolder& folder, const std::string& arguments, std::string* err = nullptr) {
    const std::string err_path = (folder.path() / "render-task.err").string();
    const std::string command = std::string(PHC_RENDER_TASK) + " " + arguments + " 2>" + err_path;
    const int status = std::system(command.c_str());
    if (err) {
        std::ifstream in(err_path);
        err->assign(std::istreambuf_iterator<char>(in), {});
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

using Png = phc::test::PngImage;
using phc::test::read_png;

// A big-endian RDRAM image with a list at 0x1000 that fills a 32-bit 320-wide
// framebuffer at 0x100000 black and draws a blue square.
std::vector<uint8_t> task_image() {
    std::vector<uint8_t> image(0x200000, 0);
    const std::vector<Command> list = {gsDPSetColorImage(kFmtRgba, kSiz32, 320, 0x80100000),
                                       gsDPSetScissor(0, 0, 320, 240),
                                       gsDPSetCycleType(kCycleFill),
                                       gsDPSetFillColor(0x000000FF),
                                       gsDPFillRectangle(0, 0, 319, 239),
                                       gsDPSetFillColor(0x0000FFFF),
                                       gsDPFillRectangle(100, 50, 109, 59),
                                       gsDPFullSync(),
                                       gsSPEndDisplayList()};
    uint32_t at = 0x1000;
    for (const Command& c : list)
        for (uint32_t word : {c.w0, c.w1}) {
            for (int b = 0; b < 4; ++b)
                image[at + b] = static_cast<uint8_t>(word >> (24 - 8 * b));
            at += 4;
        }
    return image;
}

TEST(RenderTaskTool, WritesTheTasksColourImageAtOneAndTwoTimes) {
    TempFolder folder;
    const std::string rdram = (folder.path() / "rdram.bin").string();
    {
        const auto image = task_image();
        std::ofstream(rdram, std::ios::binary).write(reinterpret_cast<const char*>(image.data()), image.size());
    }
    for (uint32_t scale : {1u, 2u}) {
        SCOPED_TRACE(scale);
        const std::string out = (folder.path() / ("out" + std::to_string(scale) + ".png")).string();
        std::string err;
        const std::string address = scale == 1 ? "0x80001000" : "1000";  // virtual and physical forms
        const int status = run(folder,
                               "--rdram " + rdram + " --dl " + address + " --ucode f3dex --scale " +
                                   std::to_string(scale) + " --out " + out,
                               &err);
        if (status == 1 && err.find("cannot start") != std::string::npos)
            PHC_PEER_MISSING(err);
        ASSERT_EQ(status, 0) << err;
        const Png png = read_png(out);
        ASSERT_EQ(png.width, 320u * scale);
        ASSERT_EQ(png.height, 240u * scale);
        auto at = [&](uint32_t x, uint32_t y) { return png.rgba.data() + (size_t{y} * png.width + x) * 4; };
        for (uint32_t y = 0; y < png.height; ++y)
            for (uint32_t x = 0; x < png.width; ++x) {
                const bool in = x >= 100 * scale && x < 110 * scale && y >= 50 * scale && y < 60 * scale;
                const uint8_t* p = at(x, y);
                ASSERT_EQ(p[2], in ? 255 : 0) << x << "," << y;
                ASSERT_EQ(p[0], 0);
            }
    }
}

TEST(RenderTaskTool, CannotRenderEndsWithStatusOneAndAReason) {
    TempFolder folder;
    const std::string big = (folder.path() / "big.bin").string();
    {
        std::vector<char> nine_mib(9 << 20, 0);
        std::ofstream(big, std::ios::binary).write(nine_mib.data(), nine_mib.size());
    }
    const std::string empty_list = (folder.path() / "empty.bin").string();
    {
        std::vector<char> image(0x2000, 0);
        image[0x1000] = char(0xB8);  // G_ENDDL at once: nothing drawn
        std::ofstream(empty_list, std::ios::binary).write(image.data(), image.size());
    }
    const std::string out = (folder.path() / "x.png").string();
    struct Case {
        std::string arguments, reason;
    } cases[] = {
        {"--rdram /nonexistent --dl 0 --ucode f3d --out " + out, "cannot open"},
        {"--rdram " + big + " --dl 0 --ucode f3d --out " + out, "at most 8 MiB"},
        {"--rdram " + empty_list + " --dl zz --ucode f3d --out " + out, "not hexadecimal"},
        {"--rdram " + empty_list + " --dl 1000 --ucode f3dex2 --out " + out, "--ucode must be"},
        {"--rdram " + empty_list + " --dl 1000 --ucode f3d --scale 0 --out " + out, "scale must be"},
        {"--rdram " + empty_list + " --dl 1000 --ucode f3d", "required"},
    };
    for (const Case& c : cases) {
        std::string err;
        EXPECT_EQ(run(folder, c.arguments, &err), 1) << c.arguments;
        EXPECT_NE(err.find(c.reason), std::string::npos) << err;
    }
    std::string err;
    const int status = run(folder, "--rdram " + empty_list + " --dl 1000 --ucode f3d --out " + out, &err);
    EXPECT_EQ(status, 1);
    EXPECT_TRUE(err.find("drew no colour image") != std::string::npos || err.find("cannot start") != std::string::npos)
        << err;
}

// Writes commands as big-endian words into an image at a physical address.
void put_list(std::vector<uint8_t>& image, uint32_t at, const std::vector<Command>& list) {
    for (const Command& c : list)
        for (uint32_t word : {c.w0, c.w1}) {
            for (int b = 0; b < 4; ++b)
                image[at + b] = static_cast<uint8_t>(word >> (24 - 8 * b));
            at += 4;
        }
}

// Two tasks as a frame's clear task and the frame itself: the first fills the
// 16-bit framebuffer at 0x100000 red; the second draws a green square into it,
// then fills a second image at 0x180000 blue, last. The picture of the
// framebuffer holds both tasks' work; without --image the tool takes the last
// image drawn, the blue one.
TEST(RenderTaskTool, RendersTasksInOrderAndReadsBackTheColourImageAsked) {
    TempFolder folder;
    std::vector<uint8_t> image(0x200000, 0);
    put_list(image, 0x1000,
             {gsDPSetColorImage(kFmtRgba, kSiz16, 320, 0x80100000), gsDPSetScissor(0, 0, 320, 240),
              gsDPSetCycleType(kCycleFill), gsDPSetFillColor(0xF801F801), gsDPFillRectangle(0, 0, 319, 239),
              gsDPFullSync(), gsSPEndDisplayList()});
    put_list(image, 0x2000,
             {gsDPSetColorImage(kFmtRgba, kSiz16, 320, 0x80100000), gsDPSetScissor(0, 0, 320, 240),
              gsDPSetCycleType(kCycleFill), gsDPSetFillColor(0x07C107C1), gsDPFillRectangle(40, 30, 79, 69),
              gsDPPipeSync(), gsDPSetColorImage(kFmtRgba, kSiz16, 320, 0x80180000), gsDPSetFillColor(0x003F003F),
              gsDPFillRectangle(0, 0, 319, 239), gsDPFullSync(), gsSPEndDisplayList()});
    const std::string rdram = (folder.path() / "rdram.bin").string();
    std::ofstream(rdram, std::ios::binary).write(reinterpret_cast<const char*>(image.data()), image.size());
    const std::string framebuffer = (folder.path() / "framebuffer.png").string();
    std::string err;
    int status =
        run(folder, "--rdram " + rdram + " --dl 1000 --dl 80002000 --image 80100000 --ucode f3dex --out " + framebuffer,
            &err);
    if (status == 1 && err.find("cannot start") != std::string::npos)
        PHC_PEER_MISSING(err);
    ASSERT_EQ(status, 0) << err;
    const Png png = read_png(framebuffer);
    ASSERT_EQ(png.width, 320u);
    ASSERT_EQ(png.height, 240u);
    struct Probe {
        uint32_t x, y;
        uint8_t r, g, b;
    } probes[] = {
        {10, 10, 255, 0, 0}, {319, 239, 255, 0, 0}, {40, 30, 0, 255, 0}, {79, 69, 0, 255, 0}, {80, 69, 255, 0, 0}};
    for (const Probe& p : probes) {
        const uint8_t* px = png.at(p.x, p.y);
        EXPECT_EQ((std::vector<int>{px[0], px[1], px[2]}), (std::vector<int>{p.r, p.g, p.b})) << p.x << "," << p.y;
    }
    const std::string last = (folder.path() / "last.png").string();
    ASSERT_EQ(run(folder, "--rdram " + rdram + " --dl 1000 --dl 2000 --ucode f3dex --out " + last, &err), 0) << err;
    const Png blue = read_png(last);
    ASSERT_EQ(blue.width, 320u);
    EXPECT_EQ((std::vector<int>{blue.at(60, 50)[0], blue.at(60, 50)[1], blue.at(60, 50)[2]}),
              (std::vector<int>{0, 0, 255}));
    // An image no task drew into is an error.
    EXPECT_EQ(run(folder, "--rdram " + rdram + " --dl 1000 --image 80140000 --ucode f3dex --out " + last, &err), 1);
    EXPECT_NE(err.find("drew nothing into the colour image at 0x80140000"), std::string::npos) << err;
}

// A list the renderer has to skip parts of: a command no microcode knows, a
// call to an address past RDRAM and a texture load from past it. The picture
// is made all the same, unless the run is strict; a clean list passes strict.
TEST(RenderTaskTool, AStrictRunFailsOnDisplayListsTheRendererSkipsPartsOf) {
    TempFolder folder;
    std::vector<uint8_t> image = task_image();
    const std::vector<Command> fill = {gsDPSetColorImage(kFmtRgba, kSiz16, 320, 0x80100000),
                                       gsDPSetScissor(0, 0, 320, 240), gsDPSetCycleType(kCycleFill),
                                       gsDPSetFillColor(0x00010001), gsDPFillRectangle(0, 0, 319, 239)};
    struct Case {
        const char* what;
        Command bad;
        const char* reason;
    } cases[] = {
        {"an unknown command", {0x2A000000, 0}, "1 unknown commands"},
        {"a call past RDRAM", gsSPDisplayList(0x80F00000), "1 addresses outside RDRAM"},
        {"a texture image past RDRAM", gsDPSetTextureImage(kFmtRgba, kSiz16, 1, 0x80F00000), "addresses outside"},
    };
    const std::string rdram = (folder.path() / "rdram.bin").string();
    const std::string out = (folder.path() / "out.png").string();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Command> list = fill;
        list.push_back(c.bad);
        if (c.bad.w0 >> 24 == 0xFD) {
            list.push_back(gsDPSetTile(kFmtRgba, kSiz16, 0, 0, 7, 0, kClamp, 0, 0, kClamp, 0, 0));
            list.push_back(gsDPLoadBlock(7, 0, 0, 15, 0));
        }
        list.push_back(gsDPFullSync());
        list.push_back(gsSPEndDisplayList());
        put_list(image, 0x3000, list);
        std::ofstream(rdram, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(image.data()), image.size());
        std::string err;
        const int lenient = run(folder, "--rdram " + rdram + " --dl 3000 --ucode f3dex --out " + out, &err);
        if (lenient == 1 && err.find("cannot start") != std::string::npos)
            PHC_PEER_MISSING(err);
        EXPECT_EQ(lenient, 0) << err;
        EXPECT_EQ(run(folder, "--rdram " + rdram + " --dl 3000 --strict --ucode f3dex --out " + out, &err), 1);
        EXPECT_NE(err.find("bad input"), std::string::npos) << err;
        EXPECT_NE(err.find(c.reason), std::string::npos) << err;
    }
    std::string err;
    EXPECT_EQ(run(folder, "--rdram " + rdram + " --dl 1000 --strict --ucode f3dex --out " + out, &err), 0) << err;
}

// Three frames in one strict run, each drawn as if alone: the first fills
// its framebuffer red with a green square, the second (another image) holds
// a list with an unknown command and is refused by its --out path, the
// third only draws a blue square into the first frame's framebuffer, which
// holds nothing of the first frame's red and green and is the picture of a
// run of its own. The frames after the refused one are still drawn.
TEST(RenderTaskTool, FramesOfOneRunAreEachDrawnAsIfAloneAndAFrameRefusedNamesItsPicture) {
    TempFolder folder;
    const Command target[] = {gsDPSetColorImage(kFmtRgba, kSiz16, 320, 0x80100000), gsDPSetScissor(0, 0, 320, 240),
                              gsDPSetCycleType(kCycleFill)};
    std::vector<uint8_t> first(0x200000, 0), second(0x200000, 0);
    put_list(first, 0x1000,
             {target[0], target[1], target[2], gsDPSetFillColor(0xF801F801), gsDPFillRectangle(0, 0, 319, 239),
              gsDPSetFillColor(0x07C107C1), gsDPFillRectangle(40, 30, 79, 69), gsDPFullSync(), gsSPEndDisplayList()});
    put_list(first, 0x2000,
             {target[0], target[1], target[2], gsDPSetFillColor(0x003F003F), gsDPFillRectangle(200, 100, 219, 119),
              gsDPFullSync(), gsSPEndDisplayList()});
    put_list(second, 0x1000, {target[0], target[1], target[2], {0x2A000000, 0}, gsDPFullSync(), gsSPEndDisplayList()});
    const std::string a = (folder.path() / "a.bin").string(), b = (folder.path() / "b.bin").string();
    std::ofstream(a, std::ios::binary).write(reinterpret_cast<const char*>(first.data()), first.size());
    std::ofstream(b, std::ios::binary).write(reinterpret_cast<const char*>(second.data()), second.size());
    const std::string one = (folder.path() / "one.png").string(), bad = (folder.path() / "bad.png").string(),
                      three = (folder.path() / "three.png").string(), alone = (folder.path() / "alone.png").string();
    std::string err;
    const int status =
        run(folder,
            "--ucode f3dex --strict --rdram " + a + " --dl 1000 --image 80100000 --out " + one + " --rdram " + b +
                " --dl 1000 --out " + bad + " --rdram " + a + " --dl 2000 --image 80100000 --out " + three,
            &err);
    if (status == 1 && err.find("cannot start") != std::string::npos)
        PHC_PEER_MISSING(err);
    EXPECT_EQ(status, 1);
    EXPECT_NE(err.find(bad + ": the display lists hold bad input: 1 unknown commands"), std::string::npos) << err;
    EXPECT_EQ(err.find(one + ":"), std::string::npos) << err;
    EXPECT_EQ(err.find(three + ":"), std::string::npos) << err;
    EXPECT_FALSE(std::filesystem::exists(bad));
    ASSERT_EQ(run(folder, "--ucode f3dex --rdram " + a + " --dl 2000 --image 80100000 --out " + alone, &err), 0) << err;
    const Png red = read_png(one), third = read_png(three), own = read_png(alone);
    ASSERT_EQ(red.width, 320u);
    ASSERT_EQ(third.width, 320u);
    EXPECT_EQ((std::vector<int>{red.at(10, 10)[0], red.at(10, 10)[1], red.at(50, 40)[1]}),
              (std::vector<int>{255, 0, 255}));
    EXPECT_EQ((std::vector<int>{third.at(205, 105)[2], third.at(10, 10)[0], third.at(50, 40)[1]}),
              (std::vector<int>{255, 0, 0}))
        << "the third frame holds its own square alone";
    EXPECT_EQ(third.rgba, own.rgba) << "as a run of its own draws it";
}

}  // namespace
}  // namespace phc::test
