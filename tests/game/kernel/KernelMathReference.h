#pragma once
// Comparison of the host kernel math with the plain C reference run under
// qemu-mips. A test queues commands, each with the host evaluation that must
// print the same line; run() sends the whole script to the reference at once and
// compares line by line, reporting the first mismatches with their commands.

#include <gtest/gtest.h>

#include <cfenv>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "execution/guest/Context.h"
#include "execution/guest/GuestMemory.h"
#include "tests/fixtures/GuestRdram.h"
#include "tests/fixtures/MipsReference.h"
#include "tests/fixtures/PeerTools.h"

namespace phc::test {

inline std::string hex_bytes(const std::vector<uint8_t>& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(2 * bytes.size());
    for (uint8_t b : bytes) {
        text.push_back(digits[b >> 4]);
        text.push_back(digits[b & 15]);
    }
    return text;
}

inline std::string hex_value(uint64_t value, int width) {
    char text[24];
    std::snprintf(text, sizeof text, "%0*llx", width, static_cast<unsigned long long>(value));
    return text;
}

inline std::string hex_plain(uint64_t value) { return hex_value(value, 1); }

inline std::vector<std::string> split_words(const std::string& line) {
    std::istringstream stream(line);
    std::vector<std::string> words;
    for (std::string word; stream >> word;) {
        words.push_back(word);
    }
    return words;
}

class KernelMathReference : public ::testing::Test {
protected:
    // The reference line is handed to the host evaluation for the few commands
    // whose host side needs a value only the reference can supply (the libm
    // trigonometry of the perspective).
    using HostEvaluation = std::function<std::string(const std::string& reference_line)>;

    void SetUp() override {
        if (reference_program().empty() || qemu_mips_path().empty()) {
            PHC_PEER_MISSING(
                "MIPS reference peer not available: install gcc-mips-linux-gnu, "
                "libc6-dev-mips-cross and qemu-user (scripts/setup --tests) and reconfigure");
        }
        rdram_.clear(0x00400000);
    }

    void TearDown() override { std::fesetround(FE_TONEAREST); }

    static const std::string& reference_program() {
        static const std::string path = PHC_KERNEL_MATH_REFERENCE;
        return path;
    }

    void add(const std::string& command, HostEvaluation host) {
        script_ += command;
        script_ += '\n';
        commands_.push_back(command);
        hosts_.push_back(std::move(host));
    }

    // A state command ("ok" on both sides) whose host side is done by apply.
    void add_state(const std::string& command, std::function<void()> apply) {
        add(command, [apply = std::move(apply)](const std::string&) {
            apply();
            return std::string("ok");
        });
    }

    void run() {
        const std::string output = run_mips_program(reference_program(), script_);
        std::istringstream lines(output);
        std::vector<std::string> reference;
        for (std::string line; std::getline(lines, line);) {
            reference.push_back(line);
        }
        ASSERT_EQ(reference.size(), commands_.size()) << "the reference answered a different number of commands";
        int mismatches = 0;
        for (size_t k = 0; k < commands_.size(); ++k) {
            const std::string host = hosts_[k](reference[k]);
            if (host != reference[k] && ++mismatches <= 8) {
                ADD_FAILURE() << "command: " << abbreviate(commands_[k]) << "\n  qemu: " << reference[k]
                              << "\n  host: " << host;
            }
        }
        EXPECT_EQ(mismatches, 0) << "of " << commands_.size() << " commands";
        compared_ = commands_.size();
        script_.clear();
        commands_.clear();
        hosts_.clear();
    }

    size_t compared() const { return compared_; }

    static std::string abbreviate(const std::string& text) {
        return text.size() <= 300 ? text : text.substr(0, 300) + "...";
    }

    // Random values that favour the edges of their width.
    int32_t edgy_s32() {
        static const int32_t edges[] = {0,       1,       -1,        4096,      -4096,         4095,          -4095,
                                        4097,    -4097,   INT32_MAX, INT32_MIN, INT32_MAX - 1, INT32_MIN + 1, 0x7FFF,
                                        -0x8000, 0x10000, -0x10000,  0x00018000};
        if (random_() % 3 == 0) {
            return edges[random_() % std::size(edges)];
        }
        return static_cast<int32_t>(random_());
    }

    int16_t edgy_s16() {
        static const int16_t edges[] = {0, 1, -1, 4096, -4096, 4095, -4095, 32767, -32768, 2, -2, -5};
        if (random_() % 3 == 0) {
            return edges[random_() % std::size(edges)];
        }
        return static_cast<int16_t>(random_());
    }

    std::vector<uint8_t> random_bytes(size_t n) {
        std::vector<uint8_t> bytes(n);
        for (auto& b : bytes) {
            b = static_cast<uint8_t>(random_());
        }
        return bytes;
    }

    // Register context with a stack for arguments past the fourth.
    relux_context context(std::initializer_list<uint32_t> registers, std::initializer_list<uint32_t> stack = {}) {
        relux_context ctx{};
        unsigned index = 0;
        for (uint32_t value : registers) {
            ctx.r[guest::a0 + index++] = guest::sign_extend32(value);
        }
        ctx.r[guest::sp] = guest::sign_extend32(kStack);
        index = 4;
        for (uint32_t value : stack) {
            rdram_.set_u32(kStack + 4 * index++, value);
        }
        return ctx;
    }

    static constexpr uint32_t kStack = 0x803F0000;

    GuestRdram rdram_;
    std::mt19937 random_{20240601};

private:
    std::string script_;
    std::vector<std::string> commands_;
    std::vector<HostEvaluation> hosts_;
    size_t compared_ = 0;
};

}  // namespace phc::test
