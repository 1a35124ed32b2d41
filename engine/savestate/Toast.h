#pragma once
// The savestate toast: each driver notice shown as a small box in the lower left
// corner of the game view, 2 s for progress and success, 3.5 s with the danger
// border for errors. A newer notice replaces the text of one still on screen and
// restarts its time. PHC_SAVESTATE_TOAST=0 turns the toasts off (the notices
// still reach standard error).
//
// The drawing goes through a Surface: the UI toolkit's side (one context of its
// own that captures neither input nor the mouse, an anchor at left 32 and
// bottom 32 dp, the bordered box with padding 16 and the label) is a Surface
// the program installs with set_surface. Until one is installed the toast keeps
// its timing and draws nothing.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace phc::savestate::toast {

using Clock = std::chrono::steady_clock;

inline constexpr std::chrono::milliseconds kShowTime{2000};
inline constexpr std::chrono::milliseconds kErrorShowTime{3500};

// The box's border: the theme's WhiteA20, or Danger for an error.
enum class Border : uint8_t { Normal = 0, Danger = 1 };

class Surface {
public:
    virtual ~Surface() = default;
    // Whether the context and its element tree exist.
    virtual bool built() const = 0;
    // Creates the context (captures neither input nor the mouse) and builds the
    // anchor, the box (theme border width, large radius, WhiteA20 border,
    // ModalOverlay background) and the empty label (label style 2).
    virtual void build() = 0;
    // Inside one open of the context: the label's text and the box's border.
    virtual void set(const std::string& text, Border border) = 0;
    virtual bool shown() const = 0;
    virtual void show() = 0;
    virtual void hide() = 0;
};

// What the toast reads of the program; tests replace them.
struct Hooks {
    std::function<Clock::time_point()> now;
    std::function<bool()> game_started;
    // The value of PHC_SAVESTATE_TOAST, nullopt when unset.
    std::function<std::optional<std::string>()> setting;
};

// The program's hooks: the steady clock, corevisor::is_game_started and the
// process environment.
Hooks program_hooks();

class Toast {
public:
    explicit Toast(Hooks hooks, Surface* surface = nullptr) : hooks_(std::move(hooks)), surface_(surface) {}

    void set_surface(Surface* surface) { surface_ = surface; }
    void show(const std::string& text, bool error);
    void update();
    bool visible() const { return visible_; }
    // Decided at the first show; nullopt before.
    std::optional<bool> disabled() const { return disabled_; }

private:
    Hooks hooks_;
    Surface* surface_ = nullptr;
    std::optional<bool> disabled_;
    bool visible_ = false;
    Clock::time_point hide_time_{};
};

// ---- The process's toast (main thread) ----

// The seam the UI toolkit fills: the toast draws through this surface from now
// on (null: draw nothing). The toast keeps it alive.
void set_surface(std::unique_ptr<Surface> surface);
bool has_surface();
// The shell's notice hook calls this with notice_text and notice_is_error.
void show(const std::string& text, bool error);
// After every driver poll.
void update();

}  // namespace phc::savestate::toast
