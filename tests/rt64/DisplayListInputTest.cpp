// Display lists from RDRAM that a savestate or a mod may have broken: each
// fault is counted, reported once on standard error and skipped, and the rest
// of the list still draws.

#include <gtest/gtest.h>

#include "plume/Plume.h"
#include "tests/fixtures/RenderHarness.h"

namespace phc::test {
namespace {

using namespace gbi;
using RT64::Application;
using RT64::InputReport;

// Runs broken and well-formed display lists through the renderer and checks three things the
// interpreter leaves behind: the counters of its input report, the text on standard error and the
// pixels drawn. The first test wraps a table of bad commands in good ones, so that the picture
// shows whether the list went on. The others cover lists that would never end and addresses given
// through a segment. Standard error is captured around a run and fetched before the next capture
// starts, since googletest allows one capture at a time.
constexpr uint32_t kFramebuffer = 0x80100000, kList = 0x80200000, kOther = 0x80210000;

struct Case {
    const char* name;
    std::vector<Command> bad;  // repeated three times
    // Names the one counter the fault must raise, so a single test body can check them all.
    uint32_t InputReport::*counter;
    const char* message;
    // Decides how many vertices fit: a load of 4 from index 14 ends at 18, past the 16 of F3D but
    // within the 32 of F3DEX.
    Application::Microcode microcode = Application::Microcode::F3DEX;
};

TEST(DisplayListInput, EachFaultIsReportedOnceSkippedAndTheListGoesOn) {
    // The ranges start inside and run out. RDRAM ends at 0x80800000, so a list at 0x807FFFFC has 4
    // of the 8 bytes of a command, and a 64-byte matrix at 0x807FFFF0 has 16. TMEM holds 512 words
    // of 8 bytes: the block load puts 2,048 texels of 2 bytes (512 words) at word 500, the tile
    // load needs 64 lines of 16 words (1,024), and the palette puts 256 entries, a word each, at
    // word 400.
    const Case cases[] = {
        {"unknown RSP command", {{0x02000000, 0}}, &InputReport::bad_opcode, "unknown display-list command"},
        {"unknown RDP command", {{0xC8000000, 0}}, &InputReport::bad_opcode, "unknown RDP command"},
        {"call past RDRAM",
         {gsSPDisplayList(0x80900000)},
         &InputReport::bad_address,
         "display list address outside RDRAM"},
        {"call into the last word of RDRAM",
         {gsSPDisplayList(0x807FFFFC)},
         &InputReport::bad_address,
         "display list address outside RDRAM"},
        {"matrix past RDRAM", {gsSPMatrix(0x807FFFF0, 2)}, &InputReport::bad_address, "matrix address outside RDRAM"},
        {"vertices past RDRAM",
         {gsSPVertex(Microcode::F3DEX, 0x807FFFF0, 4, 0)},
         &InputReport::bad_address,
         "vertex address outside RDRAM"},
        {"vertex load past the buffer",
         {gsSPVertex(Microcode::F3DEX, 0x80300000, 8, 30)},
         &InputReport::bad_vertex,
         "vertex load past the vertex buffer"},
        {"F3D vertex load past its 16",
         {gsSPVertex(Microcode::F3D, 0x80300000, 4, 14)},
         &InputReport::bad_vertex,
         "vertex load past the vertex buffer",
         Application::Microcode::F3D},
        {"triangle of unloaded vertices",
         {gsSP1Triangle(Microcode::F3DEX, 29, 30, 31)},
         &InputReport::bad_vertex,
         "triangle names a vertex past the loaded buffer"},
        {"block load past TMEM",
         {gsDPSetTextureImage(kFmtRgba, kSiz16, 1, 0x80300000),
          gsDPSetTile(kFmtRgba, kSiz16, 0, 500, 7, 0, 0, 0, 0, 0, 0, 0), gsDPLoadBlock(7, 0, 0, 2047, 0)},
         &InputReport::bad_tmem,
         "texture load past the 4 KiB of TMEM"},
        {"tile load past TMEM",
         {gsDPSetTextureImage(kFmtRgba, kSiz16, 64, 0x80300000),
          gsDPSetTile(kFmtRgba, kSiz16, 16, 0, 7, 0, 0, 0, 0, 0, 0, 0), gsDPLoadTile(7, 0, 0, 63, 63)},
         &InputReport::bad_tmem,
         "texture load past the 4 KiB of TMEM"},
        {"palette load past TMEM",
         {gsDPSetTextureImage(kFmtRgba, kSiz16, 1, 0x80300000), gsDPSetTile(0, 0, 0, 400, 7, 0, 0, 0, 0, 0, 0, 0),
          gsDPLoadTLUTCmd(7, 255)},
         &InputReport::bad_tmem,
         "palette load past the 4 KiB of TMEM"},
        {"texture past RDRAM",
         {gsDPSetTextureImage(kFmtRgba, kSiz16, 1, 0x807FFF00),
          gsDPSetTile(kFmtRgba, kSiz16, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0), gsDPLoadBlock(7, 0, 0, 1023, 0)},
         &InputReport::bad_address,
         "texture load from outside RDRAM"},
    };
    RenderHarness h;
    PHC_REQUIRE_RENDERER(h);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The harness is shared by the cases, so the F3D case must not leave its microcode to the
        // next one.
        h.app().setMicrocodeKind(c.microcode);
        // Some cases expect the same message, so the count and the once-only report must both
        // start afresh here.
        h.app().clearInputReport();
        std::vector<Command> list = {gsDPSetColorImage(kFmtRgba, kSiz32, 320, kFramebuffer),
                                     gsDPSetScissor(0, 0, 320, 240), gsDPSetCycleType(kCycleFill),
                                     gsDPSetFillColor(0x000000FF), gsDPFillRectangle(0, 0, 319, 239)};
        for (int i = 0; i < 3; ++i)
            list.insert(list.end(), c.bad.begin(), c.bad.end());
        // Fill-cycle rectangles include their last row and column, so this covers 10 to 19: pixel
        // (15, 15) turns red and (25, 15) keeps the black background.
        list.insert(list.end(), {gsDPSetCycleType(kCycleFill), gsDPSetFillColor(0xFF0000FF),
                                 gsDPFillRectangle(10, 10, 19, 19), gsSPEndDisplayList()});
        h.write(kList, list);
        testing::internal::CaptureStderr();
        h.run(kList);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(h.app().inputReport().*c.counter, 3u);
        // Equal to the single counter above, so the fault was not also counted as another kind.
        EXPECT_EQ(h.app().inputReport().total(), 3u);
        size_t count = 0;
        // Three faults must give one message, hence a count of matches and not a mere search.
        for (size_t at = err.find(c.message); at != std::string::npos; at = err.find(c.message, at + 1))
            ++count;
        EXPECT_EQ(count, 1u) << err;
        Picture p = h.target(kFramebuffer, 320, 3);
        ASSERT_EQ(p.width, 320u);
        EXPECT_EQ(p.at(15, 15), (Rgba{255, 0, 0, 255})) << "the list went on after the fault";
        EXPECT_EQ(p.at(25, 15), (Rgba{0, 0, 0, 255}));
    }
    EXPECT_EQ(plume::validation_error_count(), 0u);
}

TEST(DisplayListInput, EndlessBranchesAndRecursionEndWithinTheCommandBudget) {
    RenderHarness h;
    PHC_REQUIRE_RENDERER(h);
    // A list that branches to itself, and one that calls itself without end.
    h.write(kList, {gsDPPipeSync(), gsSPBranchList(kList)});
    testing::internal::CaptureStderr();
    // A branch pushes no return address, so the call stack cannot stop this loop; the run has to
    // give up by itself.
    h.run(kList);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(h.app().inputReport().endless, 1u);
    EXPECT_NE(err.find("endless branch chain"), std::string::npos);

    // Here every call pushes a return address before the end command is reached, so the stack
    // limit is what stops it.
    h.write(kOther, {gsSPDisplayList(kOther), gsSPEndDisplayList()});
    testing::internal::CaptureStderr();
    h.run(kOther);
    err = testing::internal::GetCapturedStderr();
    EXPECT_GE(h.app().inputReport().stack_overflow, 1u);
    EXPECT_NE(err.find("display-list call stack overflow"), std::string::npos);
}

TEST(DisplayListInput, SegmentedAddressesResolveThroughTheSegmentTable) {
    RenderHarness h;
    PHC_REQUIRE_RENDERER(h);
    // Segment 6 points at the sub-list; calling 0x06000000 runs it.
    h.write(kOther, {gsDPSetCycleType(kCycleFill), gsDPSetFillColor(0x00FF00FF), gsDPFillRectangle(0, 0, 9, 9),
                     gsSPEndDisplayList()});
    // The segment must be set before the call that uses it. The sub-list sets no colour image or
    // scissor and draws with those set here.
    h.write(kList, {gsDPSetColorImage(kFmtRgba, kSiz32, 320, kFramebuffer), gsDPSetScissor(0, 0, 320, 240),
                    gsSPSegment(6, kOther & 0x00FFFFFF), gsSPDisplayList(0x06000000), gsSPEndDisplayList()});
    h.run(kList);
    // Taken as a plain address, 0x06000000 lies past the 8 MiB of RDRAM and would count as a bad
    // address.
    EXPECT_EQ(h.app().inputReport().total(), 0u);
    Picture p = h.target(kFramebuffer, 320, 3);
    ASSERT_EQ(p.width, 320u);
    EXPECT_EQ(p.at(5, 5), (Rgba{0, 255, 0, 255}));
}

}  // namespace
}  // namespace phc::test
