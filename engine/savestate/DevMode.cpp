/*
 * Runs development savestate commands on the driver from two sources: key presses and an optional
 * control file. Callers run init once, then poll repeatedly; until init turns the mode on, poll
 * returns at once. The file is read again from its start at most once per kReadInterval, and the
 * highest sequence number seen so far decides which lines are new. The free functions at the end
 * share one Mode, built on first use.
 */
#include "engine/savestate/DevMode.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace phc::savestate::dev {

Hooks program_hooks() {
    Hooks hooks;
    hooks.now = [] { return driver::Clock::now(); };
    hooks.setting = [](const char* name) -> std::optional<std::string> {
        const char* value = std::getenv(name);
        if (value == nullptr)
            return std::nullopt;
        return std::string(value);
    };
    hooks.log = [](const std::string& line) {
        // Adds no newline, so each caller ends its own line with one.
        std::fputs(line.c_str(), stderr);
        std::fflush(stderr);
    };
    return hooks;
}

std::optional<FaultPoint> fault_from_name(const std::string& name) {
    // The loop walks the values from 0 up to DuringRollback, so a fault point numbered after it is
    // not found by name until this bound moves.
    for (uint8_t value = 0; value <= static_cast<uint8_t>(FaultPoint::DuringRollback); ++value) {
        if (name == fault_name(static_cast<FaultPoint>(value)))
            return static_cast<FaultPoint>(value);
    }
    return std::nullopt;
}

bool Mode::init() {
    enabled_ = hooks_.setting("PHC_P4_SAVESTATE_DEV") == std::optional<std::string>("1") && driver_.enabled();
    if (!enabled_)
        return false;
    control_file_ = hooks_.setting("PHC_P4_SAVESTATE_CONTROL").value_or("");
    hooks_.log(
        "P4 DEV savestate DEVELOPMENT ONLY: in-memory single snapshot. Ctrl+F6=capture Ctrl+F7=restore "
        "control_file=" +
        (control_file_.empty() ? std::string("(none)") : control_file_) + "\n");
    return true;
}

void Mode::poll(bool f6, bool f7) {
    if (!enabled_)
        return;
    // Compares with the previous poll, so a key held over many polls acts once, on the poll that
    // first sees it down.
    if (f6 && !previous_f6_)
        driver_.dev_capture();
    if (f7 && !previous_f7_)
        driver_.dev_restore(FaultPoint::None);
    previous_f6_ = f6;
    previous_f7_ = f7;
    if (control_file_.empty())
        return;
    const driver::Clock::time_point now = hooks_.now();
    if (now < next_read_)
        return;
    next_read_ = now + kReadInterval;
    std::ifstream file(control_file_);
    std::string line;
    while (std::getline(file, line)) {
        std::istringstream words(line);
        std::string sequence_text;
        std::string command;
        if (!(words >> sequence_text >> command))
            continue;
        // An unsigned decimal number, digits only, that fits in 64 bits.
        if (sequence_text.find_first_not_of("0123456789") != std::string::npos)
            continue;
        uint64_t sequence = 0;
        bool fits = true;
        for (char digit : sequence_text) {
            const uint64_t d = static_cast<uint64_t>(digit - '0');
            // Tests before multiplying, because unsigned arithmetic would wrap silently. With
            // 1844674407370955161 read so far, a next digit of 5 gives exactly UINT64_MAX and
            // passes; a 6 lowers the limit to 1844674407370955160 and the line is skipped.
            if (sequence > (UINT64_MAX - d) / 10) {
                fits = false;
                break;
            }
            sequence = sequence * 10 + d;
        }
        if (!fits)
            continue;
        std::optional<std::string> argument;
        if (std::string word; words >> word)
            argument = word;
        // The mark starts at 0, so numbering must begin at 1 or higher. After 5 has run, a later
        // line numbered 3 or 5 is ignored.
        if (sequence <= highest_sequence_)
            continue;
        // Recorded before the command runs, so an unknown command also uses up its number and is
        // logged once.
        highest_sequence_ = sequence;
        run(sequence, command, argument);
    }
}

void Mode::run(uint64_t sequence, const std::string& command, const std::optional<std::string>& argument) {
    if (command == "capture") {
        driver_.dev_capture();
    } else if (command == "restore") {
        FaultPoint fault = FaultPoint::None;
        if (argument) {
            if (const auto named = fault_from_name(*argument)) {
                fault = *named;
            } else {
                // An unknown name still restores, with no fault injected.
                hooks_.log("P4 DEV unknown fault '" + *argument + "' ignored\n");
            }
        }
        driver_.dev_restore(fault);
    } else if (command == "quicksave") {
        driver_.quick_save(argument.value_or("quick"));
    } else if (command == "quickload") {
        driver_.quick_load(argument.value_or("quick"));
    } else {
        hooks_.log("P4 DEV unknown command '" + command + "' (seq=" + std::to_string(sequence) + ")\n");
    }
}

namespace {
Mode& process_mode() {
    static Mode mode(driver::instance(), program_hooks());
    return mode;
}
}  // namespace

bool init() { return process_mode().init(); }
bool enabled() { return process_mode().enabled(); }
void poll(bool f6, bool f7) { process_mode().poll(f6, f7); }

}  // namespace phc::savestate::dev
