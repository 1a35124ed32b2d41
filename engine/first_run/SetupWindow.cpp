// Layout and drawing of the setup window.

#include "engine/first_run/SetupWindow.h"

#include <SDL.h>

#include <algorithm>

namespace phc::first_run {

namespace {

// Computes where everything in the setup window goes and paints one frame of it. layout_for turns
// the output size into rectangles; render passes these to a Painter, which draws back to front:
// landscape, flakes, card, step list, phase and message, progress, buttons. step_look picks the
// colours and caption of a step row, relying on marked_row for the row that is in progress or has
// failed. Nothing is remembered between frames: movement comes from the ticks argument alone, and
// the layout goes back to the caller so that hit tests use the rectangles that were drawn.
constexpr const char* kStepCaptions[8] = {
    "Choose ROM",     "Check ROM + tools", "Prepare CPU code", "Generate audio code",
    "Compile module", "Validate module",   "Install",          "Ready",
};
// Index of "Compile module" in kStepCaptions, the one row that carries a done/total count; it has
// to move if the captions are reordered.
constexpr int kCompileRow = 4;

struct Point {
    int x;
    int y;
};

// Ridge points lie on a 1920 x 1080 grid, not the 1280 x 720 one of layout_for, and stretch with
// the window instead of keeping their proportions. They run from x = 0 to x = 1920 so that the
// ridge spans the whole width.
constexpr Point kFarRidge[] = {{0, 940},    {310, 660},  {410, 740},  {620, 500}, {810, 750},
                               {1070, 440}, {1270, 670}, {1430, 500}, {1920, 940}};
constexpr Point kNearRidge[] = {{0, 1020}, {520, 870}, {930, 1000}, {1390, 830}, {1920, 960}};

// Colours are packed as red, green, blue, alpha from the top byte down: 0x235A78FF gives r 0x23, g
// 0x5A, b 0x78, a 0xFF.
SDL_Color to_sdl(uint32_t colour) {
    return SDL_Color{static_cast<uint8_t>(colour >> 24), static_cast<uint8_t>(colour >> 16),
                     static_cast<uint8_t>(colour >> 8), static_cast<uint8_t>(colour)};
}

// Drawing helpers for a single frame. It owns neither the renderer nor the fonts, so both must
// outlive it.
class Painter {
public:
    Painter(SDL_Renderer* renderer, Fonts& fonts, int width, int height)
        : renderer(renderer), fonts(fonts), width(width), height(height) {}

    void fill(int x, int y, int w, int h, uint32_t colour) {
        const SDL_Color c = to_sdl(colour);
        SDL_SetRenderDrawColor(renderer, c.r, c.g, c.b, c.a);
        const SDL_Rect rect{x, y, w, h};
        SDL_RenderFillRect(renderer, &rect);
    }

    // Fakes rounded corners with three overlapping bars, each corner becoming two steps of k
    // pixels. For w = 100, h = 50, k = 8 the bars are 68 x 50, 84 x 34 and 100 x 18. The overlap
    // does not show because the colours are opaque.
    void rounded_block(int x, int y, int w, int h, int k, uint32_t colour) {
        fill(x + 2 * k, y, w - 4 * k, h, colour);
        fill(x + k, y + k, w - 2 * k, h - 2 * k, colour);
        fill(x, y + 2 * k, w, h - 4 * k, colour);
    }

    // Draws an Ink block and a smaller one over it, leaving a border e pixels thick. The inner
    // corner step shrinks with the border, so k = 8 and e = 6 give 5, and it stays at least 1.
    void outlined_panel(const Rect& r, int k, int e, uint32_t colour) {
        rounded_block(r.x, r.y, r.w, r.h, k, colour::Ink);
        rounded_block(r.x + e, r.y + e, r.w - 2 * e, r.h - 2 * e, std::max(1, k - e / 2), colour);
    }

