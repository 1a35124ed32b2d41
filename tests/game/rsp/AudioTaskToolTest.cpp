// phc-audio-task: a task in an image file runs as in the process, and every
// bad input ends with status 1 and a line on standard error.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "tests/fixtures/ChildProcess.h"
#include "tests/fixtures/TempFolder.h"
#include "tests/game/rsp/AudioTaskFixture.h"

namespace phc::test {
namespace {

// 2 MiB holds the task record at 0x100000 and a frame scene built just under the end. The bounds
// case below depends on this size, and it stays a multiple of 4 as the tool demands.
constexpr uint32_t kImageSize = 0x200000;

// RDRAM is held as host-order words, so console byte i sits at i ^ 3: image bytes 0 to 3 come from
// rdram[3], [2], [1], [0]. The tool applies the same swap when loading and saving.
std::vector<char> console_image(const uint8_t* rdram) {
    std::vector<char> image(kImageSize);
    for (uint32_t i = 0; i < kImageSize; ++i)
        image[i] = static_cast<char>(rdram[i ^ 3]);
    return image;
}

// The stream closes on return, so a child started afterwards reads the complete file.
void write_file(const std::string& path, const std::vector<char>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A file that cannot be opened gives an empty vector, which the caller's size check catches.
std::vector<char> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

using AudioTaskTool = AudioTaskTest;

TEST_F(AudioTaskTool, RunsTheTaskOfTheImageLikeTheMicrocode) {
    TempFolder folder;
    AudioFrameScene scene = build_audio_frame(memory.rdram(), 0x00200000 - 0x1000 * 20 - 0x400, 16, 7, true);
    write_audio_task(memory.rdram(), place, data, scene.list);
    const std::string in = (folder.path() / "in.bin").string(), out = (folder.path() / "out.bin").string();
    // The image must be saved before run() below, which changes the same memory in place; both
    // runs then start from equal RDRAM.
    write_file(in, console_image(memory.rdram()));
    const ChildResult child = run_child({PHC_AUDIO_TASK, "--rdram", in, "--task", "80100000", "--out", out});
    ASSERT_EQ(child.exit_code, 0) << child.err;

    // run() without a list executes whatever DMEM holds, so the task is loaded here first.
    load_audio_task_into_dmem(memory.rdram(), place.task, dmem);
    ASSERT_EQ(run(), game::rsp::kListFinished);
    const std::vector<char> expected = console_image(memory.rdram());
    const std::vector<char> produced = read_file(out);
    ASSERT_EQ(produced.size(), expected.size());
    // Comparing the whole image also catches a stray write outside the output samples.
    EXPECT_TRUE(produced == expected);
    // The frame's samples are not silence.
    int nonzero = 0;
    for (uint32_t i = 0; i < scene.output_bytes; i += 2)
        nonzero += r16(scene.output + i) != 0;
    EXPECT_GT(nonzero, 100);
}

TEST_F(AudioTaskTool, BadInputEndsWithStatusOneAndItsReason) {
    TempFolder folder;
    const std::string in = (folder.path() / "in.bin").string(), out = (folder.path() / "out.bin").string();
    // The load targets the sample area, which starts at DMEM 0x5C0: 0x5C0 + 0xA40 = 0x1000, so
    // 0x10 more bytes pass the end of DMEM and the transfer check fails.
    AudioCommandList list;
    list.set_buffer(0, 0xA40, 0, 0x10);
    list.load_buffer(0);
    write_audio_task(memory.rdram(), place, data, list);
    write_file(in, console_image(memory.rdram()));
    const std::string odd = (folder.path() / "odd.bin").string();
    write_file(odd, std::vector<char>(6));
    struct Case {
        std::vector<std::string> arguments;
        std::string reason;
    };
    // Each case passes the tool's earlier checks and stops at the one it names. 801FFFF0 is
    // physical 0x1FFFF0, where a 64-byte record would end at 0x200030, past the image.
    const Case cases[] = {
        {{"--rdram", in, "--task", "80100000"}, "usage"},
        {{"--rdram", in, "--task", "80100000", "--out", out, "--verbose"}, "unexpected '--verbose'"},
        {{"--rdram", in, "--task", "8010zz00", "--out", out}, "not hexadecimal"},
        {{"--rdram", (folder.path() / "missing.bin").string(), "--task", "100000", "--out", out}, "cannot read"},
        {{"--rdram", odd, "--task", "0", "--out", out}, "whole words"},
        {{"--rdram", in, "--task", "801FFFF0", "--out", out}, "inside the image"},
        {{"--rdram", in, "--task", "80100002", "--out", out}, "word-aligned"},
        {{"--rdram", in, "--task", "80100000", "--out", out}, "dmem_addr + rd_len <= 0x1000"},
        {{"--rdram", in, "--task", "80101000", "--out", out}, "No registered RSP ucode"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments = {PHC_AUDIO_TASK};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const ChildResult child = run_child(arguments);
        EXPECT_EQ(child.exit_code, 1) << c.reason;
        EXPECT_NE(child.err.find(c.reason), std::string::npos) << child.err;
        // The tool opens the output only after a finished task, so the path shared by all cases
        // must stay absent.
        EXPECT_FALSE(std::filesystem::exists(out)) << c.reason;
    }
}

}  // namespace
}  // namespace phc::test
