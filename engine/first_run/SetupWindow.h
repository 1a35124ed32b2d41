#pragma once
// The setup window's picture: a 1280 x 720 design canvas scaled uniformly and
// centred, with a snowy landscape, a card holding the title, the step list,
// the phase, its message, the progress line and the buttons. Drawn straight
// with the SDL 2-D renderer; keeps no state between frames.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/first_run/Fonts.h"
#include "engine/first_run/Model.h"

struct SDL_Renderer;

namespace phc::first_run {

struct Rect {
    int32_t x = 0;
    int32_t y = 0;
    int32_t w = 0;
    int32_t h = 0;
    bool operator==(const Rect&) const = default;
    bool contains(int32_t px, int32_t py) const { return px >= x && py >= y && px < x + w && py < y + h; }
};

struct Layout {
    Rect panel, title, badge, steps, heading, message, progress, status;
    std::array<Rect, 3> buttons{};
    int32_t button_count = 0;
    float scale = 1.0f;
};

namespace colour {
inline constexpr uint32_t Sky = 0x235A78FF;
inline constexpr uint32_t Ice = 0xD5EDF1FF;
inline constexpr uint32_t Paper = 0xF5F8EDFF;
inline constexpr uint32_t Ink = 0x172B46FF;
inline constexpr uint32_t Accent = 0xFFD35CFF;
inline constexpr uint32_t Alert = 0x7B351CFF;
inline constexpr uint32_t Muted = 0x536573FF;
}  // namespace colour

// The rectangles of a frame of the given output size with button_count buttons.
Layout layout_for(int width, int height, int button_count);

// Draws one whole frame of the view (the caller presents it); returns the
// layout used, which hit tests read. ticks: milliseconds, drives animations.
Layout render(SDL_Renderer* renderer, Fonts& fonts, const View& view, int width, int height, unsigned ticks);

// What the step list shows for one row: the square's colour, the caption and
// the caption's colour.
struct StepLook {
    uint32_t square = colour::Paper;
    std::string caption;
    uint32_t caption_colour = colour::Ink;
};
StepLook step_look(const View& view, int row, unsigned ticks);

// The message broken into lines no wider than `limit` with measure(), words
// split at spaces and lines at line feeds (a blank line is kept).
template <typename Measure>
std::vector<std::string> wrap_message(const std::string& message, int limit, Measure&& measure) {
    std::vector<std::string> lines;
    std::string line;
    std::string word;
    auto end_word = [&] {
        if (word.empty()) {
            return;
        }
        const std::string candidate = line.empty() ? word : line + " " + word;
        if (!line.empty() && measure(candidate) > limit) {
            lines.push_back(line);
            line = word;
        } else {
            line = candidate;
        }
        word.clear();
    };
    for (char c : message) {
        if (c == ' ' || c == '\n') {
            end_word();
            if (c == '\n') {
                lines.push_back(line);
                line.clear();
            }
        } else {
            word.push_back(c);
        }
    }
    end_word();
    if (!line.empty()) {
        lines.push_back(line);
    }
    return lines;
}

}  // namespace phc::first_run