    template <size_t N>
    void ridge(const Point (&points)[N], uint32_t colour) {
        const SDL_Color c = to_sdl(colour);
        std::vector<SDL_Vertex> vertices;
        vertices.reserve(N + 2);
        for (const Point& p : points) {
            vertices.push_back(
                SDL_Vertex{{static_cast<float>(p.x * width) / 1920.0f, static_cast<float>(p.y * height) / 1080.0f},
                           c,
                           {0.0f, 0.0f}});
        }
        // The two bottom corners are appended after the N ridge points, so their indices are N
        // (right) and N + 1 (left); the pushes below must keep that order.
        const int right = static_cast<int>(N);
        const int left = right + 1;
        vertices.push_back(SDL_Vertex{{static_cast<float>(width), static_cast<float>(height)}, c, {0.0f, 0.0f}});
        vertices.push_back(SDL_Vertex{{0.0f, static_cast<float>(height)}, c, {0.0f, 0.0f}});
        std::vector<int> indices;
        // Two triangles for each ridge segment, both reaching down to the bottom corners. Nine
        // points make 8 segments, hence 16 triangles and 48 indices.
        for (int i = 0; i + 1 < right; ++i) {
            indices.insert(indices.end(), {i, i + 1, left, i + 1, right, left});
        }
        SDL_RenderGeometry(renderer, nullptr, vertices.data(), static_cast<int>(vertices.size()), indices.data(),
                           static_cast<int>(indices.size()));
    }

    // The text at the start size, lowered while wider than the limit (never
    // below 12); null when no texture could be made.
    SDL_Texture* fitted(bool display, int size, int limit, const std::string& text, uint32_t colour, int& w, int& h) {
        // Tries one size smaller at a time. Size 12 is taken without measuring, so a very long
        // text can still exceed the limit, and a start size of 12 or less is used unchanged.
        if (size >= 13) {
            while (fonts.measure(display, size, text) > limit) {
                if (size - 1 < 13) {
                    size = 12;
                    break;
                }
                --size;
            }
        }
        return fonts.text(renderer, display, size, text, colour, w, h);
    }

    void blit(SDL_Texture* texture, int x, int y, int w, int h) {
        // A text without a texture is skipped, and the rest of the frame is still drawn.
        if (texture == nullptr) {
            return;
        }
        const SDL_Rect target{x, y, w, h};
        SDL_RenderCopy(renderer, texture, nullptr, &target);
    }

    // A fitted text at x, centred vertically in the box.
    void line_in(bool display, int size, const Rect& box, const std::string& text, uint32_t colour) {
        int w = 0;
        int h = 0;
        SDL_Texture* texture = fitted(display, size, box.w, text, colour, w, h);
        blit(texture, box.x, box.y + (box.h - h) / 2, w, h);
    }

