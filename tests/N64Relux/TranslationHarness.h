#pragma once
// Runs the translation driver on a hand-built context with the recording
// generator, capturing what it writes on the text stream, standard output and
// standard error.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "N64Relux/N64Relux.h"
#include "tests/N64Relux/RecordingGenerator.h"

namespace n64relux_test {

struct Translation {
    bool ok = false;
    std::string log;   // the recording generator's lines
    std::string text;  // what went to the text stream (indentation, hook text)
    std::string out;   // standard output
    std::string err;   // standard error
    std::vector<std::vector<uint32_t>> static_functions;
};

enum class StaticLists { PerSection, None };

inline Translation translate(const N64Relux::Context& context, size_t function_index,
                             StaticLists static_lists = StaticLists::PerSection, bool record_comments = false) {
    N64Relux::live_rudareiler_init();
    Translation result;
    if (static_lists == StaticLists::PerSection) {
        result.static_functions.resize(context.sections.size());
    }
    RecordingGenerator generator(record_comments);
    std::ostringstream text;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    result.ok =
        N64Relux::rudareile_function_custom(generator, context, function_index, text, result.static_functions, true);
    result.err = testing::internal::GetCapturedStderr();
    result.out = testing::internal::GetCapturedStdout();
    result.log = generator.log();
    result.text = text.str();
    return result;
}

}  // namespace n64relux_test
