#pragma once
// Shared by the frame tests: the fixture game module's path, the fixture's
// function addresses and result words, and a host-side run of its start-up.

#include <cstdint>
#include <string>

#include "engine/module/GameModule.h"
#include "tests/fixtures/GuestRdram.h"

namespace phc::test::frame {

inline constexpr uint32_t kResults = 0x80100000u;
inline constexpr uint64_t kStartupId = 0x0000100100000000ull;
inline constexpr uint64_t kMainId = 0x0000105100041C4Cull;    // fixtureMain at 0x8004209C
inline constexpr uint64_t kStaticId = 0x00001051000A2488ull;  // static_5_800A28D8
inline constexpr uint32_t kFixtureFunctionCount = 6;

// Loads the fixture module into `module`; fails the test when it does not load.
void load_fixture(module::GameModule& module);

// The address of an exported symbol of the loaded module.
void* module_symbol(const module::GameModule& module, const char* name);

// Installs the hooks the fixture's transfers need: a native routine for
// osGetThreadId_relux that answers 77.
void install_fixture_routines();

// Runs the start-up function through the record's entrypoint callback.
void run_startup(const module::GameModule& module, GuestRdram& ram);

// Checks the words the fixture's call graph leaves behind.
void expect_fixture_results(const GuestRdram& ram);

}  // namespace phc::test::frame
