// phc-synthetic-cartridge OUT.z64: writes the synthetic cartridge the
// whole-game tests and the watch command boot, big-endian, as a .z64 file.

#include <cstdio>
#include <fstream>
#include <vector>

#include "tests/fixtures/SyntheticCartridge.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUT.z64\n", argv[0]);
        return 2;
    }
    const std::vector<uint8_t> image = phc::test::synthetic_cartridge();
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    out.close();
    if (!out) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[1]);
        return 1;
    }
    std::printf("%s: %zu bytes\n", argv[1], image.size());
    return 0;
}
