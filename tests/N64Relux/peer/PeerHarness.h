#pragma once
// The instruction peer: small MIPS functions built by the cross compiler into
// a freestanding harness and run under qemu from state records, and the same
// functions translated by the live generator and run on a fake guest from the
// same states. o32 cases run under qemu-mips -cpu 24Kf (FR = 0), n32 cases as
// MIPS III code under qemu-mipsn32 -cpu R4000 (FR = 1).

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "N64Relux/N64Relux.h"
#include "tests/N64Relux/FakeGuest.h"

namespace n64relux_test {

enum class Abi { O32, N32 };

// One machine state as the harness reads and writes it.
struct PeerState {
    std::array<uint64_t, 32> gpr{};
    uint64_t hi = 0;
    uint64_t lo = 0;
    // o32: the 32-bit word of each single register; n32: the 64-bit register.
    std::array<uint64_t, 32> fpr{};
    uint32_t fcsr = 0;
    std::array<uint8_t, 256> memory{};
};

struct PeerFunction {
    uint32_t address = 0;
    std::vector<uint32_t> words;  // big-endian bytes, as the symbol file keeps them
};

// Builds the harness for a list of function bodies (assembler text, lines
// separated by ';'), each followed by jr $31. A function named "phc_helper"
// follows them (adds 100 to $2) for calls. Empty error text on success.
class PeerProgram {
public:
    PeerProgram(Abi abi, const std::vector<std::string>& bodies, const std::filesystem::path& folder);
    const std::string& error() const { return error_; }
    const std::vector<PeerFunction>& functions() const { return functions_; }  // bodies, then the helper
    uint32_t memory_address() const { return memory_address_; }
    // Runs function index on each state under qemu.
    std::vector<PeerState> run(const std::vector<std::pair<uint32_t, PeerState>>& records);

private:
    Abi abi_;
    std::filesystem::path folder_;
    std::filesystem::path program_;
    std::string error_;
    std::vector<PeerFunction> functions_;
    uint32_t memory_address_ = 0;
};

// The same functions translated as one unit and run on a fake guest.
class LiveUnit {
public:
    LiveUnit(Abi abi, const std::vector<PeerFunction>& functions, uint32_t memory_address);
    bool good() const { return output_.good; }
    PeerState run(uint32_t function, const PeerState& state);
    N64Relux::Context& context() { return context_; }

private:
    Abi abi_;
    uint32_t memory_address_;
    N64Relux::Context context_;
    N64Relux::LiveGeneratorOutput output_;
    FakeGuest guest_;
};

bool cross_tools_available();

}  // namespace n64relux_test
