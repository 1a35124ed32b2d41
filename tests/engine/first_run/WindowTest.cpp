/*
 * Checks the setup window from its geometry up to finished frames, without opening a window. The
 * layout tests call the plain functions for boxes, step colours and word wrap. The render tests
 * draw a View through SDL's software renderer into a memory surface and probe pixels inside the
 * boxes of the Layout that render returns. Text textures are cached in Fonts and belong to the
 * renderer that made them, so the tests clear the cache before they destroy a renderer.
 */
#include <SDL.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/first_run/Fonts.h"
#include "engine/first_run/SetupWindow.h"
#include "tests/fixtures/TempFolder.h"

namespace phc::first_run {
namespace {

Rect design(int x, int y, int w, int h) { return Rect{x, y, w, h}; }

TEST(FirstRunLayout, SizeTable) {
    struct Case {
        int width, height, buttons;
        float scale;
        Rect panel, title, message, status;
        std::vector<Rect> buttons_expected;
    };
    // The scale is the smaller of width/1280 and height/720, and the panel is centred in what
    // remains. At 1600x720 the height sets scale 1, so the 1152-wide panel starts at (1600 - 1152)
    // / 2 = 224. Buttons line up to the right, with the last one ending 48 scaled units inside the
    // panel's edge. Asking for five buttons gives three.
    const std::vector<Case> cases = {
        {1280,
         720,
         3,
         1.0f,
         design(64, 40, 1152, 640),
         design(112, 76, 700, 64),
         design(560, 284, 608, 176),
         design(560, 512, 608, 32),
         {design(560, 568, 192, 72), design(768, 568, 192, 72), design(976, 568, 192, 72)}},
        {2560,
         1440,
         1,
         2.0f,
         design(128, 80, 2304, 1280),
         design(224, 152, 1400, 128),
         design(1120, 568, 1216, 352),
         design(1120, 1024, 1216, 64),
         {design(1952, 1136, 384, 144)}},
        {1600,
         720,
         2,
         1.0f,
         design(224, 40, 1152, 640),
         design(272, 76, 700, 64),
         design(720, 284, 608, 176),
         design(720, 512, 608, 32),
         {design(928, 568, 192, 72), design(1136, 568, 192, 72)}},
        {960,
         540,
         0,
         0.75f,
         design(48, 30, 864, 480),
         design(84, 57, 525, 48),
         design(420, 213, 456, 132),
         design(420, 384, 456, 24),
         {}},
        {1280,
         1000,
         5,
         1.0f,
         design(64, 180, 1152, 640),
         design(112, 216, 700, 64),
         design(560, 424, 608, 176),
         design(560, 652, 608, 32),
         {design(560, 708, 192, 72), design(768, 708, 192, 72), design(976, 708, 192, 72)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        const Layout layout = layout_for(c.width, c.height, c.buttons);
        EXPECT_FLOAT_EQ(layout.scale, c.scale);
        EXPECT_EQ(layout.panel, c.panel);
        EXPECT_EQ(layout.title, c.title);
        EXPECT_EQ(layout.message, c.message);
        EXPECT_EQ(layout.status, c.status);
        ASSERT_EQ(layout.button_count, static_cast<int>(c.buttons_expected.size()));
        // All three slots are checked: those beyond the button count must be default Rects, so no
        // old box is left to draw or click.
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(layout.buttons[i], i < c.buttons_expected.size() ? c.buttons_expected[i] : Rect{});
        }
    }
    // The font sizes of the smallest window follow the scale with truncation.
    const float s = layout_for(960, 540, 0).scale;
    EXPECT_EQ(static_cast<int>(56 * s), 42);
    EXPECT_EQ(static_cast<int>(20 * s), 15);
    // 22 * 0.75 is 16.5, and the conversion to int drops the half.
    EXPECT_EQ(static_cast<int>(22 * s), 16);
}

TEST(FirstRunLayout, StepListMarksDoneCurrentAndFailedRows) {
    struct Case {
        const char* name;
        Phase phase;
        Phase failed;
        int32_t done, total;
        unsigned ticks;
        const char* squares;   // per row: I ink, A accent, R alert, P paper
        const char* captions;  // per row: I ink, M muted, R alert
    };
    // Rows before the current one are done, with Ink squares, and rows after it are pending, with
    // Paper squares. The current square blinks between Accent at tick 0 and Paper at tick 400,
    // while a failed one stays Alert at both. A failure on Welcome has no row, so nothing is
    // marked.
    const std::vector<Case> cases = {
        {"welcome", Phase::Welcome, Phase::Welcome, 0, 0, 0, "PPPPPPPP", "MMMMMMMM"},
        {"ready, blink on", Phase::Ready, Phase::Welcome, 0, 0, 0, "IIIIIIIA", "IIIIIIII"},
        {"ready, blink off", Phase::Ready, Phase::Welcome, 0, 0, 400, "IIIIIIIP", "IIIIIIII"},
        {"failed compile", Phase::NeedsAttention, Phase::CompileModule, 0, 0, 0, "IIIIRPPP", "IIIIRMMM"},
        {"failed compile later", Phase::NeedsAttention, Phase::CompileModule, 0, 0, 400, "IIIIRPPP", "IIIIRMMM"},
        {"failed on welcome", Phase::NeedsAttention, Phase::Welcome, 0, 0, 0, "PPPPPPPP", "MMMMMMMM"},
        {"compiling", Phase::CompileModule, Phase::Welcome, 3, 10, 0, "IIIIAPPP", "IIIIIMMM"},
    };
    // Turns a colour into a letter so that a whole column compares as one string. The parameter
    // may share its name with the namespace, because lookup of a name before :: ignores variables.
    // An unexpected colour gives '?', which matches no expected string.
    auto code = [](uint32_t colour) {
        if (colour == colour::Ink)
            return 'I';
        if (colour == colour::Accent)
            return 'A';
        if (colour == colour::Alert)
            return 'R';
        if (colour == colour::Paper)
            return 'P';
        if (colour == colour::Muted)
            return 'M';
        return '?';
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        View view;
        view.phase = c.phase;
        view.failed_phase = c.failed;
        view.done = c.done;
        view.total = c.total;
        std::string squares, captions;
        for (int row = 0; row < 8; ++row) {
            const StepLook look = step_look(view, row, c.ticks);
            squares += code(look.square);
            captions += code(look.caption_colour);
        }
        EXPECT_EQ(squares, c.squares);
        EXPECT_EQ(captions, c.captions);
        // Row 4 shows the counts only once a total is known; with total 0 the plain caption stays.
        EXPECT_EQ(step_look(view, 4, c.ticks).caption, c.total > 0 ? "Compile module [3/10]" : "Compile module");
    }
}

TEST(FirstRunLayout, WordWrapKeepsBlankLinesAndLongWords) {
    // Ten pixels for each byte, so the limit of 30 below holds three characters. "a b" measures
    // exactly 30 and still fits, while adding " c" would make 50.
    const auto width = [](const std::string& text) { return static_cast<int>(text.size()) * 10; };
    struct Case {
        std::string message;
        std::vector<std::string> lines;
    };
    // A word wider than the limit gets a line to itself and is not broken. Runs of blanks shrink
    // to one, a blank line between paragraphs is kept, and a newline at the very end adds no
    // further line.
    const std::vector<Case> cases = {
        {"a b c", {"a b", "c"}},
        {"aa\n\nbb", {"aa", "", "bb"}},
        {"a\n", {"a"}},
        {"  a   b  ", {"a b"}},
        {"abcdefgh x", {"abcdefgh", "x"}},
        {"", {}},
        {"\n", {""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(wrap_message(c.message, 30, width), c.lines);
    }
}

// A frame drawn by SDL's software renderer into a surface, read back for probes.
class FirstRunRender : public ::testing::Test {
protected:
    // The members are initialised in the order they are declared, and the renderer needs the
    // surface to exist first, so surface must stay declared above renderer.
    FirstRunRender()
        : surface(SDL_CreateRGBSurfaceWithFormat(0, 1280, 720, 32, SDL_PIXELFORMAT_RGBA8888)),
          renderer(SDL_CreateSoftwareRenderer(surface)),
          fonts(PHC_TEST_FONTS_DIR) {}
    ~FirstRunRender() override {
        // The cached textures go first, because SDL frees a renderer's textures with it and the
        // cache would be left with dangling pointers. The surface goes last, since the renderer
        // draws into it.
        fonts.clear();
        SDL_DestroyRenderer(renderer);
        SDL_FreeSurface(surface);
    }
    uint32_t pixel(int x, int y) const {
        // Rows are pitch bytes apart, which need not equal width times 4. RGBA8888 is a packed
        // format, so one 32-bit read gives the same value on either byte order and compares
        // directly with the colour constants.
        return *reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(surface->pixels) + y * surface->pitch +
                                                  x * 4);
    }
    // Counts exact matches only. Blended pixels at the edges of glyphs do not count, which is why
    // the text checks use lower bounds.
    int count(const Rect& box, uint32_t colour) const {
        int found = 0;
        for (int y = box.y; y < box.y + box.h; ++y) {
            for (int x = box.x; x < box.x + box.w; ++x) {
                found += pixel(x, y) == colour ? 1 : 0;
            }
        }
        return found;
    }
    // Returns the layout render used, so the probes look into the very boxes that were drawn.
    Layout draw(const View& view, unsigned ticks = 0) { return render(renderer, fonts, view, 1280, 720, ticks); }

    SDL_Surface* surface;
    SDL_Renderer* renderer;
    Fonts fonts;
};

View welcome_view() {
    View view;
    // Set before set_phase, which reads the name to decide whether UseSavedRom is among the
    // buttons; with it the welcome view has three.
    view.saved_rom_name = "rom.z64";
    set_phase(view, Phase::Welcome, "No game module was found.\nSaved ROM: rom.z64");
    return view;
}

TEST_F(FirstRunRender, WelcomeFrameShowsTextOnTheCard) {
    // Without the font files the text checks would fail further down for a reason that is hard to
    // see, so stop here.
    ASSERT_TRUE(fonts.has_faces());
    const Layout layout = draw(welcome_view());
    // Sky above the card (snowflakes aside), Paper on the card.
    EXPECT_GT(count(Rect{0, 0, 1280, 30}, colour::Sky), 1280 * 30 * 9 / 10);
    EXPECT_EQ(pixel(layout.panel.x + 20, layout.panel.y + layout.panel.h - 20), colour::Paper);
    // Ink text in the title, heading and message boxes; the badge is Accent with Ink text.
    EXPECT_GT(count(layout.title, colour::Ink), 500);
    EXPECT_GT(count(layout.heading, colour::Ink), 300);
    EXPECT_GT(count(layout.message, colour::Ink), 300);
    EXPECT_EQ(count(layout.heading, colour::Alert), 0);
    EXPECT_GT(count(layout.badge, colour::Accent), 1000);
    // Three buttons: the focused one Accent at full size, the others Paper.
    EXPECT_EQ(pixel(layout.buttons[0].x + 20, layout.buttons[0].y + 12), colour::Accent);
    // The point, 20 across and 12 down, lies in the button's fill and clear of its label. Button 0
    // has the focus because set_phase reset it.
    EXPECT_EQ(pixel(layout.buttons[1].x + 20, layout.buttons[1].y + 12), colour::Paper);
    EXPECT_GT(count(layout.buttons[2], colour::Ink), 300);
    // No status line outside a build.
    EXPECT_EQ(count(layout.status, colour::Muted), 0);
}

TEST_F(FirstRunRender, AttentionAndProgressFrames) {
    View failed;
    // Passing through CompileModule first makes it the failed phase, so row 4 is the one drawn in
    // Alert.
    set_phase(failed, Phase::CompileModule, "");
    set_phase(failed, Phase::NeedsAttention, "Module build stopped (exit 3).");
    const Layout layout = draw(failed);
    EXPECT_GT(count(layout.heading, colour::Alert), 300);
    EXPECT_GT(count(layout.message, colour::Alert), 300);
    // At scale 1 rows are 50 pixels apart, and a square's centre lies 8 + 14 = 22 below the top of
    // its row, so row 4 gives 200 + 22 = 222.
    const int inner = static_cast<int>(50 * 4) + 8 + 14;  // row 4's square centre
    EXPECT_EQ(pixel(layout.steps.x + 14, layout.steps.y + inner), colour::Alert);
    EXPECT_EQ(pixel(layout.steps.x + 14, layout.steps.y + 22), colour::Ink);          // row 0: done
    EXPECT_EQ(pixel(layout.steps.x + 14, layout.steps.y + 250 + 22), colour::Paper);  // row 5: pending

    View compiling;
    set_phase(compiling, Phase::CompileModule, "Compiling the game module with your C++ compiler.");
    compiling.done = 3;
    compiling.total = 10;
    const Layout bar = draw(compiling);
    // The border of the bar takes 6 pixels on each side, and the filled part is 3/10 of the width
    // between.
    const int d = 6;
    const int inner_width = bar.progress.w - 2 * d;
    const int y = bar.progress.y + bar.progress.h / 2;
    // Two pixels to either side of the fill's end, which leaves room for rounding: Sky is the
    // finished part and Ice the rest. With an inner width of 400 the end would be at 120 and the
    // probes at 118 and 122.
    EXPECT_EQ(pixel(bar.progress.x + d + inner_width * 3 / 10 - 2, y), colour::Sky);
    EXPECT_EQ(pixel(bar.progress.x + d + inner_width * 3 / 10 + 2, y), colour::Ice);
    EXPECT_GT(count(bar.status, colour::Ink), 200);

    // Before any count the status line shows the working dots instead of the bar.
    compiling.total = 0;
    compiling.done = 0;
    const Layout working = draw(compiling);
    // No Ice pixel in the bar's box means that the empty bar was not drawn either.
    EXPECT_EQ(count(working.progress, colour::Ice), 0);
    EXPECT_GT(count(working.status, colour::Muted), 100);
}

TEST_F(FirstRunRender, EveryPhaseDrawsAndASteadyFrameMakesNoTexture) {
    // A small frame: the software renderer fills the ridges' large triangles slowly.
    SDL_Surface* small = SDL_CreateRGBSurfaceWithFormat(0, 480, 270, 32, SDL_PIXELFORMAT_RGBA8888);
    SDL_Renderer* target = SDL_CreateSoftwareRenderer(small);
    // Runs one past the last named phase, so the fallback caption is drawn too.
    for (int phase = 0; phase <= 10; ++phase) {
        View view = welcome_view();
        // The message holds one word far wider than the box, a blank line and enough words to
        // overflow the box, which takes the drawing through the awkward cases of wrapping.
        set_phase(
            view, static_cast<Phase>(phase),
            std::string(300, 'w') + "\n\n" + std::string(40, 'x') + " many words to wrap across the lines of the box");
        render(target, fonts, view, 480, 270, 123);
        const size_t entries = fonts.cache_size();
        // The same view at the same tick must find each text in the cache. A growing count would
        // mean that textures are made anew on every frame.
        render(target, fonts, view, 480, 270, 123);
        EXPECT_EQ(fonts.cache_size(), entries) << phase_name(static_cast<Phase>(phase));
    }
    // The welcome frame has no animated text: a minute of frames adds nothing.
    const View view = welcome_view();
    render(target, fonts, view, 480, 270, 0);
    const size_t entries = fonts.cache_size();
    // Ten frames from 0 to 54063 ms. The extra 7 ms in each step puts every frame at a different
    // point within its second, so animated parts are caught in different states.
    for (unsigned ticks = 0; ticks < 60000; ticks += 6007) {
        render(target, fonts, view, 480, 270, ticks);
    }
    EXPECT_EQ(fonts.cache_size(), entries);
    EXPECT_LE(fonts.cache_size(), kTextCacheLimit);
    // These textures belong to target. They must be gone before it is destroyed, because the
    // fixture's destructor clears the cache only later.
    fonts.clear();
    SDL_DestroyRenderer(target);
    SDL_FreeSurface(small);
}

// The emoji literal in this test is split in two because a hex escape takes in as many hex digits
// as follow, and the "de" of "Ride" would become part of \x82.
TEST_F(FirstRunRender, TextCacheKeysBoundAndRendererChange) {
    int w = 0;
    int h = 0;
    ASSERT_NE(fonts.text(renderer, false, 24, "", colour::Ink, w, h), nullptr);
    EXPECT_EQ(w, 1);
    EXPECT_GT(h, 20);
    fonts.text(renderer, false, 24, "Ride", colour::Ink, w, h);
    fonts.text(renderer, false, 24, "Ride", colour::Alert, w, h);
    fonts.text(renderer, false, 24, "Ride", colour::Alert, w, h);
    // One entry from the first call and one for each colour of "Ride". The repeated Alert call
    // reuses its entry.
    EXPECT_EQ(fonts.cache_size(), 3u);
    // The glyph the face lacks adds no width.
    EXPECT_EQ(fonts.measure(false, 24,
                            "Ri\xF0\x9F\x8F\x82"
                            "de"),
              fonts.measure(false, 24, "Ride"));
    EXPECT_GT(fonts.measure(true, 24, "Ride"), 0);

    fonts.clear();
    // Filling the cache exactly to the limit must not drop anything yet.
    for (size_t i = 0; i < kTextCacheLimit; ++i) {
        fonts.text(renderer, true, 12, std::to_string(i), colour::Ink, w, h);
    }
    EXPECT_EQ(fonts.cache_size(), kTextCacheLimit);
    fonts.text(renderer, true, 12, "one more", colour::Ink, w, h);
    // The cache does not push out single entries: one text past the limit empties it and then
    // stores the new one, so the count falls to 1.
    EXPECT_EQ(fonts.cache_size(), 1u);

    SDL_Surface* other_surface = SDL_CreateRGBSurfaceWithFormat(0, 64, 64, 32, SDL_PIXELFORMAT_RGBA8888);
    SDL_Renderer* other = SDL_CreateSoftwareRenderer(other_surface);
    fonts.text(renderer, true, 12, "first", colour::Ink, w, h);
    EXPECT_EQ(fonts.cache_size(), 2u);
    fonts.text(other, true, 12, "first", colour::Ink, w, h);
    // Textures cannot be shared between renderers, so a call with another renderer drops both
    // earlier entries and leaves just the new one.
    EXPECT_EQ(fonts.cache_size(), 1u);
    // The remaining entry belongs to other, which is destroyed on the next line.
    fonts.clear();
    SDL_DestroyRenderer(other);
    SDL_FreeSurface(other_surface);
}

TEST(FirstRunFonts, MissingFacesMeasureNothingAndDrawNothing) {
    test::TempFolder empty;
    Fonts fonts(empty.path());
    EXPECT_FALSE(fonts.has_faces());
    EXPECT_EQ(fonts.measure(true, 24, "text"), 0);
    int w = 0;
    int h = 0;
    // With no face loaded the call returns null even though it gets no renderer, so a missing font
    // folder leaves the window without text but does not stop it.
    EXPECT_EQ(fonts.text(nullptr, true, 24, "text", colour::Ink, w, h), nullptr);
}

TEST(FirstRunFonts, Utf8DecodingAndTheDisplayWeight) {
    EXPECT_EQ(decode_utf8("A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8F\x82"),
              (std::vector<uint32_t>{0x41, 0xE9, 0x20AC, 0x1F3C2}));
    // The bits read so far are kept: E2 gives 2 and 82 gives 2, so the result is 2 * 64 + 2 =
    // 0x82, the same as 0x20AC shifted right by 6. Nothing is read past the end.
    EXPECT_EQ(decode_utf8("\xE2\x82"), (std::vector<uint32_t>{0x20AC >> 6}));  // cut off by the end
    // A continuation byte with no lead byte stands for itself, and decoding goes on with the next
    // character.
    EXPECT_EQ(decode_utf8("\x80z"), (std::vector<uint32_t>{0x80, 'z'}));
    // The wanted weight is 600, held within the range the face offers, in 16.16 fixed point. A
    // range of 300 to 500 gives 500, 650 to 700 gives 650, and 100 to 900 leaves 600 as it is.
    EXPECT_EQ(display_weight(300L << 16, 500L << 16), 500L << 16);
    EXPECT_EQ(display_weight(650L << 16, 700L << 16), 650L << 16);
    EXPECT_EQ(display_weight(100L << 16, 900L << 16), 600L << 16);
}

}  // namespace
}  // namespace phc::first_run
