// The pass award as a picture: the celebration runs to a frame after the fade
// over synthetic data (a solid-colour award sheet, podium, backdrop and model
// part lists that fill rectangles of their own colours), the frame's render
// queues run viewport by viewport as the frame builder runs them, and the
// list, in an RDRAM image, is rendered by phc-render-task with the F3DEX
// microcode. The label's two images, the banner sprite, the podium, the
// backdrop, the winner and the opponents must each show their colour at their
// place.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tests/fixtures/PeerTools.h"
#include "tests/fixtures/PngImage.h"
#include "tests/fixtures/TempFolder.h"
#include "tests/game/frontend/MenuPictureCheck.h"
#include "tests/game/screens/award/AwardTestSupport.h"

namespace phc::test::award_test {
namespace {

using namespace phc::test::gbi;
namespace addr = game::addr;

constexpr uint32_t kFramebuffer = 0x80400000;
constexpr uint32_t kList = 0x80500000;
constexpr uint32_t kStubs = 0x80280000;  // the model parts' lists
constexpr uint32_t kImageSize = 0x800000;
constexpr uint32_t kPalettes = 12;
constexpr uint16_t kBannerPalette = 5;
constexpr uint16_t kLabelPalette = 7;

// Image k of the award sheet: 16 x 8, one colour, index k + 1 of palette k
// (five images, so k % 15 + 1 and k % kPalettes are k + 1 and k).
std::vector<uint8_t> solidAwardSheet() { return menu_test::solidSheet(5, 16, 8, kPalettes, 0, 0); }
uint16_t sheetColour(uint32_t image, uint32_t palette) { return menu_test::distinctPalette(palette + 1)[image + 1]; }

// A list that fills a rectangle (inclusive corners) with an RGBA 5551 colour.
std::vector<Command> fillList(uint16_t colour, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
    return {gsDPPipeSync(),
            gsDPSetCycleType(kCycleFill),
            gsDPSetRenderMode(0),
            gsDPSetFillColor(uint32_t{colour} << 16 | colour),
            gsDPFillRectangle(x0, y0, x1, y1),
            gsDPPipeSync(),
            gsDPSetCycleType(kCycle1),
            gsSPEndDisplayList()};
}
std::vector<uint8_t> listBytes(const std::vector<Command>& list) {
    std::vector<uint8_t> out;
    for (const Command& c : list)
        for (uint32_t w : {c.w0, c.w1})
            for (int s = 24; s >= 0; s -= 8)
                out.push_back(static_cast<uint8_t>(w >> s));
    return out;
}

struct Expected {
    std::string what;
    int x, y, w, h;
    uint16_t colour;  // RGBA 5551
};

std::array<int, 3> rgb(uint16_t c) {
    const auto eight = [](int five) { return (five << 3) | (five >> 2); };
    return {eight(c >> 11), eight((c >> 6) & 31), eight((c >> 1) & 31)};
}

class AwardPicture : public AwardWorld {
protected:
    static constexpr uint8_t kWinner = 2;
    static constexpr uint16_t kPodiumColour = 0xF83F, kBackdropColour = 0x07C1, kWinnerColour = 0xFFC1;
    static uint16_t opponentColour(uint32_t k) { return static_cast<uint16_t>(0x003F + (k << 11)); }
    static std::array<int, 4> opponentPlace(uint32_t k) {
        return {200 + 20 * static_cast<int>(k), 130, 215 + 20 * static_cast<int>(k), 145};
    }

    AwardPicture() {
        // The award sheet, solid colours; the podium's level-1 list and the
        // backdrop's list in their raw models (segment 2 offsets 0 and 0x58A8).
        placeAsset([this](uint32_t at, const std::vector<uint8_t>& b) { cartridge.place(at, b); }, 0x1E0F70, 0x1E19C0,
                   encode_compressed_asset(solidAwardSheet(), 0));
        cartridge.place(0x145380, listBytes(fillList(kPodiumColour, 40, 150, 99, 199)));
        cartridge.place(0x13F3B0 + 0x58A8, listBytes(fillList(kBackdropColour, 120, 30, 179, 59)));
        // Each character's first part fills its own rectangle; the others end at once.
        const uint32_t end = kStubs;
        kernel.memory.set_words(end, {0xB8000000, 0});
        for (uint32_t c = 0; c < kCharacterCount; ++c) {
            const uint32_t first = kStubs + 0x100 * (c + 1);
            std::array<int, 4> place = {60, 70, 79, 89};
            uint16_t colour = kWinnerColour;
            if (c != kWinner) {
                const uint32_t k = (c + kCharacterCount - kWinner) % kCharacterCount;  // the opponent slot
                place = opponentPlace(k);
                colour = opponentColour(k);
            }
            const std::vector<uint8_t> bytes = listBytes(fillList(colour, place[0], place[1], place[2], place[3]));
            kernel.memory.set_bytes(first, bytes);
            for (uint32_t p = 0; p < 13; ++p)
                kernel.memory.set_u32(game::menuSceneModelPartDisplayLists + 52 * c + 4 * p, p == 0 ? first : end);
        }
        for (uint32_t i = 0; i < 10; ++i)
            kernel.memory.set_u16(game::congratulationsBannerPalettes + 2 * i, kBannerPalette);
        for (uint32_t i = 0; i < 4; ++i)
            kernel.memory.set_u16(game::passAwardLabelPalettes + 2 * i, kLabelPalette);
        // The lists the game's data holds: the banner's render mode (not
        // drawn after the flight) and the sprites' render mode, one-cycle,
        // texel 0.
        kernel.memory.set_words(game::congratulationsBannerRenderMode, {0xB8000000, 0});
        kernel.memory.set_words(game::spriteRenderModeDisplayList,
                                {0xE7000000, 0, 0xBA001402, 0, 0xFCFFFFFF, 0xFFFCF279, 0xB8000000, 0});
    }

