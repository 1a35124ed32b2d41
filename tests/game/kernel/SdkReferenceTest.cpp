// The SDK matrix routines under each of the four rounding modes, and the SDK
// Controller Pak routines over the same scripted device, against the MIPS
// reference under qemu, bit for bit.

#include <array>
#include <bit>
#include <cfenv>
#include <cmath>
#include <limits>
#include <numbers>

#include "game/kernel/SdkMatrix.h"
#include "game/kernel/SdkPfs.h"
#include "tests/game/kernel/KernelMathReference.h"
#include "tests/game/kernel/ScriptedPfsDevice.h"

namespace phc::test {
namespace {

constexpr uint32_t kFloatMatrix = 0x80200000;
constexpr uint32_t kFixedMatrix = 0x80200040;
constexpr uint32_t kNorm = 0x80200080;
constexpr uint32_t kData = 0x80201000;
constexpr uint32_t kFileSystem = 0x80202000;
constexpr uint32_t kTable = 0x80202100;
// The areas must not overlap: the table takes 512 bytes from 0x80202100 and ends at 0x80202300,
// below the results.
constexpr uint32_t kResults = 0x80202400;

std::vector<uint8_t> float_bytes(const std::vector<float>& values) {
    std::vector<uint8_t> bytes;
    for (float v : values) {
        const auto bits = std::bit_cast<uint32_t>(v);
        // Most significant byte first, as the guest stores it: 1.0f becomes 3F 80 00 00.
        for (int shift = 24; shift >= 0; shift -= 8) {
            bytes.push_back(static_cast<uint8_t>(bits >> shift));
        }
    }
    return bytes;
}

// Prints the bits rather than a decimal, so that -0, NaN payloads and the last digit all survive
// the text.
std::string float_hex(float value) { return hex_value(std::bit_cast<uint32_t>(value), 8); }

// The cosine and sine the reference's C library gave, handed to the host's
// perspective so that both sides differ only in the arithmetic under test. The
// host reports the half angle it asked for, so a different angle shows.
struct ReferenceTrig {
    // Static because the trigonometry is passed as bare function pointers, which cannot carry an
    // object. The two values must be set before each perspective call.
    static inline float cosine_value = 0, sine_value = 0, asked = 0;
    static float cosine(float half) {
        asked = half;
        return cosine_value;
    }
    // Ignores its argument; only the cosine call records the angle.
    static float sine(float) { return sine_value; }
};

// Each case pairs a request line for the reference with a lambda that does the same work on the
// host and returns its result as text in the reference's format. States such as the rounding mode
// or the file system are added before the cases that depend on them, so the order of the add calls
// matters.
class SdkReference : public KernelMathReference {
protected:
    float edgy_float() {
        static const float edges[] = {0.0f,
                                      -0.0f,
                                      1.0f,
                                      -1.0f,
                                      0.5f,
                                      -0.5f,
                                      40000.0f,
                                      -40000.0f,
                                      1.5e-5f,
                                      -1.5e-5f,
                                      32767.99998f,
                                      -32768.0f,
                                      32768.0f,
                                      1e-45f,
                                      1e30f,
                                      -1e30f,
                                      std::numeric_limits<float>::infinity(),
                                      -std::numeric_limits<float>::infinity(),
                                      std::numeric_limits<float>::max(),
                                      std::numeric_limits<float>::quiet_NaN()};
        // A quarter of the draws are listed edges, a quarter raw bit patterns, and the remaining
        // half ordinary values.
        switch (random_() % 4) {
            case 0:
                return edges[random_() % std::size(edges)];
            case 1:
                // Any 32 bits are allowed here, so denormals and NaNs with odd payloads turn up as
                // well.
                return std::bit_cast<float>(static_cast<uint32_t>(random_()));
            default:
                // Stays within about 18725 either way, inside the s15.16 range. The division by
                // 1.75 leaves bits below 1/65536, so the conversion has something to truncate.
                return static_cast<float>(static_cast<int32_t>(random_())) / 65536.0f / 1.75f;
        }
    }

