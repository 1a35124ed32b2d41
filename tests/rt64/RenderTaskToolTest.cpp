// phc-render-task as a program: an RDRAM image file in, a PNG of the task's
// colour image out, at 1x and at a multiplier; errors end with status 1.

#include <gtest/gtest.h>
#include <png.h>
#include <sys/wait.h>

#include <cstdlib>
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

}  // namespace
}  // namespace phc::test