    SDL_Renderer* renderer;
    Fonts& fonts;
    int width;
    int height;
};

// The row to highlight. After a failure this is the row of the phase that failed, one less than
// its enum value; a value outside the eight rows gives -1, and step_look then shows every row as
// not yet reached.
int marked_row(const View& view) {
    if (view.phase == Phase::NeedsAttention) {
        const int row = static_cast<int>(view.failed_phase) - 1;
        return row >= 0 && row <= 7 ? row : -1;
    }
    return step_row(view.phase);
}

}  // namespace

Layout layout_for(int width, int height, int button_count) {
    // The smaller ratio wins so that the whole canvas fits, and the spare space is split evenly.
    // At 1600 x 720 the scale is 1 and everything moves right by 160 pixels.
    const float s = std::min(static_cast<float>(height) / 720.0f, static_cast<float>(width) / 1280.0f);
    const int ox = static_cast<int>((static_cast<float>(width) - 1280.0f * s) * 0.5f);
    const int oy = static_cast<int>((static_cast<float>(height) - 720.0f * s) * 0.5f);
    auto scaled = [&](float x, float y, float w, float h) {
        return Rect{ox + static_cast<int>(x * s), oy + static_cast<int>(y * s), static_cast<int>(w * s),
                    static_cast<int>(h * s)};
    };
    Layout layout;
    layout.panel = scaled(64, 40, 1152, 640);
    layout.title = scaled(112, 76, 700, 64);
    layout.badge = scaled(112, 146, 360, 36);
    layout.steps = scaled(112, 212, 400, 400);
    layout.heading = scaled(560, 212, 608, 60);
    layout.message = scaled(560, 284, 608, 176);
    layout.progress = scaled(560, 472, 608, 32);
    layout.status = scaled(560, 512, 608, 32);
    // Layout holds three button rectangles, so the count is clamped before it is used as an index.
    const int n = std::clamp(button_count, 0, 3);
    for (int i = 0; i < n; ++i) {
        // Buttons are 192 wide at a pitch of 208 and end at x = 1168, the right edge of the
        // message column, however many there are. Two buttons start at 768 and 976.
        layout.buttons[static_cast<size_t>(i)] = scaled(static_cast<float>(1184 - 208 * n + 208 * i), 568, 192, 72);
    }
    layout.button_count = n;
    layout.scale = s;
    return layout;
}

StepLook step_look(const View& view, int row, unsigned ticks) {
    const int current = step_row(view.phase);
    const int marked = marked_row(view);
    const bool attention = view.phase == Phase::NeedsAttention;
    StepLook look;
    // The order of the tests matters: rows before the marked one are done, then a failed row gets
    // the alert colour, and only a row still in progress blinks, 400 ms Accent and 400 ms Paper.
    if (row < marked) {
        look.square = colour::Ink;
    } else if (attention && row == marked) {
        look.square = colour::Alert;
    } else if (row == marked && (ticks / 400) % 2 == 0) {
        look.square = colour::Accent;
    } else {
        look.square = colour::Paper;
    }
    look.caption = row >= 0 && row < 8 ? kStepCaptions[row] : "";
    // The count appears once the compile step is reached and a total is known, for example
    // "Compile module [12/80]".
    if (row == kCompileRow && row <= current && view.total > 0) {
        look.caption += " [" + std::to_string(view.done) + "/" + std::to_string(view.total) + "]";
    }
    if (attention && row == marked) {
        look.caption_colour = colour::Alert;
    } else if (row > marked) {
        look.caption_colour = colour::Muted;
    } else {
        look.caption_colour = colour::Ink;
    }
    return look;
}

Layout render(SDL_Renderer* renderer, Fonts& fonts, const View& view, int width, int height, unsigned ticks) {
    const Layout layout = layout_for(width, height, view.action_count);
    const float s = layout.scale;
    // Line widths and offsets have minimum sizes, so borders and shadows survive in a small window
    // where the scaled value would truncate to 0.
    const int d = std::max(2, static_cast<int>(6 * s));
    const int r = std::max(2, static_cast<int>(8 * s));
    const int b3 = std::max(2, static_cast<int>(3 * s));
    const int b5 = std::max(3, static_cast<int>(5 * s));
    const int half = r / 2;
    const bool attention = view.phase == Phase::NeedsAttention;
    auto size = [s](float design) { return static_cast<int>(design * s); };

    Painter paint(renderer, fonts, width, height);
    // Every colour drawn is opaque: filled without blending, which the
    // software renderer does a row at a time instead of a pixel at a time.
    // Text textures blend by their own mode.
    SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_NONE);
    paint.fill(0, 0, width, height, colour::Sky);
    paint.ridge(kFarRidge, colour::Ice);
    paint.ridge(kNearRidge, colour::Paper);
    // At least 1, because both spans are divisors in the flake positions below.
    const uint32_t span_x = static_cast<uint32_t>(std::max(1, width));
    const uint32_t span_y = static_cast<uint32_t>(std::max(1, height));
    // Each flake's place follows from its index and the time. At 1280 x 720 flake 1 starts at x =
    // 7919 % 1280 = 239, y = 104729 % 720 = 329, then moves a pixel right every 50 ms and a pixel
    // down every 22 ms, wrapping at the edges. The mixed divisors give the flakes different
    // speeds.
    for (uint32_t i = 0; i < 28; ++i) {
        const uint32_t x = (i * 7919u + ticks / (40u + 10u * (i % 5u))) % span_x;
        const uint32_t y = (i * 104729u + ticks / (18u + 4u * (i % 7u))) % span_y;
        paint.fill(static_cast<int>(x), static_cast<int>(y), d, d, colour::Paper);
    }

    const Rect& panel = layout.panel;
    // The card's shadow, shifted by d; it must come before the card, which covers all but its
    // right and bottom edges.
    paint.rounded_block(panel.x + d, panel.y + d, panel.w, panel.h, r, colour::Ink);
    paint.outlined_panel(panel, r, d, colour::Paper);

    paint.line_in(true, size(56), layout.title, "POWDERHOP CREW", colour::Ink);

    paint.outlined_panel(layout.badge, half, b3, colour::Accent);
    {
        int w = 0;
        int h = 0;
        SDL_Texture* badge =
            paint.fitted(false, size(20), layout.badge.w, "PC PORT  /  FIRST-TIME SETUP", colour::Ink, w, h);
        paint.blit(badge, layout.badge.x + (layout.badge.w - w) / 2, layout.badge.y + (layout.badge.h - h) / 2, w, h);
    }