    // Runs entry with registers and the stack slots from the fifth on.
    relux_context run_entry(void (*entry)(uint8_t*, relux_context*), std::initializer_list<uint32_t> registers,
                            std::initializer_list<uint32_t> stack = {}) {
        relux_context ctx = context(registers, stack);
        // Goes through the register-level entry, so argument passing is checked along with the
        // arithmetic.
        entry(rdram_.rdram(), &ctx);
        // The context is returned so that callers can read the result register v0.
        return ctx;
    }

    void add_matrix_cases() {
        add("identf", [this](const std::string&) {
            // The routine takes no input but the address; the random filling exposes a byte it
            // fails to write.
            rdram_.set_bytes(kFloatMatrix, random_bytes(64));
            run_entry(game::abi::guMtxIdentF, {kFloatMatrix});
            return hex_bytes(rdram_.bytes(kFloatMatrix, 64));
        });
        add("ident", [this](const std::string&) {
            rdram_.set_bytes(kFixedMatrix, random_bytes(64));
            run_entry(game::abi::guMtxIdent, {kFixedMatrix});
            return hex_bytes(rdram_.bytes(kFixedMatrix, 64));
        });
        for (int k = 0; k < 150; ++k) {
            std::vector<float> values(16);
            for (auto& v : values) {
                v = edgy_float();
            }
            // The same bytes go into the request and into guest memory, so both sides start from
            // identical bits. Decimal text could lose a NaN payload.
            const auto mf = float_bytes(values);
            // The lambda holds its own copy of the bytes, because the loop variable is gone by the
            // time run() gets to the case.
            add("f2l " + hex_bytes(mf), [this, mf](const std::string&) {
                rdram_.set_bytes(kFloatMatrix, mf);
                run_entry(game::abi::guMtxF2L, {kFloatMatrix, kFixedMatrix});
                return hex_bytes(rdram_.bytes(kFixedMatrix, 64));
            });
            // Any 64 bytes form a valid fixed-point matrix. Most 32-bit elements need more than
            // the 24 bits a float can hold, so the rounding mode shows in the result.
            const auto m = random_bytes(64);
            add("l2f " + hex_bytes(m), [this, m](const std::string&) {
                rdram_.set_bytes(kFixedMatrix, m);
                run_entry(game::abi::guMtxL2F, {kFloatMatrix, kFixedMatrix});
                return hex_bytes(rdram_.bytes(kFloatMatrix, 64));
            });
        }
        const float fovs[] = {1.0f, 30.0f, 45.0f, 60.0f, 90.0f, 120.0f, 179.0f};
        const float aspects[] = {4.0f / 3.0f, 1.0f, 0.5f, 2.0f, 16.0f / 9.0f};
        // The pairs include equal near and far, where near - far is 0, a negative sum (-5 + 3), a
        // sum of exactly 2 and sums above 131072, where the quotient falls below 1.
        const float ranges[][2] = {{10.0f, 2800.0f},   {0.5f, 1.0f},  {10.0f, 131072.0f}, {1.0f, 1.0f},
                                   {10.0f, 200000.0f}, {-5.0f, 3.0f}, {1.0f, 1.5f},       {100.0f, 100.5f}};
        const float scales[] = {0.5f, 1.0f, 0.25f, -2.0f};
        // Sums just above 131072 / q put the exact quotient just below q, where a
        // single-precision division would round up and truncate differently.
        std::vector<std::array<float, 2>> tight;
        for (int q : {3, 7, 46, 100, 999, 4097, 12345, 65535}) {
            const float sum = 131072.0f / static_cast<float>(q);
            // With near at 0, near + far is far itself, so the chosen sum reaches the division
            // without a rounding step. For q = 46 the quotient lies just under 46 and must be cut
            // to 45.
            tight.push_back({0.0f, std::nextafter(sum, 1e9f)});
            tight.push_back({0.0f, std::nextafter(std::nextafter(sum, 1e9f), 1e9f)});
            // The rounded sum itself is tested as well, where the quotient lands on or right
            // beside q.
            tight.push_back({0.0f, sum});
        }
        for (int k = 0; k < 200 + static_cast<int>(tight.size()); ++k) {
            // The first 40 cases go through the named angles; the rest draw from 1.00 to 178.99
            // degrees in steps of 0.01.
            const float fovy =
                k < 40 ? fovs[k % std::size(fovs)] : 1.0f + static_cast<float>(random_() % 17800) / 100.0f;
            const float aspect = aspects[random_() % std::size(aspects)];
            const auto* range = ranges[random_() % std::size(ranges)];
            float near = range[0], far = range[1];
            // Cases below 100 keep a pair from the list, 100 to 199 draw their own, and those from
            // 200 on take the tight sums in order, so case 200 uses tight[0].
            if (k >= 200) {
                near = tight[k - 200][0];
                far = tight[k - 200][1];
            } else if (k >= 100) {
                near = static_cast<float>(random_() % 100000) / 1000.0f + 0.01f;
                // far is never below near here, and may equal it when the draw is 0.
                far = near + static_cast<float>(random_() % 10000000) / 100.0f;
            }
            const float scale = scales[random_() % std::size(scales)];
            add("persp " + float_hex(fovy) + " " + float_hex(aspect) + " " + float_hex(near) + " " + float_hex(far) +
                    " " + float_hex(scale),
                [this, fovy, aspect, near, far, scale](const std::string& reference) {
                    const auto words = split_words(reference);
                    // Words 1 and 2 are read below, so a short line must not get past this point.
                    // The returned text cannot match a proper reference line, so the case is
                    // reported as a mismatch.
                    if (words.size() < 3) {
                        return std::string("(reference line too short)");
                    }
                    // Set before the calls because the hooks return whatever these hold. Words 1
                    // and 2 of the reference line are its cosine and sine.
                    ReferenceTrig::cosine_value =
                        std::bit_cast<float>(static_cast<uint32_t>(std::stoul(words[1], nullptr, 16)));
                    ReferenceTrig::sine_value =
                        std::bit_cast<float>(static_cast<uint32_t>(std::stoul(words[2], nullptr, 16)));
                    const game::PerspectiveTrig trig{&ReferenceTrig::cosine, &ReferenceTrig::sine};
                    rdram_.set_u16(kNorm, 0xAAAA);
                    game::guPerspectiveF(rdram_.rdram(), kFloatMatrix, kNorm, fovy, aspect, near, far, scale, trig);
                    // Saved before the marker is written again, so that the second routine has to
                    // produce the value on its own.
                    const uint16_t norm = rdram_.u16(kNorm);
                    const std::string mf = hex_bytes(rdram_.bytes(kFloatMatrix, 64));
                    rdram_.set_u16(kNorm, 0xAAAA);
                    game::guPerspective(rdram_.rdram(), kFixedMatrix, kNorm, fovy, aspect, near, far, scale, trig);
                    EXPECT_EQ(rdram_.u16(kNorm), norm) << "guPerspective and guPerspectiveF disagree on perspNorm";
                    // The cosine and sine are only echoed to keep the line complete. What can
                    // differ is the half angle, the float matrix, the normalisation value and the
                    // fixed matrix.
                    return float_hex(ReferenceTrig::asked) + " " + words[1] + " " + words[2] + " " + mf + " " +
                           hex_value(norm, 4) + " " + hex_bytes(rdram_.bytes(kFixedMatrix, 64));
                });
        }
    }

