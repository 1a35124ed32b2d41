#pragma once
// Random audio tasks for holding the vector lanes to the scalar reference: a
// byte source (a seed or a fuzzer's input) chooses the data segment's
// constants, DMEM's contents, RDRAM's state records and a list of commands with
// random fields; both forms run the same task and must leave the same DMEM,
// RDRAM and exit reason.

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "game/rsp/Microcode.h"
#include "tests/fixtures/AudioTaskData.h"
#include "tests/fixtures/GuestRdram.h"

namespace phc::test {

// Random values from a fuzzer's bytes, then from a generator seeded by them.
class ByteSource {
public:
    ByteSource(const uint8_t* data, size_t size) : data_(data), size_(size), random_(seed(data, size)) {}
    explicit ByteSource(uint32_t seed) : random_(seed) {}
    uint32_t next() {
        if (at_ + 4 <= size_) {
            uint32_t v;
            std::memcpy(&v, data_ + at_, 4);
            at_ += 4;
            return v;
        }
        return static_cast<uint32_t>(random_());
    }
    uint32_t below(uint32_t n) { return next() % n; }

private:
    static uint32_t seed(const uint8_t* data, size_t size) {
        uint32_t h = 2166136261u;
        for (size_t i = 0; i < size; ++i)
            h = (h ^ data[i]) * 16777619u;
        return h;
    }
    const uint8_t* data_ = nullptr;
    size_t size_ = 0;
    size_t at_ = 0;
    std::mt19937 random_;
};

// RDRAM the random tasks use: state records and sample data.
inline constexpr uint32_t kRandomRegion = 0x00010000;
inline constexpr uint32_t kRandomRegionSize = 0x4000;

// Writes a random task into RDRAM and fills DMEM as the task runner does.
inline void make_random_task(GuestRdram& memory, GuestRdram& twin, ByteSource& bytes) {
    // The segment does not depend on the bytes: made once, copied for each task.
    static const std::vector<uint8_t> segment = audio_data_segment();
    std::vector<uint8_t> data = segment;
    // Random constants and tables, keeping the command table.
    const bool random_constants = bytes.below(4) != 0;
    if (random_constants) {
        for (uint32_t i = 0; i < 0x10; ++i)
            data[i] = static_cast<uint8_t>(bytes.next());
        for (uint32_t i = 0x30; i < 0x320; ++i)
            data[i] = static_cast<uint8_t>(bytes.next());
    }
    // Random resample vectors mostly saturate every position; half the time
    // they are small instead (C 0..2, A and E -8..8, E[2] and E[4] even now and
    // then, G 0..2), so positions move through DMEM in range.
    if (random_constants && bytes.below(2) == 0) {
        const auto small = [&](uint32_t at, int low, int high) {
            const auto v = static_cast<uint16_t>(low + static_cast<int>(bytes.below(high - low + 1)));
            data[at] = static_cast<uint8_t>(v >> 8);
            data[at + 1] = static_cast<uint8_t>(v);
        };
        const bool even = bytes.below(2) == 0;
        for (uint32_t k = 0; k < 8; ++k) {
            small(0x040 + 2 * k, -8, 8);
            small(0x050 + 2 * k, 0, 2);
            small(0x060 + 2 * k, -8, 8);
            for (uint32_t j = 0; j < 4; ++j)
                small(0x070 + 16 * j + 2 * k, 0, 2);
        }
        if (even) {
            data[0x065] &= 0xFE;
            data[0x069] &= 0xFE;
        }
    }
    // Now and then the samples and the resample coefficients are mostly the
    // values where products saturate and sums wrap.
    const bool extremes = bytes.below(4) == 0;
    const auto halfword = [&]() -> uint32_t {
        static const uint16_t values[] = {0x8000, 0x8001, 0xFFFF, 0x0000, 0x0001, 0x4000, 0x7FFF};
        return bytes.below(4) == 0 ? bytes.next() & 0xFFFF : values[bytes.below(7)];
    };
    if (extremes) {
        for (uint32_t i = audio_data::kResampleTable; i < 0x2C0; i += 2) {
            const uint32_t v = halfword();
            data[i] = static_cast<uint8_t>(v >> 8);
            data[i + 1] = static_cast<uint8_t>(v);
        }
    }
    uint8_t* rdram = memory.rdram();
    for (uint32_t i = 0; i < kRandomRegionSize; i += 4) {
        const uint32_t v = bytes.next();
        std::memcpy(rdram + kRandomRegion + i, &v, 4);
    }
    AudioCommandList list;
    const uint32_t commands = 1 + bytes.below(48);
    const auto state = [&] {
        return kRandomRegion + (bytes.below(kRandomRegionSize - 0x60) & ~(bytes.below(2) ? 7u : 0u));
    };
    // Offsets mostly 16-byte aligned inside the sample area, now and then anywhere.
    const auto offset = [&]() -> uint16_t {
        if (bytes.below(16) == 0)
            return static_cast<uint16_t>(bytes.next());
        return static_cast<uint16_t>(bytes.below(0x900) & ~15u);
    };
    const auto count = [&]() -> uint16_t {
        if (bytes.below(16) == 0)
            return static_cast<uint16_t>(bytes.next());
        return static_cast<uint16_t>(bytes.below(0x180));
    };
    for (uint32_t c = 0; c < commands; ++c) {
        const uint8_t flags = static_cast<uint8_t>(bytes.next());
        switch (bytes.below(14)) {
            case 0:
                list.set_buffer(0, offset(), offset(), count());
                break;
            case 1:
                list.set_buffer(8, offset(), offset(), offset());
                break;
            case 2:
                list.adpcm_decode(flags, state());
                break;
            case 3:
                list.resample(flags, static_cast<uint16_t>(bytes.next()), state());
                break;
            case 4:
                list.env_mix(flags, state());
                break;
            case 5:
                list.set_volume(static_cast<uint8_t>(flags & 0x0E), static_cast<uint16_t>(bytes.next()), bytes.next());
                break;
            case 6:
                list.mix(static_cast<uint16_t>(bytes.next()), offset(), offset());
                break;
            case 7:
                list.pole_filter(flags, static_cast<uint16_t>(bytes.next()), state());
                break;
            case 8:
                list.interleave(offset(), offset());
                break;
            case 9:
                list.load_codebook(static_cast<uint16_t>(bytes.below(0x101)), state());
                break;
            case 10:
                list.set_loop(state());
                break;
            case 11:
                list.dmem_move(offset(), offset(), count());
                break;
            case 12:
                list.clear_buffer(offset(), count());
                break;
            default:
                list.set_buffer(0, offset(), offset(), static_cast<uint16_t>(bytes.below(0x100)));
                list.load_buffer(state());
                break;
        }
    }
    AudioTaskPlace place;
    write_audio_task(rdram, place, data, list);
    std::memcpy(twin.rdram() + kRandomRegion, rdram + kRandomRegion, kRandomRegionSize);
    write_audio_task(twin.rdram(), place, data, list);
    load_audio_task_into_dmem(rdram, place.task, dmem);
    // DMEM's sample area and scratch start random as well.
    for (uint32_t a = 0x5C0; a < 0xFC0; a += 4) {
        const uint32_t v = extremes ? (halfword() << 16) | halfword() : bytes.next();
        std::memcpy(dmem + a, &v, 4);
    }
}

// Runs the task placed in DMEM in two forms from the same start: the vector
// lanes (with the processor's AVX2 forms, or in their portable form) on
// `memory`, the reference on `twin` (the same contents: a task can reach all
// of the 16 MiB its transfers address). Empty when they agree, else what
// differs.
inline std::string compare_lanes(GuestRdram& memory, GuestRdram& twin,
                                 game::rsp::Lanes vector_form = game::rsp::Lanes::Vector) {
    std::vector<uint8_t> start_dmem(dmem, dmem + 0x1000);
    const int vector_result = game::rsp::run_audio_task(memory.rdram(), vector_form);
    std::vector<uint8_t> vector_dmem(dmem, dmem + 0x1000);
    std::memcpy(dmem, start_dmem.data(), 0x1000);
    const int scalar_result = game::rsp::run_audio_task(twin.rdram(), game::rsp::Lanes::Scalar);
    if (vector_result != scalar_result) {
        return "exit " + std::to_string(vector_result) + " vs " + std::to_string(scalar_result);
    }
    for (uint32_t a = 0; a < 0x1000; ++a) {
        if (vector_dmem[a ^ 3] != dmem[a ^ 3])
            return "DMEM byte " + std::to_string(a);
    }
    constexpr uint32_t kReach = (16u << 20) + 0x1000;
    if (std::memcmp(memory.rdram(), twin.rdram(), kReach) != 0) {
        for (uint32_t a = 0; a < kReach; ++a) {
            if (memory.rdram()[a ^ 3] != twin.rdram()[a ^ 3])
                return "RDRAM byte " + std::to_string(a);
        }
    }
    return "";
}

}  // namespace phc::test
