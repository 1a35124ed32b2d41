#pragma once
// The first-run setup's state as both front ends show it: the phases, the
// compile counts, the buttons, and the two operations that change it (the
// driver's set_phase and the builder's output lines). Single-threaded, no locks.

#include <array>
#include <cstdint>
#include <deque>
#include <string>

namespace phc::first_run {

enum class Phase : int32_t {
    Welcome = 0,
    ChooseRom = 1,
    ValidateRom = 2,
    PrepareCpu = 3,
    GenerateAudio = 4,
    CompileModule = 5,
    ValidateModule = 6,
    InstallModule = 7,
    Ready = 8,
    NeedsAttention = 9,
};

enum class Action : int32_t {
    None = 0,
    UseSavedRom = 1,
    ChooseRom = 2,
    Cancel = 3,
    Retry = 4,
    Start = 5,
    Quit = 6,
};

// The 13 bytes that open every progress line of the builder.
inline constexpr char kProgressPrefix[] = "PHC_PROGRESS\t";
inline constexpr size_t kProgressPrefixSize = 13;
// How many ordinary builder lines the setup keeps for a failure message, and
// how many bytes of one such line it keeps (a longer line is cut and ends in "...").
inline constexpr size_t kRecentLineCount = 4;
inline constexpr size_t kShownLineBytes = 200;

using RecentLines = std::deque<std::string>;

struct Model {
    Phase phase = Phase::Welcome;
    int32_t done = 0;
    int32_t total = 0;

    // Applies one builder output line: a valid progress line selects its phase
    // (and the compile counts); anything else leaves the model as it was.
    void line(const std::string& line);
};

struct View : Model {
    Phase failed_phase = Phase::Welcome;
    std::string message;
    std::string saved_rom_name;
    std::array<Action, 3> actions{Action::None, Action::None, Action::None};
    int32_t action_count = 0;
    int32_t focus = 0;
    int32_t hover = -1;
};

// Display name of a phase; "Setup" for any value outside the table.
const char* phase_name(Phase phase);
// Text shown when a progress line moves the setup into the phase (may be empty).
const char* phase_detail(Phase phase);
// The step-list row standing for the phase (0 to 7), or -1.
int step_row(Phase phase);
// Caption of a button; empty for None and for values outside the table.
const char* action_label(Action action);

// True when the line starts with the exact progress prefix (fields not checked).
bool is_progress_line(const std::string& line);

// Chooses the buttons of the view's phase; focus 0, no hover.
void set_buttons(View& view);
// The driver's one way to change the phase; entering NeedsAttention remembers
// the phase it came from.
void set_phase(View& view, Phase phase, std::string&& message);
// The builder's line handler: progress lines move the phase, other non-empty
// lines (cut to kShownLineBytes) join the last kRecentLineCount recent lines.
void on_builder_line(View& view, RecentLines& recent, const std::string& line);

// The line cut to at most `limit` bytes on a UTF-8 character boundary, with
// "..." after a cut.
std::string shorten_line(const std::string& line, size_t limit);

}  // namespace phc::first_run
