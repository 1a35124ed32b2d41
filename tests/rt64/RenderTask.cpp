// phc-render-task: renders graphics tasks headless and writes a colour image
// they drew as PNG, for comparisons with other renderers.
//
//   phc-render-task --rdram FILE --dl ADDRESS [--dl ADDRESS ...] --ucode f3d|f3dex
//                   [--image ADDRESS] [--strict] [--scale N] --out FILE.png
//                   [--rdram FILE --dl ADDRESS ... [--image ADDRESS] --out FILE.png ...]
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
//
// Each --out ends a frame: its --rdram, --dl and --image come before it, and
// further frames may follow, each drawn on the same renderer as if it were
// the first (the RDP at power-on, no render target kept), so that one start
// of the renderer draws them all. A frame that cannot be drawn is reported
// with its --out path and the others are still drawn; the status is then 1.

#include <png.h>

#include <algorithm>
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

// One picture to draw: an RDRAM image, its tasks, the colour image to read.
struct Frame {
    std::string rdram_path, out_path;
    std::vector<uint32_t> lists;
    uint32_t image_address = 0;
    bool have_image = false;
};

constexpr uint32_t kRdramSize = 0x800000;

// Why the RDRAM image at `path` cannot be read (empty: it can), and its size.
std::string check_image(const std::string& path, std::streamoff* size) {
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    if (!file)
        return "cannot open " + path;
    *size = file.tellg();
    if (*size <= 0 || *size > kRdramSize)
        return path + " is not an RDRAM image of at most 8 MiB";
    return {};
}

// Draws one frame and writes its PNG; the reason when it cannot.
std::string draw_frame(RT64::Application& app, std::vector<uint8_t>& rdram, const Frame& frame, bool strict) {
    std::streamoff size = 0;
    if (const std::string error = check_image(frame.rdram_path, &size); !error.empty())
        return error;
    std::ifstream file(frame.rdram_path, std::ios::binary);
    std::vector<uint8_t> image(static_cast<size_t>(size));
    file.read(reinterpret_cast<char*>(image.data()), size);
    // The kit reads RDRAM as the engine keeps it: host-order 32-bit words.
    std::fill(rdram.begin(), rdram.end(), 0);
    for (size_t i = 0; i < image.size(); ++i)
        rdram[i ^ 3] = image[i];

    app.resetRdpState();
    app.clearFramebuffers();
    app.clearInputReport();
    for (const uint32_t dl : frame.lists) {
        app.resetDisplayLists();
        app.processDisplayLists(dl);
    }
    const RT64::InputReport report = app.inputReport();
    if (strict && report.total() != 0) {
        return "the display lists hold bad input: " + std::to_string(report.bad_opcode) + " unknown commands, " +
               std::to_string(report.bad_address) + " addresses outside RDRAM, " + std::to_string(report.endless) +
               " endless chains, " + std::to_string(report.bad_vertex) + " bad vertex loads or triangles, " +
               std::to_string(report.bad_tmem) + " loads past TMEM, " + std::to_string(report.stack_overflow) +
               " stack overflows";
    }
    RT64::FramebufferKey key = app.lastColorImage();
    if (frame.have_image) {
        const uint32_t physical = frame.image_address & 0x1FFFFFFF;
        key = {};
        for (const auto& target : app.shared.targets.all()) {
            if (target->key.kind == RT64::FramebufferKind::Color && target->key.address == physical) {
                key = target->key;
            }
        }
        if (key.width == 0) {
            char text[64];
            std::snprintf(text, sizeof text, "0x%08X", frame.image_address);
            return std::string("the tasks drew nothing into the colour image at ") + text;
        }
    }
    if (key.width == 0)
        return "the task drew no colour image";
    std::vector<uint8_t> rgba;
    uint32_t width = 0, height = 0;
    if (!app.readbackTargetRGBA(key, rgba, &width, &height))
        return "the colour image could not be read back";

    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = width;
    png.height = height;
    png.format = PNG_FORMAT_RGBA;
    // The folder of the output is made when it is not there yet.
    if (const std::string error = phc::test::make_output_folder(std::filesystem::path(frame.out_path).parent_path());
        !error.empty())
        return error;
    if (!png_image_write_to_file(&png, frame.out_path.c_str(), 0, rgba.data(), static_cast<png_int_32>(width * 4),
                                 nullptr))
        return "cannot write " + frame.out_path + ": " + png.message;
    return {};
}

}  // namespace

int main(int argc, char** argv) {
    std::string ucode;
    std::vector<Frame> frames;
    Frame next;
    uint32_t scale = 1;
    bool strict = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&](std::string* into) {
            if (i + 1 >= argc)
                return false;
            *into = argv[++i];
            return true;
        };
        std::string v;
        if (arg == "--rdram" && value(&next.rdram_path))
            continue;
        if (arg == "--out" && value(&next.out_path)) {
            frames.push_back(std::move(next));
            next = {};
            continue;
        }
        if (arg == "--ucode" && value(&ucode))
            continue;
        if (arg == "--dl" && value(&v)) {
            uint32_t dl = 0;
            if (!parse_hex(v, &dl))
                return fail("the display-list address is not hexadecimal: " + v);
            next.lists.push_back(dl);
            continue;
        }
        if (arg == "--image" && value(&v)) {
            if (!parse_hex(v, &next.image_address))
                return fail("the image address is not hexadecimal: " + v);
            next.have_image = true;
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
            "[--image ADDRESS] [--strict] [--scale N] --out FILE.png [--rdram FILE ... --out FILE.png ...]");
    }
    const bool unfinished = !next.rdram_path.empty() || !next.lists.empty() || next.have_image;
    if (frames.empty() || unfinished)
        return fail("--rdram, --dl and --out are required");
    for (const Frame& frame : frames) {
        if (frame.rdram_path.empty() || frame.lists.empty())
            return fail("--rdram, --dl and --out are required");
    }
    // The images are checked before the renderer starts (it takes a while).
    for (const Frame& frame : frames) {
        std::streamoff size = 0;
        if (const std::string error = check_image(frame.rdram_path, &size); !error.empty())
            return fail(error);
    }
    RT64::Application::Microcode microcode;
    if (ucode == "f3d")
        microcode = RT64::Application::Microcode::F3D;
    else if (ucode == "f3dex")
        microcode = RT64::Application::Microcode::F3DEX;
    else
        return fail("--ucode must be f3d or f3dex");

    std::vector<uint8_t> rdram(kRdramSize, 0);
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
    int status = 0;
    for (const Frame& frame : frames) {
        const std::string reason = draw_frame(app, rdram, frame, strict);
        if (!reason.empty()) {
            // Several frames: each failure names its picture.
            fail(frames.size() == 1 ? reason : frame.out_path + ": " + reason);
            status = 1;
        }
    }
    app.end();
    return status;
}
