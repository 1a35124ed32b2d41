// The congratulations banner's flight (y, z and roll in 16.16 with 64-bit
// products and truncating divisions) against a plain C reference built for
// big-endian MIPS and run under qemu-mips, bit for bit.

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "game/kernel/FixedMath.h"
#include "game/screens/award/PassAward.h"
#include "tests/fixtures/GuestRdram.h"
#include "tests/fixtures/MipsReference.h"
#include "tests/fixtures/PeerTools.h"
#include "tests/fixtures/SyntheticGameData.h"

namespace phc::test {
namespace {

const std::string& program() {
    static const std::string path = PHC_BANNER_REFERENCE;
    return path;
}

std::string hex(uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "%x", v);
    return text;
}

TEST(BannerFlightPeer, YZAndRollMatchTheMipsReferenceOverTheFlightAndPastIt) {
    if (program().empty() || qemu_mips_path().empty()) {
        PHC_PEER_MISSING(
            "MIPS reference peer not available: install gcc-mips-linux-gnu, "
            "libc6-dev-mips-cross and qemu-user and reconfigure");
    }
    GuestRdram memory;
    write_synthetic_trig_tables(memory.rdram());
    // The frames the model is drawn at and the counters past them, negative
    // ones and one where the travel's sum wraps.
    std::vector<int32_t> counters = {0,   16,   512,  992,  1008, 48,    256,        496,
                                     768, 1024, 3072, 4112, -16,  -1024, 0x7FFFFFF0, static_cast<int32_t>(0x80000000u)};
    for (int32_t c = 0; c <= 1008; c += 16)
        counters.push_back(c);
    std::string input;
    std::vector<std::string> expected;
    for (int32_t c : counters) {
        const int32_t sine = game::fixedSine(memory.rdram(), static_cast<int16_t>(c));
        const int32_t quarter = game::fixedSine(memory.rdram(), static_cast<int32_t>(static_cast<uint32_t>(c) + 1024u));
        input += hex(static_cast<uint32_t>(c)) + " " + hex(static_cast<uint32_t>(sine)) + " " +
                 hex(static_cast<uint32_t>(quarter)) + "\n";
        char line[64];
        std::snprintf(line, sizeof line, "%08x %08x %04x",
                      static_cast<uint32_t>(game::congratulationsBannerY(memory.rdram(), c)),
                      static_cast<uint32_t>(game::congratulationsBannerZ(c)),
                      static_cast<uint16_t>(game::congratulationsBannerRoll(memory.rdram(), c)));
        expected.push_back(line);
    }
    std::istringstream output(run_mips_program(program(), input));
    std::string line;
    for (size_t i = 0; i < counters.size(); ++i) {
        ASSERT_TRUE(std::getline(output, line)) << "the reference stopped at counter " << counters[i];
        EXPECT_EQ(line, expected[i]) << "counter " << counters[i];
    }
    // The flight's ends as the banner shows them: 48.0 up to 112.0, 236.0 to 81.84375.
    EXPECT_EQ(game::congratulationsBannerY(memory.rdram(), 0), 0x00300000);
    EXPECT_EQ(game::congratulationsBannerZ(0), 0x00EC0000);
    EXPECT_EQ(game::congratulationsBannerZ(992), 0x00EC0000 - 0x009A0800);
}

}  // namespace
}  // namespace phc::test
