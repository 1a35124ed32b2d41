// "mod.json": the key table with its types and errors, the dependency string
// grammar, safe mod ids, native libraries, and the option schema that becomes
// the mod's page.
#include "librelux/src/mods/ModManifest.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace relux::mods {
namespace {

using config::ConfigOptionType;
using config::ConfigOptionValue;

// Copies the characters one for one with no terminator added, because the parser takes raw bytes
// and not a C string. An empty text therefore becomes an empty vector, which the parser must
// report as a failure.
std::vector<char> bytes_of(const std::string& text) { return std::vector<char>(text.begin(), text.end()); }

// The required keys, then `extra` as further members.
std::string manifest(const std::string& extra = {}, const std::string& id = "\"good_mod\"") {
    std::string text =
        "{\"game_id\": \"game\", \"id\": " + id +
        ", \"display_name\": \"Good\", \"version\": \"1.2.3\", \"authors\": [], \"minimum_relux_version\": \"0.0.1\"";
    // The comma goes in only together with further members. Added for an empty `extra`, it would
    // leave a trailing comma before the closing brace and the base manifest would no longer be
    // valid JSON.
    if (!extra.empty()) {
        text += ", " + extra;
    }
    return text + "}";
}

// Holds the three results of one parse, so a test can write the call as a single expression.
// `error` has no initial value of its own and is meaningful only once parse() has assigned it.
struct Parsed {
    ModOpenError error;
    std::string param;
    ModManifest manifest;
};

// Runs the parser on a fresh manifest and a fresh parameter string, so nothing is left over from
// an earlier case. With a null page the options are still checked, but the rules between options
// are skipped. A caller that passes a page reads the resulting options from it afterwards.
Parsed parse(const std::string& text, config::Config* page = nullptr) {
    Parsed parsed;
    parsed.error = parse_manifest(parsed.manifest, bytes_of(text), parsed.param, page);
    return parsed;
}

// Gives each optional key a value that differs from its default, so a key that was silently
// skipped would show up. The trailing "unknown_key" shows that a key the parser does not know is
// ignored and does not fail the manifest.
TEST(ModManifest, AFullManifestFillsEveryField) {
    config::Config page;
    const Parsed parsed = parse(
        "{\"game_id\": \"game\", \"id\": \"full\", \"display_name\": \"Full Mod\", \"description\": \"Long\", "
        "\"short_description\": \"Short\", \"version\": \"2.0.1-beta\", \"authors\": [\"A\", \"B\"], "
        "\"minimum_relux_version\": \"0.9.0\", \"enabled_by_default\": false, \"custom_gamemode\": true, "
        "\"dependencies\": [\"base:1.0.0\", \"other\"], \"optional_dependencies\": [\"extra:0.1.0+x\"], "
        "\"native_libraries\": {\"zlib\": [\"inflate\"], \"audio\": [\"play\", \"stop\"]}, "
        "\"config_schema\": {\"options\": [{\"id\": \"on\", \"name\": \"On\", \"type\": \"Bool\", \"default\": "
        "true}]}, "
        "\"unknown_key\": 5}",
        &page);
    // A fatal check, since the lines below index into the dependency and library lists. On failure
    // the message prints the parameter, which names the key or value that was refused.
    ASSERT_EQ(parsed.error, ModOpenError::Good) << parsed.param;
    const ModManifest& m = parsed.manifest;
    // "game_id" is one string in the document but is stored as a list, which holds exactly one
    // entry after a successful parse.
    EXPECT_EQ(m.mod_game_ids, std::vector<std::string>{"game"});
    EXPECT_EQ(m.mod_id, "full");
    EXPECT_EQ(m.display_name, "Full Mod");
    EXPECT_EQ(m.description, "Long");
    EXPECT_EQ(m.short_description, "Short");
    // The suffix keeps its leading sign: "2.0.1-beta" gives 2, 0, 1 and "-beta". The sign has to
    // stay because "+x" is a legal suffix too, and the two could not be told apart without it.
    EXPECT_EQ(m.version, Version(2, 0, 1, "-beta"));
    EXPECT_EQ(m.authors, (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(m.minimum_relux_version, Version(0, 9, 0, ""));
    EXPECT_FALSE(m.enabled_by_default);
    EXPECT_TRUE(m.custom_gamemode);
    // Required and optional dependencies share one list, the required ones first. Here "base" and
    // "other" take positions 0 and 1 and "extra" takes 2, with only the `optional` flag to tell
    // them apart.
    ASSERT_EQ(m.dependencies.size(), 3u);
    EXPECT_EQ(m.dependencies[0].mod_id, "base");
    EXPECT_EQ(m.dependencies[0].version, Version(1, 0, 0, ""));
    EXPECT_FALSE(m.dependencies[0].optional);
    // "other" names no version, which is stored as 0.0.0 with an empty suffix and is not an error.
    EXPECT_EQ(m.dependencies[1].version, Version(0, 0, 0, ""));
    EXPECT_EQ(m.dependencies[2].mod_id, "extra");
    EXPECT_EQ(m.dependencies[2].version, Version(0, 1, 0, "+x"));
    EXPECT_TRUE(m.dependencies[2].optional);
    // The document lists "zlib" before "audio", so the order checked next can only come from
    // sorting and not from the order of the text.
    ASSERT_EQ(m.native_libraries.size(), 2u);
    EXPECT_EQ(m.native_libraries[0].name, "audio");  // sorted by name
    EXPECT_EQ(m.native_libraries[0].exports, (std::vector<std::string>{"play", "stop"}));
    EXPECT_EQ(m.native_libraries[1].name, "zlib");
    ASSERT_EQ(page.get_config_schema().options.size(), 1u);
    // The option was never set, so the value read here is its schema default, already in place
    // when the parse returns.
    EXPECT_EQ(page.get_option_value("on"), ConfigOptionValue(true));
}

// Parses only the required keys. The two switches default in opposite directions: a mod is enabled
// unless it says otherwise, but has no custom gamemode unless it says so.
TEST(ModManifest, DefaultsOfTheOptionalKeys) {
    const Parsed parsed = parse(manifest());
    ASSERT_EQ(parsed.error, ModOpenError::Good);
    EXPECT_TRUE(parsed.manifest.enabled_by_default);
    EXPECT_FALSE(parsed.manifest.custom_gamemode);
    EXPECT_EQ(parsed.manifest.description, "");
    // "authors" is a required key, yet its empty array is accepted. Leaving the key out altogether
    // is an error, as the cases of the next test show.
    EXPECT_TRUE(parsed.manifest.authors.empty());
    EXPECT_TRUE(parsed.manifest.dependencies.empty());
    EXPECT_TRUE(parsed.manifest.native_libraries.empty());
    EXPECT_EQ(parsed.param, "") << "error_param is written only on failure";
}

// Every key in its fixed order, with its type and the error that names it.
TEST(ModManifest, EachKeyFailsWithItsErrorAndParameter) {
    // Holds the required keys except "game_id" and "id", so the first cases can drop or mistype
    // exactly one of those two while the rest of the manifest stays valid.
    const std::string required_tail =
        "\"display_name\": \"D\", \"version\": \"1.0.0\", \"authors\": [], \"minimum_relux_version\": \"0.0.1\"";
    struct Case {
        std::string text;
        ModOpenError error;
        std::string param;
    };
    // The parameter is usually the key's name, but for a string with bad contents it is the string
    // itself: version "1.0" reports "1.0", and the list ["base", "9lives"] reports "9lives", not
    // "dependencies". A missing nested key reports the inner name, so an empty "config_schema"
    // gives "options".
    const Case cases[] = {
        {"{\"id\": \"a\", " + required_tail + "}", ModOpenError::MissingManifestField, "game_id"},
        {"{\"game_id\": 7, \"id\": \"a\", " + required_tail + "}", ModOpenError::IncorrectManifestFieldType, "game_id"},
        {"{\"game_id\": \"g\", " + required_tail + "}", ModOpenError::MissingManifestField, "id"},
        {"{\"game_id\": \"g\", \"id\": [\"a\"], " + required_tail + "}", ModOpenError::IncorrectManifestFieldType,
         "id"},
        {"{\"game_id\": \"g\", \"id\": \"a\", \"version\": \"1.0.0\", \"authors\": [], \"minimum_relux_version\": "
         "\"0.0.1\"}",
         ModOpenError::MissingManifestField, "display_name"},
        {manifest("\"description\": null"), ModOpenError::IncorrectManifestFieldType, "description"},
        {manifest("\"short_description\": 3"), ModOpenError::IncorrectManifestFieldType, "short_description"},
        {"{\"game_id\": \"g\", \"id\": \"a\", \"display_name\": \"D\", \"authors\": [], \"minimum_relux_version\": "
         "\"0.0.1\"}",
         ModOpenError::MissingManifestField, "version"},
        {"{\"game_id\": \"g\", \"id\": \"a\", \"display_name\": \"D\", \"version\": 1, \"authors\": [], "
         "\"minimum_relux_version\": \"0.0.1\"}",
         ModOpenError::IncorrectManifestFieldType, "version"},
        {"{\"game_id\": \"g\", \"id\": \"a\", \"display_name\": \"D\", \"version\": \"1.0\", \"authors\": [], "
         "\"minimum_relux_version\": \"0.0.1\"}",
         ModOpenError::InvalidVersionString, "1.0"},
        {"{\"game_id\": \"g\", \"id\": \"a\", \"display_name\": \"D\", \"version\": \"1.0.0\", "
         "\"minimum_relux_version\": \"0.0.1\"}",
         ModOpenError::MissingManifestField, "authors"},
        {"{\"game_id\": \"g\", \"id\": \"a\", \"display_name\": \"D\", \"version\": \"1.0.0\", \"authors\": [\"A\", "
         "2], \"minimum_relux_version\": \"0.0.1\"}",
         ModOpenError::IncorrectManifestFieldType, "authors"},
        {"{\"game_id\": \"g\", \"id\": \"a\", \"display_name\": \"D\", \"version\": \"1.0.0\", \"authors\": []}",
         ModOpenError::MissingManifestField, "minimum_relux_version"},
        {"{\"game_id\": \"g\", \"id\": \"a\", \"display_name\": \"D\", \"version\": \"1.0.0\", \"authors\": [], "
         "\"minimum_relux_version\": \"1.2\"}",
         ModOpenError::InvalidMinimumReluxVersionString, "1.2"},
        {manifest("\"enabled_by_default\": 1"), ModOpenError::IncorrectManifestFieldType, "enabled_by_default"},
        {manifest("\"custom_gamemode\": \"yes\""), ModOpenError::IncorrectManifestFieldType, "custom_gamemode"},
        {manifest("\"dependencies\": \"base\""), ModOpenError::IncorrectManifestFieldType, "dependencies"},
        {manifest("\"dependencies\": [\"base\", \"9lives\"]"), ModOpenError::InvalidDependencyString, "9lives"},
        {manifest("\"optional_dependencies\": [\"x:1\"]"), ModOpenError::InvalidDependencyString, "x:1"},
        {manifest("\"native_libraries\": [\"a\"]"), ModOpenError::IncorrectManifestFieldType, "native_libraries"},
        {manifest("\"native_libraries\": {\"a\": \"f\"}"), ModOpenError::IncorrectManifestFieldType,
         "native_libraries"},
        {manifest("\"native_libraries\": {\"a\": [\"f\", 1]}"), ModOpenError::IncorrectManifestFieldType,
         "native_libraries"},
        // A library name becomes a file beside the package.
        {manifest("\"native_libraries\": {\"../../lib/evil\": []}"), ModOpenError::InvalidManifestSchema,
         "native_libraries"},
        {manifest("\"config_schema\": []"), ModOpenError::IncorrectManifestFieldType, "config_schema"},
        {manifest("\"config_schema\": {}"), ModOpenError::MissingConfigSchemaField, "options"},
        {manifest("\"config_schema\": {\"options\": {}}"), ModOpenError::IncorrectManifestFieldType, "options"},
        // The first failure in key order wins.
        {manifest("\"enabled_by_default\": 0, \"dependencies\": [\"-\"]"), ModOpenError::IncorrectManifestFieldType,
         "enabled_by_default"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // No page is passed, so these errors must all arise from validation alone, the errors in
        // "config_schema" included.
        const Parsed parsed = parse(c.text);
        EXPECT_EQ(parsed.error, c.error);
        EXPECT_EQ(parsed.param, c.param);
    }
}

TEST(ModManifest, DocumentsThatAreNoManifestObject) {
    struct Case {
        std::string text;
        ModOpenError error;
    };
    // Two failures are kept apart here. Text that is not strict JSON fails to parse: trailing
    // content, comments, bytes that are not UTF-8, or a number such as 1e999 that does not fit a
    // double. Well-formed JSON whose root is an array, a string or null parses, but is refused as
    // a schema error.
    const Case cases[] = {
        {"", ModOpenError::FailedToParseManifest},
        {manifest() + " {}", ModOpenError::FailedToParseManifest},
        {manifest() + " // a comment", ModOpenError::FailedToParseManifest},
        {"/* lead */ " + manifest(), ModOpenError::FailedToParseManifest},
        {"{\"id\": \"\xff\xfe\"}", ModOpenError::FailedToParseManifest},
        {"{\"n\": 1e999}", ModOpenError::FailedToParseManifest},
        {"[]", ModOpenError::InvalidManifestSchema},
        {"\"mod\"", ModOpenError::InvalidManifestSchema},
        {"null", ModOpenError::InvalidManifestSchema},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Only the error is compared. With no manifest object to read, there is no key for the
        // parameter to name, and this test makes no promise about its content.
        EXPECT_EQ(parse(c.text).error, c.error);
    }
}

// A mod id names "mod_config/<id>.json" and "saves/<id>/": it must be one safe
// file-name component.
TEST(ModManifest, AnIdThatIsNoSafeFileNameFailsTheManifest) {
    // Each entry is a valid JSON string, so what fails is the check on the decoded name and not
    // the type check, which would give IncorrectManifestFieldType. The backslash entry, for
    // example, decodes to a\b. A leading dot is refused, which also covers "." and "..".
    for (const std::string id : {"\"\"", "\".\"", "\"..\"", "\"a/b\"", "\"a\\\\b\"", "\"/abs\"", "\"a\\u0001b\"",
                                 "\".hidden\"", "\"a\\nb\"", "\"../../etc\""}) {
        SCOPED_TRACE(id);
        const Parsed parsed = parse(manifest({}, id));
        EXPECT_EQ(parsed.error, ModOpenError::InvalidManifestSchema);
        EXPECT_EQ(parsed.param, "id");
    }
    // The counterpart to the refusals above: a dot inside the name and a dash are both fine, so
    // the check must not be narrowed to letters, digits and underscores.
    for (const std::string id : {"\"plain\"", "\"with.dot\"", "\"dash-and_underscore\"", "\"Ab9\""}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(parse(manifest({}, id)).error, ModOpenError::Good);
    }
}

// Calls the dependency parser directly for each string, and sends the refused ones through a whole
// manifest as well, to see that the failure comes out with the right error and parameter.
TEST(ModManifest, DependencyStrings) {
    struct Case {
        const char* text;
        bool accepted;
        const char* id;
        Version version;
    };
    // The id part is narrower than a mod's own id: it cannot start with a digit or contain a dash
    // or a non-ASCII letter. "*" and "." stand only as the whole id, so "**" fails. After a colon
    // a full three-part version is required, so "base:" and "base:1.2" fail, while leaving out the
    // colon and version together is fine.
    const Case cases[] = {
        {"base", true, "base", {}},
        {"_under_score9", true, "_under_score9", {}},
        {"base:1.2.3", true, "base", {1, 2, 3, ""}},
        {"base:1.2.3-rc1", true, "base", {1, 2, 3, "-rc1"}},
        {"base:1.2.3+build", true, "base", {1, 2, 3, "+build"}},
        {"*", true, "*", {}},
        {".", true, ".", {}},
        {"*:2.0.0", true, "*", {2, 0, 0, ""}},
        {"", false, "", {}},
        {"9base", false, "", {}},
        {"my-mod", false, "", {}},
        {"base:", false, "", {}},
        {"base:1.2", false, "", {}},
        {":1.0.0", false, "", {}},
        {"**", false, "", {}},
        {"base:1.2.3:4", false, "", {}},
        {"b\xc3\xa9", false, "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Dependency dependency;
        // A marker value that shows whether a refused string wrote to the output. The parser must
        // leave the id alone on failure, so a caller never sees half a dependency.
        dependency.mod_id = "untouched";
        EXPECT_EQ(parse_dependency(c.text, true, dependency), c.accepted);
        if (c.accepted) {
            EXPECT_EQ(dependency.mod_id, c.id);
            EXPECT_EQ(dependency.version, c.version);
            EXPECT_TRUE(dependency.optional);
        } else {
            EXPECT_EQ(dependency.mod_id, "untouched");
            // The text goes between quotes without escaping, so a new refused case must not
            // contain a quote or a backslash. Otherwise the JSON itself would break and a
            // different error would come back.
            const Parsed parsed = parse(manifest("\"dependencies\": [\"" + std::string(c.text) + "\"]"));
            EXPECT_EQ(parsed.error, ModOpenError::InvalidDependencyString);
            EXPECT_EQ(parsed.param, c.text);
        }
    }
}

// Repeats do not replace each other. The list keeps all three entries in order, while the lookup
// by id keeps the position of the first, so "base" leads to index 0 with version 1.0.0.
TEST(ModManifest, ARepeatedDependencyAddsTwoEntriesAndTheFirstIsLookedUp) {
    const Parsed parsed =
        parse(manifest("\"dependencies\": [\"base:1.0.0\", \"base:2.0.0\"], \"optional_dependencies\": [\"base\"]"));
    ASSERT_EQ(parsed.error, ModOpenError::Good);
    ASSERT_EQ(parsed.manifest.dependencies.size(), 3u);
    EXPECT_EQ(parsed.manifest.dependencies_by_id.at("base"), 0u);
    EXPECT_EQ(parsed.manifest.dependencies[1].version, Version(2, 0, 0, ""));
    // The optional flag belongs to the entry and not to the id: the same "base" is required at
    // positions 0 and 1 and optional at position 2.
    EXPECT_TRUE(parsed.manifest.dependencies[2].optional);
}

TEST(ModManifest, ErrorTexts) {
    EXPECT_EQ(error_to_string(ModOpenError::Good), "Good");
    EXPECT_EQ(error_to_string(ModOpenError::NoManifest), "Mod is missing a mod.json");
    EXPECT_EQ(error_to_string(ModOpenError::WrongGame), "Mod is for a different game");
    EXPECT_EQ(error_to_string(ModOpenError::DuplicateEnumStrings),
              "Duplicate enum strings found in mod.json (enum strings are case insensitive)");
    // The values just outside the known range, 21 and -1, must give a text with the number in it.
    // A new error code moves the upper end, so this line, the loop below and the range check in
    // the fuzz target have to change together.
    EXPECT_EQ(error_to_string(static_cast<ModOpenError>(21)), "Unknown mod opening error: 21");
    EXPECT_EQ(error_to_string(static_cast<ModOpenError>(-1)), "Unknown mod opening error: -1");
    for (int value = 0; value <= 20; ++value) {
        // Searching backwards from position 0 can match only at the very start, so this tests for
        // the prefix "Unknown" and nothing further into the text.
        EXPECT_EQ(error_to_string(static_cast<ModOpenError>(value)).rfind("Unknown", 0), std::string::npos) << value;
    }
}

// ---- The option schema ----

std::string with_options(const std::string& options) {
    // The argument is placed inside the array as it is, so it may hold several objects separated
    // by commas, or something that is not an object at all.
    return manifest("\"config_schema\": {\"options\": [" + options + "]}");
}

// Covers each of the four kinds with its details, then two options that give only the required
// members, to show what the missing ones become.
TEST(ModConfigSchema, OptionsOfEachKindReachThePage) {
    config::Config page;
    const Parsed parsed =
        parse(with_options("{\"id\": \"mode\", \"name\": \"Mode\", \"description\": \"How\", \"type\": \"Enum\", "
                           "\"options\": [\"Slow\", \"Fast\"], \"default\": \"fast\"},"
                           "{\"id\": \"speed\", \"name\": \"Speed\", \"type\": \"Number\", \"min\": -1, \"max\": 10.5, "
                           "\"step\": 0.5, \"precision\": 2.7, \"percent\": true, \"default\": 3},"
                           "{\"id\": \"name\", \"name\": \"Name\", \"type\": \"String\", \"default\": \"x\"},"
                           "{\"id\": \"flag\", \"name\": \"Flag\", \"type\": \"Bool\"},"
                           "{\"id\": \"bare\", \"name\": \"Bare\", \"type\": \"Enum\"}"),
              &page);
    ASSERT_EQ(parsed.error, ModOpenError::Good) << parsed.param;
    const auto& options = page.get_config_schema().options;
    ASSERT_EQ(options.size(), 5u);
    EXPECT_EQ(options[0].type, ConfigOptionType::Enum);
    EXPECT_EQ(options[0].description, "How");
    const auto& mode = std::get<config::ConfigOptionEnum>(options[0].details);
    ASSERT_EQ(mode.options.size(), 2u);
    EXPECT_EQ(mode.options[1].key, "Fast");
    // An enum key's value is its position in the list, so "Slow" is 0 and "Fast" is 1. Reordering
    // the keys in a schema therefore changes what a stored number means.
    EXPECT_EQ(mode.options[1].value, 1u);
    EXPECT_EQ(mode.default_value, 1u) << "the default matches a key without regard to case";
    const auto& speed = std::get<config::ConfigOptionNumber>(options[1].details);
    EXPECT_EQ(speed.min, -1.0);
    EXPECT_EQ(speed.max, 10.5);
    EXPECT_EQ(speed.step, 0.5);
    // A fractional precision is cut to a whole number and not rounded: 2.7 gives 2, where rounding
    // would give 3.
    EXPECT_EQ(speed.precision, 2);
    EXPECT_TRUE(speed.percent);
    EXPECT_EQ(speed.default_value, 3.0);
    EXPECT_EQ(std::get<config::ConfigOptionString>(options[2].details).default_value, "x");
    EXPECT_FALSE(std::get<config::ConfigOptionBool>(options[3].details).default_value);
    // An enum with no "options" member is accepted with an empty key list. It becomes an error
    // only when a default is given too, since there is no key for it to match.
    EXPECT_TRUE(std::get<config::ConfigOptionEnum>(options[4].details).options.empty());
    // The value is a variant and compares by kind as well as by content, so the expected number
    // has to be an explicit uint32_t for an enum and a double for a number option.
    EXPECT_EQ(page.get_option_value("mode"), ConfigOptionValue(uint32_t{1}));
    EXPECT_EQ(page.get_option_value("speed"), ConfigOptionValue(3.0));
}

TEST(ModConfigSchema, EachOptionFailsWithItsErrorAndParameter) {
    // A valid id and name, so that a case built on it can fail only through the members that
    // follow.
    const std::string head = "\"id\": \"o\", \"name\": \"O\", ";
    struct Case {
        std::string option;
        ModOpenError error;
        std::string param;
    };
    // An enum default has two ways to fail: a string that matches no key is an invalid default,
    // while a number, even a legal position such as 0, is a wrong type. Two keys that differ only
    // in case are duplicates, because keys are matched without regard to case. An entry that is
    // not an object, such as 7, is reported as missing its "id".
    const Case cases[] = {
        {"{\"name\": \"O\", \"type\": \"Bool\"}", ModOpenError::MissingConfigSchemaField, "id"},
        {"{\"id\": 4, \"name\": \"O\", \"type\": \"Bool\"}", ModOpenError::IncorrectConfigSchemaType, "id"},
        {"{\"id\": \"o\", \"type\": \"Bool\"}", ModOpenError::MissingConfigSchemaField, "name"},
        {"{\"id\": \"o\", \"name\": false, \"type\": \"Bool\"}", ModOpenError::IncorrectConfigSchemaType, "name"},
        {"{" + head + "\"description\": 1, \"type\": \"Bool\"}", ModOpenError::IncorrectConfigSchemaType,
         "description"},
        {"{" + head + "\"default\": true}", ModOpenError::MissingConfigSchemaField, "type"},
        {"{" + head + "\"type\": \"enum\"}", ModOpenError::IncorrectConfigSchemaType, "type"},
        {"{" + head + "\"type\": 1}", ModOpenError::IncorrectConfigSchemaType, "type"},
        {"{" + head + "\"type\": \"Enum\", \"options\": \"A\"}", ModOpenError::IncorrectConfigSchemaType, "options"},
        {"{" + head + "\"type\": \"Enum\", \"options\": [\"A\", 2]}", ModOpenError::IncorrectConfigSchemaType,
         "options"},
        {"{" + head + "\"type\": \"Enum\", \"options\": [\"Fast\", \"FAST\"]}", ModOpenError::DuplicateEnumStrings,
         "options"},
        {"{" + head + "\"type\": \"Enum\", \"default\": \"A\"}", ModOpenError::InvalidConfigSchemaDefault, "default"},
        {"{" + head + "\"type\": \"Enum\", \"options\": [\"A\"], \"default\": \"B\"}",
         ModOpenError::InvalidConfigSchemaDefault, "default"},
        {"{" + head + "\"type\": \"Enum\", \"options\": [\"A\"], \"default\": 0}",
         ModOpenError::IncorrectConfigSchemaType, "default"},
        {"{" + head + "\"type\": \"Number\", \"min\": \"0\"}", ModOpenError::IncorrectConfigSchemaType, "min"},
        {"{" + head + "\"type\": \"Number\", \"max\": true}", ModOpenError::IncorrectConfigSchemaType, "max"},
        {"{" + head + "\"type\": \"Number\", \"step\": []}", ModOpenError::IncorrectConfigSchemaType, "step"},
        {"{" + head + "\"type\": \"Number\", \"precision\": \"2\"}", ModOpenError::IncorrectConfigSchemaType,
         "precision"},
        {"{" + head + "\"type\": \"Number\", \"percent\": 1}", ModOpenError::IncorrectConfigSchemaType, "percent"},
        {"{" + head + "\"type\": \"Number\", \"default\": \"1\"}", ModOpenError::IncorrectConfigSchemaType, "default"},
        {"{" + head + "\"type\": \"String\", \"default\": 1}", ModOpenError::IncorrectConfigSchemaType, "default"},
        {"{" + head + "\"type\": \"Bool\", \"default\": 0}", ModOpenError::IncorrectConfigSchemaType, "default"},
        {"7", ModOpenError::MissingConfigSchemaField, "id"},
        // One id twice: the values are kept by id, so the second would read
        // the first one's value as its own.
        {"{" + head + "\"type\": \"Enum\"}, {" + head + "\"type\": \"String\"}", ModOpenError::InvalidManifestSchema,
         "o"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        // Each case runs both with and without a page, since validation alone must find the same
        // fault and report the same parameter as a full parse.
        for (const bool with_page : {true, false}) {
            config::Config page;
            const Parsed parsed = parse(with_options(c.option), with_page ? &page : nullptr);
            EXPECT_EQ(parsed.error, c.error);
            EXPECT_EQ(parsed.param, c.param);
        }
    }
}

// A precision beyond the 32-bit range is held at its end; a step of 0 or less
// and a minimum above the maximum are kept as given (the option row copes).
TEST(ModConfigSchema, NumberDetailsAtTheirEdges) {
    struct Case {
        const char* details;
        int32_t precision;
        double min, max, step;
    };
    // The large values are chosen so that plain truncation to 32 bits would show: 4294967296 is
    // 2^32 and would become 0, and 18446744073709551615 would become -1, yet both must give
    // INT32_MAX. A fraction is cut toward zero, so -2.9 gives -2 and not -3. Details that are left
    // out read as 0.
    const Case cases[] = {
        {"\"precision\": 1e300", INT32_MAX, 0, 0, 0},
        {"\"precision\": -1e300", INT32_MIN, 0, 0, 0},
        {"\"precision\": 18446744073709551615", INT32_MAX, 0, 0, 0},
        {"\"precision\": -9223372036854775808", INT32_MIN, 0, 0, 0},
        {"\"precision\": 4294967296", INT32_MAX, 0, 0, 0},
        {"\"precision\": -2.9", -2, 0, 0, 0},
        {"\"step\": 0, \"min\": 5, \"max\": 1", 0, 5, 1, 0},
        {"\"step\": -0.5", 0, 0, 0, -0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.details);
        config::Config page;
        const Parsed parsed = parse(
            with_options("{\"id\": \"n\", \"name\": \"N\", \"type\": \"Number\", " + std::string(c.details) + "}"),
            &page);
        ASSERT_EQ(parsed.error, ModOpenError::Good);
        // The std::get call throws if the option holds another kind of details, so this line also
        // checks that "Number" produced number details.
        const auto& number = std::get<config::ConfigOptionNumber>(page.get_option("n").details);
        EXPECT_EQ(number.precision, c.precision);
        EXPECT_EQ(number.min, c.min);
        EXPECT_EQ(number.max, c.max);
        EXPECT_EQ(number.step, c.step);
    }
}

// Rules between options: the source option's values that disable or hide
// another one.
TEST(ModConfigSchema, DisableAndHideRules) {
    // One possible source option of each kind. They come before the dependent option, so the cases
    // can point at a list of keys, a switch, or the two kinds that cannot drive a rule.
    const std::string sources =
        "{\"id\": \"mode\", \"name\": \"M\", \"type\": \"Enum\", \"options\": [\"Off\", \"Low\", \"High\"]},"
        "{\"id\": \"on\", \"name\": \"On\", \"type\": \"Bool\", \"default\": true},"
        "{\"id\": \"level\", \"name\": \"L\", \"type\": \"Number\"},"
        "{\"id\": \"text\", \"name\": \"T\", \"type\": \"String\"}";
    struct Case {
        std::string rule;  // the members of the dependent option "dep"
        ModOpenError error;
        std::string param;
    };
    // For an enum source the matches are read from the front up to the first string that is not a
    // key, and at least one must have been recorded by then. So ["Low", "None", "High"] passes on
    // "Low", while ["None", "Low"] and an empty list fail. An entry that is not a string fails the
    // rule even after a match. A Bool source takes a plain true or false, not a list, and Number
    // and String sources are refused.
    const Case cases[] = {
        {"\"disabled_from\": {\"id\": \"mode\", \"matches\": [\"low\", \"High\"]}", ModOpenError::Good, ""},
        {"\"disabled_from\": {\"id\": \"mode\", \"matches\": [\"Low\", \"None\", \"High\"]}", ModOpenError::Good, ""},
        {"\"disabled_from\": {\"id\": \"mode\", \"matches\": [\"None\", \"Low\"]}",
         ModOpenError::InvalidDisableOptionDependency, "disabled_from"},
        {"\"disabled_from\": {\"id\": \"mode\", \"matches\": []}", ModOpenError::InvalidDisableOptionDependency,
         "disabled_from"},
        {"\"disabled_from\": {\"id\": \"mode\", \"matches\": [\"Low\", 1]}",
         ModOpenError::InvalidDisableOptionDependency, "disabled_from"},
        {"\"disabled_from\": {\"id\": \"mode\", \"matches\": \"Low\"}", ModOpenError::InvalidDisableOptionDependency,
         "disabled_from"},
        {"\"disabled_from\": {\"id\": \"mode\"}", ModOpenError::InvalidDisableOptionDependency, "disabled_from"},
        {"\"disabled_from\": {\"matches\": true}", ModOpenError::InvalidDisableOptionDependency, "disabled_from"},
        {"\"disabled_from\": {\"id\": \"nowhere\", \"matches\": true}", ModOpenError::InvalidDisableOptionDependency,
         "disabled_from"},
        {"\"disabled_from\": [\"on\"]", ModOpenError::InvalidDisableOptionDependency, "disabled_from"},
        {"\"hidden_from\": {\"id\": \"on\", \"matches\": false}", ModOpenError::Good, ""},
        {"\"hidden_from\": {\"id\": \"on\", \"matches\": [false]}", ModOpenError::InvalidHiddenOptionDependency,
         "hidden_from"},
        {"\"hidden_from\": {\"id\": \"level\", \"matches\": [1]}", ModOpenError::InvalidHiddenOptionDependency,
         "hidden_from"},
        {"\"hidden_from\": {\"id\": \"text\", \"matches\": [\"a\"]}", ModOpenError::InvalidHiddenOptionDependency,
         "hidden_from"},
        // A bad disable rule is reported before the hide rule is read.
        {"\"disabled_from\": 1, \"hidden_from\": 1", ModOpenError::InvalidDisableOptionDependency, "disabled_from"},
        // A rule may name an option defined later in the list.
        {"\"hidden_from\": {\"id\": \"later\", \"matches\": true}", ModOpenError::Good, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        config::Config page;
        // "dep" stands between the sources and "later", so a case can refer to an option on either
        // side of it. The rules therefore cannot be resolved until the whole list has been read.
        const std::string options = sources + ",{\"id\": \"dep\", \"name\": \"D\", \"type\": \"Bool\", " + c.rule +
                                    "},{\"id\": \"later\", \"name\": \"Later\", \"type\": \"Bool\"}";
        const Parsed parsed = parse(with_options(options), &page);
        EXPECT_EQ(parsed.error, c.error);
        EXPECT_EQ(parsed.param, c.param);
        // Without a page the rules are not read at all.
        EXPECT_EQ(parse(with_options(options)).error, ModOpenError::Good);
    }
}

// Checks how accepted rules behave once the page is in use: setting a source option must update
// the state of the option that depends on it. "dep" is the second option, so its index is 1
// throughout.
TEST(ModConfigSchema, RecordedRulesFollowTheSourceValue) {
    config::Config page;
    const Parsed parsed = parse(
        with_options("{\"id\": \"mode\", \"name\": \"M\", \"type\": \"Enum\", \"options\": [\"Off\", \"Low\", "
                     "\"High\"]},"
                     "{\"id\": \"dep\", \"name\": \"D\", \"type\": \"Bool\", \"disabled_from\": {\"id\": \"mode\", "
                     "\"matches\": [\"Low\", \"Nope\", \"High\"]}, \"hidden_from\": {\"id\": \"flag\", \"matches\": "
                     "false}},"
                     "{\"id\": \"flag\", \"name\": \"F\", \"type\": \"Bool\", \"default\": true}"),
        &page);
    ASSERT_EQ(parsed.error, ModOpenError::Good) << parsed.param;
    // Value 1 is "Low", which was recorded before the walk met "Nope", so the dependent option
    // becomes disabled.
    page.set_option_value("mode", uint32_t{1});
    EXPECT_TRUE(page.disabled_indices.contains(1));
    // The walk stopped at "Nope": "High" was never recorded.
    page.set_option_value("mode", uint32_t{2});
    EXPECT_FALSE(page.disabled_indices.contains(1));
    // "flag" starts as true and the rule hides on false, so "dep" is still visible here. This must
    // be checked before the flag is changed below, which hides it. The hidden state is separate
    // from the disabled one.
    EXPECT_FALSE(page.is_config_option_hidden(1));
    page.set_option_value("flag", false);
    EXPECT_TRUE(page.is_config_option_hidden(1));
}

TEST(ModConfigSchema, OptionKindsAreMatchedByTheirExactName) {
    const auto& map = config_option_map();
    // Fixes the number of kinds, so adding one fails here until this test is extended. A new kind
    // also needs a branch in the fuzz target's check of the page values.
    EXPECT_EQ(map.size(), 4u);
    EXPECT_EQ(map.at("Enum"), ConfigOptionType::Enum);
    EXPECT_EQ(map.at("Number"), ConfigOptionType::Number);
    EXPECT_EQ(map.at("String"), ConfigOptionType::String);
    EXPECT_EQ(map.at("Bool"), ConfigOptionType::Bool);
    // Kind names are case sensitive, unlike the keys of an enum option. This agrees with the
    // schema case above in which the type "enum" is refused.
    EXPECT_FALSE(map.contains("bool"));
}

}  // namespace
}  // namespace relux::mods
