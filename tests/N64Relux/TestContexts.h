#pragma once
// Hand-built translation contexts for the analysis and translation tests: one
// relocatable section at kBase holding functions of hand-encoded instructions
// back to back, its binary holding the same words big-endian, as a mod's would.

#include <cstdint>
#include <string>
#include <vector>

#include "N64Relux/N64Relux.h"

namespace n64relux_test {

inline constexpr uint32_t kBase = 0x80800000;

struct TestFunction {
    std::string name;
    std::vector<uint32_t> instructions;
};

// Appends a word to a binary in big-endian byte order.
inline void put_be32(std::vector<uint8_t>& binary, uint32_t value) {
    binary.push_back(static_cast<uint8_t>(value >> 24));
    binary.push_back(static_cast<uint8_t>(value >> 16));
    binary.push_back(static_cast<uint8_t>(value >> 8));
    binary.push_back(static_cast<uint8_t>(value));
}

// A context whose one section holds the functions in order, followed by data
// words (jump tables, global offset table entries) in the same section.
inline N64Relux::Context make_context(const std::vector<TestFunction>& functions,
                                      const std::vector<uint32_t>& data_words = {}) {
    N64Relux::Context context;
    N64Relux::Section section;
    section.ram_addr = kBase;
    section.rom_addr = 0;
    section.relocatable = true;
    section.executable = true;
    section.name = "mod_section_0";
    uint32_t offset = 0;
    for (const TestFunction& test_function : functions) {
        N64Relux::Function function;
        function.name = test_function.name;
        function.vram = kBase + offset;
        function.rom = offset;
        function.section_index = 0;
        for (const uint32_t instruction : test_function.instructions) {
            // Stored as the file's four bytes: the big-endian value, read in host order.
            function.words.push_back(__builtin_bswap32(instruction));
            put_be32(context.binary, instruction);
            offset += 4;
        }
        context.functions_at_address[function.vram].push_back(context.functions.size());
        context.functions.push_back(std::move(function));
    }
    for (const uint32_t word : data_words) {
        put_be32(context.binary, word);
        offset += 4;
    }
    section.size = offset;
    context.sections.push_back(std::move(section));
    context.section_functions.push_back({});
    for (size_t i = 0; i < context.functions.size(); i++) {
        context.section_functions[0].push_back(i);
    }
    return context;
}

// The decoded instructions of a function, as the driver builds them.
inline std::vector<rabbitizer::InstructionCpu> decode(const N64Relux::Function& function) {
    std::vector<rabbitizer::InstructionCpu> instructions;
    uint32_t vram = function.vram;
    for (const uint32_t word : function.words) {
        instructions.emplace_back(__builtin_bswap32(word), vram);
        vram += 4;
    }
    return instructions;
}

}  // namespace n64relux_test
