// The kit on a real window: an SDL window on an X display (a private Xvfb when
// the machine has no display), a Vulkan swap chain on it, and the game's
// picture read back from the X server after the present.

#include <gtest/gtest.h>
#include <atomic>

#include <cstdlib>
#include <string>

#include "plume/Plume.h"
#include "rt64/RT64.h"
#include "tests/fixtures/DisplayListDecoder.h"
#include "tests/fixtures/GuestRdram.h"
#include "tests/fixtures/PeerTools.h"
#include "tests/fixtures/PrivateXServer.h"

// X11's headers define short macro names (None, Bool, Status): they come last.
#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#undef Success

// SDL's session-bus connection keeps a buffer the library never frees.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }

namespace phc::test {
namespace {

using namespace gbi;

// One X server for the suite: the machine's display, else a private Xvfb.
class WindowPresent : public testing::Test {
protected:
    // Runs once before the first test of the suite. With DISPLAY set it returns early and server_
    // stays null. Otherwise the private server's display name goes into the environment, where SDL
    // and SetUp look for it. If that server has no display name, the variable stays unset and
    // SetUp reports the missing peer.
    static void SetUpTestSuite() {
        if (std::getenv("DISPLAY"))
            return;
        server_ = new PrivateXServer();
        if (!server_->display().empty())
            setenv("DISPLAY", server_->display().c_str(), 1);
    }
    // A non-null server_ means that DISPLAY was unset when the suite began, so only then is the
    // variable removed; a display of the machine's own stays as it was. Clearing the pointer lets
    // a repeated run of the suite start again from nothing.
    static void TearDownTestSuite() {
        if (server_ != nullptr)
            unsetenv("DISPLAY");
        delete server_;
        server_ = nullptr;
    }
    void SetUp() override {
        if (!std::getenv("DISPLAY"))
            PHC_PEER_MISSING("no X display and no Xvfb");
    }
    static PrivateXServer* server_;
};
PrivateXServer* WindowPresent::server_ = nullptr;

TEST_F(WindowPresent, TheGamePictureReachesTheWindowThroughTheSwapChain) {
    // SDL picks its video driver inside SDL_Init, so the variable has to be set first. The test
    // needs X11 because it later reads the window through Xlib.
    setenv("SDL_VIDEODRIVER", "x11", 1);
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    SDL_Window* window = SDL_CreateWindow("rt64 test", 0, 0, 640, 480, SDL_WINDOW_VULKAN | SDL_WINDOW_SHOWN);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    {
        // The inner scope makes the app go away before the window it presents to. Within it the
        // app is declared last and so destroyed first, while the memory and registers that the
        // core points to still exist.
        GuestRdram ram;
        std::array<uint32_t, RT64::VI_REGISTER_COUNT> vi{};
        RT64::Application::Core core;
        core.window = window;
        core.RDRAM = ram.rdram();
        // The core gets the address of each array element, so the later assignment to vi changes
        // the registers in place and the app sees the new values without being told.
        for (uint32_t i = 0; i < RT64::VI_REGISTER_COUNT; ++i)
            core.VI[i] = &vi[i];
        RT64::Application::ApplicationConfiguration config;
        config.validation = true;
        RT64::Application app(core, config);
        app.userConfig.resolution = RT64::UserConfiguration::Resolution::Original;
        const auto result = app.setup();
        if (result == RT64::Application::SetupResult::GraphicsDeviceNotFound) {
            SDL_DestroyWindow(window);
            SDL_Quit();
            PHC_PEER_MISSING(app.setup_error());
        }
        ASSERT_EQ(result, RT64::Application::SetupResult::Success) << app.setup_error();
        EXPECT_GT(app.swapChainHeight(), 0u) << "a swap chain exists on the window";
        EXPECT_EQ(app.resolutionScale(), 1u);

        // A fill colour holds two 16-bit pixels: 0x0001 is black and 0xF801 is full red, both with
        // the alpha bit set. Rectangle corners are inclusive in fill mode, so 10..19 by 20..29 is
        // a red square of 10 x 10 pixels.
        const std::vector<Command> list = {gsDPSetColorImage(kFmtRgba, kSiz16, 320, 0x80100000),
                                           gsDPSetScissor(0, 0, 320, 240),
                                           gsDPSetCycleType(kCycleFill),
                                           gsDPSetFillColor(0x00010001),
                                           gsDPFillRectangle(0, 0, 319, 239),
                                           gsDPSetFillColor(0xF801F801),
                                           gsDPFillRectangle(10, 20, 19, 29),
                                           gsSPEndDisplayList()};
        // Each command takes two 32-bit words, 8 bytes. 0x80200000 is the CPU's address for
        // physical 0x200000, which is what processDisplayLists is given below.
        uint32_t at = 0x80200000;
        for (const Command& c : list) {
            ram.set_u32(at, c.w0);
            ram.set_u32(at + 4, c.w1);
            at += 8;
        }
        app.resetDisplayLists();
        app.processDisplayLists(0x200000);
        // The values stand in the hardware's register order. The origin lies one row, 320 pixels
        // of 2 bytes, past the start of the colour image. Horizontally, 748 - 108 = 640 output
        // pixels at a step of 512/1024 read 320 source pixels.
        vi = {0x3202, 0x100000 + 640, 320, 0, 0, 0, 0, 0, 0, 108u << 16 | 748u, 37u << 16 | 511u, 0, 512, 1024};
        // Swap chains hand out several images; present enough that the window shows ours.
        for (int i = 0; i < 4; ++i)
            app.updateScreen();
        // The screen may be read only once the last submitted frame was presented; without the
        // wait XGetImage could fetch an older picture.
        app.present_queue.wait_for_presented(app.present_queue.submitted_id);

        SDL_SysWMinfo info;
        // SDL_GetWindowWMInfo checks the version in the struct and fails if it was not filled in.
        SDL_VERSION(&info.version);
        ASSERT_TRUE(SDL_GetWindowWMInfo(window, &info));
        ASSERT_EQ(info.subsystem, SDL_SYSWM_X11);
        XImage* image = XGetImage(info.info.x11.display, info.info.x11.window, 0, 0, 640, 480, AllPlanes, ZPixmap);
        ASSERT_NE(image, nullptr);
        // The 320 x 240 picture fills the 640 x 480 window at twice its size.
        auto rgb = [&](int x, int y) { return XGetPixel(image, x, y) & 0xFFFFFF; };
        // The square's edges double: x 10..19 becomes 20..39 and y 20..29 becomes 40..59. The
        // probes take a point inside, the first and last red pixels, then the black pixels
        // diagonally just beyond them, so a shift or scale error of one pixel shows.
        EXPECT_EQ(rgb(30, 50), 0xFF0000u);
        EXPECT_EQ(rgb(20, 40), 0xFF0000u);
        EXPECT_EQ(rgb(39, 59), 0xFF0000u);
        EXPECT_EQ(rgb(40, 60), 0x000000u);
        EXPECT_EQ(rgb(19, 39), 0x000000u);
        EXPECT_EQ(rgb(300, 300), 0x000000u);
        XDestroyImage(image);
        app.end();
    }
    SDL_DestroyWindow(window);
    SDL_Quit();
    EXPECT_EQ(plume::validation_error_count(), 0u);
}

// The UI's stand-ins: what the overlay would draw, and how often it was drawn.
uint64_t g_overlay = 1;
// The prepare hook's answer: false says that the digest can't be relied on to tell whether the
// overlay changed.
bool g_overlay_known = true;
int g_overlay_draws = 0;
int g_overlay_prepares = 0;

TEST_F(WindowPresent, AnUnchangedPlaceholderFrameIsLeftOutUntilAChangeOrTheWindowAsksForIt) {
    setenv("SDL_VIDEODRIVER", "x11", 1);
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    SDL_Window* window = SDL_CreateWindow("rt64 test", 0, 0, 640, 480, SDL_WINDOW_VULKAN | SDL_WINDOW_SHOWN);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    RT64::SetRenderHooks(
        nullptr, [](plume::RenderCommandList*, plume::RenderFramebuffer*) { ++g_overlay_draws; }, nullptr);
    // Reports the overlay's digest without drawing it. The size is part of the answer: a call with
    // anything but 640 x 480 returns false, and the counts expected below would then fail.
    RT64::SetRenderPrepareHook([](uint32_t width, uint32_t height, uint64_t* digest) {
        ++g_overlay_prepares;
        *digest = g_overlay;
        return width == 640 && height == 480 && g_overlay_known;
    });
    {
        GuestRdram ram;
        std::array<uint32_t, RT64::VI_REGISTER_COUNT> vi{};
        RT64::Application::Core core;
        core.window = window;
        core.RDRAM = ram.rdram();
        for (uint32_t i = 0; i < RT64::VI_REGISTER_COUNT; ++i)
            core.VI[i] = &vi[i];
        RT64::Application::ApplicationConfiguration config;
        config.validation = true;
        RT64::Application app(core, config);
        app.userConfig.resolution = RT64::UserConfiguration::Resolution::Original;
        const auto result = app.setup();
        if (result == RT64::Application::SetupResult::GraphicsDeviceNotFound) {
            RT64::SetRenderHooks(nullptr, nullptr, nullptr);
            RT64::SetRenderPrepareHook(nullptr);
            SDL_DestroyWindow(window);
            SDL_Quit();
            PHC_PEER_MISSING(app.setup_error());
        }
        ASSERT_EQ(result, RT64::Application::SetupResult::Success) << app.setup_error();
        vi = {0x3202, 0x100000 + 640, 320, 0, 0, 0, 0, 0, 0, 108u << 16 | 748u, 37u << 16 | 511u, 0, 512, 1024};
        // Draws through the app's own calls instead of a display list. Drawing the same picture a
        // second time still counts as a change, as the second call below shows.
        const auto fill_placeholder = [&] {
            app.beginWorkload();
            app.setColorImage(0, 2, 320, 0x100000);
            app.setOtherMode(0x00382C30, 0);
            app.fillRectangle(0, 0, 1280, 960);
            app.endWorkload();
        };
        // Returns how far the two counters moved over the given number of screen updates. The wait
        // comes before they are read again, so frames still in the queue are not missed.
        const auto show = [&](int frames) {
            const uint64_t presented = app.presentedFrames(), left_out = app.unchangedFramesLeftOut();
            for (int i = 0; i < frames; ++i)
                app.updateScreen();
            app.present_queue.wait_for_presented(app.present_queue.submitted_id);
            return std::pair{app.presentedFrames() - presented, app.unchangedFramesLeftOut() - left_out};
        };
        using Shown = std::pair<uint64_t, uint64_t>;  // presented, left out

        app.setPlaceholderPicture(true);
        fill_placeholder();
        EXPECT_EQ(show(5), (Shown{1, 4})) << "the first frame shows the placeholder, the others repeat it";
        EXPECT_EQ(g_overlay_draws, 1);
        g_overlay = 2;
        EXPECT_EQ(show(3), (Shown{1, 2})) << "the overlay changed";
        fill_placeholder();
        EXPECT_EQ(show(3), (Shown{1, 2})) << "the picture was drawn again";
        g_overlay_known = false;
        EXPECT_EQ(show(3), (Shown{3, 0})) << "an overlay that cannot tell is presented every frame";
        g_overlay_known = true;
        // Settles the state after the overlay becomes known again. Its counts are not checked,
        // because only the six frames after it must all be repeats.
        show(1);
        const int draws = g_overlay_draws;
        EXPECT_EQ(show(6), (Shown{0, 6})) << "an unchanged frame is left out, however many come";
        EXPECT_EQ(g_overlay_draws, draws) << "and nothing of it is drawn";

        // The window's events, as the thread that pumps them sees them queued.
        const auto window_event = [&](uint8_t what, uint32_t window_id) {
            // The event is zeroed, so a size change carries no new size; only its kind and window
            // id are set.
            SDL_Event event{};
            event.type = SDL_WINDOWEVENT;
            event.window.event = what;
            event.window.windowID = window_id;
            SDL_PushEvent(&event);
        };
        const uint32_t ours = SDL_GetWindowID(window);
        struct Case {
            const char* name;
            uint8_t event;
            uint32_t window;
            Shown shown;
        };
        // Each case runs two frames. {1, 1} means that the event forced one present and the next
        // frame was left out again; {0, 2} means that it forced none. The cases share one app, so
        // an event that kept its effect longer would upset its own count or the next case's.
        const Case cases[] = {
            {"exposed", SDL_WINDOWEVENT_EXPOSED, ours, {1, 1}},
            {"shown", SDL_WINDOWEVENT_SHOWN, ours, {1, 1}},
            {"restored", SDL_WINDOWEVENT_RESTORED, ours, {1, 1}},
            {"maximized", SDL_WINDOWEVENT_MAXIMIZED, ours, {1, 1}},
            {"size changed", SDL_WINDOWEVENT_SIZE_CHANGED, ours, {1, 1}},
            {"focus gained", SDL_WINDOWEVENT_FOCUS_GAINED, ours, {1, 1}},
            {"focus lost", SDL_WINDOWEVENT_FOCUS_LOST, ours, {1, 1}},
            {"moved", SDL_WINDOWEVENT_MOVED, ours, {0, 2}},
            {"pointer entered", SDL_WINDOWEVENT_ENTER, ours, {0, 2}},
            {"another window exposed", SDL_WINDOWEVENT_EXPOSED, ours + 1, {0, 2}},
        };
        for (const Case& c : cases) {
            const int before = g_overlay_draws;
            window_event(c.event, c.window);
            EXPECT_EQ(show(2), c.shown) << c.name;
            EXPECT_EQ(uint64_t(g_overlay_draws - before), c.shown.first) << c.name << ": drawn once per present";
        }
        // Drops window events still queued, so none of them carries over into the last part.
        SDL_FlushEvent(SDL_WINDOWEVENT);
        app.setPlaceholderPicture(false);
        const int prepares = g_overlay_prepares, drawn = g_overlay_draws;
        EXPECT_EQ(show(3), (Shown{3, 0})) << "the game's own picture is presented every VI";
        EXPECT_EQ(g_overlay_draws, drawn + 3);
        EXPECT_EQ(g_overlay_prepares, prepares) << "the overlay is drawn whole, not prepared first";
        app.end();
    }
    // The hooks are set outside the app and outlast it, so they are removed here to keep later
    // tests in the process from calling them.
    RT64::SetRenderHooks(nullptr, nullptr, nullptr);
    RT64::SetRenderPrepareHook(nullptr);
    SDL_DestroyWindow(window);
    SDL_Quit();
    EXPECT_EQ(plume::validation_error_count(), 0u);
}

}  // namespace
}  // namespace phc::test
