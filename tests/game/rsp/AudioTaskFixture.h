#pragma once
// A task under test: RDRAM with the synthetic data segment, a command list,
// DMEM filled as the task runner fills it, and the microcode run on it.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "game/rsp/Microcode.h"
#include "tests/fixtures/AudioTaskData.h"
#include "tests/fixtures/GuestRdram.h"

namespace phc::test {

class AudioTaskTest : public ::testing::Test {
protected:
    GuestRdram memory;
    AudioTaskPlace place;
    std::vector<uint8_t> data = audio_data_segment();
    game::rsp::Dmem dm{dmem};

    void SetUp() override { std::memset(dmem, 0, sizeof dmem); }

    // Places the task and fills DMEM; what a test sets in DMEM afterwards stays.
    void prepare(const AudioCommandList& list) { prepare(list.words(), list.bytes()); }
    void prepare(const std::vector<uint32_t>& words, uint32_t data_size) {
        write_audio_task(memory.rdram(), place, data, words, data_size);
        load_audio_task_into_dmem(memory.rdram(), place.task, dmem);
    }
    int run(game::rsp::Lanes lanes = game::rsp::Lanes::Vector) {
        return game::rsp::run_audio_task(memory.rdram(), lanes);
    }
    int run(const AudioCommandList& list, game::rsp::Lanes lanes = game::rsp::Lanes::Vector) {
        prepare(list);
        return run(lanes);
    }

    // RDRAM by physical address, big-endian.
    uint16_t r16(uint32_t physical) const { return memory.u16(0x80000000u | physical); }
    void set_r16(uint32_t physical, uint16_t v) { memory.set_u16(0x80000000u | physical, v); }
    void fill_dmem(uint32_t from, uint32_t bytes, uint8_t value) {
        for (uint32_t b = 0; b < bytes; ++b)
            dm.set_u8(from + b, value);
    }
};

}  // namespace phc::test
