// The UI's hooks installed in the real renderer kit (headless, on the Vulkan
// device there is): the init hook at set-up, the UI pass on the kit's present
// thread for each presented frame with the frame's own command list and
// framebuffer, and the deinit hook when the kit ends.

#include "reluxui/src/core/UiState.h"
#include "tests/fixtures/RenderHarness.h"
#include "tests/reluxui/core/UiStateTestSupport.h"

namespace {

struct KitLog {
    std::atomic<int> inits{0}, starts{0}, ends{0}, resets{0};
    std::atomic<int> width{0}, height{0};
    std::atomic<bool> real_targets{false};
    std::atomic<int> draw_calls{0};
};
KitLog& kit_log() {
    static KitLog log;
    return log;
}

// Draws with the document layer's software interface and records what the
// kit handed over.
class KitRecordingRenderer {
public:
    void init(plume::RenderInterface* interface, plume::RenderDevice* device) {
        kit_log().inits += (interface != nullptr && device != nullptr) ? 1 : 100;
    }
    void reset() { ++kit_log().resets; }
    Rml::RenderInterface* get_rml_interface() { return &software; }
    void start(plume::RenderCommandList* list, int width, int height) {
        ++kit_log().starts;
        kit_log().width = width;
        kit_log().height = height;
        // The pass is recorded first; the kit's list is written at its end.
        kit_log().real_targets = list == nullptr;
        software.Clear();
    }
    void end(plume::RenderCommandList* list, plume::RenderFramebuffer* framebuffer) {
        ++kit_log().ends;
        kit_log().real_targets = kit_log().real_targets && list != nullptr && framebuffer != nullptr;
        kit_log().draw_calls = software.GetNumDrawCalls();
    }
    void queue_image_from_bytes_file(const std::string&, const std::vector<char>&) {}
    void queue_image_from_bytes_rgba32(const std::string&, const std::vector<char>&, uint32_t, uint32_t) {}
    Rml::SoftwareRenderInterface software{1280, 960};
};

class UiKitTest : public reluxui_test::UiStateTest {
protected:
    void start_ui() override {
        kit_log().inits = kit_log().starts = kit_log().ends = kit_log().resets = 0;
        reluxui::set_ui_renderer_factory([] { return reluxui::make_ui_renderer<KitRecordingRenderer>(); });
        reluxui::set_render_hooks();
        harness = std::make_unique<phc::test::RenderHarness>();
    }
    void TearDown() override {
        harness.reset();  // the kit's end runs the deinit hook
        RT64::SetRenderHooks(nullptr, nullptr, nullptr);
        RT64::SetRenderPrepareHook(nullptr);
        UiStateTest::TearDown();
    }
    std::unique_ptr<phc::test::RenderHarness> harness;
};

TEST_F(UiKitTest, TheKitRunsTheUiPassOnItsPresentThread) {
    PHC_REQUIRE_RENDERER(*harness);
    EXPECT_EQ(kit_log().inits.load(), 1);
    ASSERT_NE(reluxui::detail::ui_state(), nullptr);
    harness->vi[RT64::VI_STATUS] = 0x3202;
    harness->vi[RT64::VI_ORIGIN] = 0x100000 + 640;
    harness->vi[RT64::VI_WIDTH] = 320;
    harness->vi[RT64::VI_H_START] = 108u << 16 | 748u;
    harness->vi[RT64::VI_V_START] = 37u << 16 | 511u;
    harness->vi[RT64::VI_X_SCALE] = 512;
    harness->vi[RT64::VI_Y_SCALE] = 1024;
    harness->app().updateScreen();
    harness->presented();
    EXPECT_EQ(kit_log().starts.load(), 0);  // nothing shown: the frame has the game picture alone

    reluxui::show_context(make_context(
        R"(<div style="position: absolute; left: 0px; top: 0px; width: 50px; height: 50px; background-color: #00ff00;"></div>)"));
    harness->app().updateScreen();
    harness->presented();
    EXPECT_EQ(kit_log().starts.load(), 1);
    EXPECT_EQ(kit_log().ends.load(), 1);
    EXPECT_TRUE(kit_log().real_targets.load());
    EXPECT_GT(kit_log().width.load(), 0);
    EXPECT_GT(kit_log().height.load(), 0);
    EXPECT_GT(kit_log().draw_calls.load(), 0);
    harness.reset();
    EXPECT_EQ(kit_log().resets.load(), 1);
    EXPECT_EQ(reluxui::detail::ui_state(), nullptr);
}

}  // namespace