    for (int i = 0; i < 8; ++i) {
        // Rows are 50 design units apart, so eight fill the 400-unit list. The square spans units
        // 8 to 36 of its row and the caption is centred in the first 44, which puts both on the
        // same middle line.
        const int yi = layout.steps.y + static_cast<int>(50.0f * static_cast<float>(i) * s);
        const StepLook look = step_look(view, i, ticks);
        const int side = size(28);
        const int inset = std::max(2, size(4));
        paint.fill(layout.steps.x, yi + size(8), side, side, colour::Ink);
        paint.fill(layout.steps.x + inset, yi + size(8) + inset, side - 2 * inset, side - 2 * inset, look.square);
        int w = 0;
        int h = 0;
        SDL_Texture* caption =
            paint.fitted(false, size(26), layout.steps.w - size(44), look.caption, look.caption_colour, w, h);
        paint.blit(caption, layout.steps.x + size(44), yi + (size(44) - h) / 2, w, h);
    }

    const uint32_t heading_colour = attention ? colour::Alert : colour::Ink;
    paint.line_in(true, size(40), layout.heading, phase_name(view.phase), heading_colour);

    {
        const int body = size(24);
        const Rect& box = layout.message;
        std::vector<std::string> lines = wrap_message(
            view.message, box.w, [&](const std::string& text) { return fonts.measure(false, body, text); });
        // At least one pixel, so a tiny window cannot divide by zero.
        const int lh = std::max(1, size(34));
        const size_t shown = static_cast<size_t>(std::max(1, box.h / lh));
        // When the message is too long its first lines are dropped and its end stays visible. At
        // scale 1 the box holds 176 / 34 = 5 lines.
        if (lines.size() > shown) {
            lines.erase(lines.begin(), lines.end() - static_cast<std::ptrdiff_t>(shown));
        }
        for (size_t k = 0; k < lines.size(); ++k) {
            // A blank line draws nothing but still takes up its row, since the position comes from
            // k.
            if (lines[k].empty()) {
                continue;
            }
            int w = 0;
            int h = 0;
            // wrap_message leaves a single word wider than the box on its own line, so the text is
            // fitted again here to shrink it.
            SDL_Texture* text = paint.fitted(false, body, box.w, lines[k], heading_colour, w, h);
            paint.blit(text, box.x, box.y + static_cast<int>(k) * lh + (lh - h) / 2, w, h);
        }
    }

    const int phase_index = static_cast<int>(view.phase);
    if (view.phase == Phase::CompileModule && view.total > 0) {
        const Rect& bar = layout.progress;
        paint.outlined_panel(bar, half, b3, colour::Ice);
        const int64_t inner = bar.w - 2 * d;
        // Clamping keeps the bar inside its frame if done runs past total, and total > 0 was
        // checked above, before the division. At scale 1 the inner width is 596, so 20 of 80 fills
        // 149 pixels.
        const int64_t filled = inner * std::clamp<int64_t>(view.done, 0, view.total) / view.total;
        paint.fill(bar.x + d, bar.y + d, static_cast<int>(filled), bar.h - 2 * d, colour::Sky);
        paint.line_in(
            false, size(22), layout.status,
            "Compiled " + std::to_string(view.done) + " of " + std::to_string(view.total) + " translation units",
            colour::Ink);
    } else if (phase_index >= 2 && phase_index <= 7) {
        // One to three dots, changing every 350 ms: ticks of 700 give three, 1050 gives one again.
        const std::string dots(1 + (ticks / 350) % 3, '.');
        paint.line_in(false, size(22), layout.status, "Working" + dots, colour::Muted);
    }

    for (int m = 0; m < layout.button_count; ++m) {
        const Rect& button = layout.buttons[static_cast<size_t>(m)];
        const bool focused = m == view.focus;
        // An unfocused button gives up d pixels so that its shadow ends at the edge of its
        // rectangle: 186 wide plus 6. The focused one fills the full 192 and its shadow reaches 6
        // pixels into the 16-pixel gap.
        const int sh = focused ? 0 : d;
        const int w = button.w - sh;
        const int h = button.h - sh;
        paint.rounded_block(button.x + d, button.y + d, w, h, half + 1, colour::Ink);
        // Focus wins over hover when both fall on the same button.
        const uint32_t face = focused ? colour::Accent : (m == view.hover ? colour::Ice : colour::Paper);
        paint.outlined_panel(Rect{button.x, button.y, w, h}, std::max(1, half), focused ? b5 : b3, face);
        int tw = 0;
        int th = 0;
        SDL_Texture* caption = paint.fitted(true, size(28), w - size(16),
                                            action_label(view.actions[static_cast<size_t>(m)]), colour::Ink, tw, th);
        paint.blit(caption, button.x + size(8) + ((w - size(16)) - tw) / 2, button.y + (h - th) / 2, tw, th);
    }
    return layout;
}

}  // namespace phc::first_run
