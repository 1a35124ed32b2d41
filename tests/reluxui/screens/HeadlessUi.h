#pragma once
// The UI state brought up without a window for the box-dump tools: a scratch
// working folder whose "assets" hold DejaVu Sans (the face the browser gets as
// well) and an empty program style sheet (the pages carry every property they
// use, and a missing sheet would be reported on standard output), the screens'
// hooks without the settings modal, whole-pixel borders (browsers draw borders
// in whole device pixels, so a whole theme border width keeps that rounding
// out of the comparison) and a layer of the given size at density 1.

#include "librelux/src/files/Files.h"
#include "reluxui/src/core/Theme.h"
#include "reluxui/src/core/UiStateInternal.h"
#include "reluxui/src/screens/Screens.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace screens_test {

class HeadlessUi {
public:
    // False, with a line on standard error naming `tool`, when the UI did not
    // come up.
    bool start(const char* tool, int width, int height) {
        namespace fs = std::filesystem;
        std::string scratch_template = std::string("/tmp/") + tool + "-XXXXXX";
        if (mkdtemp(scratch_template.data()) == nullptr) {
            return false;
        }
        folder_ = scratch_template;
        fs::create_directories(folder_ / "assets");
        for (const char* face : {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf"})
            fs::create_symlink(fs::path("/usr/share/fonts/truetype/dejavu/") / face, folder_ / "assets" / face);
        std::fclose(std::fopen((folder_ / "assets" / "relux.rcss").c_str(), "w"));
        previous_ = fs::current_path();
        fs::current_path(folder_);
        relux::register_config_path(folder_);

        reluxui::register_primary_font("DejaVuSans.ttf", "DejaVu Sans");
        reluxui::register_extra_font("DejaVuSans-Bold.ttf");
        reluxui::FrontendHooks hooks;
        reluxui::add_screen_hooks(hooks);
        hooks.init_config_modal = nullptr;
        // A tool that lays the launcher out builds it itself.
        hooks.init_launcher_menu = nullptr;
        reluxui::set_frontend_hooks(hooks);
        reluxui::theme::set_border_width(1);
        ::init_hook(nullptr, nullptr);
        if (!reluxui::detail::ui_state()) {
            std::fprintf(stderr, "%s: the UI did not come up\n", tool);
            return false;
        }
        started_ = true;
        reluxui::detail::ui_state()->context->SetDimensions(Rml::Vector2i(width, height));
        reluxui::detail::ui_state()->context->SetDensityIndependentPixelRatio(1);
        return true;
    }

    ~HeadlessUi() {
        namespace fs = std::filesystem;
        if (started_) {
            ::deinit_hook();
        }
        if (!previous_.empty()) {
            fs::current_path(previous_);
        }
        if (!folder_.empty()) {
            std::error_code ignored;
            fs::remove_all(folder_, ignored);
        }
    }

private:
    std::filesystem::path folder_;
    std::filesystem::path previous_;
    bool started_ = false;
};

}  // namespace screens_test
