// phc-render-task: renders one graphics task headless and writes the colour
// image it drew as PNG, for comparisons with other renderers.
//
//   phc-render-task --rdram FILE --dl ADDRESS --ucode f3d|f3dex [--scale N] --out FILE.png
//
// FILE is a big-endian RDRAM image of at most 8 MiB; ADDRESS is hexadecimal,
// an N64 virtual (0x80xxxxxx) or physical address. Exit status 1 with the
// reason on standard error when it cannot render.

#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "rt64/RT64.h"
#include "tests/fixtures/OutputFolder.h"

namespace {

int fail(const std::string& message) {
    std::fprintf(stderr, "phc-render-task: %s\n", message.c_str());
    return 1;
}

bool parse_hex(const std::string& text, uint32_t* out) {
    if (text.empty())
        return false;
    char* end = nullptr;
    const unsigned long long v = std::strtoull(text.c_str(), &end, 16);
    if (*end != '\0' || v > 0xFFFFFFFFull)
        return false;
    *out = static_cast<uint32_t>(v);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::string rdram_path, out_path, ucode;
    uint32_t dl = 0, scale = 1;
    bool have_dl = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&](std::string* into) {
            if (i + 1 >= argc)
                return false;
            *into = argv[++i];
            return true;
        };
        std::string v;
        if (arg == "--rdram" && value(&rdram_path))
            continue;
        if (arg == "--out" && value(&out_path))
            continue;
        if (arg == "--ucode" && value(&ucode))
            continue;
        if (arg == "--dl" && value(&v)) {
            if (!parse_hex(v, &dl))
                return fail("the display-list address is not hexadecimal: " + v);
            have_dl = true;
            continue;
        }
        if (arg == "--scale" && value(&v)) {
            char* end = nullptr;
            const long n = std::strtol(v.c_str(), &end, 10);
            if (*end != '\0' || n < 1 || n > 16)
                return fail("the scale must be a whole number from 1 to 16: " + v);
            scale = static_cast<uint32_t>(n);
            continue;
        }
        return fail("usage: phc-render-task --rdram FILE --dl ADDRESS --ucode f3d|f3dex [--scale N] --out FILE.png");
    }
    if (rdram_path.empty() || out_path.empty() || !have_dl)
        return fail("--rdram, --dl and --out are required");
    RT64::Application::Microcode microcode;
    if (ucode == "f3d")
        microcode = RT64::Application::Microcode::F3D;
    else if (ucode == "f3dex")
        microcode = RT64::Application::Microcode::F3DEX;
    else
        return fail("--ucode must be f3d or f3dex");

    std::ifstream file(rdram_path, std::ios::binary | std::ios::ate);
    if (!file)
        return fail("cannot open " + rdram_path);
    const std::streamoff size = file.tellg();
    constexpr uint32_t kRdramSize = 0x800000;
    if (size <= 0 || size > kRdramSize)
        return fail(rdram_path + " is not an RDRAM image of at most 8 MiB");
    std::vector<uint8_t> image(static_cast<size_t>(size));
    file.seekg(0);
    file.read(reinterpret_cast<char*>(image.data()), size);
    // The kit reads RDRAM as the engine keeps it: host-order 32-bit words.
    std::vector<uint8_t> rdram(kRdramSize, 0);
    for (size_t i = 0; i < image.size(); ++i)
        rdram[i ^ 3] = image[i];

    RT64::Application::Core core;
    core.RDRAM = rdram.data();
    core.RDRAM_SIZE = kRdramSize;
    RT64::Application app(core, {});
    app.userConfig.resolution =
        scale == 1 ? RT64::UserConfiguration::Resolution::Original : RT64::UserConfiguration::Resolution::Manual;
    app.userConfig.resolutionMultiplier = scale;
    app.setMicrocodeKind(microcode);
    const auto result = app.setup();
    if (result != RT64::Application::SetupResult::Success)
        return fail("the renderer cannot start: " + app.setup_error());
    app.resetDisplayLists();
    app.processDisplayLists(dl);
    const RT64::FramebufferKey key = app.lastColorImage();
    if (key.width == 0)
        return fail("the task drew no colour image");
    std::vector<uint8_t> rgba;
    uint32_t width = 0, height = 0;
    if (!app.readbackTargetRGBA(key, rgba, &width, &height))
        return fail("the colour image could not be read back");
    app.end();

    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = width;
    png.height = height;
    png.format = PNG_FORMAT_RGBA;
    // The folder of the output is made when it is not there yet.
    if (const std::string error = phc::test::make_output_folder(std::filesystem::path(out_path).parent_path());
        !error.empty())
        return fail(error);
    if (!png_image_write_to_file(&png, out_path.c_str(), 0, rgba.data(), static_cast<png_int_32>(width * 4), nullptr))
        return fail("cannot write " + out_path + ": " + png.message);
    return 0;
}
