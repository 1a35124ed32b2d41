// The Graphics tab: its page, the renderer's settings record built from it,
// the renderer's reports back to it and the full-screen key.

#include "reluxui/src/core/UiFiles.h"
#include "reluxui/src/screens/ConfigRegistry.h"
#include "reluxui/src/screens/PageAccess.h"
#include "reluxui/src/screens/SettingsTabs.h"

#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <variant>

namespace reluxui::config {

using relux::config::Config;
using relux::config::ConfigOptionValue;
using relux::config::OptionChangeContext;
using relux::config::to_enum_value;
using screens_detail::with_page;
namespace o = graphics::options;
namespace r = corevisor::renderer;

namespace {

// Besides guarding the accessors, this flag lets report_hooks drop renderer reports that arrive
// before there is a page to show them on.
std::atomic<bool> graphics_tab_created{false};
// The highest anti-aliasing value the record may carry: -1 until the
// renderer reported what its device can do.
std::atomic<int> msaa_limit{-1};
// Replaces the renderer's own query for the highest MSAA level. Null means that
// renderer::RT64MaxMSAA is asked.
std::atomic<uint32_t (*)()> max_msaa_source{nullptr};

void require_graphics_tab() {
    if (!graphics_tab_created.load())
        throw std::runtime_error("Graphics config has not been created yet. Call create_graphics_tab() first.");
}

// Joins the creation check to the page access. decltype(auto) hands back exactly what with_page
// returns, so the work may return a value, as in make_graphics_config, or nothing.
template <typename Work>
decltype(auto) with_graphics_page(Work&& work) {
    require_graphics_tab();
    return with_page(graphics::id, std::forward<Work>(work));
}

// `temporary` chooses the value being edited over the committed one. The option must be an enum
// option, because std::get throws for any other kind of value.
uint32_t enum_value(const Config& page, std::string_view option_id, bool temporary) {
    return std::get<uint32_t>(temporary ? page.get_temp_option_value(option_id) : page.get_option_value(option_id));
}

// The details line under Downsampling Quality for a resolution and the
// page's downsampling value (the temporary one while an edit is pending).
void update_downsampling_details(Config& page, uint32_t resolution, OptionChangeContext context) {
    // Only an Edited change reads the temporary factor. In other contexts the committed value is
    // the one to describe.
    const uint32_t downsampling = enum_value(page, o::ds_option, context == OptionChangeContext::Edited);
    // This text stays when the resolution allows downsampling but the factor is neither 2 nor 4,
    // so a line left by an earlier choice is replaced.
    const char* text = "";
    // The rendered height is the output height times the factor: 240 times 4 is 960, and 240 times
    // 2 is 480.
    if (resolution == to_enum_value(r::Resolution::Original)) {
        if (downsampling == 4)
            text = "Rendered in 960p and scaled to 240p";
        else if (downsampling == 2)
            text = "Rendered in 480p and scaled to 240p";
    } else if (resolution == to_enum_value(r::Resolution::Original2x)) {
        // The same product from 480 lines: 480 times 4 is 1920, and 480 times 2 is 960.
        if (downsampling == 4)
            text = "Rendered in 1920p and scaled to 480p";
        else if (downsampling == 2)
            text = "Rendered in 960p and scaled to 480p";
    } else {
        // Covers the resolutions for which add_graphics_rules disables the downsampling option, so
        // the line tells the player why it cannot be changed.
        text = "Downsampling is only available at Original and 480p resolution";
    }
    page.update_option_enum_details(o::ds_option, text);
}

void add_graphics_options(Config& page) {
    // 60 is only a starting figure: update_refresh_rate rewrites the text on both framerate
    // options once a rate is reported.
    const std::string framerate = make_framerate_description(60);
    page.add_bool_option(std::string(o::developer_mode), "Dev Mode", "Enables developer features.", false, true);
    page.add_enum_option(
        std::string(o::res_option), "Internal Resolution",
        "Sets the internal rendering resolution without changing the aspect ratio. With downsampling off: Original "
        "is 320x240 (1x), 480p is 640x480 (2x), 720p-class is 960x720 (3x), 1080p-class is 1440x1080 (4.5x), "
        "1440p-class is 1920x1440 (6x), and 2160p/4K-class is 2880x2160 (9x). Auto uses window-dependent integer "
        "scaling. Higher resolutions increase GPU load.",
        graphics::resolution_options(), to_enum_value(r::Resolution::Auto));
    // The 2560x1920 in the warning is 640x480 with both sides multiplied by 4.
    page.add_enum_option(
        std::string(o::ds_option), "Downsampling Quality",
        "Renders at a higher resolution and scales it down to the output resolution for increased quality. Only "
        "available in <relux-color primary>Original</relux-color> and <relux-color primary>480p</relux-color> "
        "resolution.<br /><br />Note: <relux-color primary>4x</relux-color> downsampling quality at <relux-color "
        "primary>480p</relux-color> resolution may cause performance issues on low end devices, as it will cause "
        "the game to render <relux-color warning>at 2560x1920 internal resolution</relux-color>.",
        graphics::downsampling_options(), to_enum_value(DownsamplingOption::Off));
    page.add_enum_option(std::string(o::ar_option), "Aspect Ratio",
                         "Sets the horizontal aspect ratio. <relux-color primary>Original</relux-color> uses the "
                         "game's original 4:3 aspect ratio. <relux-color primary>Expand</relux-color> will adjust to "
                         "match the game window's aspect ratio.",
                         graphics::aspect_ratio_options(), to_enum_value(r::AspectRatio::Original));
    // Starts in full screen on a Steam Deck and in a window elsewhere. toggle_fullscreen changes
    // this same option, so the key and the page stay in agreement.
    page.add_enum_option(std::string(o::wm_option), "Window Mode",
                         "Sets whether the game should display in a window or fill the current display. Fullscreen "
                         "is borderless: it keeps the desktop display mode. You can also use <relux-color "
                         "primary>F11</relux-color> or <relux-color primary>Alt + Enter</relux-color> to toggle "
                         "this option.",
                         graphics::window_mode_options(),
                         to_enum_value(is_steam_deck() ? r::WindowMode::Fullscreen : r::WindowMode::Windowed));
    page.add_enum_option(std::string(o::vsync_option), "VSync", "Synchronize frame presentation with the display.",
                         graphics::vsync_options(), to_enum_value(r::VSync::On));
    page.add_enum_option(std::string(o::rr_option), "Framerate", framerate, graphics::refresh_rate_options(),
                         to_enum_value(r::RefreshRate::Original), true);
    page.add_number_option(std::string(o::rr_manual_value), "", framerate, 20, 240, 1, 0, false, 60, true);
    // The choice made here is what the player wants, not necessarily what the renderer gets:
    // make_graphics_config lowers it to the device's limit.
    page.add_enum_option(
        std::string(o::msaa_option), "MS Anti-Aliasing",
        "Sets the multisample anti-aliasing (MSAA) quality level. This reduces jagged edges in the final image at "
        "the expense of rendering performance.<br /><br /><relux-color primary>Note: This option won't be available "
        "if your GPU does not support programmable MSAA sample positions, as it is currently required to avoid "
        "rendering glitches.</relux-color>",
        graphics::antialiasing_options(), to_enum_value(r::Antialiasing::MSAA2X));
    page.add_enum_option(std::string(o::hr_option), "HUD Placement",
                         "Adjusts the placement of HUD elements to fit the selected aspect ratio. <relux-color "
                         "primary>Expand</relux-color> will use the aspect ratio of the game's output window.",
                         graphics::hud_ratio_options(), to_enum_value(r::HUDRatioMode::Clamp16x9));
    page.add_enum_option(std::string(o::api_option), "Graphics API", "Selects the graphics API to use.",
                         graphics::graphics_api_options(), to_enum_value(r::GraphicsApi::Auto), true);
    page.add_enum_option(
        std::string(o::hpfb_option), "High Precision Framebuffer", "Sets whether to use a high precision framebuffer.",
        graphics::high_precision_framebuffer_options(), to_enum_value(r::HighPrecisionFramebuffer::Off), true);
}

void add_graphics_rules(Config& page) {
    // Lists the resolutions that switch downsampling off, which leaves Original and Original2x.
    // Those are the two cases update_downsampling_details has figures for, so a new resolution has
    // to be considered in both places.
    page.add_option_disable_dependency(o::ds_option, o::res_option, r::Resolution::Auto, r::Resolution::R720p,
                                       r::Resolution::R1080p, r::Resolution::R1440p, r::Resolution::R2160p);
    page.add_option_hidden_dependency(o::rr_manual_value, o::rr_option, r::RefreshRate::Original,
                                      r::RefreshRate::Display);
    // The page lives in the registry's list for the whole program (its
    // address is stable), and its callbacks die with it.
    page.add_option_change_callback(
        o::res_option, [&page](const ConfigOptionValue& value, const ConfigOptionValue&, OptionChangeContext context) {
            // Uses the value handed to the callback as the resolution and looks up only the factor
            // on the page. A value that is not a uint32_t is skipped rather than thrown on.
            if (const auto* resolution = std::get_if<uint32_t>(&value))
                update_downsampling_details(page, *resolution, context);
        });
    page.add_option_change_callback(
        o::ds_option, [&page](const ConfigOptionValue&, const ConfigOptionValue&, OptionChangeContext context) {
            // Ignores the value it is given, since update_downsampling_details reads the factor
            // from the page itself. The same context selects the temporary or committed value for
            // both options, so the line never mixes an edited factor with a saved resolution.
            update_downsampling_details(page, enum_value(page, o::res_option, context == OptionChangeContext::Edited),
                                        context);
        });
    // Stores the factor as a plain number, the form the parse rule below accepts.
    page.on_json_serialize_option(
        o::ds_option, [](const ConfigOptionValue& value) -> nlohmann::json { return std::get<uint32_t>(value); });
    // Only the factors themselves: any other number, text or truth value is Off.
    page.on_json_parse_option(o::ds_option, [](const nlohmann::json& value) -> ConfigOptionValue {
        // A negative number, a fraction or a float such as 2.0 is not an unsigned JSON number and
        // falls through to Off.
        if (value.is_number_unsigned()) {
            // Compared at 64 bits before narrowing. Cast to 32 bits first, 4294967298 would turn
            // into 2 and pass as a valid factor.
            const uint64_t factor = value.get<uint64_t>();
            if (factor == 2 || factor == 4)
                return static_cast<uint32_t>(factor);
        }
        return to_enum_value(DownsamplingOption::Off);
    });
    // The game's own rate always: a stored Framerate is not taken up.
    page.on_json_parse_option(o::rr_option, [](const nlohmann::json&) -> ConfigOptionValue {
        return to_enum_value(r::RefreshRate::Original);
    });
}

}  // namespace

// Sets the flag first because apply_graphics_config, installed below as a page callback, throws
// without it.
Config* create_graphics_tab(const std::string& name) {
    graphics_tab_created.store(true);
    Config* page = create_config_tab(name, std::string(graphics::id), true);
    // Loading and saving both push a fresh record to the renderer, so stored settings take effect
    // at start and edits take effect when saved.
    page->on_loaded = apply_graphics_config;
    page->on_saved = apply_graphics_config;
    add_graphics_options(*page);
    // The rules refer to options by id, so they come after the options have been added.
    add_graphics_rules(*page);
    return page;
}

bool has_graphics_tab() { return graphics_tab_created.load(); }

// Hands out the page itself. Code here that reads or changes several options works inside
// with_graphics_page instead, which keeps the page locked for the whole step.
Config& get_graphics_config() {
    require_graphics_tab();
    return get_config(std::string(graphics::id));
}

// Built from committed values only, so an edit that has not been saved does not reach the
// renderer. All fields are read in one visit to the page and therefore belong to the same state.
r::GraphicsConfig make_graphics_config() {
    return with_graphics_page([](const Config& page) {
        r::GraphicsConfig record;
        record.developer_mode = std::get<bool>(page.get_option_value(o::developer_mode));
        // The casts work because the page's choices are the renderer's own enum values, put there
        // through to_enum_value. Renumbering one of these enums changes what a stored number
        // means.
        record.res_option = static_cast<r::Resolution>(enum_value(page, o::res_option, false));
        record.wm_option = static_cast<r::WindowMode>(enum_value(page, o::wm_option, false));
        record.hr_option = static_cast<r::HUDRatioMode>(enum_value(page, o::hr_option, false));
        record.api_option = static_cast<r::GraphicsApi>(enum_value(page, o::api_option, false));
        record.ar_option = static_cast<r::AspectRatio>(enum_value(page, o::ar_option, false));
        uint32_t antialiasing = enum_value(page, o::msaa_option, false);
        const int limit = msaa_limit.load();
        // A limit of -1 leaves the choice alone. Otherwise the smaller number wins: a choice of 2
        // with a limit of 1 gives 1, with a limit of 0 it gives 0, and a choice of 1 with a limit
        // of 2 stays 1. Only the record is lowered, not the page.
        if (limit >= 0 && antialiasing > static_cast<uint32_t>(limit))
            antialiasing = static_cast<uint32_t>(limit);
        record.msaa_option = static_cast<r::Antialiasing>(antialiasing);
        // Fixed, like rr_manual_value below: the page's two framerate options are not read for the
        // record.
        record.rr_option = r::RefreshRate::Original;
        record.hpfb_option = static_cast<r::HighPrecisionFramebuffer>(enum_value(page, o::hpfb_option, false));
        record.rr_manual_value = 60;
        record.ds_option = static_cast<int32_t>(enum_value(page, o::ds_option, false));
        record.vsync_option = static_cast<r::VSync>(enum_value(page, o::vsync_option, false));
        return record;
    });
}

// The page's lock is held until the renderer has the record, so a record
// built earlier on another thread never replaces a newer one.
void apply_graphics_config() {
    // make_graphics_config enters the page a second time from inside this call, so with_page has
    // to allow nested use on the same thread.
    with_graphics_page([](const Config&) { r::set_graphics_config(make_graphics_config()); });
}

// Only the last line of the text varies: 144 ends it with "144hz". The result serves both the
// Framerate option and its manual value.
std::string make_framerate_description(uint32_t hertz) {
    return "Sets the game's output framerate. This option does not affect gameplay.<br /><br />Note: If you have "
           "issues with <relux-color primary>Display</relux-color> mode while using an external frame limiter, use "
           "<relux-color primary>Manual</relux-color> mode instead and configure it to that same frame limit.<br "
           "/><br /><relux-color primary>Detected display refresh rate: " +
           std::to_string(hertz) + "hz</relux-color>";
}

namespace graphics {

// Takes the renderer's report on MSAA, greys out on the page what the device cannot do, stores the
// limit and then sends a new record. Throws if the tab does not exist; the hook in report_hooks
// checks for that beforehand.
void update_msaa_supported(bool supported) {
    require_graphics_tab();
    // Loaded once into a local, so the null test and the call use the same pointer even if
    // set_max_msaa_source runs in between.
    uint32_t (*source)() = max_msaa_source.load();
    // Without support for sample positions the level is 0 and the device is not asked.
    const uint32_t highest = supported ? (source != nullptr ? source() : renderer::RT64MaxMSAA()) : 0;
    with_page(id, [&](Config& page) {
        if (supported) {
            // A highest level of 0 disables both MSAA2X and MSAA4X, a level of 1 only MSAA4X, and
            // 2 or more disables neither.
            if (highest < 1)
                page.update_enum_option_disabled(options::msaa_option, to_enum_value(r::Antialiasing::MSAA2X), true);
            if (highest < 2)
                page.update_enum_option_disabled(options::msaa_option, to_enum_value(r::Antialiasing::MSAA4X), true);
        } else {
            // Here the whole option is disabled rather than single choices, and the details line
            // gives the reason.
            page.update_option_enum_details(options::msaa_option, "Not available (missing sample positions support)");
            page.update_option_disabled(options::msaa_option, true);
        }
    });
    // The choice stays on the page and in its file; the renderer gets no
    // more than the device can do from now on.
    msaa_limit.store(static_cast<int>(std::min<uint32_t>(highest, 2)));
    // Comes after the limit is stored, so this record already respects it. The limit is capped at
    // 2, so a device reporting 8 still stores 2.
    apply_graphics_config();
}

// Works in both directions: a later report of support enables Off again and replaces the details
// text. The selected value is not changed here.
void update_vsync_off_supported(bool supported) {
    with_graphics_page([&](Config& page) {
        page.update_enum_option_disabled(options::vsync_option, to_enum_value(r::VSync::Off), !supported);
        page.update_option_enum_details(options::vsync_option,
                                        supported ? "" : "Off is not available on this display.");
    });
}

void update_refresh_rate(uint32_t hertz) {
    // Built before the page is entered, so the lock is held only for the two updates.
    const std::string description = make_framerate_description(hertz);
    with_graphics_page([&](Config& page) {
        page.update_option_description(options::rr_option, description);
        page.update_option_description(options::rr_manual_value, description);
    });
}

// Flips the window mode, commits that one option and sends the record. Other edits pending on the
// page are not applied by it.
void toggle_fullscreen() {
    with_graphics_page([](Config& page) {
        // Starts from the temporary value, so with an unsaved change on the page the key flips
        // what the player sees there. Any mode other than Windowed leads to Windowed.
        const uint32_t mode = enum_value(page, options::wm_option, true);
        const r::WindowMode next =
            mode == to_enum_value(r::WindowMode::Windowed) ? r::WindowMode::Fullscreen : r::WindowMode::Windowed;
        // Reported as a changed value, so a shown Graphics tab follows.
        page.update_option_value(options::wm_option, to_enum_value(next));
        // make_graphics_config reads committed values, so without this step the record sent below
        // would still hold the old window mode.
        page.apply_option_value(options::wm_option);
    });
    apply_graphics_config();
}

// Each hook tests the flag first, because the update functions throw without a tab and a report
// may come before the page is created. Such a report is dropped, not kept for later.
renderer::SettingsPageHooks report_hooks() {
    renderer::SettingsPageHooks hooks;
    hooks.update_vsync_off_supported = [](bool supported) {
        if (graphics_tab_created.load())
            update_vsync_off_supported(supported);
    };
    hooks.update_msaa_supported = [](bool supported) {
        if (graphics_tab_created.load())
            update_msaa_supported(supported);
    };
    hooks.update_refresh_rate = [](uint32_t hertz) {
        if (graphics_tab_created.load())
            update_refresh_rate(hertz);
    };
    return hooks;
}

// Takes effect at the next update_msaa_supported; a limit already stored is not worked out again.
// Passing null goes back to the renderer's own query.
void set_max_msaa_source(uint32_t (*source)()) { max_msaa_source.store(source); }

}  // namespace graphics

}  // namespace reluxui::config

// Clears the device limit and the replaced MSAA source together with the flag, so a tab created
// afterwards starts without a clamp left over from the previous one.
void reluxui::screens_detail::reset_graphics_tab() {
    reluxui::config::graphics_tab_created.store(false);
    reluxui::config::msaa_limit.store(-1);
    reluxui::config::max_msaa_source.store(nullptr);
}