    void set_file_system(int32_t inode_start) {
        // The whole structure is random except for the three fields set below, and the same bytes
        // are sent to the reference, so a routine that depends on another field still gets equal
        // input on both sides.
        std::vector<uint8_t> fs = random_bytes(0x68);
        const uint32_t fields[][2] = {{game::kPfsQueueOffset, 0x80301234},
                                      {game::kPfsChannelOffset, 2},
                                      {game::kPfsInodeStartPageOffset, static_cast<uint32_t>(inode_start)}};
        for (const auto& [offset, value] : fields) {
            for (int k = 0; k < 4; ++k) {
                // Writes the value most significant byte first: channel 2 becomes 00 00 00 02.
                fs[offset + k] = static_cast<uint8_t>(value >> (24 - 8 * k));
            }
        }
        add_state("fs " + hex_bytes(fs), [this, fs] { rdram_.set_bytes(kFileSystem, fs); });
    }

    std::vector<uint8_t> table_bytes(const std::vector<uint16_t>& entries) {
        std::vector<uint8_t> bytes;
        for (uint16_t e : entries) {
            // High byte first, so the link 0x0203 is stored as 02 03.
            bytes.push_back(static_cast<uint8_t>(e >> 8));
            bytes.push_back(static_cast<uint8_t>(e));
        }
        return bytes;
    }

