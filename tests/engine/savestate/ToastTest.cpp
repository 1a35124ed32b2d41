// The savestate toast over a recording surface and a clock the test moves.

#include <gtest/gtest.h>

#include "engine/savestate/Toast.h"

namespace phc::savestate::toast {
namespace {

using namespace std::chrono_literals;

// Runs a Toast against a surface that logs every call as a string, under a clock that moves only
// when a test adds to it. World ties the toast's hooks to its own fields, so a test sets the time,
// the game start or the setting by assignment and then calls show or update. Comparing whole logs
// pins the order and the number of surface calls, not just the final state.
class RecordingSurface : public Surface {
public:
    std::vector<std::string> calls;
    bool is_built = false, is_shown = false;
    bool built() const override { return is_built; }
    void build() override {
        is_built = true;
        calls.push_back("build");
    }
    void set(const std::string& text, Border border) override {
        calls.push_back("set " + text + (border == Border::Danger ? " danger" : " normal"));
    }
    bool shown() const override { return is_shown; }
    void show() override {
        is_shown = true;
        calls.push_back("show");
    }
    void hide() override {
        is_shown = false;
        calls.push_back("hide");
    }
};

// The hooks capture this and the toast gets the address of surface, so a World must stay where it
// was made, and toast is declared last so that the fields it uses exist first.
struct World {
    Clock::time_point clock = Clock::time_point{} + 100s;
    bool started = true;
    std::optional<std::string> setting;
    int setting_reads = 0;
    RecordingSurface surface;
    Toast toast{Hooks{[this] { return clock; }, [this] { return started; },
                      [this] {
                          ++setting_reads;
                          return setting;
                      }},
                &surface};
};

TEST(SavestateToast, ProgressThenSuccessIsOneBoxHiddenTwoSecondsAfterTheLast) {
    World w;
    w.toast.show("Saving state...", false);
    w.clock += 300ms;
    w.toast.show("State saved", false);
    // The second notice adds only a set: the box is already built and on screen.
    EXPECT_EQ(w.surface.calls,
              (std::vector<std::string>{"build", "set Saving state... normal", "show", "set State saved normal"}));
    // This is 2299 ms after the first notice but 1999 ms after the second, so the time runs from
    // the latest one. One millisecond more reaches the limit and hides the box.
    w.clock += 1999ms;
    w.toast.update();
    EXPECT_TRUE(w.surface.is_shown);
    w.clock += 1ms;
    w.toast.update();
    EXPECT_FALSE(w.surface.is_shown);
    EXPECT_FALSE(w.toast.visible());
    EXPECT_EQ(w.surface.calls.back(), "hide");
    w.toast.update();
    EXPECT_EQ(w.surface.calls.size(), 5u);  // hidden once
}

TEST(SavestateToast, AnErrorHasTheDangerBorderForThreeAndAHalfSeconds) {
    World w;
    w.toast.show("Load failed", true);
    w.clock += 3499ms;
    w.toast.update();
    EXPECT_TRUE(w.toast.visible());
    w.toast.show("State loaded", false);  // the next notice sets the border back and restarts the time
    w.clock += 1999ms;
    w.toast.update();
    EXPECT_TRUE(w.toast.visible());
    w.clock += 1ms;
    w.toast.update();
    EXPECT_FALSE(w.toast.visible());
    EXPECT_EQ(w.surface.calls,
              (std::vector<std::string>{"build", "set Load failed danger", "show", "set State loaded normal", "hide"}));
}

TEST(SavestateToast, TheSettingAndTheGameStartDecideWhetherAnythingIsBuilt) {
    struct Case {
        std::optional<std::string> setting;
        bool shows;
    };
    // Only the exact text "0" turns the toast off; unset, empty, "00" and "false" leave it on.
    const std::vector<Case> cases = {{std::nullopt, true}, {"0", false}, {"1", true},
                                     {"", true},           {"00", true}, {"false", true}};
    for (const Case& c : cases) {
        World w;
        w.setting = c.setting;
        w.toast.show("State saved", false);
        w.setting = "0";  // read once only
        w.toast.show("State saved", false);
        EXPECT_EQ(w.surface.is_built, c.shows) << c.setting.value_or("(unset)");
        EXPECT_EQ(w.toast.disabled(), !c.shows);
        EXPECT_EQ(w.setting_reads, 1);
    }
    World before;
    before.started = false;
    before.toast.show("State saved", false);
    EXPECT_TRUE(before.surface.calls.empty());
    EXPECT_FALSE(before.toast.visible());
}

TEST(SavestateToast, WithoutASurfaceTheTimingRunsAndNothingIsDrawn) {
    World w;
    // The World's own surface is detached but kept, so its empty log shows that nothing reached
    // it.
    w.toast.set_surface(nullptr);
    w.toast.show("State saved", false);
    EXPECT_TRUE(w.toast.visible());
    w.clock += 2s;
    w.toast.update();
    EXPECT_FALSE(w.toast.visible());
    EXPECT_TRUE(w.surface.calls.empty());
}

}  // namespace
}  // namespace phc::savestate::toast
