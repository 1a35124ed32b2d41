#pragma once
// The sample configuration page of the screens' tests, layout tool and
// benchmark: every option kind, a hidden option, a disable and a hide rule
// and a custom reader, plus a reader of JSON files through Python's json
// module (an independent parser) for checking what a page wrote.

#include "librelux/src/config/Config.h"

#include <array>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

namespace screens_test {

// Enum values that are not their positions, so a row mixing the two shows.
inline constexpr uint32_t kLow = 10, kMedium = 20, kHigh = 30;

// quality (Enum Low/Medium/High, default Medium), volume (percent Number,
// default 50, read from "NN%" texts too), fps (Number 20 to 240, default 60,
// disabled while quality is Low), name (String "Rider", hidden while
// subtitles is off), subtitles (Bool, on), debug (Bool, hidden, off).
inline void add_sample_options(relux::config::Config& page) {
    using relux::config::ConfigOptionValue;
    page.add_enum_option("quality", "Quality", "How the picture is <b>drawn</b>.",
                         {{kLow, "low", "Low"}, {kMedium, "medium", "Medium"}, {kHigh, "high", "High"}}, kMedium);
    page.add_number_option("volume", "Volume", "How loud the game plays.", 0, 100, 1, 0, true, 50);
    page.add_number_option("fps", "Frame Rate", "Frames drawn each second.", 20, 240, 1, 0, false, 60);
    page.add_string_option("name", "Name", "The name on your saves.", "Rider");
    page.add_bool_option("subtitles", "Subtitles", "Shows what is said.", true);
    page.add_bool_option("debug", "Debug Mode", "Only for developers.", false, true);
    page.add_option_disable_dependency("fps", "quality", kLow);
    page.add_option_hidden_dependency("name", "subtitles", std::vector<ConfigOptionValue>{ConfigOptionValue(false)});
    page.on_json_parse_option("volume", [](const nlohmann::json& value) -> ConfigOptionValue {
        if (value.is_number())
            return value.get<double>();
        if (value.is_string())
            return std::stod(value.get<std::string>());  // "75%" reads 75
        return 50.0;
    });
}

// The file as Python's json module reads it, dumped again with sorted keys
// and no spaces; "missing" for no file, "invalid" for one it rejects.
inline std::string python_json(const std::filesystem::path& file) {
    if (!std::filesystem::exists(file))
        return "missing";
    // Debian's interpreter when there is one: a version manager's shim in
    // front of "python3" can cost seconds per start.
    const std::string python = std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
    const std::string command =
        python +
        " -c \"import json,sys\n"
        "try:\n    print(json.dumps(json.load(open(sys.argv[1])), sort_keys=True, separators=(',', ':')))\n"
        "except ValueError:\n    print('invalid')\" '" +
        file.string() + "'";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe)
        return "no python";
    std::string out;
    std::array<char, 512> buffer{};
    while (size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe.get()))
        out.append(buffer.data(), n);
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

}  // namespace screens_test
