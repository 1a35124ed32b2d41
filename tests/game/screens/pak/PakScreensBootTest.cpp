// The start-up Controller Pak screens in the booted game over the scripted OS
// side, with the engine's own Controller Pak emulation on a temporary folder
// holding built pak images and synthetic sheets, fonts and tilemaps at the
// screens' ROM ranges: the message pages as a timeline, the note manager's
// phases as scripted-input tables (state block, sounds, the pak's notes and
// free space), and each row's glyph scripts from the notes the list request
// read; and the message pages of the booted game as pictures rendered by
// phc-render-task.

#include <gtest/gtest.h>
#include <png.h>
#include <sys/wait.h>

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "corevisor/src/pfs/PakImage.h"
#include "corevisor/src/pfs/Pfs.h"
#include "game/frame/GameFunctionIds.h"
#include "game/frontend/ScreenFlow.h"
#include "game/kernel/AssetLoading.h"
#include "game/kernel/CallbackTasks.h"
#include "game/kernel/ControllerInput.h"
#include "game/kernel/GameTasks.h"
#include "game/kernel/KernelMemoryMap.h"
#include "game/race/RaceMemoryMap.h"
#include "game/screens/pak/ControllerPakSaveData.h"
#include "game/screens/pak/ControllerPakService.h"
#include "game/screens/pak/PakScreens.h"
#include "tests/fixtures/HuffmanAssetEncoder.h"
#include "tests/fixtures/MenuFrameScene.h"
#include "tests/fixtures/PakTestSupport.h"
#include "tests/fixtures/PeerTools.h"
#include "tests/fixtures/TempFolder.h"
#include "tests/game/frontend/FrontEndHarness.h"
#include "tests/game/screens/ScreenPasses.h"

namespace phc::test {
namespace pak_screens_boot_test {

namespace addr = game::addr;
namespace fds = game::file_delete_state;
using Sounds = std::vector<int>;

constexpr uint16_t kA = 0x8000, kB = 0x4000, kStart = 0x1000, kUp = 0x0800, kDown = 0x0400, kLeft = 0x0200,
                   kRight = 0x0100, kCDown = 0x0004, kCLeft = 0x0002, kCRight = 0x0001;

// A name in the Controller Pak's characters: digits from 0x10, capitals from 0x1A.
std::string pakName(const std::string& ascii) {
    std::string out;
    for (char c : ascii)
        out.push_back(c >= '0' && c <= '9' ? char(0x10 + (c - '0')) : char(0x1A + (c - 'A')));
    return out;
}

const pfs::Identity kFullName = pfs::test::make_identity(0x3031, 0x4E504845, pakName("ABCDEFGHIJKLMNOP"), "\x1B");
const pfs::Identity kEmptyName = pfs::test::make_identity(0x5158, 0x5A5A3939, "", "\x1C");
const pfs::Identity kTwin = pfs::test::make_identity(0x4142, 0x54574E53, pakName("TWIN"), "");

// Sixteen one-page notes: a 16-character name with an extension, an empty
// name with an extension, two notes of one identity (2 and 3), then others.
pfs::Image sixteenNotes() {
    pfs::Image image = pfs::test::blank_image();
    for (int n = 0; n < 16; ++n) {
        pfs::Identity id = n == 0 ? kFullName : n == 1 ? kEmptyName : n <= 3 ? kTwin : pfs::test::kNoteA;
        if (n > 3)
            id.ext_name[0] = static_cast<uint8_t>(0x10 + n);
        pfs::test::put_note(image, n, id, {5 + n});
    }
    return image;
}

pfs::Image oneLargeNote() {
    pfs::Image image = pfs::test::blank_image();
    std::vector<int> pages;
    for (int p = pfs::kFirstDataPage; p < pfs::kPageCount; ++p)
        pages.push_back(p);
    pfs::test::put_note(image, 0, pfs::test::kNoteA, pages);
    return image;
}

std::vector<uint8_t> compressed(const std::vector<uint8_t>& data) { return encode_compressed_asset(data, 0); }

std::vector<uint8_t> sheet(uint32_t frames, uint8_t size) {
    std::vector<menu_test::FrameSpec> specs(frames, menu_test::FrameSpec{size, size});
    return menu_test::sheetBytes(specs, menu_test::distinctPalette(3));
}

class PakScreens : public ::testing::Test {
public:  // the race record save scenarios set their paks up through it
    void SetUp() override {
        pfs::configure(folder.path());
        ASSERT_TRUE(pfs::bind_native_routines());
        // The screens' assets at their ROM ranges, the prompts' messages and
        // the viewport floats of the game's data.
        const std::vector<std::vector<uint8_t>> assets = {
            sheet(8, 16), sheet(48, 16), sheet(48, 8), sheet(40, 16), menu_test::tilemapAsset(4, 4, 16, false),
            sheet(12, 16)};
        for (size_t i = 0; i < assets.size(); ++i) {
            const std::vector<uint8_t> coded = compressed(assets[i]);
            ASSERT_LE(coded.size(), game::kFileManagerAssets[i].romEnd - game::kFileManagerAssets[i].romStart);
            kernel.os.place_rom(game::kFileManagerAssets[i].romStart, coded);
        }
        kernel.os.place_rom(game::kReplaySaveMessageFirstPageRom[0],
                            compressed(menu_test::tilemapAsset(18, 13, 16, true)));
        kernel.os.place_rom(game::kReplaySaveMessageSecondPageRom[0],
                            compressed(menu_test::tilemapAsset(9, 7, 32, true)));
        kernel.boot();
        for (uint32_t script : {game::deleteConfirmPromptScript, game::deleteErrorPromptScript}) {
            kernel.memory.set_u16(script, 12);
            kernel.memory.set_u16(script + 2, 13);
            kernel.memory.set_u16(script + 4, game::glyph_script::kEnd);
        }
        // The 2-D state list the frames call (the game's own is ROM data):
        // one cycle, colour-indexed textures through the RGBA16 look-up table,
        // texel 0.
        kernel.memory.set_words(game::spriteRenderModeDisplayList, {0xE7000000, 0, 0xBA001402, 0, 0xBA000E02, 0x8000,
                                                                    0xFCFFFFFF, 0xFFFCF279, 0xB8000000, 0});
        for (uint32_t aspect : {game::fileManagerViewportAspect, game::replaySaveMessageViewportAspect,
                                game::raceRecordSaveViewportAspect})
            kernel.memory.set_u32(aspect, std::bit_cast<uint32_t>(1.3846154f));
    }
    void TearDown() override { pfs::shutdown(); }

    void writePak(const pfs::Image& image) {
        TempFolder::write_file(pfs::emulator()->path_for(0), pfs::test::bytes_of(image));
        pfs::configure(folder.path());
    }
    std::vector<uint8_t> pakBytes() { return TempFolder::read_file(pfs::emulator()->path_for(0)); }

    // One game frame with port 0 holding `buttons`; the sounds it requested.
    Sounds frame(uint16_t buttons = 0) {
        kernel.os.set_pad(0, buttons);
        const uint32_t before = kernel.memory.u32(kSoundEffectQueueWriteIndex);
        const int16_t counter = kernel.memory.s16(game::gameFrameCounter);
        for (int i = 0; i < 4 && kernel.memory.s16(game::gameFrameCounter) == counter; ++i)
            kernel.retrace();
        EXPECT_NE(kernel.memory.s16(game::gameFrameCounter), counter) << "no game frame ran";
        Sounds sounds;
        for (uint32_t i = before; i != kernel.memory.u32(kSoundEffectQueueWriteIndex);
             i = (i + 1) % kSoundEffectQueueLength)
            sounds.push_back(kernel.memory.u8(kSoundEffectQueue + 6 * i + 1));
        return sounds;
    }
    // A press: the frame the buttons go down, then a frame with them up.
    Sounds press(uint16_t buttons) {
        Sounds sounds = frame(buttons);
        const Sounds after = frame();
        sounds.insert(sounds.end(), after.begin(), after.end());
        return sounds;
    }
    uint32_t task(uint32_t id) {
        for (uint32_t t = game::firstGameTask(kernel.rdram()); t != 0; t = game::nextGameTask(kernel.rdram(), t))
            if (kernel.memory.u8(t + game::game_task::id) == id)
                return t;
        return 0;
    }
    uint32_t phase(uint32_t id) { return task(id) == 0 ? 0 : kernel.memory.u32(game::gameTaskSlot(task(id), 0)); }
    int32_t word(uint32_t n) { return kernel.memory.s32(game::gameTaskUserWord(task(game::kScreenTask), n)); }
    uint8_t state(game::Field<uint8_t> field) { return kernel.memory.u8(game::fileDeleteStateCell(field)); }
    int32_t freeNotes() {
        return kernel.memory.s32(game::controllerPakFreeSpaceInfo + game::controller_pak_free_space_info::freeNotes);
    }
    int32_t freeBytes() {
        return kernel.memory.s32(game::controllerPakFreeSpaceInfo + game::controller_pak_free_space_info::freeBytes);
    }
    uint16_t company(uint32_t note) {
        return kernel.memory.u16(game::controllerPakFileState(note) + game::controller_pak_file_state::companyCode);
    }
    bool slotLoaded(uint32_t slot) {
        return game::getAssetHandle(kernel.rdram(), slot) != game::kNoRelocatableHeapBlock;
    }

