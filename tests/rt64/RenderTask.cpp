// phc-render-task: renders graphics tasks headless and writes a colour image
// they drew as PNG, for comparisons with other renderers.
//
//   phc-render-task --rdram FILE --dl ADDRESS [--dl ADDRESS ...] --ucode f3d|f3dex
//                   [--image ADDRESS] [--strict] [--scale N] --out FILE.png
//
// FILE is a big-endian RDRAM image of at most 8 MiB; addresses are
// hexadecimal, N64 virtual (0x80xxxxxx) or physical. Each --dl is one task,
// run in the order given on the same RDP (as a frame's clear task and the
// frame itself follow each other). The picture is the colour image at
// --image (a framebuffer the tasks drew into), else the one the last task
// drew into last. With --strict, display lists the renderer had to skip
// parts of (unknown commands, addresses outside RDRAM, endless chains, bad
// vertex or texture loads) fail the run. Exit status 1 with the reason on
// standard error when it cannot render.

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
    std::vector<uint32_t> lists;
    uint32_t scale = 1, image_address = 0;
    bool have_image = false, strict = false;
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
            uint32_t dl = 0;
            if (!parse_hex(v, &dl))
                return fail("the display-list address is not hexadecimal: " + v);
            lists.push_back(dl);
            continue;
        }
        if (arg == "--image" && value(&v)) {
            if (!parse_hex(v, &image_address))
                return fail("the image address is not hexadecimal: " + v);
            have_image = true;
            continue;
        }
        if (arg == "--strict") {
            strict = true;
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
        return fail(
            "usage: phc-render-task --rdram FILE --dl ADDRESS [--dl ADDRESS ...] --ucode f3d|f3dex "
            "[--image ADDRESS] [--strict] [--scale N] --out FILE.png");
    }
    if (rdram_path.empty() || out_path.empty() || lists.empty())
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
    for (const uint32_t dl : lists) {
        app.resetDisplayLists();
        app.processDisplayLists(dl);
    }
    const RT64::InputReport report = app.inputReport();
    if (strict && report.total() != 0) {
        app.end();
        return fail("the display lists hold bad input: " + std::to_string(report.bad_opcode) + " unknown commands, " +
                    std::to_string(report.bad_address) + " addresses outside RDRAM, " + std::to_string(report.endless) +
                    " endless chains, " + std::to_string(report.bad_vertex) + " bad vertex loads or triangles, " +
                    std::to_string(report.bad_tmem) + " loads past TMEM, " + std::to_string(report.stack_overflow) +
                    " stack overflows");
    }
    RT64::FramebufferKey key = app.lastColorImage();
    if (have_image) {
        const uint32_t physical = image_address & 0x1FFFFFFF;
        key = {};
        for (const auto& target : app.shared.targets.all()) {
            if (target->key.kind == RT64::FramebufferKind::Color && target->key.address == physical) {
                key = target->key;
            }
        }
        if (key.width == 0) {
            app.end();
            char text[64];
            std::snprintf(text, sizeof text, "0x%08X", image_address);
            return fail(std::string("the tasks drew nothing into the colour image at ") + text);
        }
    }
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
