// phc-audio-task: runs one audio task on an RDRAM image through the engine's
// RSP task path and this microcode, for comparisons with other tools.
//   phc-audio-task --rdram IN --task ADDRESS --out OUT
// IN and OUT are RDRAM images in the console's byte order (as the engine's
// memory dump writes them), at most 16 MiB; ADDRESS (hexadecimal, physical or
// KSEG0) names the OSTask record in the image. Exit status 1 with the error on
// standard error.

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "game/rsp/AudioMicrocode.h"
#include "librelux/src/rsp/Rsp.h"
#include "tests/fixtures/GuestRdram.h"
#include "tests/fixtures/OutputFolder.h"

namespace {

constexpr uint32_t kMaxImage = 16u << 20;

int fail(const std::string& message) {
    std::fprintf(stderr, "phc-audio-task: %s\n", message.c_str());
    return 1;
}

relux::rsp::RspUcodeFunction audio_microcode(const OSTask* task) {
    return task != nullptr && task->type == 2 ? aspMain : nullptr;
}

bool parse_hex(const std::string& text, uint32_t& value) {
    std::string digits = text;
    if (digits.rfind("0x", 0) == 0 || digits.rfind("0X", 0) == 0)
        digits = digits.substr(2);
    if (digits.empty() || digits.size() > 8)
        return false;
    value = 0;
    for (char c : digits) {
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            return false;
        value = (value << 4) | static_cast<uint32_t>(d);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::string in, out, task_text;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (i + 1 >= argc || (option != "--rdram" && option != "--task" && option != "--out")) {
            return fail("usage: phc-audio-task --rdram IN --task ADDRESS --out OUT (unexpected '" + option + "')");
        }
        (option == "--rdram" ? in : option == "--task" ? task_text : out) = argv[++i];
    }
    if (in.empty() || out.empty() || task_text.empty()) {
        return fail("usage: phc-audio-task --rdram IN --task ADDRESS --out OUT");
    }
    uint32_t address;
    if (!parse_hex(task_text, address)) {
        return fail("the task address '" + task_text + "' is not hexadecimal");
    }
    std::ifstream file(in, std::ios::binary);
    if (!file) {
        return fail("cannot read " + in);
    }
    std::vector<char> image((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (image.empty() || image.size() > kMaxImage || image.size() % 4 != 0) {
        return fail(in + ": an RDRAM image is 4 to 16 MiB bytes in whole words, this one has " +
                    std::to_string(image.size()));
    }
    const uint32_t physical = address & 0x1FFFFFFFu;
    if ((physical & 3) != 0 || static_cast<uint64_t>(physical) + sizeof(OSTask) > image.size()) {
        return fail("the task record at " + task_text + " does not lie word-aligned inside the image");
    }

    phc::test::GuestRdram memory;
    uint8_t* rdram = memory.rdram();
    for (size_t i = 0; i < image.size(); ++i)
        rdram[i ^ 3] = static_cast<uint8_t>(image[i]);
    relux::rsp::callbacks_t callbacks;
    callbacks.get_rsp_microcode = audio_microcode;
    relux::rsp::set_callbacks(callbacks);
    const auto* task = reinterpret_cast<const OSTask*>(
        phc::guest::host_words(static_cast<const uint8_t*>(rdram), 0x80000000u | physical, sizeof(OSTask)));
    if (!relux::rsp::run_task(rdram, task)) {
        return fail("the task did not finish");
    }
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<char>(rdram[i ^ 3]);
    // The folder of the output is made when it is not there yet.
    if (const std::string error = phc::test::make_output_folder(std::filesystem::path(out).parent_path());
        !error.empty())
        return fail(error);
    std::ofstream result(out, std::ios::binary | std::ios::trunc);
    if (!result.write(image.data(), static_cast<std::streamsize>(image.size())) || !result.flush()) {
        return fail("cannot write " + out);
    }
    return 0;
}