    // Boots on to the start-up flow's route with START held (or not) and runs
    // the frame that opens the first screen.
    void runToTheFirstScreen(bool start) {
        for (int i = 0; i < 11; ++i)
            frame(start ? kStart : 0);
        frame(start ? kStart : 0);  // the route
        frame(start ? kStart : 0);  // the open phase
    }
    // From the route with START: the note manager's set-up frame has run.
    void openTheNoteManager() {
        runToTheFirstScreen(true);
        ASSERT_EQ(phase(game::kScreenTask), addr::initControllerPakFileDeleteFlow);
        frame();
        ASSERT_EQ(phase(game::kScreenTask), addr::updateControllerPakFileDeleteMainOptions);
    }

    TempFolder folder;
    FrontEndHarness kernel;
};

// ---- The replay-save message ----

TEST_F(PakScreens, TheMessagePagesFollowTheirTimelineWhateverIsPressedAndEndWhenBothFramebuffersAreFree) {
    runToTheFirstScreen(false);
    ASSERT_EQ(phase(game::kScreenTask), addr::initControllerPakReplaySaveMessageFlow);
    struct Step {
        int frames;      // frames of this stretch
        uint32_t phase;  // the phase installed after its last frame
        int32_t alpha;   // user word 0 then
        int32_t counter;
    };
    // Input does nothing anywhere: every frame presses something.
    const uint16_t pads[] = {kA, kB, kStart, kUp, kDown, kLeft, kRight};
    int f = 0;
    const auto run = [&](int frames) {
        for (int i = 0; i < frames; ++i, ++f)
            frame(i % 2 == 0 ? pads[f % 7] : 0);
    };
    const Step steps[] = {
        {1, addr::updateControllerPakReplaySaveMessageFirstPageFadeIn, 255, 0},
        {16, addr::updateControllerPakReplaySaveMessageFirstPageFadeIn, 15, 0},
        {1, addr::updateControllerPakReplaySaveMessageFirstPageFadeIn, 0, 0},
        {79, addr::updateControllerPakReplaySaveMessageFirstPageFadeIn, 0, 79},
        {1, addr::updateControllerPakReplaySaveMessageFirstPageFadeOut, 0, 0},
        {17, addr::updateControllerPakReplaySaveMessageFirstPageFadeOut, 255, 0},
        {1, addr::waitForControllerPakReplaySaveMessageSecondPage, 255, 0},
        {19, addr::waitForControllerPakReplaySaveMessageSecondPage, 255, 19},
        {1, addr::updateControllerPakReplaySaveMessageSecondPageFadeIn, 255, 0},
        {97, addr::fadeOutControllerPakReplaySaveMessageFlow, 0, 80},
        {16, addr::fadeOutControllerPakReplaySaveMessageFlow, 240, 80},
    };
    for (const Step& s : steps) {
        run(s.frames);
        SCOPED_TRACE(f);
        ASSERT_EQ(phase(game::kScreenTask), s.phase);
        EXPECT_EQ(word(0), s.alpha);
        EXPECT_EQ(word(1), s.counter);
        EXPECT_EQ(kernel.memory.s16(game::menuFadeAlpha), s.alpha);
        EXPECT_TRUE(slotLoaded(game::kReplaySaveMessageSlot));
    }
    // The last step of the fade reaches black and holds the submission.
    run(1);
    EXPECT_EQ(word(0), 255);
    EXPECT_EQ(kernel.memory.u8(game::renderHold), 1);
    // Both framebuffers free at the next frame: the screen ends and task 0 goes on.
    run(1);
    EXPECT_EQ(task(game::kScreenTask), 0u);
    EXPECT_EQ(kernel.memory.u8(game::renderHold), 0);
    EXPECT_FALSE(slotLoaded(game::kReplaySaveMessageSlot));
    EXPECT_EQ(phase(game::kStartupFlowTask), addr::enterMainMenuAfterStartupControllerPakFlow);
    EXPECT_EQ(kernel.memory.s16(task(game::kStartupFlowTask) + game::game_task::state), game::kGameTaskStarting);
}

// The message as pictures: the frame task's list of a frame is rendered by
// phc-render-task from the RDRAM of the moment it started. Each page, fully
// shown, covers the screen's middle with its tiles; the pages differ; the
// pause between them is black.
struct Picture {
    bool skipped = false;
    std::string failure;
    std::vector<uint8_t> rgba;
};

Picture renderFrameTask(const std::vector<uint8_t>& image, uint32_t list) {
    Picture out;
    TempFolder folder;
    const std::string rdram = (folder.path() / "rdram.bin").string();
    const std::string png = (folder.path() / "frame.png").string();
    const std::string err = (folder.path() / "err.txt").string();
    std::ofstream(rdram, std::ios::binary).write(reinterpret_cast<const char*>(image.data()), image.size());
    char address[16];
    std::snprintf(address, sizeof address, "%08X", list);
    const std::string command = std::string(PHC_RENDER_TASK) + " --rdram " + rdram + " --dl " + address +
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
    png_image picture{};
    picture.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&picture, png.c_str())) {
        out.failure = "no picture";
        return out;
    }
    picture.format = PNG_FORMAT_RGBA;
    out.rgba.resize(PNG_IMAGE_SIZE(picture));
    if (!png_image_finish_read(&picture, nullptr, out.rgba.data(), 0, nullptr) || picture.width != 320 ||
        picture.height != 240)
        out.failure = "the picture is " + std::to_string(picture.width) + " x " + std::to_string(picture.height);
    return out;
}

// The share of the 288 x 208 middle of the screen that is not black.
double litShare(const Picture& p) {
    size_t lit = 0;
    for (int y = 16; y < 224; ++y)
        for (int x = 16; x < 304; ++x) {
            const uint8_t* px = p.rgba.data() + (static_cast<size_t>(y) * 320 + x) * 4;
            lit += px[0] > 16 || px[1] > 16 || px[2] > 16 ? 1 : 0;
        }
    return static_cast<double>(lit) / (288.0 * 208.0);
}

TEST_F(PakScreens, TheBootShowsTheFirstPageThenBlackThenTheSecondPage) {
    runToTheFirstScreen(false);
    ASSERT_EQ(phase(game::kScreenTask), addr::initControllerPakReplaySaveMessageFlow);
    // The frame's list and RDRAM as the frame task started, for chosen frames.
    bool capture = false;
    std::vector<uint8_t> image;
    uint32_t list = 0;
    // The frame's own task is the last graphics task a frame starts (its
    // framebuffer's clear task comes first).
    kernel.os.renderer = [&](uint8_t* rdram, uint32_t task) {
        if (!capture)
            return;
        image = kernel.memory.bytes(0x80000000, 0x800000);  // in the N64's byte order
        list = guest::load_u32(rdram, task + 0x30);
    };
    const auto frameAt = [&](int frames) {
        for (int i = 0; i < frames - 1; ++i)
            frame();
        capture = true;
        list = 0;
        frame();
        capture = false;
        EXPECT_NE(list, 0u) << "no frame task started";
        return renderFrameTask(image, list);
    };
    const Picture first = frameAt(50);  // the first page in its hold
    if (first.skipped)
        PHC_PEER_MISSING(first.failure);
    ASSERT_EQ(first.failure, "");
    const Picture pause = frameAt(1 + 97 + 18 + 5 - 50);
    ASSERT_EQ(pause.failure, "");
    const Picture second = frameAt(50 + 20 - 5 + 17 + 10);
    ASSERT_EQ(second.failure, "");
    ASSERT_EQ(phase(game::kScreenTask), addr::updateControllerPakReplaySaveMessageSecondPageFadeIn);
    EXPECT_GT(litShare(first), 0.9);
    EXPECT_GT(litShare(second), 0.9);
    EXPECT_EQ(litShare(pause), 0.0);
    EXPECT_NE(first.rgba, second.rgba);
}

