#pragma once
// The engine's look: a snow-and-ink palette, the Lato and display faces, the
// text presets, the theme colours and the widget looks of the settings,
// prompts, player assignment, radios and sliders. Installed once at start-up,
// before any screen is built, so everything the UI builds later uses it.

#include "reluxui/src/core/Style.h"

namespace powderhopcrew::theme {

// The palette the theme and the setup window share.
inline constexpr reluxui::Color Ink{23, 43, 70, 255};
inline constexpr reluxui::Color Paper{245, 248, 237, 255};
inline constexpr reluxui::Color Ice{213, 237, 241, 255};
inline constexpr reluxui::Color Sky{35, 90, 120, 255};
inline constexpr reluxui::Color Accent{255, 211, 92, 255};
inline constexpr reluxui::Color Muted{83, 101, 115, 255};
inline constexpr reluxui::Color Frost{220, 226, 228, 255};
inline constexpr reluxui::Color Alert{123, 53, 28, 255};
inline constexpr reluxui::Color InkTranslucent{23, 43, 70, 180};
inline constexpr reluxui::Color Clear{0, 0, 0, 0};

// The primary face and its family; the UI loads the faces from the assets.
inline constexpr const char* kPrimaryFontFile = "LatoLatin-Regular.ttf";
inline constexpr const char* kPrimaryFontFamily = "LatoLatin";
// The extra faces in load order, each with the family the theme asks for it by
// (the files carry "Lato" and "Comfortaa": the UI registers them under these).
struct ExtraFont {
    const char* file;
    const char* family;
};
inline constexpr ExtraFont kExtraFonts[] = {{"LatoLatin-Italic.ttf", kPrimaryFontFamily},
                                            {"LatoLatin-Bold.ttf", kPrimaryFontFamily},
                                            {"LatoLatin-BoldItalic.ttf", kPrimaryFontFamily},
                                            {"Fredoka.ttf", "Fredoka"}};

// Registers the faces, sets the text presets and installs the theme.
void apply();

}  // namespace powderhopcrew::theme
