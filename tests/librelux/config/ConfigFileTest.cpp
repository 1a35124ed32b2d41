// A page's JSON file: where it lies, what it holds, how each option reads back,
// the fallback to ".bak", and Python's own json module as an outside reader.

#include "librelux/src/config/Config.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>

#include "librelux/src/files/Files.h"
#include "tests/fixtures/TempFolder.h"

namespace relux::config {
namespace {

using phc::test::TempFolder;

// These tests write JSON text into a temporary folder, load it into a page built by sample_page
// and compare the options with a Values record; others go the opposite way, saving a page and
// examining the text on disk. Pages find their files through the folder given to
// relux::register_config_path, so SetUp has to run before a load or save. Tests of mod pages
// create the mod_config subfolder themselves. The last tests hand saved files to a Python script
// and compare what python_view returns for each member.
class ConfigFile : public ::testing::Test {
protected:
    void SetUp() override { relux::register_config_path(folder.path()); }
    std::filesystem::path page_path(const char* id) const { return folder / (std::string(id) + ".json"); }
    TempFolder folder;
};

// One option per kind plus a second number: count has bounds 0 to 100 and precision 0, so it is
// written as a whole number, while free has equal bounds, which means no bounds at all. Tests rely
// on these defaults and on the order, since an option's position is its index.
Config sample_page(bool edits_need_apply) {
    Config page("General", "general", edits_need_apply);
    page.add_number_option("count", "Count", "", 0, 100, 1, 0, false, 50);
    page.add_number_option("free", "Free", "", 0, 0, 0, 2, false, 1.5);
    page.add_string_option("name", "Name", "", "player");
    page.add_bool_option("enabled", "Enabled", "", true);
    page.add_enum_option("mode", "Mode", "", {{0u, "Auto"}, {1u, "Manual"}, {2u, "Off"}}, 1);
    return page;
}

// The initialisers repeat the defaults of sample_page and must change with them. An empty list {}
// therefore means that every option fell back, and a partial one such as {50, 1e300} leaves name,
// enabled and mode at their defaults.
struct Values {
    double count = 50;
    double free = 1.5;
    std::string name = "player";
    bool enabled = true;
    uint32_t mode = 1;
};

void expect_values(const Config& page, const Values& v, const std::string& label) {
    EXPECT_EQ(page.get_option_value("count"), ConfigOptionValue(v.count)) << label;
    EXPECT_EQ(page.get_option_value("free"), ConfigOptionValue(v.free)) << label;
    EXPECT_EQ(page.get_option_value("name"), ConfigOptionValue(v.name)) << label;
    EXPECT_EQ(page.get_option_value("enabled"), ConfigOptionValue(v.enabled)) << label;
    EXPECT_EQ(page.get_option_value("mode"), ConfigOptionValue(v.mode)) << label;
}

// Each row goes through both page kinds. An unusable member costs its own option alone: with count
// 150 and free 1e300, count exceeds its maximum of 100 and returns to 50 instead of being clamped,
// while free keeps 1e300. The .bak is read when the target is absent or does not parse; an array
// or a bare number does parse, so it blocks the backup and leaves the defaults.
TEST_F(ConfigFile, ParseCasesGiveEachOptionItsValueOrItsDefault) {
    // Differs from the defaults in every option, so a row shows whether its values came from the
    // backup. A number too large for a double, such as 1e400, spoils the whole target: the 7
    // beside it is dropped and count becomes 30.
    const std::string full = R"({"count": 30, "free": 2.25, "name": "bak", "enabled": false, "mode": "Off"})";
    const Values from_backup{30, 2.25, "bak", false, 2};
    const struct Case {
        const char* label;
        std::optional<std::string> target;
        std::optional<std::string> backup;
        Values expected;
        bool parsed = true;  // false: no file gave a document
    } cases[] = {
        {"all valid",
         R"({"count": 20, "free": -1e6, "name": "x", "enabled": false, "mode": "off"})",
         std::nullopt,
         {20, -1e6, "x", false, 2}},
        {"wrong types", R"({"count": "20", "free": true, "name": 5, "enabled": "true", "mode": 1})", std::nullopt, {}},
        {"null members", R"({"count": null, "name": null})", std::nullopt, {}},
        {"missing keys", "{}", std::nullopt, {}},
        {"above max", R"({"count": 150, "free": 1e300})", std::nullopt, {50, 1e300}},
        {"below min", R"({"count": -1})", std::nullopt, {}},
        {"whole number for a decimal option", R"({"free": 3})", std::nullopt, {50, 3.0}},
        {"number beyond a double, good .bak", R"({"count": 7, "free": 1e400})", full, from_backup},
        {"enum key in capitals", R"({"mode": "AUTO"})", std::nullopt, {50, 1.5, "player", true, 0}},
        {"enum key unknown", R"({"mode": "fast"})", std::nullopt, {}},
        {"array document", "[1, 2]", full, {}},
        {"number document", "42", full, {}},
        {"stray text after the object", R"({"count": 21} trailing {)", std::nullopt, {21}},
        {"bad JSON, good .bak", R"({"count": 20,)", full, from_backup},
        {"truncated target, good .bak", full.substr(0, full.size() / 2), full, from_backup},
        {"empty target, good .bak", "", full, from_backup},
        {"comments are syntax errors", R"({"count": 20 /* note */})", std::nullopt, {}, false},
        {"only a .bak", std::nullopt, full, from_backup},
        {"both unparsable", "{", "[", {}, false},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(page_path("general"));
        std::filesystem::remove(relux::files::backup_path(page_path("general")));
        if (c.target)
            TempFolder::write_text(page_path("general"), *c.target);
        if (c.backup)
            TempFolder::write_text(relux::files::backup_path(page_path("general")), *c.backup);
        for (bool apply : {false, true}) {
            Config page = sample_page(apply);
            int loaded_calls = 0;
            for (const char* id : {"count", "free", "name", "enabled", "mode"}) {
                page.add_option_change_callback(
                    id, [&](const ConfigOptionValue& n, const ConfigOptionValue& o, OptionChangeContext context) {
                        EXPECT_EQ(context, OptionChangeContext::Loaded) << c.label;
                        // A load passes the same value as new and old, so a callback cannot learn
                        // from it what the option held before.
                        EXPECT_EQ(n, o) << c.label;
                        ++loaded_calls;
                    });
            }
            // The result is true even if neither file parses. The callbacks tell the cases apart:
            // one for each of the five options after a parsed document, none otherwise.
            EXPECT_TRUE(page.load_config()) << c.label;
            EXPECT_EQ(loaded_calls, c.parsed ? 5 : 0) << c.label;
            expect_values(page, c.expected, c.label);
            if (apply) {
                EXPECT_EQ(page.get_temp_option_value("count"), ConfigOptionValue(c.expected.count)) << c.label;
                EXPECT_FALSE(page.is_dirty()) << c.label;
            }
            // Restore the case's files for the second page kind.
            std::filesystem::remove(page_path("general"));
            std::filesystem::remove(relux::files::backup_path(page_path("general")));
            if (c.target)
                TempFolder::write_text(page_path("general"), *c.target);
            if (c.backup)
                TempFolder::write_text(relux::files::backup_path(page_path("general")), *c.backup);
        }
    }
}

// With no file present the load saves the defaults, so on_saved runs and on_loaded does not. The
// second page finds that file, which raises the shared loaded counter from 0 to 1.
TEST_F(ConfigFile, FirstLoadWritesTheDefaultsAndDoesNotRunOnLoaded) {
    Config page = sample_page(false);
    int loaded = 0, saved = 0;
    page.on_loaded = [&] { ++loaded; };
    page.on_saved = [&] { ++saved; };
    EXPECT_TRUE(page.load_config());
    EXPECT_EQ(loaded, 0);
    EXPECT_EQ(saved, 1);
    const auto document = nlohmann::json::parse(TempFolder::read_text(page_path("general")));
    EXPECT_EQ(document, nlohmann::json::parse(
                            R"({"count": 50, "free": 1.5, "name": "player", "enabled": true, "mode": "Manual"})"));

    Config again = sample_page(false);
    again.on_loaded = [&] { ++loaded; };
    EXPECT_TRUE(again.load_config());
    EXPECT_EQ(loaded, 1);
}

// The check is given a target that parsed, and its refusal is final: count stays at 50, taking
// neither 10 from the target nor 20 from the backup. The .bak stands in for unreadable files, not
// for refused ones.
TEST_F(ConfigFile, RejectedDocumentChangesNothingAndSkipsTheBackup) {
    TempFolder::write_text(page_path("general"), R"({"count": 10})");
    TempFolder::write_text(relux::files::backup_path(page_path("general")), R"({"count": 20})");
    Config page = sample_page(false);
    int calls = 0;
    page.add_option_change_callback("count", [&](auto&&...) { ++calls; });
    EXPECT_FALSE(page.load_config([](const nlohmann::json&) { return false; }));
    EXPECT_EQ(page.get_option_value("count"), ConfigOptionValue(50.0));
    EXPECT_EQ(calls, 0);
}

TEST_F(ConfigFile, NumbersKeyCaseAndUnknownMembersAreWrittenFromThePage) {
    TempFolder::write_text(page_path("general"), R"({"mode": "MANUAL", "stale": 1})");
    Config page = sample_page(false);
    page.add_number_option("rate", "Rate", "", 0, 0, 0, 1, false, 60);
    ASSERT_TRUE(page.load_config());
    page.set_option_value("count", 59.9);
    ASSERT_TRUE(page.save_config());
    const std::string text = TempFolder::read_text(page_path("general"));
    // Precision 0 cuts the fraction off: 59.9 becomes 59, where rounding would give 60. The comma
    // in the pattern makes sure that the number ends there.
    EXPECT_NE(text.find("\"count\": 59,"), std::string::npos) << text;
    EXPECT_NE(text.find("\"rate\": 60.0"), std::string::npos) << text;
    EXPECT_NE(text.find("\"mode\": \"Manual\""), std::string::npos) << text;
    EXPECT_EQ(text.find("stale"), std::string::npos) << text;

    page.set_option_value("mode", uint32_t{7});  // matches no entry
    page.set_option_value("count", 1e12);        // beyond a whole-number field
    ASSERT_TRUE(page.save_config());
    const auto document = nlohmann::json::parse(TempFolder::read_text(page_path("general")));
    // A value without an entry has no key to write, so the member is left out and the next load
    // falls back to the default, 1.
    EXPECT_FALSE(document.contains("mode"));
    EXPECT_EQ(document["count"], 2147483647);
    Config reread = sample_page(false);
    ASSERT_TRUE(reread.load_config());
    EXPECT_EQ(reread.get_option_value("mode"), ConfigOptionValue(uint32_t{1}));
}

// The setter takes a string for a number option without complaint. The kind is enforced when the
// value is turned into JSON, so the mismatch surfaces there and not at the assignment that caused
// it.
TEST_F(ConfigFile, WrongAlternativeFailsTheWrite) {
    Config page = sample_page(false);
    page.set_option_value("count", std::string("many"));
    EXPECT_THROW(page.get_storage_json(), std::bad_variant_access);
}

TEST_F(ConfigFile, CustomReadersAndWritersReplaceTheKindRules) {
    TempFolder::write_text(page_path("general"), R"({"count": [4, 5]})");
    Config page = sample_page(false);
    page.on_json_parse_option("count", [](const nlohmann::json& value) -> ConfigOptionValue {
        return value.is_array() ? ConfigOptionValue(value[0].get<double>() + value[1].get<double>())
                                : ConfigOptionValue(0.0);
    });
    page.on_json_serialize_option(
        "count", [](const ConfigOptionValue& value) { return nlohmann::json::array({std::get<double>(value)}); });
    ASSERT_TRUE(page.load_config());
    EXPECT_EQ(page.get_option_value("count"), ConfigOptionValue(9.0));
    EXPECT_EQ(page.get_storage_json()["count"], nlohmann::json::array({9.0}));
}

// A page built without constructor arguments is a mod page: its options go under "storage", next
// to the mod's id, its version and the runtime version. Unlike the pages above, a first load
// writes no file.
TEST_F(ConfigFile, ModPageLivesInModConfigWithItsIdentity) {
    std::filesystem::create_directory(folder / "mod_config");
    set_runtime_version_source([] { return std::string("1.2.3-beta"); });
    Config page;
    page.set_id("snow_mod");
    page.set_mod_version("0.4.0");
    page.add_bool_option("fast", "Fast", "", false);
    EXPECT_TRUE(page.load_config());
    EXPECT_FALSE(std::filesystem::exists(folder / "mod_config" / "snow_mod.json"))
        << "a mod page without a file writes none";

    page.set_option_value("fast", true);
    ASSERT_TRUE(page.save_config());
    const auto document = nlohmann::json::parse(TempFolder::read_text(folder / "mod_config" / "snow_mod.json"));
    EXPECT_EQ(document, nlohmann::json::parse(R"({"mod_id": "snow_mod", "mod_version": "0.4.0",
        "relux_version": "1.2.3-beta", "storage": {"fast": true}})"));
    // An empty function removes the source again. The Python test expects 0.0.0, the version
    // written when no source is set, and would otherwise depend on the order of the tests.
    set_runtime_version_source({});

    TempFolder::write_text(folder / "mod_config" / "snow_mod.json", R"({"mod_id": "snow_mod"})");
    Config reread;
    reread.set_id("snow_mod");
    reread.add_bool_option("fast", "Fast", "", false);
    EXPECT_TRUE(reread.load_config());
    EXPECT_EQ(reread.get_option_value("fast"), ConfigOptionValue(false));
}

TEST_F(ConfigFile, LoadLeavesNoPendingNoticesEvenWhenRulesFired) {
    TempFolder::write_text(page_path("general"), R"({"enabled": false})");
    Config page = sample_page(false);
    page.add_option_disable_dependency("name", "enabled", {ConfigOptionValue(false)});
    ASSERT_TRUE(page.load_config());
    // Index 2 is name, the third option of sample_page. The rule's effect outlasts the load
    // although the notice list is empty.
    EXPECT_TRUE(page.disabled_indices.contains(2));
    EXPECT_TRUE(page.pending_updates.empty());
}

TEST_F(ConfigFile, IdsThatAreNotSafeFileNamesTouchNoFile) {
    std::filesystem::create_directory(folder / "inner");
    // Replaces the folder set in SetUp. From inner, the id "../escape" would lead to escape.json
    // one level up, and a flag of true would show that it had been read.
    relux::register_config_path(folder / "inner");
    TempFolder::write_text(folder / "escape.json", R"({"flag": true})");
    Config page("Evil", "../escape", false);
    page.add_bool_option("flag", "Flag", "", false);
    int saved = 0;
    page.on_saved = [&] { ++saved; };
    EXPECT_TRUE(page.load_config());
    EXPECT_EQ(page.get_option_value("flag"), ConfigOptionValue(false)) << "not read";
    EXPECT_FALSE(page.save_config());
    // One call comes from the load, which finds nothing and tries to save the defaults, and one
    // from save_config: on_saved runs even when the write was refused.
    EXPECT_EQ(saved, 2);
    EXPECT_EQ(TempFolder::read_text(folder / "escape.json"), R"({"flag": true})");
    EXPECT_TRUE(std::filesystem::is_empty(folder / "inner"));
}

// Runs Python's json module on a file and returns its "path -> (type, value)" view.
std::map<std::string, std::pair<std::string, std::string>> python_view(const std::filesystem::path& file,
                                                                       std::string& layout) {
    const std::string command = std::string("'") + PHC_PYTHON3 + "' '" + PHC_JSON_READER + "' '" + file.string() + "'";
    std::map<std::string, std::pair<std::string, std::string>> view;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr)
        return view;
    char line[4096];
    while (std::fgets(line, sizeof line, pipe)) {
        std::string text(line);
        if (!text.empty() && text.back() == '\n')
            text.pop_back();
        const auto tab1 = text.find('\t');
        const auto tab2 = text.find('\t', tab1 + 1);
        if (tab1 == std::string::npos)
            continue;
        if (text.substr(0, tab1) == "layout") {
            layout = text.substr(tab1 + 1);
            continue;
        }
        // Takes "/count", tab, "int", tab, "42" apart: the tabs lie at 6 and 10, so the type is
        // the 3 characters from 7 and the value starts at 11.
        view[text.substr(0, tab1)] = {text.substr(tab1 + 1, tab2 - tab1 - 1), text.substr(tab2 + 1)};
    }
    EXPECT_EQ(::pclose(pipe), 0) << command;
    return view;
}

// Strings are compared in hex because a tab or line break inside one would upset python_view's
// splitting. Bytes are read as unsigned char: 0xc3 gives 12 and 3, hence "c3", where a negative
// char would index outside digits.
std::string hex(const std::string& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

TEST_F(ConfigFile, PythonReadsEveryWrittenFileWithTheSameValuesAndLayout) {
    // The literal is split because a \x escape takes in every hex digit that follows: the c after
    // \xaf and the d after \xb6 would otherwise become part of the escape.
    const std::string text =
        "Snow \"quoted\" \\ back/slash \t tab \xc3\xbc"
        "n\xc3\xaf"
        "c\xc3\xb6"
        "d\xc3\xa9 \xe2\x9d\x84";
    Config page = sample_page(true);
    page.add_number_option("tiny", "Tiny", "", 0, 0, 0, 9, false, 1e-07);
    page.add_number_option("negative", "Negative", "", 0, 0, 0, 3, false, -2.5);
    page.add_number_option("tenth", "Tenth", "", 0, 0, 0, 1, false, 0.1);
    page.add_number_option("zero", "Zero", "", 0, 0, 0, 1, false, -0.0);
    page.add_bool_option("A_upper", "Upper", "", false);
    page.set_option_value("count", 42.0);
    page.set_option_value("name", text);
    page.set_option_value("enabled", false);
    page.set_option_value("mode", uint32_t{2});
    // This page holds its edits back, so the save has to commit them first for the file to contain
    // 42 and not the default 50.
    ASSERT_TRUE(page.save_config());

    std::string layout;
    auto view = python_view(page_path("general"), layout);
    EXPECT_EQ(layout, "same") << TempFolder::read_text(page_path("general"));
    using Entry = std::pair<std::string, std::string>;
    EXPECT_EQ(view["/count"], (Entry{"int", "42"}));
    EXPECT_EQ(view["/free"], (Entry{"float", "1.5"}));
    EXPECT_EQ(view["/name"], (Entry{"str", hex(text)}));
    EXPECT_EQ(view["/enabled"], (Entry{"bool", "false"}));
    EXPECT_EQ(view["/mode"], (Entry{"str", hex("Off")}));
    EXPECT_EQ(view["/tiny"], (Entry{"float", "1e-07"}));
    EXPECT_EQ(view["/negative"], (Entry{"float", "-2.5"}));
    EXPECT_EQ(view["/tenth"], (Entry{"float", "0.1"}));
    EXPECT_EQ(view["/zero"], (Entry{"float", "-0.0"}));
    EXPECT_EQ(view["/A_upper"], (Entry{"bool", "false"}));
    // Five options from sample_page and five added here. operator[] inserts an empty pair for a
    // path it lacks, so the comparisons above catch missing members and this count catches surplus
    // ones.
    EXPECT_EQ(view.size(), 10u);

    std::filesystem::create_directory(folder / "mod_config");
    Config mod;
    mod.set_id("mod-1");
    mod.set_mod_version("2.0.0+build");
    mod.add_string_option("greeting", "Greeting", "", text);
    mod.add_percent_number_option("volume", "Volume", "", 80);
    ASSERT_TRUE(mod.save_config());
    view = python_view(folder / "mod_config" / "mod-1.json", layout);
    EXPECT_EQ(layout, "same");
    EXPECT_EQ(view["/mod_id"], (Entry{"str", hex("mod-1")}));
    EXPECT_EQ(view["/mod_version"], (Entry{"str", hex("2.0.0+build")}));
    EXPECT_EQ(view["/relux_version"], (Entry{"str", hex("0.0.0")}));
    EXPECT_EQ(view["/storage/greeting"], (Entry{"str", hex(text)}));
    EXPECT_EQ(view["/storage/volume"], (Entry{"int", "80"}));
}

// The bytes 0xff and 0xfe occur in no valid UTF-8. The save must still succeed and leave JSON that
// Python accepts; what replaces the two bytes is left open.
TEST_F(ConfigFile, InvalidUtf8FromCodeStillGivesAFilePythonReads) {
    Config page = sample_page(false);
    page.set_option_value("name", std::string("bad \xff\xfe byte"));
    ASSERT_TRUE(page.save_config());
    std::string layout;
    auto view = python_view(page_path("general"), layout);
    EXPECT_EQ(view["/name"].first, "str");
}

}  // namespace
}  // namespace relux::config