// ---- The note manager ----

TEST_F(PakScreens, WithoutAPakInPortZeroTheNoteManagerFadesOutInEightFramesAndLoadsNothing) {
    pfs::set_port_present(0, false);
    runToTheFirstScreen(true);
    ASSERT_EQ(phase(game::kScreenTask), addr::initControllerPakFileDeleteFlow);
    frame();
    EXPECT_EQ(phase(game::kScreenTask), addr::fadeOutControllerPakFileDeleteFlow);
    EXPECT_FALSE(slotLoaded(33));
    std::vector<int32_t> levels;
    for (int i = 0; i < 8; ++i) {
        frame(kA);
        levels.push_back(word(0));
    }
    EXPECT_EQ(levels, (std::vector<int32_t>{36, 72, 108, 144, 180, 216, 252, 255}));
    EXPECT_EQ(kernel.memory.u8(game::renderHold), 1);
    frame();
    EXPECT_EQ(phase(game::kScreenTask), 0u);
    frame();
    EXPECT_EQ(phase(game::kScreenTask), addr::initControllerPakReplaySaveMessageFlow) << "the message pages follow";
}

TEST_F(PakScreens, TheSetUpReadsTheNotesAndTheFreeSpaceAndBuildsEachRowsGlyphScripts) {
    writePak(sixteenNotes());
    kernel.memory.set_u32(game::screenExitCode, 7);
    kernel.memory.set_u8(game::rumbleGate, 1);
    openTheNoteManager();
    EXPECT_EQ(kernel.memory.s32(game::screenExitCode), 0);
    EXPECT_EQ(kernel.memory.u8(game::rumbleGate), 0);
    for (const game::PakScreenAsset& asset : game::kFileManagerAssets)
        EXPECT_TRUE(slotLoaded(asset.slot)) << asset.slot;
    EXPECT_EQ(freeNotes(), 0);
    EXPECT_EQ(freeBytes(), (123 - 16) * 256);

    const uint16_t E = game::glyph_script::kSpace;
    using Codes = std::vector<uint16_t>;
    const auto codes = [](const game::GlyphCodes& g) { return Codes(g.codes.begin(), g.codes.begin() + g.length); };
    struct Row {
        uint32_t note;
        Codes number;
        int32_t numberOffset;
        Codes name;
        Codes gameCode;
        Codes companyCode;
    };
    const Row rows[] = {
        // All sixteen characters, then the full stop and the extension after them.
        {0,
         {E, 1},
         -4,
         {10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 44, 11},
         {23, 25, 17, 14},
         {0, 1}},
        // An empty name with an extension: the full stop in the first cell.
        {1, {E, 2}, -4, {44, 12}, {35, 35, 9, 9}, {26, 33}},
        // No extension: sixteen cells, the empty ones as spaces.
        {2, {E, 3}, -4, {29, 32, 18, 23, E, E, E, E, E, E, E, E, E, E, E, E}, {29, 32, 23, 28}, {10, 11}},
        // An ASCII name: its codes lie past the 48 glyphs of the font, so its
        // cells stay empty; only the full stop and the extension show.
        {9, {1, 0}, 0, {E, E, E, E, E, E, E, E, E, 44, 9}, {23, 25, 32, 14}, {4, 34}},
        {15, {1, 6}, 0, {E, E, E, E, E, E, E, E, E, 44, 15}, {23, 25, 32, 14}, {4, 34}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.note);
        const game::NoteRowGlyphs g = game::noteRowGlyphs(kernel.rdram(), r.note, 48);
        EXPECT_FALSE(g.empty);
        EXPECT_EQ(codes(g.number), r.number);
        EXPECT_EQ(g.numberXOffset, r.numberOffset);
        EXPECT_EQ(codes(g.name), r.name);
        EXPECT_EQ(codes(g.gameCode), r.gameCode);
        EXPECT_EQ(codes(g.companyCode), r.companyCode);
        EXPECT_EQ(codes(g.pages), (Codes{E, E, 1}));
    }
}

// The free space as the widget shows it, over three paks.
struct FreeSpaceCase {
    const char* name;
    pfs::Image (*image)();  // null: a fresh folder, where the emulator formats a blank pak
    std::vector<uint16_t> notes;
    std::vector<uint16_t> pages;
};
class FreeSpace : public PakScreens, public ::testing::WithParamInterface<FreeSpaceCase> {};

TEST_P(FreeSpace, IsRightAlignedInTwoAndThreeCells) {
    const FreeSpaceCase& c = GetParam();
    if (c.image != nullptr)
        writePak(c.image());
    openTheNoteManager();
    const auto codes = [](const game::GlyphCodes& g) {
        return std::vector<uint16_t>(g.codes.begin(), g.codes.begin() + g.length);
    };
    EXPECT_EQ(codes(game::rightAlignedNumberGlyphs(freeNotes(), 2)), c.notes);
    EXPECT_EQ(codes(game::rightAlignedNumberGlyphs(freeBytes() / 256, 3)), c.pages);
}

