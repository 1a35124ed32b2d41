#pragma once
// The port's own settings beside the standard tabs: the master volume of the
// Audio page as the one gain the host audio output applies, and the
// Accessibility tab with Reduced Motion. Both follow their option through a
// change callback, which also runs when finalize loads the stored settings,
// so stored values are in force before the game starts.

#include "librelux/src/config/Config.h"

#include <optional>
#include <string_view>

namespace phc::ux {

inline constexpr std::string_view accessibility_id = "accessibility";
inline constexpr std::string_view reduced_motion_id = "reduced_motion";

// The current master gain (1.0 at start). Any thread; never torn.
float master_gain();
// Stores a new gain; values are kept as given (readers clamp below 0). Any thread.
void set_master_gain(float gain);

// The gain a Master Volume value gives: the percentage clamped to 0 to 100
// and divided by 100, 1 for a value that is not a finite number; none for a
// value that is not a number at all (it changes nothing).
std::optional<float> gain_for_volume(const relux::config::ConfigOptionValue& value);
// Makes the page's "main_volume" set the master gain on every change, with
// the trace line "AUDIO GAIN percent=.. gain=..". Main thread, at start-up.
void bind_master_volume(relux::config::Config& sound_page);

// Registers the tab "Accessibility" (edits committed at once) with Reduced
// Motion (Off, On; Off by default), which switches the UI's animations off
// at once; returns its page. Main thread, at start-up, before finalize.
relux::config::Config& create_accessibility_tab();

}  // namespace phc::ux