    // Inode tables: mostly free pages with random chains through one bank, some
    // crossing banks or ending in entries below the first data page.
    std::vector<uint16_t> random_table(uint8_t bank) {
        std::vector<uint16_t> table(256);
        for (auto& e : table) {
            // Half of the entries are free, three eighths are 0 to 7 and one eighth is any 16-bit
            // value. The small ones lie on both sides of the usual start page 5, so 4 and 5 test
            // the limit itself.
            e = random_() % 2 ? game::kInodeFreePage : static_cast<uint16_t>(random_() % 4 ? random_() % 8 : random_());
        }
        uint32_t page = random_() % 256;
        const int length = static_cast<int>(random_() % 20);
        for (int k = 0; k < length; ++k) {
            const uint32_t next = 1 + random_() % 127;
            // A link carries the bank in its high byte: bank 2, page 9 is 0x0209. A page may be
            // drawn twice, which redirects an earlier link or closes a loop.
            table[page] = static_cast<uint16_t>((bank << 8) | next);
            page = next;
        }
        // Ends the chain with the end mark, a link into the next bank, or a low entry. For bank 1
        // the second choice is 0x0209.
        const uint16_t endings[] = {game::kInodeEndOfNote, static_cast<uint16_t>(((bank + 1) << 8) | 9), 2, 0};
        table[page] = endings[random_() % std::size(endings)];
        return table;
    }

    // A third of the plans never fail. The others pick call 0 to 23, which also lies beyond the
    // end of short runs: a full block sum makes ten calls, two selections and eight reads.
    int32_t fail_at() { return random_() % 3 == 0 ? -1 : static_cast<int32_t>(random_() % 24); }
    // Half the time the usual 1, otherwise any 32-bit value, to show that the status is passed on
    // unchanged.
    int32_t fail_status() { return random_() % 2 ? 1 : static_cast<int32_t>(random_()); }

    void add_checksum_cases() {
        for (int k = 0; k < 100; ++k) {
            // The first four lengths are fixed and the array is indexed only for them. The others
            // run from -10 to 1989, so a few are negative.
            const int32_t length = k < 4 ? std::array{0, -1, 32, 300}[k] : static_cast<int32_t>(random_() % 2000) - 10;
            // At least one byte is sent, so that the data word of the request is never empty even
            // when the length is 0 or negative.
            const uint32_t size = length > 0 ? static_cast<uint32_t>(length) : 1;
            const auto data = k < 4 ? std::vector<uint8_t>(size, 0xFF) : random_bytes(size);
            add("sum " + hex_plain(static_cast<uint32_t>(length)) + " " + hex_plain(size) + " " + hex_bytes(data),
                [this, data, length](const std::string&) {
                    rdram_.set_bytes(kData, data);
                    const relux_context ctx = run_entry(game::abi::__osSumcalc, {kData, static_cast<uint32_t>(length)});
                    return hex_value(guest::low32(ctx.r[guest::v0]), 4);
                });
            // 28 bytes are exactly the fourteen 16-bit words that the checksum covers.
            const auto id = k == 0 ? std::vector<uint8_t>(28, 0) : random_bytes(28);
            add("idcs " + hex_bytes(id), [this, id](const std::string&) {
                rdram_.set_bytes(kData, id);
                // One 32-bit marker covers both 16-bit outputs.
                rdram_.set_u32(kResults, 0xAAAAAAAA);
                const relux_context ctx = run_entry(game::abi::__osIdCheckSum, {kData, kResults, kResults + 2});
                return hex_value(rdram_.u16(kResults), 4) + " " + hex_value(rdram_.u16(kResults + 2), 4) + " " +
                       hex_plain(guest::low32(ctx.r[guest::v0]));
            });
        }
    }