constexpr uint16_t E = game::glyph_script::kSpace;
INSTANTIATE_TEST_SUITE_P(Paks, FreeSpace,
                         ::testing::Values(FreeSpaceCase{"Blank", nullptr, {1, 6}, {1, 2, 3}},
                                           FreeSpaceCase{"OneLargeNote", &oneLargeNote, {1, 5}, {E, E, 0}},
                                           FreeSpaceCase{"SixteenNotes", &sixteenNotes, {E, 0}, {1, 0, 7}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PakScreens, ANoteOf123PagesShowsThemAndAnEmptySlotOnlyItsNumber) {
    writePak(oneLargeNote());
    openTheNoteManager();
    const auto codes = [](const game::GlyphCodes& g) {
        return std::vector<uint16_t>(g.codes.begin(), g.codes.begin() + g.length);
    };
    EXPECT_EQ(codes(game::noteRowGlyphs(kernel.rdram(), 0, 48).pages), (std::vector<uint16_t>{1, 2, 3}));
    const game::NoteRowGlyphs empty = game::noteRowGlyphs(kernel.rdram(), 1, 48);
    EXPECT_TRUE(empty.empty);
    EXPECT_EQ(codes(empty.number), (std::vector<uint16_t>{E, 2}));
    EXPECT_EQ(empty.name.length, 0u);
}

// Fifteen notes with slot 6 empty.
pfs::Image notesWithAGap() {
    pfs::Image image = pfs::test::blank_image();
    for (int n = 0; n < 16; ++n) {
        if (n == 6)
            continue;
        pfs::Identity id = n == 2 || n == 3 ? kTwin : pfs::test::kNoteA;
        if (n != 2 && n != 3)
            id.ext_name[0] = static_cast<uint8_t>(0x10 + n);
        pfs::test::put_note(image, n, id, {5 + n});
    }
    return image;
}

// One frame of a script: the buttons (and the stick's y) pressed, then what
// the state block holds and the sounds that frame requested; a frame with
// nothing pressed follows each step and must request nothing.
struct InputStep {
    const char* what;
    uint16_t buttons;
    int8_t stickY;
    uint32_t phase;
    uint8_t mainOption, note, row, scrolls, choice;
    Sounds sounds;
};

class NoteManagerInput : public PakScreens {
protected:
    void play(const std::vector<InputStep>& script) {
        for (const InputStep& step : script) {
            SCOPED_TRACE(step.what);
            // The pad read in one frame is the next frame's input.
            kernel.os.set_pad(0, step.buttons, 0, step.stickY);
            EXPECT_EQ(frameWithPad(), Sounds{});
            kernel.os.set_pad(0, 0);
            EXPECT_EQ(frameWithPad(), step.sounds);
            EXPECT_EQ(phase(game::kScreenTask), step.phase);
            EXPECT_EQ(state(fds::phase), phaseByte(step.phase));
            EXPECT_EQ(state(fds::mainOption), step.mainOption);
            EXPECT_EQ(state(fds::selectedNote), step.note);
            EXPECT_EQ(state(fds::listRow), step.row);
            EXPECT_EQ(state(fds::listScrolls), step.scrolls);
            EXPECT_EQ(state(fds::deleteChoice), step.choice);
        }
    }
    // A frame with the pad as set.
    Sounds frameWithPad() {
        const uint32_t before = kernel.memory.u32(kSoundEffectQueueWriteIndex);
        const int16_t counter = kernel.memory.s16(game::gameFrameCounter);
        for (int i = 0; i < 4 && kernel.memory.s16(game::gameFrameCounter) == counter; ++i)
            kernel.retrace();
        Sounds sounds;
        for (uint32_t i = before; i != kernel.memory.u32(kSoundEffectQueueWriteIndex);
             i = (i + 1) % kSoundEffectQueueLength)
            sounds.push_back(kernel.memory.u8(kSoundEffectQueue + 6 * i + 1));
        return sounds;
    }
    Sounds frameWithPadSet(uint16_t buttons) {
        kernel.os.set_pad(0, buttons);
        return frameWithPad();
    }
    // The frame that reads the buttons and the frame that acts on them.
    Sounds pressOnce(uint16_t buttons) {
        Sounds sounds = frameWithPadSet(buttons);
        const Sounds acted = frameWithPadSet(0);
        sounds.insert(sounds.end(), acted.begin(), acted.end());
        return sounds;
    }
    static uint8_t phaseByte(uint32_t phaseFunction) {
        if (phaseFunction == addr::updateControllerPakFileDeleteFileList)
            return game::kFileDeleteNoteList;
        if (phaseFunction == addr::updateControllerPakFileDeleteConfirm)
            return game::kFileDeleteConfirm;
        if (phaseFunction == addr::updateControllerPakFileDeletePrompt)
            return game::kFileDeletePrompt;
        if (phaseFunction == addr::updateControllerPakFileDeleteErrorPrompt)
            return game::kFileDeleteErrorPrompt;
        return game::kFileDeleteMainOptions;
    }
    // How many live callback tasks run `callback`.
    int widgets(uint32_t callback) {
        int count = 0;
        uint32_t t = kernel.memory.u32(game::callbackTaskListHead + game::callback_task::next);
        for (int steps = 0; t != 0 && steps < 216; ++steps, t = kernel.memory.u32(t + game::callback_task::next))
            count += kernel.memory.u32(t + game::callback_task::callback) == callback ? 1 : 0;
        return count;
    }
};

constexpr uint32_t kMain = addr::updateControllerPakFileDeleteMainOptions;
constexpr uint32_t kList = addr::updateControllerPakFileDeleteFileList;
constexpr uint32_t kConfirm = addr::updateControllerPakFileDeleteConfirm;
constexpr uint32_t kPrompt = addr::updateControllerPakFileDeletePrompt;

TEST_F(NoteManagerInput, TheMenusTheListWindowTheConfirmAndThePromptFollowTheirTransitions) {
    writePak(notesWithAGap());
    openTheNoteManager();
    const int32_t notesBefore = freeNotes();
    const int32_t bytesBefore = freeBytes();
    // clang-format off
    play({
        {"B on the main options does nothing", kB, 0, kMain, 0, 0, 0, 0, 0, {}},
        {"left on the note list stays", kLeft, 0, kMain, 0, 0, 0, 0, 0, {}},
        {"C-right is not a direction", kCRight, 0, kMain, 0, 0, 0, 0, 0, {}},
        {"right to exit", kRight, 0, kMain, 1, 0, 0, 0, 0, {25}},
        {"right on exit stays", kRight, 0, kMain, 1, 0, 0, 0, 0, {}},
        {"left back", kLeft, 0, kMain, 0, 0, 0, 0, 0, {25}},
        {"A opens the list", kA, 0, kList, 0, 0, 0, 0, 0, {24}},
        {"up on note 1 is silent", kUp, 0, kList, 0, 0, 0, 0, 0, {}},
        {"C-down is not a direction", kCDown, 0, kList, 0, 0, 0, 0, 0, {}},
        {"down to row 1", kDown, 0, kList, 0, 1, 1, 0, 0, {25}},
        {"down to row 2 (stick)", 0, -80, kList, 0, 2, 2, 0, 0, {25}},
        {"down to row 3", kDown, 0, kList, 0, 3, 3, 0, 0, {25}},
        {"down to row 4", kDown, 0, kList, 0, 4, 4, 0, 0, {25}},
        {"the fifth move scrolls", kDown, 0, kList, 0, 5, 4, 1, 0, {25}},
        {"and the sixth", kDown, 0, kList, 0, 6, 4, 1, 0, {25}},
        {"A on the empty slot does nothing", kA, 0, kList, 0, 6, 4, 0, 0, {}},
        {"up to row 3", kUp, 0, kList, 0, 5, 3, 0, 0, {25}},
        {"up to row 2 (stick)", 0, 80, kList, 0, 4, 2, 0, 0, {25}},
        {"up to row 1", kUp, 0, kList, 0, 3, 1, 0, 0, {25}},
        {"up to row 0", kUp, 0, kList, 0, 2, 0, 0, 0, {25}},
        {"then the window scrolls back", kUp, 0, kList, 0, 1, 0, 1, 0, {25}},
        {"B to the main options", kB, 0, kMain, 0, 1, 0, 0, 0, {24}},
        {"the list again on the same note and row", kStart, 0, kList, 0, 1, 0, 0, 0, {24}},
        {"confirm opens on keep", kStart, 0, kConfirm, 0, 1, 0, 0, 1, {24}},
        {"right on keep stays", kRight, 0, kConfirm, 0, 1, 0, 0, 1, {}},
        {"C-left is not a direction", kCLeft, 0, kConfirm, 0, 1, 0, 0, 1, {}},
        {"left to delete", kLeft, 0, kConfirm, 0, 1, 0, 0, 0, {25}},
        {"right to keep", kRight, 0, kConfirm, 0, 1, 0, 0, 1, {25}},
        {"A on keep back to the list", kA, 0, kList, 0, 1, 0, 0, 1, {24}},
        {"confirm again", kA, 0, kConfirm, 0, 1, 0, 0, 1, {24}},
        {"B back to the list", kB, 0, kList, 0, 1, 0, 0, 1, {24}},
        {"confirm", kA, 0, kConfirm, 0, 1, 0, 0, 1, {24}},
        {"delete", kLeft, 0, kConfirm, 0, 1, 0, 0, 0, {25}},
        {"the prompt opens on keep", kA, 0, kPrompt, 0, 1, 0, 0, 1, {24}},
        {"down on keep stays", kDown, 0, kPrompt, 0, 1, 0, 0, 1, {}},
        {"up to delete (stick)", 0, 80, kPrompt, 0, 1, 0, 0, 0, {25}},
        {"down to keep", kDown, 0, kPrompt, 0, 1, 0, 0, 1, {25}},
        {"keep backs out to confirm on delete", kA, 0, kConfirm, 0, 1, 0, 0, 0, {24}},
        {"the prompt again", kA, 0, kPrompt, 0, 1, 0, 0, 1, {24}},
        {"B backs out to confirm on delete", kB, 0, kConfirm, 0, 1, 0, 0, 0, {24}},
        {"the prompt", kA, 0, kPrompt, 0, 1, 0, 0, 1, {24}},
        {"delete", kUp, 0, kPrompt, 0, 1, 0, 0, 0, {25}},
        {"the note goes; the cursor stays", kA, 0, kList, 0, 1, 0, 0, 0, {24}},
    });
    // clang-format on
    EXPECT_EQ(company(1), 0);
    EXPECT_EQ(freeNotes(), notesBefore + 1);
    EXPECT_EQ(freeBytes(), bytesBefore + 256);
    EXPECT_EQ(widgets(addr::updateControllerPakDeleteConfirmPrompt), 0) << "the prompt removed itself";
    const std::vector<uint8_t> pak = pakBytes();
    EXPECT_EQ(pak[pfs::entry_offset(1) + pfs::kEntryCompanyCode], 0);
    EXPECT_NE(pak[pfs::entry_offset(0) + pfs::kEntryCompanyCode], 0);
}

TEST_F(NoteManagerInput, DeletingOneOfTwoTwinsRemovesTheFirstAndTheListKeepsTheEmptiedSlotsOldContents) {
    writePak(notesWithAGap());
    openTheNoteManager();
    // clang-format off
    play({
        {"the list", kA, 0, kList, 0, 0, 0, 0, 0, {24}},
        {"note 2", kDown, 0, kList, 0, 1, 1, 0, 0, {25}},
        {"note 3", kDown, 0, kList, 0, 2, 2, 0, 0, {25}},
        {"note 4, the second twin", kDown, 0, kList, 0, 3, 3, 0, 0, {25}},
        {"confirm", kA, 0, kConfirm, 0, 3, 3, 0, 1, {24}},
        {"delete", kLeft, 0, kConfirm, 0, 3, 3, 0, 0, {25}},
        {"the prompt", kA, 0, kPrompt, 0, 3, 3, 0, 1, {24}},
        {"delete", kUp, 0, kPrompt, 0, 3, 3, 0, 0, {25}},
        {"the deletion", kA, 0, kList, 0, 3, 3, 0, 0, {24}},
    });
    // clang-format on
    const std::vector<uint8_t> pak = pakBytes();
    EXPECT_EQ(pak[pfs::entry_offset(2) + pfs::kEntryCompanyCode], 0) << "the first twin went";
    EXPECT_NE(pak[pfs::entry_offset(3) + pfs::kEntryCompanyCode], 0);
    EXPECT_NE(company(3), 0) << "the list read the remaining twin back into its slot";
    EXPECT_NE(company(2), 0) << "an empty slot is not rewritten by the list";
}

TEST_F(NoteManagerInput, AFailedDeletionShowsTheErrorPromptWhichOnlyAOrStartClosesOnceFullyOpen) {
    writePak(notesWithAGap());
    openTheNoteManager();
    // clang-format off
    play({
        {"the list", kA, 0, kList, 0, 0, 0, 0, 0, {24}},
        {"confirm", kA, 0, kConfirm, 0, 0, 0, 0, 1, {24}},
        {"delete", kLeft, 0, kConfirm, 0, 0, 0, 0, 0, {25}},
        {"the prompt", kA, 0, kPrompt, 0, 0, 0, 0, 1, {24}},
        {"delete", kUp, 0, kPrompt, 0, 0, 0, 0, 0, {25}},
    });
    // clang-format on
    // The note vanishes from the pak behind the list's back: the delete finds
    // nothing to delete, three times.
    pfs::Image image = notesWithAGap();
    image[pfs::entry_offset(0) + pfs::kEntryStatus] = 0;
    std::fill_n(image.begin() + pfs::entry_offset(0), pfs::kEntrySize, 0);
    writePak(image);
    EXPECT_EQ(pressOnce(kA), Sounds{24});
    EXPECT_EQ(phase(game::kScreenTask), addr::updateControllerPakFileDeleteErrorPrompt);
    EXPECT_EQ(state(fds::phase), game::kFileDeleteErrorPrompt);
    EXPECT_EQ(kernel.memory.u8(game::pakErrorCountCell(0)), 3);
    EXPECT_NE(company(0), 0) << "the note stays listed";
    EXPECT_EQ(widgets(addr::updateControllerPakFileDeleteErrorPromptUi), 1);
    // Seven frames to open; the presses that land in them are ignored.
    const uint16_t pads[] = {0, kA, 0, kStart, 0, kA, 0};
    std::vector<uint8_t> states;
    for (uint16_t b : pads) {
        EXPECT_EQ(frameWithPadSet(b), Sounds{});
        states.push_back(state(fds::errorPromptState));
    }
    EXPECT_EQ(states, (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 1}));
    EXPECT_EQ(pressOnce(kB), Sounds{}) << "B is not accepted";
    EXPECT_EQ(state(fds::errorPromptState), game::kErrorPromptShown);
    EXPECT_EQ(pressOnce(kStart), Sounds{24});
    states = {state(fds::errorPromptState)};
    for (int i = 0; i < 6; ++i) {
        frameWithPadSet(0);
        states.push_back(state(fds::errorPromptState));
    }
    EXPECT_EQ(states, (std::vector<uint8_t>{2, 2, 2, 2, 2, 2, 3}));
    EXPECT_EQ(widgets(addr::updateControllerPakFileDeleteErrorPromptUi), 0) << "gone in the frame it closed";
    EXPECT_EQ(phase(game::kScreenTask), addr::updateControllerPakFileDeleteErrorPrompt);
    frameWithPadSet(0);
    EXPECT_EQ(phase(game::kScreenTask), kList);
    EXPECT_EQ(state(fds::phase), game::kFileDeleteNoteList);
    EXPECT_EQ(kernel.memory.u8(game::pakErrorCountCell(0)), 0);
}

TEST_F(NoteManagerInput, AnErrorPromptThatCannotBeCreatedLeavesTheScreenOnTheListWithTheErrorsCleared) {
    writePak(notesWithAGap());
    openTheNoteManager();
    // clang-format off
    play({
        {"the list", kA, 0, kList, 0, 0, 0, 0, 0, {24}},
        {"confirm", kA, 0, kConfirm, 0, 0, 0, 0, 1, {24}},
        {"delete", kLeft, 0, kConfirm, 0, 0, 0, 0, 0, {25}},
        {"the prompt", kA, 0, kPrompt, 0, 0, 0, 0, 1, {24}},
        {"delete", kUp, 0, kPrompt, 0, 0, 0, 0, 0, {25}},
    });
    // clang-format on
    pfs::Image image = notesWithAGap();
    std::fill_n(image.begin() + pfs::entry_offset(0), pfs::kEntrySize, 0);
    writePak(image);
    // Every callback task record taken: these end themselves once the phase
    // leaves the prompt.
    int taken = 0;
    while (game::createCallbackTask(kernel.rdram(), addr::updateControllerPakDeleteConfirmPrompt, 0, 1) != 0)
        ++taken;
    ASSERT_GT(taken, 0);
    EXPECT_EQ(pressOnce(kA), Sounds{24});
    EXPECT_EQ(phase(game::kScreenTask), kList);
    EXPECT_EQ(state(fds::phase), game::kFileDeleteNoteList);
    EXPECT_EQ(kernel.memory.u8(game::pakErrorCountCell(0)), 0);
    EXPECT_EQ(widgets(addr::updateControllerPakFileDeleteErrorPromptUi), 0);
    // The list works on.
    play({{"down", kDown, 0, kList, 0, 1, 1, 0, 0, {25}}});
}

TEST_F(NoteManagerInput, ExitFadesForEightFramesThenWaitsForTheFramesInFlightBeforeReleasingTheAssets) {
    writePak(notesWithAGap());
    openTheNoteManager();
    play({{"exit", kRight, 0, kMain, 1, 0, 0, 0, 0, {25}}});
    EXPECT_EQ(pressOnce(kA), Sounds{24});
    EXPECT_EQ(phase(game::kScreenTask), addr::fadeOutControllerPakFileDeleteFlow);
    std::vector<int32_t> levels;
    for (int i = 0; i < 8; ++i) {
        if (i == 6)
            kernel.os.auto_complete_tasks = false;  // the last frames stay in flight
        frameWithPadSet(0);
        levels.push_back(word(0));
    }
    EXPECT_EQ(levels, (std::vector<int32_t>{36, 72, 108, 144, 180, 216, 252, 255}));
    EXPECT_EQ(kernel.memory.s16(game::menuFadeAlpha), 255);
    EXPECT_EQ(kernel.memory.u8(game::renderHold), 1);
    for (int i = 0; i < 3; ++i) {
        kernel.retrace();
        kernel.retrace();
        EXPECT_NE(phase(game::kScreenTask), 0u) << "waits while frames are in flight";
        EXPECT_TRUE(slotLoaded(33));
    }
    kernel.os.auto_complete_tasks = true;
    while (kernel.os.running_tasks() > 0)
        kernel.os.complete_rsp_task();
    for (int i = 0; i < 8 && task(game::kScreenTask) != 0; ++i)
        kernel.retrace();
    EXPECT_EQ(task(game::kScreenTask), 0u);
    EXPECT_FALSE(slotLoaded(33));
    EXPECT_EQ(kernel.memory.u8(game::renderHold), 0);
    EXPECT_EQ(phase(game::kStartupFlowTask), addr::openStartupReplaySaveMessageFlow);
}

// ---- The post-race continue prompt ----

struct Press {
    uint16_t pad;
    Sounds sounds;
    int32_t cursor;  // the screen's cursor after the frame that acts on the press
};

struct PromptCase {
    const char* name;
    std::vector<Press> presses;  // after the fade-in; the last one chooses
    int32_t chosen;
    uint32_t next;  // the race flow's phase after its handler
};

class ContinuePrompt : public PakScreens, public ::testing::WithParamInterface<PromptCase> {};

TEST_P(ContinuePrompt, FadesInReadsItsInputAndHandsTheCursorToTheFlow) {
    const PromptCase& c = GetParam();
    // The race flow's task alone: the start-up flow is taken away.
    game::removeGameTask(kernel.rdram(), game::kStartupFlowTask);
    game::createGameTask(kernel.rdram(), game::kRaceFlowTask, addr::openPostRaceControllerPakContinuePromptFlow, 100);
    kernel.memory.set_u32(game::screenExitCode, 0x5A);
    frame();  // the flow opens the screen and sleeps
    ASSERT_EQ(phase(game::kScreenTask), addr::initControllerPakContinuePromptFlow);
    frame();  // the set-up
    ASSERT_EQ(phase(game::kScreenTask), addr::updateControllerPakContinuePromptFlow);
    EXPECT_EQ(kernel.memory.s32(kMusicRequestValue), 3) << "music bank 3";
    EXPECT_EQ(kernel.memory.s32(game::screenExitCode), 0);
    for (const game::PakScreenAsset& asset : game::kContinuePromptAssets)
        EXPECT_TRUE(slotLoaded(asset.slot)) << asset.slot;
    const auto cursor = [&] { return word(game::continue_prompt::cursorWord); };
    const auto shared = [&] { return kernel.memory.u8(game::continuePromptPhase); };
    // Eight frames of fade-in, A pressed on every other: nothing is read.
    std::vector<int32_t> alphas;
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(frame(i % 2 == 0 ? kA : 0), Sounds{}) << i;
        alphas.push_back(word(game::continue_prompt::alphaWord));
    }
    EXPECT_EQ(alphas, (std::vector<int32_t>{219, 183, 147, 111, 75, 39, 3, 0}));
    EXPECT_EQ(shared(), game::kContinuePromptChoosing);
    for (const Press& p : c.presses) {
        SCOPED_TRACE(p.pad);
        EXPECT_EQ(frame(p.pad), Sounds{});  // the frame that reads the pad
        EXPECT_EQ(frame(), p.sounds);       // the frame that acts on it
        EXPECT_EQ(cursor(), p.cursor);
    }
    EXPECT_EQ(phase(game::kScreenTask), addr::closeControllerPakContinuePromptFlow);
    EXPECT_EQ(shared(), game::kContinuePromptChosen);
    EXPECT_EQ(kernel.memory.s32(game::screenExitCode), c.chosen);
    // Eight frames of fade-out; the last holds the submission.
    alphas.clear();
    for (int i = 0; i < 8; ++i) {
        frame(i % 2 == 0 ? kA : 0);
        alphas.push_back(word(game::continue_prompt::alphaWord));
    }
    EXPECT_EQ(alphas, (std::vector<int32_t>{36, 72, 108, 144, 180, 216, 252, 255}));
    EXPECT_EQ(kernel.memory.u8(game::renderHold), 1);
    EXPECT_EQ(shared(), game::kContinuePromptClosed);
    frame();  // both framebuffers free: the screen ends
    EXPECT_EQ(task(game::kScreenTask), 0u);
    EXPECT_EQ(kernel.memory.u8(game::renderHold), 0);
    EXPECT_FALSE(slotLoaded(36));
    frame();  // the handler
    EXPECT_EQ(phase(game::kRaceFlowTask), c.next);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(EdgeList, ContinuePrompt, ::testing::Values(
    PromptCase{"AOnTheTop", {{kA, {24}, 0}}, 0, addr::openRaceCharacterSelectMenuFlow},
    PromptCase{"StartOnTheBottom", {{kDown, {25}, 1}, {kStart, {24}, 1}}, 1, addr::exitRaceFlowToMainMenu},
    PromptCase{"AWithDownOnTheTopChoosesTheBottom", {{kA | kDown, {25, 24}, 1}}, 1, addr::exitRaceFlowToMainMenu},
    PromptCase{"UpAndDownOnTheBottomStaySilent", {{kDown, {25}, 1}, {kUp | kDown, {}, 1}, {kA, {24}, 1}}, 1,
               addr::exitRaceFlowToMainMenu},
    PromptCase{"UpAndDownOnTheTopMoveDown", {{kUp | kDown, {25}, 1}, {kUp, {25}, 0}, {kA, {24}, 0}}, 0,
               addr::openRaceCharacterSelectMenuFlow},
    PromptCase{"BAndUpOnTheTopDoNothing", {{kB, {}, 0}, {kUp, {}, 0}, {kDown, {25}, 1}, {kB, {}, 1}, {kA, {24}, 1}},
               1, addr::exitRaceFlowToMainMenu}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

// ---- The race record save screen ----

// One state of the screen's machine: pakStatus[0], pakChoiceState and port
// 0's error count; a trace lists each frame's state when it differs from the
// frame before.
struct SaveState {
    uint16_t status;
    uint16_t choice;
    uint8_t errors = 0;
    bool operator==(const SaveState&) const = default;
};
std::ostream& operator<<(std::ostream& out, const SaveState& s) {
    return out << "{" << s.status << "," << s.choice << "," << int(s.errors) << "}";
}
using SaveTrace = std::vector<SaveState>;

struct SaveCase {
    const char* name;
    void (*pak)(PakScreens&);    // the pak in port 0 (and the port's accessories)
    std::vector<uint16_t> pads;  // each pressed once the screen waits for the player
    SaveTrace trace;
    Sounds sounds;
    bool leaves;                     // the screen ends after the last press
    int32_t code;                    // screenExitCode after it
    bool written;                    // the game's note holds the image afterwards
    std::vector<uint32_t> requests;  // the request codes sent to the controller thread, in order
};

const pfs::Identity kGameNote = pfs::test::make_identity(0x5158, 0x4E504845, "", "");

pfs::Image withGameNote() {
    pfs::Image image = pfs::test::blank_image();
    std::vector<int> pages;
    for (int p = 0; p < 121; ++p)
        pages.push_back(pfs::kFirstDataPage + p);
    pfs::test::put_note(image, 0, kGameNote, pages);
    return image;
}

// Every commit of the emulator fails while `count` is above 0.
void failCommits(PakScreens& t, int count) {
    pfs::FileCalls calls = pfs::test::failing_writes(count);
    pfs::configure(t.folder.path(), calls);
}

class RaceRecordSave : public PakScreens, public ::testing::WithParamInterface<SaveCase> {
protected:
    void SetUp() override {
        PakScreens::SetUp();
        if (HasFatalFailure())
            return;
        for (uint32_t s = 0; s <= game::kSaveLastStatus; ++s) {
            kernel.memory.set_u16(game::pakStatusText(s), static_cast<uint16_t>(s));
            kernel.memory.set_u16(game::pakStatusText(s) + 2, game::glyph_script::kEnd);
            kernel.memory.set_u8(game::pakChoiceImageTable + 2 * s, static_cast<uint8_t>(19 + s % 3));
            kernel.memory.set_u8(game::pakChoiceImageTable + 2 * s + 1, static_cast<uint8_t>(22 + s % 3));
            // The choice opens toward the top, but on 15 toward the bottom.
            kernel.memory.set_u8(game::pakChoiceStartTable + s, s == game::kSaveRefused ? 2 : 1);
        }
        kernel.memory.set_u16(game::raceRecordSaveExitScript, 7);
        kernel.memory.set_u16(game::raceRecordSaveExitScript + 2, game::glyph_script::kEnd);
        const char format[] = "%d";
        kernel.memory.set_bytes(game::raceRecordSaveMoneyFormat, std::vector<uint8_t>(format, format + sizeof format));
        for (uint32_t j = 0; j < 9; ++j)
            kernel.memory.set_u16(game::raceRecordSaveCourseIconTable + 2 * j, static_cast<uint16_t>(j));
        // Port 0's image: a pattern, and money in player record 0.
        std::vector<uint8_t> image(game::kControllerPakSaveDataSize);
        for (size_t i = 0; i < image.size(); ++i)
            image[i] = static_cast<uint8_t>(i * 29 + 3);
        kernel.memory.set_bytes(game::controllerPakSaveImage(0), image);
        kernel.memory.set_u32(game::racePlayerRecord(0) + game::race_player::money, kMoney);
    }

    SaveState now() {
        return {kernel.memory.u16(game::pakStatusCell(0)), kernel.memory.u16(game::pakChoiceState),
                kernel.memory.u8(game::pakErrorCountCell(0))};
    }
    // A frame, its state appended to the trace when it changed.
    void traced(uint16_t pad) {
        const Sounds s = frame(pad);
        sounds.insert(sounds.end(), s.begin(), s.end());
        if (trace.empty() || trace.back() != now())
            trace.push_back(now());
    }
    // Whether the screen waits for the player (or has gone).
    bool waiting() {
        if (task(game::kScreenTask) == 0)
            return true;
        const uint32_t p = phase(game::kScreenTask);
        if (p == addr::updateControllerPakRaceRecordSaveOverwritePrompt)
            return true;
        if (p != addr::updateControllerPakRaceRecordSaveFlow || word(0) != 0 ||
            kernel.memory.u8(game::pakMessagePhase) != game::kPakMessageShown ||
            kernel.memory.u8(game::raceRecordSaveExitCountdown) != 0)
            return false;
        const SaveState s = now();
        if (s.choice == game::kPakChoiceOnTop || s.choice == game::kPakChoiceOnBottom)
            return true;
        return s.choice == 0 && (s.status == 4 || (s.status >= 7 && s.status != 8 && s.status != 9));
    }
    void settle() {
        for (int i = 0; i < 120 && !waiting(); ++i)
            traced(0);
        ASSERT_TRUE(waiting()) << "the screen never waited";
    }
    // The race flow opens the screen from the splitscreen select's handler.
    void open() {
        game::removeGameTask(kernel.rdram(), game::kStartupFlowTask);
        game::createGameTask(kernel.rdram(), game::kRaceFlowTask, addr::openRaceRecordSaveOptionsFlow, 100);
        kernel.memory.set_u32(game::screenExitCode, 0);
        frame();  // the flow opens the screen and sleeps
        ASSERT_EQ(phase(game::kScreenTask), addr::initControllerPakRaceRecordSaveFlow);
        frame();  // the set-up
        ASSERT_EQ(phase(game::kScreenTask), addr::updateControllerPakRaceRecordSaveFlow);
        trace.push_back(now());
        firstMessage = kernel.os.sent().size();
    }

    static constexpr uint32_t kMoney = 123456;
    SaveTrace trace;
    Sounds sounds;
    size_t firstMessage = 0;
};

TEST_P(RaceRecordSave, FollowsTheStatusMachineFromThePromptToItsExit) {
    const SaveCase& c = GetParam();
    if (c.pak != nullptr)
        c.pak(*this);
    open();
    EXPECT_EQ(kernel.memory.s32(game::controllerPakSaveImage(0) + game::controller_pak_save::savedMoney),
              static_cast<int32_t>(kMoney));
    for (const game::PakScreenAsset& asset : game::kRaceRecordSaveAssets)
        EXPECT_TRUE(slotLoaded(asset.slot)) << asset.slot;
    settle();
    ASSERT_EQ(phase(game::kScreenTask), addr::updateControllerPakRaceRecordSaveOverwritePrompt);
    EXPECT_EQ(state(fds::deleteChoice), 1) << "the bottom option is pre-selected";
    for (uint16_t pad : c.pads) {
        SCOPED_TRACE(pad);
        ASSERT_NE(task(game::kScreenTask), 0u);
        traced(pad);
        traced(0);
        settle();
    }
    EXPECT_EQ(trace, c.trace);
    EXPECT_EQ(sounds, c.sounds);
    // The screen's requests: not the frames' pad reads, nor the motor stops
    // the rumble service sends every retrace once a rumble pak is marked.
    std::vector<uint32_t> requests;
    for (size_t i = firstMessage; i < kernel.os.sent().size(); ++i) {
        const auto& m = kernel.os.sent()[i];
        if (m.queue == game::controllerRequestQueue && m.message != game::kControllerRead &&
            m.message != game::kRumbleMotorStop)
            requests.push_back(m.message);
    }
    EXPECT_EQ(requests, c.requests);
    if (!c.leaves) {
        EXPECT_NE(task(game::kScreenTask), 0u);
        return;
    }
    for (int i = 0; i < 80 && task(game::kScreenTask) != 0; ++i)
        frame();
    ASSERT_EQ(task(game::kScreenTask), 0u);
    EXPECT_EQ(kernel.memory.s32(game::screenExitCode), c.code);
    EXPECT_EQ(kernel.memory.u8(game::renderHold), 0);
    EXPECT_FALSE(slotLoaded(33));
    frame();  // the handler
    EXPECT_EQ(phase(game::kRaceFlowTask),
              c.code == 1 ? addr::openRaceSplitscreenSelectFlow : addr::exitRaceFlowToMainMenu);
    if (c.code != 1) {
        EXPECT_EQ(now().status, game::kSaveDone);
        EXPECT_EQ(kernel.memory.u8(game::raceRecordSaveExitCountdown), 35);
        EXPECT_EQ(kernel.memory.u8(game::racePlayerRecord(0) + game::race_player::menuHighlight), 1);
    }
    // The note as a fresh emulator reads it: the image with its checksum and
    // the money copied in, or (nothing written) no note or another content.
    pfs::configure(folder.path());
    int file = -1;
    const bool found = pfs::emulator()->find(0, kGameNote, file) == pfs::kOk;
    std::vector<uint8_t> note(game::kControllerPakSavedBytes);
    const bool read = found && pfs::emulator()->read(0, file, 0, note) == pfs::kOk;
    const std::vector<uint8_t> image =
        kernel.memory.bytes(game::controllerPakSaveImage(0), game::kControllerPakSavedBytes);
    EXPECT_EQ(read && note == image, c.written);
    if (c.written) {
        const auto be32 = [&](size_t at) {
            return (uint32_t(note[at]) << 24) | (uint32_t(note[at + 1]) << 16) | (uint32_t(note[at + 2]) << 8) |
                   note[at + 3];
        };
        EXPECT_EQ(be32(0), game::controllerPakSaveChecksum(kernel.rdram(), 0));
        EXPECT_EQ(be32(4), kMoney);
    }
}

void noPak(PakScreens&) { pfs::set_port_present(0, false); }
void damagedId(PakScreens& t) {
    pfs::Image image = pfs::test::blank_image();
    image[pfs::kIdBlockOffsets[0] + pfs::kIdChecksum] ^= 0xFF;
    t.writePak(image);
}
// A damaged id whose first repaired image cannot be stored; the second can.
void damagedIdFirstRepairFailing(PakScreens& t) {
    damagedId(t);
    failCommits(t, 1);
}
void wrongSize(PakScreens& t) {
    TempFolder::write_file(pfs::emulator()->path_for(0), std::vector<uint8_t>(1000, 0));
    pfs::configure(t.folder.path());
}
void rumblePakInSlot(PakScreens& t) {
    wrongSize(t);
    t.kernel.os.set_motor_init_result(0, 0);
}
void fullPak(PakScreens& t) {
    pfs::Image image = pfs::test::blank_image();
    for (int n = 0; n < 16; ++n)
        pfs::test::put_note(image, n, pfs::test::make_identity(0x3030, 0x4E414141 + static_cast<uint32_t>(n), "X", "A"),
                            {pfs::kFirstDataPage + n});
    t.writePak(image);
}
void noteThenTwoFailedWrites(PakScreens& t) {
    t.writePak(withGameNote());
    failCommits(t, 2);
}
void noteThenFailedWrites(PakScreens& t) {
    t.writePak(withGameNote());
    failCommits(t, 1000);
}
void inconsistentIndex(PakScreens& t) {
    pfs::Image image = pfs::test::blank_image();
    image[pfs::kIndexOffset + 1] ^= 0x55;
    t.writePak(image);
}
void unwritableFolder(PakScreens& t) {
    // A file where the pak folder belongs: the new pak cannot be stored.
    pfs::configure(t.folder / "blocked");
    TempFolder::write_file(t.folder / "blocked" / "controller-paks", {1});
}

// The offer, its top option, the write and the exit: the states of a save.
const SaveTrace kSaved = {{0, 0}, {1, 0}, {8, 1}, {8, 3}, {8, 5}, {8, 0}, {2, 0}, {5, 0}};
// No pak: its text, the choice opened, the bottom option taken (4).
const SaveTrace kNoPakToRetry = {{0, 0}, {10, 0}, {10, 1}, {10, 3}, {10, 4}, {10, 6}, {10, 0}, {4, 0}};

SaveTrace join(std::initializer_list<SaveTrace> parts) {
    SaveTrace all;
    for (const SaveTrace& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Scenarios, RaceRecordSave, ::testing::Values(
    SaveCase{"ATypicalSave", nullptr, {kUp, kA, kA}, kSaved, {25, 24, 1}, true, 0, true, {0x70, 0x20, 0x30, 0x50}},
    SaveCase{"DeclinedWithB", nullptr, {kB}, {{0, 0}}, {24}, true, 1, false, {}},
    SaveCase{"DeclinedWithTheBottomOption", nullptr, {kStart}, {{0, 0}}, {24}, true, 1, false, {}},
    // Down on the bottom option (where the prompt opens) moves nothing and plays nothing.
    SaveCase{"DownOnTheBottomOptionStaysSilent", nullptr, {kDown, kStart}, {{0, 0}}, {24}, true, 1, false, {}},
    // 8's bottom option (15), whose own bottom option restarts at once.
    SaveCase{"RefusedThenRestarted", nullptr, {kUp, kA, kDown | kA, kA, kA},
             {{0, 0}, {1, 0}, {8, 1}, {8, 3}, {8, 6}, {8, 0}, {15, 0}, {15, 2}, {15, 4}, {15, 6}, {0, 0}, {1, 0}, {8, 1}, {8, 3}},
             {25, 24, 25, 1, 1, 1}, false, 0, false, {0x70, 0x20, 0x30, 0x70, 0x20, 0x30}},
    // At the choice up and down both apply in one frame: from the bottom the
    // cursor goes up and back down, with two sounds.
    SaveCase{"UpAndDownTogetherAtTheChoiceBothApply", nullptr, {kUp, kA, kDown, kUp | kDown, kA},
             {{0, 0}, {1, 0}, {8, 1}, {8, 3}, {8, 4}, {8, 6}, {8, 0}, {15, 0}},
             {25, 24, 25, 25, 25, 1}, false, 0, false, {0x70, 0x20, 0x30}},
    // Up with A on the bottom option: the cursor moves first, then the top option is taken.
    SaveCase{"UpWithAtTheChoiceTakesTheTopOption", nullptr, {kUp, kA, kDown, kUp | kA},
             {{0, 0}, {1, 0}, {8, 1}, {8, 3}, {8, 4}, {8, 5}, {8, 0}, {2, 0}, {5, 0}},
             {25, 24, 25, 25, 1}, true, 0, true, {0x70, 0x20, 0x30, 0x50}},
    // No pak: retry through 4, then its top option (15) and 15's top option (leave).
    SaveCase{"NoPak", noPak, {kUp, kA, kA, kDown, kA, kA, kA, kA, kA, kUp, kA},
             join({kNoPakToRetry, {{0, 0}, {10, 0}, {10, 1}, {10, 3}, {10, 5}, {10, 0}, {15, 0}, {15, 2}, {15, 4}, {15, 3}, {15, 5}, {15, 0}, {5, 0}}}),
             {25, 24, 1, 25, 1, 1, 1, 1, 1, 25, 1}, true, 0, false, {0x70, 0x20, 0x70, 0x20}},
    // A damaged id: its bottom option repairs it (16), A restarts and the save goes on.
    SaveCase{"ADamagedIdRepaired", damagedId, {kUp, kA, kA, kDown, kA, kA},
             {{0, 0}, {7, 0}, {7, 1}, {7, 3}, {7, 4}, {7, 6}, {7, 0}, {3, 0}, {16, 0}, {0, 0}, {1, 0}, {8, 1}, {8, 3}},
             {25, 24, 1, 25, 1, 1}, false, 0, false, {0x70, 0x20, 0x60, 0x70, 0x20, 0x30}},
    // A repair failing once, then succeeding: repaired (16), not stuck at one failure.
    SaveCase{"ADamagedIdWhoseFirstRepairFails", damagedIdFirstRepairFailing, {kUp, kA, kA, kDown, kA, kA},
             {{0, 0}, {7, 0}, {7, 1}, {7, 3}, {7, 4}, {7, 6}, {7, 0}, {3, 0}, {3, 0, 1}, {3, 0}, {16, 0}, {0, 0}, {1, 0}, {8, 1}, {8, 3}},
             {25, 24, 1, 25, 1, 1}, false, 0, false, {0x70, 0x20, 0x60, 0x60, 0x70, 0x20, 0x30}},
    // Nothing sound to repair from: three failures (14), then 18, then the probe again.
    SaveCase{"ARepairFailingThreeTimes", wrongSize, {kUp, kA, kA, kDown, kA, kA, kA},
             {{0, 0}, {7, 0}, {7, 1}, {7, 3}, {7, 4}, {7, 6}, {7, 0}, {3, 0}, {3, 0, 1}, {3, 0, 2}, {3, 0, 0}, {14, 0}, {18, 0}, {0, 0}, {7, 0}},
             {25, 24, 1, 25, 1, 1, 1}, false, 0, false, {0x70, 0x20, 0x60, 0x60, 0x60, 0x70, 0x20}},
    // All 16 notes in use: the bottom option (4) retries, the top one leaves.
    SaveCase{"AFullPak", fullPak, {kUp, kA, kA, kDown, kA, kA, kA, kA},
             {{0, 0}, {1, 0}, {12, 0}, {12, 1}, {12, 3}, {12, 4}, {12, 6}, {12, 0}, {4, 0}, {0, 0}, {1, 0}, {12, 0}, {12, 1}, {12, 3}, {12, 5}, {12, 0}, {5, 0}},
             {25, 24, 1, 25, 1, 1, 1, 1}, true, 0, false, {0x70, 0x20, 0x30, 0x70, 0x20, 0x30}},
    SaveCase{"AWriteFailingTwiceThenSucceeding", noteThenTwoFailedWrites, {kUp, kA, kA},
             {{0, 0}, {1, 0}, {8, 1}, {8, 3}, {8, 5}, {8, 0}, {2, 0}, {2, 0, 1}, {2, 0, 2}, {2, 0, 0}, {5, 0}},
             {25, 24, 1}, true, 0, true, {0x70, 0x20, 0x30, 0x50, 0x50, 0x50}},
    // Three failed writes (13): its top option leaves without a save.
    SaveCase{"AWriteFailingThreeTimes", noteThenFailedWrites, {kUp, kA, kA, kA, kA},
             {{0, 0}, {1, 0}, {8, 1}, {8, 3}, {8, 5}, {8, 0}, {2, 0}, {2, 0, 1}, {2, 0, 2}, {2, 0, 0}, {13, 0}, {13, 1}, {13, 3}, {13, 5}, {13, 0}, {5, 0}},
             {25, 24, 1, 1, 1}, true, 0, false, {0x70, 0x20, 0x30, 0x50, 0x50, 0x50}},
    // A rumble pak in the slot reads as a damaged id with the rumble flag set: 16 becomes 17.
    SaveCase{"ARumblePakInTheSlot", rumblePakInSlot, {kUp, kA, kA, kA},
             {{0, 0}, {17, 0}, {17, 1}, {17, 3}, {17, 5}, {17, 0}, {15, 0}}, {25, 24, 1, 1}, false, 0, false, {0x70, 0x20}},
    // Init results the probe cannot classify read as no pak (10), which the player can leave.
    SaveCase{"AnInconsistentPakReadsAsNoPak", inconsistentIndex, {kUp, kA, kA, kA, kA, kUp, kA},
             {{0, 0}, {10, 0}, {10, 1}, {10, 3}, {10, 5}, {10, 0}, {15, 0}, {15, 2}, {15, 4}, {15, 3}, {15, 5}, {15, 0}, {5, 0}},
             {25, 24, 1, 1, 1, 25, 1}, true, 0, false, {0x70, 0x20}},
    SaveCase{"AnUnwritableFolderReadsAsNoPak", unwritableFolder, {kUp, kA, kA, kA, kA, kUp, kA},
             {{0, 0}, {10, 0}, {10, 1}, {10, 3}, {10, 5}, {10, 0}, {15, 0}, {15, 2}, {15, 4}, {15, 3}, {15, 5}, {15, 0}, {5, 0}},
             {25, 24, 1, 1, 1, 25, 1}, true, 0, false, {0x70, 0x20}}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST_F(RaceRecordSave, TheStatusMachineWaitsForTheStatusMessageAndTheWidgetsArriveOnTheirFrames) {
    open();
    // A pressed at once after the fade-in: the prompt answers, but nothing
    // is probed before the status message exists.
    for (int i = 0; i < 8; ++i)
        frame(i == 7 ? kUp : 0);
    frame(kA);
    frame();
    EXPECT_EQ(phase(game::kScreenTask), addr::updateControllerPakRaceRecordSaveFlow);
    EXPECT_EQ(kernel.memory.u32(game::raceRecordSaveWidget(2)), 0u) << "no status message yet";
    EXPECT_EQ(now().status, 0);
    int frames = 0;
    while (kernel.memory.u8(game::pakMessagePhase) != game::kPakMessageShown && frames < 30) {
        frame();
        ++frames;
        if (kernel.memory.u8(game::pakMessagePhase) != game::kPakMessageShown) {
            EXPECT_EQ(now().status, 0) << frames;
        }
    }
    EXPECT_EQ(kernel.memory.u8(game::pakMessagePhase), game::kPakMessageShown);
    EXPECT_NE(kernel.memory.u32(game::raceRecordSaveWidget(0)), 0u);
    EXPECT_NE(kernel.memory.u32(game::raceRecordSaveWidget(1)), 0u);
    EXPECT_NE(kernel.memory.u32(game::raceRecordSaveWidget(2)), 0u);
    EXPECT_NE(kernel.memory.u32(game::raceRecordSaveWidget(3)), 0u);
    frame();
    EXPECT_EQ(now().status, 1) << "the first frame with the message shown probes";
}

}  // namespace pak_screens_boot_test
}  // namespace phc::test
