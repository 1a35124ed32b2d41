#pragma once
// The development savestate mode: one in-memory snapshot (the driver's), Ctrl+F6
// captures it and Ctrl+F7 restores it, and an optional command file lets a
// script drive captures, restores with injected fault points and quick saves
// and loads. Off unless PHC_P4_SAVESTATE_DEV is exactly "1" and the driver is
// enabled. Main thread only.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "engine/savestate/Driver.h"

namespace phc::savestate::dev {

inline constexpr std::chrono::milliseconds kReadInterval{100};

// What the mode reads of the program; tests replace them.
struct Hooks {
    std::function<driver::Clock::time_point()> now;
    // An environment variable's value, nullopt when unset.
    std::function<std::optional<std::string>(const char* name)> setting;
    // One standard-error line.
    std::function<void(const std::string& line)> log;
};
Hooks program_hooks();

// The fault point of a name as fault_name gives it.
std::optional<FaultPoint> fault_from_name(const std::string& name);

class Mode {
public:
    Mode(driver::Driver& driver, Hooks hooks) : driver_(driver), hooks_(std::move(hooks)) {}

    bool init();
    bool enabled() const { return enabled_; }
    const std::string& control_file() const { return control_file_; }
    void poll(bool f6, bool f7);

private:
    void run(uint64_t sequence, const std::string& command, const std::optional<std::string>& argument);

    driver::Driver& driver_;
    Hooks hooks_;
    bool enabled_ = false;
    std::string control_file_;
    bool previous_f6_ = false;
    bool previous_f7_ = false;
    driver::Clock::time_point next_read_{};
    uint64_t highest_sequence_ = 0;
};

// ---- The process's mode over the process's driver ----

// Enables the mode from the environment and prints its line; whether it is on.
bool init();
bool enabled();
// The F6 and F7 key states while a Ctrl key is held (false otherwise).
void poll(bool f6, bool f7);

}  // namespace phc::savestate::dev
