// The savestate driver's start-up contract and the audio ledger; the savestate
// work itself is still to come (see the header).
#include "engine/savestate/Savestate.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "engine/quiescence/Quiescence.h"

namespace phc::savestate {

namespace {
std::atomic<bool> g_enabled{false};
driver::Config g_config;
}  // namespace

namespace driver {

bool init(const Config& config) {
    try {
        phc::quiescence::enable();
    } catch (const std::logic_error& error) {
        std::fprintf(stderr, "SAVESTATE disabled: %s\n", error.what());
        return false;
    }
    g_config = config;
    g_enabled.store(true);
    return true;
}

void shutdown() { g_enabled.store(false); }
bool enabled() { return g_enabled.load(); }
const Config& config() { return g_config; }
void poll() {}
void set_memory(uint8_t*) {}
void quick_save(const std::string&) {}
void quick_load(const std::string&) {}

const char* notice_text(Notice notice) {
    switch (notice) {
        case Notice::Saved: return "Saved";
        case Notice::Loaded: return "Loaded";
        case Notice::Busy: return "Busy";
        case Notice::SaveFailed: return "Save failed";
        case Notice::LoadFailed: return "Load failed";
    }
    return "Unknown";
}

bool notice_is_error(Notice notice) { return notice == Notice::SaveFailed || notice == Notice::LoadFailed; }

}  // namespace driver

namespace dev {
void init() {}
void poll(bool, bool) {}
}  // namespace dev

namespace toast {
void show(const std::string& text, bool error) {
    std::fprintf(stderr, "SAVESTATE %s: %s\n", error ? "error" : "notice", text.c_str());
}
void update() {}
}  // namespace toast


}  // namespace phc::savestate
