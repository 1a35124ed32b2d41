#pragma once
// Internal to the screens: one access to a registered page under its lock.

#include "reluxui/src/screens/ConfigRegistry.h"

#include <mutex>
#include <string>
#include <string_view>

namespace reluxui::screens_detail {

// Runs `work(page)` with the page's lock held and returns its result; the
// registry's error when no page has the id.
template <typename Work>
decltype(auto) with_page(std::string_view id, Work&& work) {
    const std::string key(id);
    std::lock_guard lock(config::get_config_mutex(key));
    return work(config::get_config(key));
}

// The standard tabs' own state back to program start (tests).
void reset_general_tab();
void reset_graphics_tab();
void reset_sound_tab();

}  // namespace reluxui::screens_detail
