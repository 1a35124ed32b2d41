// Phase table, button choice and the builder's progress line protocol.

#include "engine/first_run/Model.h"

#include <cstring>
#include <limits>
#include <optional>
#include <string_view>
#include <vector>

namespace phc::first_run {

namespace {

// Maps setup phases to their texts, reads the builder's progress lines and keeps the View's phase,
// message, counts and buttons in step. Builder output enters through on_builder_line, where
// Model::line may change the phase and counts, while ordinary output goes to the recent lines.
// Other changes go through set_phase, which also rebuilds the buttons. The builder path leaves the
// buttons alone, which works while the View is already in a working phase, since the phases a
// progress word can name all offer just Cancel.
struct PhaseRow {
    const char* name;
    const char* detail;
    int row;
};

// Indexed by the numeric value of Phase, so the order must follow the enum. A row of -1 means the
// phase has no place in the step list.
constexpr PhaseRow kPhases[] = {
    {"Welcome to the slopes", "", -1},
    {"Choose your ROM", "", 0},
    {"Validate ROM and tools", "Checking ROM and C++ toolchain.", 1},
    {"Prepare CPU code", "Locating this project's translated CPU code.", 2},
    {"Generate audio code", "Generating audio microcode from your ROM.", 3},
    {"Compile game module", "Compiling the game module with your C++ compiler.", 4},
    {"Validate game module", "Checking module ABI and exported symbols.", 5},
    {"Install game module", "Installing into your user data folder.", 6},
    {"Ready to ride", "", 7},
    {"Setup needs attention", "", -1},
};

const PhaseRow* phase_row(Phase phase) {
    const auto index = static_cast<int32_t>(phase);
    // 9 is the last index of kPhases and must change with the table. Callers turn the null into
    // "Setup", an empty text or -1.
    if (index < 0 || index > 9) {
        return nullptr;
    }
    return &kPhases[index];
}

struct ProgressWord {
    std::string_view word;
    Phase phase;
};

// Compared as whole words, so "validate" cannot catch "validate_module".
constexpr ProgressWord kWords[] = {
    {"validate", Phase::ValidateRom},
    {"cpu", Phase::PrepareCpu},
    {"rsp", Phase::GenerateAudio},
    {"compile", Phase::CompileModule},
    {"validate_module", Phase::ValidateModule},
    {"install", Phase::InstallModule},
};

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r' || c == '\n'; }

// A signed 32-bit decimal number with an optional sign and nothing else.
std::optional<int32_t> parse_count(std::string_view field) {
    size_t i = 0;
    bool negative = false;
    if (i < field.size() && (field[i] == '+' || field[i] == '-')) {
        negative = field[i] == '-';
        ++i;
    }
    // Rejects an empty field and a lone sign.
    if (i == field.size()) {
        return std::nullopt;
    }
    int64_t value = 0;
    for (; i < field.size(); ++i) {
        if (field[i] < '0' || field[i] > '9') {
            return std::nullopt;
        }
        value = value * 10 + (field[i] - '0');
        // Stopping at each digit keeps a long number from overflowing the 64-bit value. The limit
        // is one above the 32-bit maximum so that -2147483648 can still pass.
        if (value > int64_t{std::numeric_limits<int32_t>::max()} + 1) {
            return std::nullopt;
        }
    }
    value = negative ? -value : value;
    // Here the sign is known, so 2147483648 is refused while -2147483648 is kept.
    if (value > std::numeric_limits<int32_t>::max() || value < std::numeric_limits<int32_t>::min()) {
        return std::nullopt;
    }
    return static_cast<int32_t>(value);
}

}  // namespace

const char* phase_name(Phase phase) {
    const PhaseRow* row = phase_row(phase);
    return row ? row->name : "Setup";
}

const char* phase_detail(Phase phase) {
    const PhaseRow* row = phase_row(phase);
    return row ? row->detail : "";
}

int step_row(Phase phase) {
    const PhaseRow* row = phase_row(phase);
    return row ? row->row : -1;
}

const char* action_label(Action action) {
    switch (action) {
        case Action::UseSavedRom:
            return "Use saved ROM";
        case Action::ChooseRom:
            return "Choose ROM";
        case Action::Cancel:
            return "Cancel";
        case Action::Retry:
            return "Retry";
        case Action::Start:
            return "Start";
        case Action::Quit:
            return "Quit";
        default:
            return "";
    }
}

bool is_progress_line(const std::string& line) {
    // The size test comes first so that memcmp does not read past a short line.
    return line.size() >= kProgressPrefixSize && std::memcmp(line.data(), kProgressPrefix, kProgressPrefixSize) == 0;
}

// Takes a word and two counts after the prefix. "compile 12 80" sets CompileModule with done 12
// and total 80, while "cpu 1 1" sets PrepareCpu with both at 0. A malformed line or an unknown
// word changes nothing.
void Model::line(const std::string& text) {
    if (!is_progress_line(text)) {
        return;
    }
    std::vector<std::string_view> fields;
    const std::string_view rest = std::string_view(text).substr(kProgressPrefixSize);
    size_t i = 0;
    while (i < rest.size()) {
        // Skipping whole runs of blanks means that double spaces make no empty fields.
        while (i < rest.size() && is_blank(rest[i])) {
            ++i;
        }
        const size_t begin = i;
        while (i < rest.size() && !is_blank(rest[i])) {
            ++i;
        }
        // False only when trailing blanks ended the line.
        if (i > begin) {
            fields.push_back(rest.substr(begin, i - begin));
        }
    }
    if (fields.size() != 3) {
        return;
    }
    const std::optional<int32_t> a = parse_count(fields[1]);
    const std::optional<int32_t> b = parse_count(fields[2]);
    // Together these tests also keep the total from being negative; "0 0" is accepted.
    if (!a || !b || *a < 0 || *a > *b) {
        return;
    }
    for (const ProgressWord& word : kWords) {
        if (word.word == fields[0]) {
            phase = word.phase;
            const bool counted = word.phase == Phase::CompileModule;
            done = counted ? *a : 0;
            total = counted ? *b : 0;
            return;
        }
    }
}

void set_buttons(View& view) {
    auto put = [&view](std::initializer_list<Action> actions) {
        // Clears all three slots first, so a shorter list leaves no old action behind. The lists
        // must not exceed three, as put does not check.
        view.actions = {Action::None, Action::None, Action::None};
        int32_t count = 0;
        for (Action action : actions) {
            view.actions[static_cast<size_t>(count++)] = action;
        }
        view.action_count = count;
    };
    switch (view.phase) {
        case Phase::Welcome:
        case Phase::ChooseRom:
            // With a saved ROM, its button comes first and so receives the initial focus.
            if (view.saved_rom_name.empty()) {
                put({Action::ChooseRom, Action::Quit});
            } else {
                put({Action::UseSavedRom, Action::ChooseRom, Action::Quit});
            }
            break;
        case Phase::Ready:
            put({Action::Start});
            break;
        case Phase::NeedsAttention:
            put({Action::Retry, Action::ChooseRom, Action::Quit});
            break;
        case Phase::ValidateRom:
        case Phase::PrepareCpu:
        case Phase::GenerateAudio:
        case Phase::CompileModule:
        case Phase::ValidateModule:
        case Phase::InstallModule:
            put({Action::Cancel});
            break;
        default:
            put({});
            break;
    }
    // The old indices referred to the previous button list. Focus is 0 even when that list is now
    // empty, so action_count decides whether a button is there.
    view.focus = 0;
    view.hover = -1;
}

void set_phase(View& view, Phase phase, std::string&& message) {
    if (phase == Phase::NeedsAttention) {
        // Must run before the phase is overwritten, as it records the step that was under way.
        view.failed_phase = view.phase;
    }
    view.phase = phase;
    view.message = std::move(message);
    // Entering CompileModule this way keeps whatever counts were there.
    if (phase != Phase::CompileModule) {
        view.done = 0;
        view.total = 0;
    }
    set_buttons(view);
}

// The limit is in bytes and leaves out the dots, so a result can be three bytes longer. With limit
// 4, "abcé" (five bytes) would be cut inside the é, so the cut moves to 3 and gives "abc...".
std::string shorten_line(const std::string& line, size_t limit) {
    if (line.size() <= limit) {
        return line;
    }
    // line[limit] exists because the line is longer than the limit.
    size_t cut = limit;
    // Step back over continuation bytes so no character is split.
    while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) {
        --cut;
    }
    return line.substr(0, cut) + "...";
}

void on_builder_line(View& view, RecentLines& recent, const std::string& line) {
    const Phase before = view.phase;
    view.line(line);
    if (is_progress_line(line)) {
        // Repeated compile lines change only the counts; the message is replaced just when the
        // phase moves.
        if (view.phase != before) {
            view.message = phase_detail(view.phase);
        }
        // Any line with the prefix stops here, even a malformed one, so protocol text stays out of
        // the recent lines.
        return;
    }
    if (line.empty()) {
        return;
    }
    recent.push_back(shorten_line(line, kShownLineBytes));
    // One line is added per call, so dropping one is enough to hold the limit.
    if (recent.size() > kRecentLineCount) {
        recent.pop_front();
    }
}

}  // namespace phc::first_run
