// libFuzzer target over page loading: any bytes as a page file (and as its
// ".bak" copy) must load without a crash, give every option a value of its own
// kind inside its bounds, and reach a fixed point after one save and reload.

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "librelux/src/config/Config.h"
#include "librelux/src/files/Files.h"
#include "tests/fixtures/TempFolder.h"

namespace {

using relux::config::Config;
using relux::config::ConfigOptionType;
using relux::config::ConfigOptionValue;

// Each input becomes one or two page files: its first byte selects the page kind and the file
// layout, the rest is the text. The page is loaded, checked by check_values, saved and loaded
// again into fresh pages from make_page, whose values must agree in the end. A broken expectation
// ends in require, which aborts so that libFuzzer records the input; unlike assert, it also works
// with NDEBUG. The folder and its registration last for the whole process, so every run first
// removes the files of the one before.
void require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

// For a mod page edits_need_apply has no effect. The two rules form a chain, mode 0 disabling flag
// and a false flag hiding name, so that loaded values set off rules as well.
Config make_page(bool mod_page, bool edits_need_apply) {
    Config page = mod_page ? Config() : Config("Fuzz", "fuzz", edits_need_apply);
    if (mod_page) {
        page.set_id("fuzz_mod");
        page.set_mod_version("1.0.0");
    }
    page.add_enum_option("mode", "Mode", "", {{0u, "Auto"}, {1u, "Manual"}, {4u, "\xc3\xa9t\xc3\xa9"}}, 1);
    page.add_number_option("bounded", "Bounded", "", -5, 5, 0.5, 1, false, 2);
    page.add_number_option("whole", "Whole", "", 0, 0, 1, 0, false, 7);
    page.add_number_option("free", "Free", "", 0, 0, 0, 3, false, 0.25);
    page.add_percent_number_option("volume", "Volume", "", 80);
    page.add_string_option("name", "Name", "", "player");
    page.add_bool_option("flag", "Flag", "", true);
    page.add_option_disable_dependency("flag", "mode", uint32_t{0});
    page.add_option_hidden_dependency("name", "flag", {ConfigOptionValue(false)});
    return page;
}

// The mod manager's check: the document names this mod and holds its storage.
bool mod_check(const nlohmann::json& document) {
    // The order matters: operator[] on a const document requires the key to exist, so each
    // contains() has to come before the access it guards.
    return document.is_object() && document.contains("mod_id") && document["mod_id"].is_string() &&
           document["mod_id"] == "fuzz_mod" && document.contains("storage") && document["storage"].is_object();
}

void check_values(const Config& page) {
    for (const auto& option : page.get_config_schema().options) {
        const ConfigOptionValue value = page.get_option_value(option.id);
        switch (option.type) {
            case ConfigOptionType::Enum:
                require(std::holds_alternative<uint32_t>(value));
                break;
            case ConfigOptionType::Number: {
                require(std::holds_alternative<double>(value));
                const double number = std::get<double>(value);
                const auto& details = std::get<relux::config::ConfigOptionNumber>(option.details);
                require(std::isfinite(number));
                // Bounds count when max is greater than min. Whole and free have 0 for both and
                // accept any finite number.
                require(!(details.max > details.min) || (number >= details.min && number <= details.max));
                break;
            }
            case ConfigOptionType::String:
                require(std::holds_alternative<std::string>(value));
                break;
            case ConfigOptionType::Bool:
                require(std::holds_alternative<bool>(value));
                break;
        }
    }
}

bool same_values(const Config& a, const Config& b) {
    for (const auto& option : a.get_config_schema().options) {
        if (a.get_option_value(option.id) != b.get_option_value(option.id))
            return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // In memory where possible: every save flushes its files to disk.
    static phc::test::TempFolder folder(std::filesystem::is_directory("/dev/shm")
                                            ? std::filesystem::path("/dev/shm")
                                            : std::filesystem::temp_directory_path());
    // Runs on the first call alone and must follow folder, whose path it registers. Mod pages need
    // the mod_config directory before their files can be written.
    static const bool registered = [] {
        relux::register_config_path(folder.path());
        std::filesystem::create_directory(folder / "mod_config");
        return true;
    }();
    (void)registered;
    // Without this, data[0] would read past the input and size - 1 would wrap round.
    if (size == 0)
        return 0;

    // Bit 0 selects a mod page, bit 1 pending edits and bit 2 the split into two files; 5, for
    // example, gives a mod page with a target and a .bak.
    const uint8_t flags = data[0];
    const bool mod_page = flags & 1;
    const bool edits_need_apply = flags & 2;
    const std::string input(reinterpret_cast<const char*>(data + 1), size - 1);
    const auto path = mod_page ? folder / "mod_config" / "fuzz_mod.json" : folder / "fuzz.json";
    const auto backup = relux::files::backup_path(path);
    std::filesystem::remove(path);
    std::filesystem::remove(backup);
    if (flags & 4) {
        // The input's halves as a damaged target and its ".bak" copy.
        phc::test::TempFolder::write_text(path, input.substr(0, input.size() / 2));
        phc::test::TempFolder::write_text(backup, input.substr(input.size() / 2));
    } else {
        phc::test::TempFolder::write_text(path, input);
    }

    Config first = make_page(mod_page, edits_need_apply);
    const bool accepted = first.load_config(mod_page ? mod_check : relux::config::ConfigDocumentCheck{});
    // A refusal can come from mod_check alone, since the other pages pass an empty check. The
    // values are tested after a refusal too, when the defaults should still stand.
    require(accepted || mod_page);
    check_values(first);
    require(first.pending_updates.empty());

    // Save and reload twice: the second reload must change nothing.
    require(first.save_config());
    Config second = make_page(mod_page, edits_need_apply);
    // Must succeed even if the first load was refused, because the save has written a complete
    // document. The first page is not compared with this one: writing can itself change a number,
    // as precision 0 drops the fraction.
    require(second.load_config(mod_page ? mod_check : relux::config::ConfigDocumentCheck{}));
    check_values(second);
    require(second.save_config());
    Config third = make_page(mod_page, edits_need_apply);
    require(third.load_config(mod_page ? mod_check : relux::config::ConfigDocumentCheck{}));
    require(same_values(second, third));
    return 0;
}