    void add_page_cases(ScriptedPfsDevice& device) {
        for (int k = 0; k < 100; ++k) {
            const uint32_t page = random_() % 256, bank = random_() % 4, sum = random_() % 65536;
            // The block sum and the clearing of this round share one failure plan.
            const int32_t at = fail_at(), status = fail_status();
            add("bsum " + hex_plain(page) + " " + hex_plain(bank) + " " + hex_plain(sum) + " " +
                    hex_plain(static_cast<uint32_t>(at)) + " " + hex_plain(static_cast<uint32_t>(status)),
                [this, &device, page, bank, sum, at, status](const std::string&) {
                    // The device is shared by all cases, so each one has to reset it or its log
                    // and call count would carry over.
                    device.reset(at, status);
                    rdram_.set_u16(kResults, static_cast<uint16_t>(sum));
                    const relux_context ctx = run_entry(game::abi::__osBlockSum, {kFileSystem, page, kResults, bank});
                    return hex_plain(guest::low32(ctx.r[guest::v0])) + " " + hex_value(rdram_.u16(kResults), 4) + " " +
                           device.log();
                });
            const auto data = random_bytes(32);
            // Page numbers far outside a pak are included. The device takes a 16-bit block number
            // and a page has eight blocks, so from page 8192 on both sides must drop the same high
            // bits.
            const auto clear_page = static_cast<uint32_t>(edgy_s32());
            add("clr " + hex_plain(clear_page) + " " + hex_plain(bank) + " " + hex_bytes(data) + " " +
                    hex_plain(static_cast<uint32_t>(at)) + " " + hex_plain(static_cast<uint32_t>(status)),
                [this, &device, clear_page, bank, data, at, status](const std::string&) {
                    device.reset(at, status);
                    rdram_.set_bytes(kData, data);
                    const relux_context ctx =
                        run_entry(game::abi::static_5_800A28D8, {kFileSystem, clear_page, kData, bank});
                    return hex_plain(guest::low32(ctx.r[guest::v0])) + " " + device.log();
                });
        }
        for (int k = 0; k < 150; ++k) {
            const uint8_t bank = static_cast<uint8_t>(random_() % 4);
            const auto table = table_bytes(random_table(bank));
            // 0 and -1 ask for no pages at all, while 128 and 200 make the search run out of free
            // pages more often.
            const int32_t counts[] = {0, 1, 2, 3, 5, 128, 200, -1};
            const int32_t count = counts[random_() % std::size(counts)];
            // Half the plans are forced not to fail and a third of the rest do not either, so two
            // thirds can run their full length. Otherwise long chains would mostly be cut short.
            const int32_t at = random_() % 2 ? -1 : fail_at(), status = fail_status();
            add("decl " + hex_bytes(table) + " " + hex_plain(static_cast<uint32_t>(count)) + " " + hex_plain(bank) +
                    " " + hex_plain(static_cast<uint32_t>(at)) + " " + hex_plain(static_cast<uint32_t>(status)),
                [this, &device, table, count, bank, at, status](const std::string&) {
                    device.reset(at, status);
                    rdram_.set_bytes(kTable, table);
                    rdram_.set_words(kResults, {0xAAAAAAAA, 0xAAAAAAAA, 0xAAAAAAAA});
                    // Four arguments go in registers; the bank and the addresses for the taken
                    // count and the last page go on the stack.
                    const relux_context ctx = run_entry(game::abi::__osPfsDeclearPage,
                                                        {kFileSystem, kTable, static_cast<uint32_t>(count), kResults},
                                                        {bank, kResults + 4, kResults + 8});
                    // The whole table is returned, not just the expected entries, so a write to a
                    // wrong page shows.
                    return hex_plain(guest::low32(ctx.r[guest::v0])) + " " + hex_plain(rdram_.u32(kResults)) + " " +
                           hex_plain(rdram_.u32(kResults + 4)) + " " + hex_plain(rdram_.u32(kResults + 8)) + " " +
                           hex_bytes(rdram_.bytes(kTable, 512)) + " " + device.log();
                });
            // Half the starts come from all 256 entries and half from the lower 128, where the
            // generated chains run.
            const uint32_t start = random_() % 2 ? random_() % 256 : random_() % 128;
            // 2 is drawn besides 0 and 1 to show how a flag other than 1 is treated.
            const uint32_t free_start = random_() % 3;
            const uint32_t sum = random_() % 65536;
            add("rel " + hex_bytes(table) + " " + hex_plain(start) + " " + hex_plain(bank) + " " +
                    hex_plain(free_start) + " " + hex_plain(sum) + " " + hex_plain(static_cast<uint32_t>(at)) + " " +
                    hex_plain(static_cast<uint32_t>(status)),
                [this, &device, table, start, bank, free_start, sum, at, status](const std::string&) {
                    device.reset(at, status);
                    // The table is stored again because the case before it has linked pages in the
                    // guest copy.
                    rdram_.set_bytes(kTable, table);
                    rdram_.set_u16(kResults, static_cast<uint16_t>(sum));
                    // The last entry is a 16-bit output right behind the 16-bit sum, unlike the
                    // 32-bit outputs of the case above.
                    rdram_.set_u16(kResults + 2, 0xAAAA);
                    const relux_context ctx =
                        run_entry(game::abi::__osPfsReleasePages, {kFileSystem, kTable, start, kResults},
                                  {bank, kResults + 2, free_start});
                    return hex_plain(guest::low32(ctx.r[guest::v0])) + " " + hex_value(rdram_.u16(kResults), 4) + " " +
                           hex_value(rdram_.u16(kResults + 2), 4) + " " + hex_bytes(rdram_.bytes(kTable, 512)) + " " +
                           device.log();
                });
        }
    }
};

TEST_F(SdkReference, MatrixRoutinesMatchMipsUnderEveryRoundingMode) {
    const double factor = std::numbers::pi / 180.0;
    // The factor is sent as its 64 bits and stored from the same double, so neither side computes
    // its own pi / 180.
    add_state("deg " + hex_value(std::bit_cast<uint64_t>(factor), 16),
              [this, factor] { rdram_.set_u64(game::kDegreesToRadiansAddress, std::bit_cast<uint64_t>(factor)); });
    // Guest rounding field 0..3: nearest, toward zero, upward, downward.
    const int host_modes[] = {FE_TONEAREST, FE_TOWARDZERO, FE_UPWARD, FE_DOWNWARD};
    for (int mode = 0; mode < 4; ++mode) {
        // The state comes before the cases it governs. mode is copied since the loop changes it;
        // the table can be captured by reference because run() is called while it is still in
        // scope.
        add_state("mode " + hex_plain(mode), [mode, &host_modes] { std::fesetround(host_modes[mode]); });
        // Each mode gets new random inputs: 2 identity, 300 conversion and 224 perspective cases.
        add_matrix_cases();
    }
    run();
    // Puts back the default after the last state, which leaves the host rounding downward.
    std::fesetround(FE_TONEAREST);
}

TEST_F(SdkReference, PfsRoutinesMatchMipsOverAScriptedDevice) {
    ScriptedPfsDevice device;
    // The register-level entries have no device parameter, so the scripted device has to be
    // installed globally before run().
    game::setSdkPfsDevice(&device);
    // These touch neither the file system structure nor the device, so they can come before the
    // first file system state.
    add_checksum_cases();
    // The game's inode start page (5), and corrupt ones: walks that never end
    // (0 to 3) and a bank 0 without data pages (200).
    for (int32_t inode_start : {5, 1, 3, 0, 200}) {
        // The state must precede its page cases. Each start page gets 500 of them: 100 sums, 100
        // clearings, 150 links and 150 releases.
        set_file_system(inode_start);
        add_page_cases(device);
    }
    run();
    // The device is a local variable, so the global pointer is dropped before it goes out of scope
    // and later code cannot reach a dead object.
    game::setSdkPfsDevice(nullptr);
}

}  // namespace
}  // namespace phc::test