    // The frame: the set-up, the queues of viewports 0, 1 and 2 in turn, then
    // the screen's overlay queue; rendered, and "" or what differs.
    std::string renderAndCompare(const std::vector<Expected>& expected, bool& skipped) {
        openFrameList(0);
        for (uint8_t viewport = 0; viewport < 3; ++viewport) {
            setViewport(viewport);
            for (uint32_t queue : std::initializer_list<uint32_t>{
                     game::farSceneRenderQueue, game::sceneLayerRenderQueue(1), game::sceneModelRenderQueue,
                     game::bannerModelRenderQueue, game::viewportOverlayRenderQueue})
                kernel.call(game::fn::runRenderCallbacks, {queue});
        }
        kernel.call(game::fn::runRenderCallbacks, {game::screenOverlayRenderQueue});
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
        const std::vector<Command> frame = words();
        list.insert(list.end(), frame.begin(), frame.end());
        list.push_back(gsDPFullSync());
        list.push_back(gsSPEndDisplayList());
        uint32_t at = kList;
        for (const Command& command : list) {
            kernel.memory.set_u32(at, command.w0);
            kernel.memory.set_u32(at + 4, command.w1);
            at += 8;
        }
        TempFolder folder;
        const std::string image = (folder.path() / "rdram.bin").string();
        const std::string png = (folder.path() / "award.png").string();
        const std::string err = (folder.path() / "err.txt").string();
        {
            const std::vector<uint8_t> bytes = kernel.memory.bytes(0x80000000, kImageSize);
            std::ofstream(image, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        }
        const std::string command = std::string(PHC_RENDER_TASK) + " --rdram " + image + " --dl 0x80500000" +
                                    " --ucode f3dex --out " + png + " 2>" + err;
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
            const std::array<int, 3> want = rgb(e.colour);
            for (int y = e.y; y < e.y + e.h; ++y) {
                for (int x = e.x; x < e.x + e.w; ++x) {
                    const uint8_t* p = picture.at(static_cast<uint32_t>(x), static_cast<uint32_t>(y));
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
};

TEST_F(AwardPicture, AFrameAfterTheFadeShowsTheLabelTheBannerThePodiumTheBackdropAndTheCharacters) {
    setSave(0, 0x21F);  // first places on courses 0..4 and 9: level 1
    setRace(0, 1, kWinner);
    open();
    // The set-up, the intro, then 150 frames of the show: the fade has
    // cleared, the banner has become its sprite and the label is at full alpha.
    for (int i = 0; i < 1 + 5 + 150; ++i)
        pass();
    ASSERT_EQ(phase(game::kScreenTask), addr::updatePassAwardCelebrationFadeIn);
    ASSERT_EQ(s16(game::menuFadeAlpha), 0);
    // The confetti falls where it likes: moved below the screen (its draws
    // read the place when they run), it covers nothing the check reads.
    for (uint32_t update : {addr::updateFallingConfettiSway, addr::updateFallingConfettiDrift})
        for (uint32_t t : tasksWith(update))
            kernel.memory.set_u16(t + game::falling_confetti::y, 2000);
    // Origin (160, 120): the label at (-140, 56) and (-16, 56), the sprite at (-108, -72).
    std::vector<Expected> expected = {
        {"label's word", 20 + 1, 176 + 1, 14, 6, sheetColour(1, 1)},
        {"label's level", 144 + 1, 176 + 1, 14, 6, sheetColour(2, kLabelPalette)},
        {"banner sprite", 52 + 1, 48 + 1, 14, 6, sheetColour(0, kBannerPalette)},
        {"podium", 41, 151, 58, 48, kPodiumColour},
        {"backdrop", 121, 31, 58, 28, kBackdropColour},
        {"winner", 61, 71, 18, 18, kWinnerColour},
    };
    for (uint32_t k = 1; k <= 4; ++k) {
        const std::array<int, 4> p = opponentPlace(k);
        expected.push_back(
            {"opponent " + std::to_string(k), p[0] + 1, p[1] + 1, p[2] - p[0] - 1, p[3] - p[1] - 1, opponentColour(k)});
    }
    bool skipped = false;
    const std::string failure = renderAndCompare(expected, skipped);
    if (skipped)
        PHC_PEER_MISSING(failure);
    EXPECT_EQ(failure, "");
}

}  // namespace
}  // namespace phc::test::award_test
