// The race HUD as a picture: a synthetic race of layouts 0, 1 (viewport 1), 3,
// 4 and 6 runs updateRaceHud, then the render queues as the display-list
// builder runs them (each viewport's sprite and text queues from its centre,
// the overlay queue from the screen's), on sheets whose every image is one
// solid colour. The frame's list, put in an RDRAM image, is rendered by
// phc-render-task with the F3DEX microcode, and every HUD sprite's rectangle
// shows its image's colour in the palette it was drawn with.

#include <gtest/gtest.h>
#include <png.h>
#include <sys/wait.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "game/race/RaceMemoryMap.h"
#include "game/race/hud/RaceHud.h"
#include "game/race/hud/RaceTimers.h"
#include "game/race/results/RaceResultScreens.h"
#include "game/screens/pak/ControllerPakSaveData.h"
#include "tests/fixtures/MenuFrameScene.h"
#include "tests/fixtures/PeerTools.h"
#include "tests/fixtures/PngImage.h"
#include "tests/fixtures/TempFolder.h"
#include "tests/game/race/hud/HudTestSupport.h"

namespace {

using namespace game;
using hud_test::Drawn;
using hud_test::HudWorld;
using hud_test::Sheet;
using namespace phc::test::gbi;
namespace rp = race_player;
namespace session = race_session;

constexpr uint32_t kFramebuffer = 0x80400000;
constexpr uint32_t kList = 0x80500000;
constexpr uint32_t kImageSize = 0x800000;

struct Viewport {
    uint32_t index;
    int16_t x, y, width, height;
};

struct PictureCase {
    const char* name;
    RaceHudLayout layout;
    std::vector<Viewport> viewports;  // the passes drawn
    std::function<void(HudWorld&)> race;
};

using Png = phc::test::PngImage;
using phc::test::read_png;

void setRacer(HudWorld& w, uint32_t r, int32_t coins, int place, int lap, int kindA, int kindB) {
    const uint32_t rec = racePlayerRecord(r);
    w.memory.set_u32(rec + rp::secondScore, static_cast<uint32_t>(coins));
    w.memory.set_u8(rec + rp::rank, static_cast<uint8_t>(place));
    w.memory.set_u8(rec + rp::lapCount, static_cast<uint8_t>(lap));
    w.memory.set_u8(rec + rp::heldItemKind, static_cast<uint8_t>(kindA));
    w.memory.set_u8(rec + rp::heldItemCount, 1);
    w.memory.set_u8(rec + rp::heldActionKind, static_cast<uint8_t>(kindB));
    w.memory.set_u8(rec + rp::characterId, static_cast<uint8_t>(r));
    w.memory.set_u16(rec + rp::surfaceHint, static_cast<uint16_t>(20 * (r + 1)));
}

void fourRacers(HudWorld& w) {
    w.memory.set_u16(raceSession + session::lapTotal, 3);
    w.memory.set_u16(race_hud_data::courseProgressTable, 100);
    for (uint32_t r = 0; r < 4; ++r)
        setRacer(w, r, 37 * static_cast<int32_t>(r) + 5, 3 - static_cast<int>(r), 1, 1, 2);
}

// The RGB of a synthetic image: colour image % 15 + 1 of the palette drawn with.
std::array<int, 3> expectedColour(const Drawn& d) {
    const uint16_t c = menu_test::distinctPalette(static_cast<uint32_t>(d.palette))[d.index % 15 + 1];
    const auto eight = [](int five) { return (five << 3) | (five >> 2); };
    return {eight(c >> 11), eight((c >> 6) & 31), eight((c >> 1) & 31)};
}

struct Rendered {
    bool skipped = false;
    std::string failure;
    size_t compared = 0;
};

// The frame's list behind a set-up of a 16-bit framebuffer and the 2-D state,
// in an RDRAM image rendered by phc-render-task; every pixel of a sheet sprite
// that no later draw covers must show the sprite's colour.
Rendered renderAndCompare(HudWorld& world, const std::vector<Drawn>& drawn) {
    Rendered out;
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
        world.memory.set_u32(at, command.w0);
        world.memory.set_u32(at + 4, command.w1);
        at += 8;
    }
    phc::test::TempFolder folder;
    const std::string image = (folder.path() / "rdram.bin").string();
    const std::string png = (folder.path() / "hud.png").string();
    const std::string err = (folder.path() / "err.txt").string();
    {
        const std::vector<uint8_t> bytes = world.memory.bytes(0x80000000, kImageSize);
        std::ofstream(image, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    const std::string command = std::string(PHC_RENDER_TASK) + " --rdram " + image + " --dl 0x80500000" +
                                " --ucode f3dex --out " + png + " 2>" + err;
    const int status = std::system(command.c_str());
    std::ifstream errors(err);
    const std::string reason((std::istreambuf_iterator<char>(errors)), {});
    if (WIFEXITED(status) && WEXITSTATUS(status) == 1 && reason.find("cannot start") != std::string::npos) {
        out.skipped = true;
        out.failure = reason;
        return out;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        out.failure = "phc-render-task: " + reason;
        return out;
    }
    const Png picture = read_png(png);
    if (picture.width != 320 || picture.height != 240) {
        out.failure = "the picture is not 320 x 240";
        return out;
    }
    for (size_t i = 0; i < drawn.size(); ++i) {
        const Drawn& d = drawn[i];
        if (d.sheet != Sheet::Hud && d.sheet != Sheet::Race)
            continue;
        for (int y = static_cast<int>(d.y); y < static_cast<int>(d.y + d.h); ++y) {
            for (int x = static_cast<int>(d.x); x < static_cast<int>(d.x + d.w); ++x) {
                if (x < 0 || y < 0 || x >= 320 || y >= 240)
                    continue;
                bool covered = false;
                for (size_t j = i + 1; j < drawn.size() && !covered; ++j) {
                    const Drawn& e = drawn[j];
                    covered = x >= e.x && x < e.x + e.w && y >= e.y && y < e.y + e.h;
                }
                if (covered)
                    continue;
                const uint8_t* p = picture.rgba.data() + (static_cast<size_t>(y) * picture.width + x) * 4;
                const std::array<int, 3> want = expectedColour(d);
                for (int k = 0; k < 3; ++k) {
                    if (std::abs(p[k] - want[k]) > 8) {
                        out.failure = hud_test::describe(d) + " at " + std::to_string(x) + "," + std::to_string(y);
                        return out;
                    }
                }
                ++out.compared;
            }
        }
    }
    return out;
}

// Runs one render queue as the display-list builder does and adds what it
// drew, in screen pixels.
void runQueue(HudWorld& world, uint32_t queue, int16_t ox, int16_t oy, std::vector<Drawn>& drawn) {
    const uint32_t from = world.cursor();
    world.call(fn::runRenderCallbacks, {queue});
    for (Drawn d : world.drawnSince(from, ox, oy)) {
        d.x += ox;
        d.y += oy;
        drawn.push_back(d);
    }
}

void exposeHud() {
    for (const auto& row : game::detail::FolderTable<25>::rows()) {
        phc::continuation::add_test_function_address(row.address, row.func);
    }
    for (const auto& row : game::detail::FolderTable<23>::rows()) {  // the result screens
        phc::continuation::add_test_function_address(row.address, row.func);
    }
}

TEST(RaceHudPicture, EveryLayoutsSpritesShowTheirImagesColours) {
    const std::vector<PictureCase> cases = {
        {"one player", RaceHudLayout::SinglePlayer, {{0, 160, 120, 320, 240}}, fourRacers},
        {"two players, viewport 1", RaceHudLayout::TwoPlayer, {{1, 160, 180, 320, 120}}, fourRacers},
        {"four players",
         RaceHudLayout::FourPlayer,
         {{0, 80, 60, 160, 120}, {1, 240, 60, 160, 120}, {2, 80, 180, 160, 120}, {3, 240, 180, 160, 120}},
         fourRacers},
        {"time trial",
         RaceHudLayout::TimeTrial,
         {{0, 160, 120, 320, 240}},
         [](HudWorld& w) {
             fourRacers(w);
             storeRacePackedTime(w.rdram(), raceSession + session::elapsedTime, {12, 34, 0x3800});
         }},
        {"score attack",
         RaceHudLayout::ScoreAttackChallenge,
         {{0, 160, 120, 320, 240}},
         [](HudWorld& w) {
             fourRacers(w);
             storeRacePackedTime(w.rdram(), raceSession + session::challengeTimeLimit, {1, 23, 0x4500});
             w.memory.set_u16(racePlayerRecord(0) + rp::ringsHit, 17);
             w.memory.set_u16(racePlayerRecord(0) + rp::itemUseWord, 6);
         }},
    };
    for (const PictureCase& c : cases) {
        SCOPED_TRACE(c.name);
        HudWorld world;
        exposeHud();
        c.race(world);
        world.memory.set_u16(raceSession + session::hudLayout, static_cast<uint16_t>(c.layout));
        world.memory.set_u32(0x801235B4, 1);  // not started: the clocks stand
        world.call(fn::updateRaceHud);

        std::vector<Drawn> drawn;  // in screen pixels
        const auto pass = [&](uint32_t queue, int16_t ox, int16_t oy) { runQueue(world, queue, ox, oy, drawn); };
        for (const Viewport& v : c.viewports) {
            world.enterViewport(v.index, v.x, v.y);
            world.memory.set_u16(menuDrawExtentX, static_cast<uint16_t>(v.width));
            world.memory.set_u16(menuDrawExtentY, static_cast<uint16_t>(v.height));
            pass(viewportSpriteQueue, v.x, v.y);
            initMenuAsciiFontTexture(world.rdram());
            pass(viewportTextQueue, v.x, v.y);
        }
        world.enterViewport(0, 160, 120);
        world.memory.set_u16(menuDrawExtentX, 288);
        world.memory.set_u16(menuDrawExtentY, 208);
        pass(overlaySpriteQueue, 160, 120);
        size_t sprites = 0;
        for (const Drawn& d : drawn)
            sprites += d.sheet == Sheet::Hud || d.sheet == Sheet::Race ? 1 : 0;
        ASSERT_GT(sprites, 5u);

        const Rendered rendered = renderAndCompare(world, drawn);
        if (rendered.skipped) {
            PHC_PEER_MISSING(rendered.failure);
        }
        EXPECT_EQ(rendered.failure, "");
        EXPECT_GT(rendered.compared, 100u);
    }
}

}  // namespace

namespace {

// The two result screens of regular races at their confirm: the payout of a
// second place with its panel, prize, coins and money, and a banner of four rows.
TEST(RaceHudPicture, ThePayoutAtItsConfirmAndAFourRowBannerShowTheirImagesColours) {
    for (bool banner : {false, true}) {
        SCOPED_TRACE(banner ? "results banner" : "prize payout");
        HudWorld world;
        exposeHud();
        for (uint32_t f :
             {race_hud_data::rankPrizeFormat, race_hud_data::collectedCoinsFormat, race_hud_data::totalMoneyFormat}) {
            world.writeText(f, "%6d");
        }
        for (uint32_t row = 0; row < 4; ++row) {
            world.writeText(race_hud_data::resultsBannerRowTexts + 12 * row, "%d");
            world.writeText(race_hud_data::resultsBannerRowTexts + 12 * row + 4, "P%d");
        }
        world.memory.set_u8(raceSession + session::playerCount, banner ? 4 : 1);
        world.memory.set_u16(race_hud_data::raceRankPrizeTable + 2, 50);
        for (uint32_t r = 0; r < 4; ++r) {
            const uint32_t rec = racePlayerRecord(r);
            world.memory.set_u8(rec + rp::rank, static_cast<uint8_t>(r == 0 ? 1 : r == 1 ? 0 : r));
            world.memory.set_u32(rec + rp::stateFlags, 0x40);
            world.memory.set_u8(rec + rp::characterId, static_cast<uint8_t>(r + 1));
            world.memory.set_u16(rec + rp::saveField18, static_cast<uint16_t>(3 * r));
        }
        world.memory.set_u32(racePlayerRecord(0) + rp::secondScore, 17);
        world.memory.set_u32(racePlayerRecord(0) + rp::money, 4321);
        createCallbackTask(world.rdram(), banner ? addr::initRaceUiResultsBanner : addr::initRaceUiPrizePayout, 6, 100);
        for (int f = 0; f < 120; ++f) {
            game::resetRenderScratchAllocator(world.rdram());
            game::resetRenderCallbackQueues(world.rdram());
            world.call(fn::updateCallbackTasks);
        }
        // Drawn once more from the last frame's queues.
        world.beginFrame(0, 0x8038E800);
        std::vector<Drawn> drawn;
        world.enterViewport(0, 160, 120);
        world.memory.set_u16(menuDrawExtentX, 288);
        world.memory.set_u16(menuDrawExtentY, 208);
        runQueue(world, overlaySpriteQueue, 160, 120, drawn);
        initMenuAsciiFontTexture(world.rdram());
        runQueue(world, overlayTextQueue, 160, 120, drawn);
        size_t sprites = 0;
        for (const Drawn& d : drawn)
            sprites += d.sheet == Sheet::Hud ? 1 : 0;
        // The panel's four images, two amounts of "0" and the money's four digits, each with
        // its closing image; the banner's four images a row.
        EXPECT_EQ(sprites, banner ? 16u : 13u);
        const Rendered rendered = renderAndCompare(world, drawn);
        if (rendered.skipped) {
            PHC_PEER_MISSING(rendered.failure);
        }
        EXPECT_EQ(rendered.failure, "");
        EXPECT_GT(rendered.compared, 500u);
    }
}

}  // namespace

namespace {

struct ResultPictureCase {
    const char* name;
    std::function<void(hud_test::WidgetWorld&)> start;  // the race and the task
    int frames;
    size_t sprites;  // HUD sprites of the page
};

// The challenge result screens as pictures: a score attack payout page at its
// confirm, the top-five page with the race's row blinking (drawn on an odd
// frame, in palette 16), and the award badge once its delay has run out.
TEST(RaceHudPicture, AScoreAttackPayoutATopFivePageAndTheBadgeShowTheirImagesColours) {
    const auto scoreAttack = [](uint16_t recordRow) {
        return [=](hud_test::WidgetWorld& w) {
            const uint32_t racer = racePlayerRecord(0);
            w.memory.set_u16(racer + rp::ringsHit, 24);
            w.memory.set_u16(racer + rp::ringsOnCourse, 24);
            w.memory.set_u32(racer + rp::money, 4321);
            for (uint32_t r = 0; r < 5; ++r) {
                w.memory.set_u8(controllerPakSaveData + controller_pak_save::scoreAttackCounts + 10 + r,
                                static_cast<uint8_t>(40 - 5 * r));
                w.memory.set_u8(controllerPakSaveData + controller_pak_save::scoreAttackHolders + 10 + r,
                                static_cast<uint8_t>(9 * r));
            }
            createCallbackTaskWithUserId(w.rdram(), addr::initRaceUiHitPrizePayout, 6, 100, recordRow);
        };
    };
    const std::vector<ResultPictureCase> cases = {
        // Image 32 and two digits; four amounts with their closing images: 1200, 1000, 300 run down to
        // 0, and the money's 6821.
        {"score attack payout", scoreAttack(5), 300, 3 + 2 + 2 + 2 + 5},
        // Rank, two digits, character and board on each of five rows; image 32 and the two digits.
        {"top five with row 2 blinking", scoreAttack(2), 301, 3 + 5 * 5},
        {"award badge",
         [](hud_test::WidgetWorld& w) {
             w.memory.set_u8(racePlayerRecord(0) + rp::rank, 1);
             w.memory.set_u8(racePlayerRecord(0) + rp::characterId, 4);
             createCallbackTaskWithUserId(w.rdram(), addr::updateRaceUiResultAwardBadgeDelay, 6, 100, 169);
         },
         170, 4},
    };
    for (const ResultPictureCase& c : cases) {
        SCOPED_TRACE(c.name);
        hud_test::WidgetWorld world;
        world.writeResultScreenData();
        world.memory.set_u16(raceSession + session::courseId, 2);
        c.start(world);
        for (int f = 0; f < c.frames; ++f) {
            // A on frame 299 confirms the payout; the top-five page shows from the next frame.
            world.press(0, f == 298 ? kButtonA : 0);
            world.memory.set_u16(renderFrameCounter, static_cast<uint16_t>(f));
            world.frame();
        }
        world.beginFrame(0, 0x8038E800);
        world.memory.set_u16(renderFrameCounter, 301);  // drawn on an odd frame
        std::vector<Drawn> drawn;
        world.enterViewport(0, 160, 120);
        world.memory.set_u16(menuDrawExtentX, 288);
        world.memory.set_u16(menuDrawExtentY, 208);
        runQueue(world, overlaySpriteQueue, 160, 120, drawn);
        initMenuAsciiFontTexture(world.rdram());
        runQueue(world, overlayTextQueue, 160, 120, drawn);
        size_t sprites = 0, blinking = 0;
        for (const Drawn& d : drawn) {
            sprites += d.sheet == Sheet::Hud ? 1 : 0;
            blinking += d.sheet == Sheet::Hud && d.palette == 16 && d.y == -16 + 120 ? 1 : 0;
        }
        EXPECT_EQ(sprites, c.sprites);
        if (std::string(c.name).find("blinking") != std::string::npos) {
            EXPECT_EQ(blinking, 2u) << "row 2's two digits in palette 16";
        }
        const Rendered rendered = renderAndCompare(world, drawn);
        if (rendered.skipped) {
            PHC_PEER_MISSING(rendered.failure);
        }
        EXPECT_EQ(rendered.failure, "");
        EXPECT_GE(rendered.compared, 48 * c.sprites) << "most of every sprite uncovered";
    }
}

}  // namespace
