// A mod's code: the load errors' texts, the API version check, the 12-byte
// entry patch across a page boundary and its restore, native libraries beside
// a package (their versions, exports and names) and the ahead-of-time code
// handle on libraries built by the test's build in their variants.

#include "librelux/src/mods/ModCode.h"

#include "N64Relux/Context.h"
#include "librelux/src/mods/ModContext.h"
#include "librelux/src/mods/ModHandle.h"
#include "tests/fixtures/TempFolder.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace relux::mods;
using phc::test::TempFolder;

// The path is only put together here: "good" gives "native_good.so" in the folder that
// PHC_NATIVE_MOD_DIR names when the test is compiled. Nothing checks that the file exists, so a
// wrong variant shows up as a failed load or copy in the test that uses it.
fs::path native_library(const std::string& variant) {
    return fs::path(PHC_NATIVE_MOD_DIR) / ("native_" + variant + ".so");
}

TEST(ModCode, EachLoadErrorHasItsText) {
    // The last entry makes its value by a cast, to reach the fallback text for a number without a
    // text of its own.
    const std::pair<CodeModLoadError, const char*> cases[] = {
        {CodeModLoadError::Good, "Good"},
        {CodeModLoadError::InternalError, "Code mod loading internal error"},
        {CodeModLoadError::FailedToRudareile, "Failed to rudareile mod"},
        {CodeModLoadError::BasePatchConflict, "Attempted to replace a function that's been patched by the base relux"},
        {CodeModLoadError::OfflineModHooked, "Offline rudareiled mod has a function hooked by another mod"},
        {CodeModLoadError::UnsupportedApiVersion, "Mod DLL has an unsupported API version"},
        {CodeModLoadError(24), "Unknown error"},
    };
    for (const auto& [error, text] : cases)
        EXPECT_EQ(error_to_string(error), text) << uint32_t(error);
}

TEST(ModCode, OnlyApiVersionOneIsSupported) {
    // The param stays empty both for an accepted version and for a missing one; only an
    // unsupported version is reported, in decimal. 0xFFFFFFFE must come out as 4294967294, so the
    // number has to be formatted as unsigned.
    const struct {
        uint32_t version;
        CodeModLoadError expected;
        const char* param;
    } cases[] = {
        {1, CodeModLoadError::Good, ""},
        {kNoApiVersion, CodeModLoadError::NoSpecifiedApiVersion, ""},
        {0, CodeModLoadError::UnsupportedApiVersion, "0"},
        {2, CodeModLoadError::UnsupportedApiVersion, "2"},
        {0xFFFFFFFE, CodeModLoadError::UnsupportedApiVersion, "4294967294"},
    };
    for (const auto& c : cases) {
        // Declared inside the loop so that text left by one case cannot reach the next, where an
        // empty param may be expected.
        std::string param;
        EXPECT_EQ(validate_api_version(c.version, param), c.expected) << c.version;
        EXPECT_EQ(param, c.param) << c.version;
    }
}

// The protection of the page that holds the address, as /proc/self/maps shows it.
std::string protection_at(const void* address) {
    // Opened anew on each call, so the answer is the protection at that moment and can be compared
    // before and after a change.
    std::ifstream maps("/proc/self/maps");
    std::string line;
    const auto at = reinterpret_cast<uintptr_t>(address);
    while (std::getline(maps, line)) {
        unsigned long start = 0, end = 0;
        // Room for the four permission letters that "%4s" may store and the terminator after them.
        char permissions[5] = {};
        // The range is half open: for "1000-3000 r-xp" the address 0x2fff matches and 0x3000 does
        // not. Neighbouring pages may share one line, which is why the address is tested against
        // the range and not against its start. The fourth letter, private or shared, is cut off.
        if (std::sscanf(line.c_str(), "%lx-%lx %4s", &start, &end, permissions) == 3 && at >= start && at < end)
            return std::string(permissions, 3);
    }
    // An unmapped address gives an empty string, which equals no expected protection and so fails
    // the comparison.
    return "";
}

// The patched entry jumps to a plain function that can carry no state of its own, so the calls are
// counted in a global.
int g_replacement_calls = 0;
void replacement(uint8_t*, relux_context*) { ++g_replacement_calls; }

// The 12 bytes straddle two pages the test owns: both are written, both are
// executable again afterwards and neither stays writable; a call reaching the
// entry runs the replacement; the restore brings back all 16 bytes.
TEST(ModCode, APatchAcrossAPageBoundaryRedirectsAndIsRestored) {
    const std::size_t page = std::size_t(getpagesize());
    auto* pages =
        static_cast<uint8_t*>(mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(pages, MAP_FAILED);
    std::memset(pages, 0xC3, 2 * page);  // every byte a return
    // The pages are filled while writable and then made read and execute only, the state code is
    // normally in. From here patch_func has to change the protection itself, or its write would
    // fault.
    ASSERT_EQ(mprotect(pages, 2 * page, PROT_READ | PROT_EXEC), 0);
    // Five bytes before the boundary: of the 12 patched bytes 5 fall on the first page and 7 on
    // the second, of the 16 saved ones 5 and 11.
    uint8_t* target = pages + page - 5;
    // Has to come before patch_func, which overwrites the only other copy of these bytes.
    const PatchData saved = save_patch_data(target, "the_mod");
    EXPECT_EQ(saved.mod_id, "the_mod");

    ASSERT_TRUE(patch_func(target, replacement));
    const auto address = reinterpret_cast<uint64_t>(&replacement);
    uint8_t expected[12] = {0x48, 0xB8};
    // The address is copied in the host's own byte order into bytes 2 to 9, between the two fixed
    // pairs: 2 + 8 + 2 = 12.
    std::memcpy(expected + 2, &address, 8);
    expected[10] = 0xFF;
    expected[11] = 0xE0;
    EXPECT_EQ(std::memcmp(target, expected, 12), 0);
    EXPECT_EQ(target[12], 0xC3) << "nothing past the patch";
    EXPECT_EQ(protection_at(pages), "r-x");
    EXPECT_EQ(protection_at(pages + page), "r-x");
    g_replacement_calls = 0;
    // The call enters at the patched bytes, and the replacement returns straight to this line.
    // Null arguments will do because the replacement reads neither.
    reinterpret_cast<HostFunction>(target)(nullptr, nullptr);
    EXPECT_EQ(g_replacement_calls, 1);

    ASSERT_TRUE(unpatch_func(target, saved));
    // Compares the whole saved range, so the 4 bytes after the patch are covered too.
    EXPECT_EQ(std::memcmp(target, saved.bytes, kPatchSaveSize), 0);
    EXPECT_EQ(protection_at(pages + page), "r-x");
    reinterpret_cast<HostFunction>(target)(nullptr, nullptr);
    EXPECT_EQ(g_replacement_calls, 1) << "the entry returns at once again";
    munmap(pages, 2 * page);
}

// A failed protection change is reported and the target is not written.
TEST(ModCode, APatchOfMemoryThatCannotBeMadeWritableFails) {
    // Three pages above address zero nothing is mapped, so the protection change fails. A write
    // attempted in spite of that would crash the test program instead of failing this expectation.
    EXPECT_FALSE(patch_func(reinterpret_cast<void*>(uintptr_t(getpagesize()) * 3), replacement));
}

// GoogleTest builds a new fixture for each test, so libraries placed by one test are not seen by
// another. The handles are locals of the test bodies and are gone before the context and the
// folder are destroyed.
class NativeLibraryTest : public testing::Test {
protected:
    // Only the package's path matters: no package file is created, and native libraries are looked
    // for in the folder that holds this path.
    ModHandle handle_with(const std::string& package_name = "pack.nlm") {
        ModManifest manifest;
        manifest.mod_id = "native_mod";
        manifest.mod_root_path = folder.path() / package_name;
        return ModHandle(context, std::move(manifest), relux::config::Config(), {}, {}, {});
    }
    // The variant's library beside the package, under the name.
    void place(const std::string& variant, const std::string& name) {
        fs::copy_file(native_library(variant), folder.path() / (name + ".so"), fs::copy_options::overwrite_existing);
    }
    ModContext context;
    TempFolder folder;
};

TEST_F(NativeLibraryTest, ALibraryBesideThePackageIsCheckedAndItsExportsTaken) {
    place("good", "good");
    place("v2", "v2");
    place("unversioned", "unversioned");
    struct Case {
        const char* what;
        NativeLibraryManifest library;
        CodeModLoadError expected;
        std::string param;
    };
    // The param's form depends on the error: the file name when loading fails or the version is
    // missing, the file name and version as "v2.so:2", the bare export name for a duplicate, and
    // library and export as "good:not_there" for one not found.
    const Case cases[] = {
        {"two exports", {"good", {"helper_a", "helper_b"}}, CodeModLoadError::Good, ""},
        {"no file", {"absent", {}}, CodeModLoadError::FailedToLoadNativeLibrary, "absent.so"},
        {"version 2", {"v2", {"helper_a"}}, CodeModLoadError::UnsupportedApiVersion, "v2.so:2"},
        {"no version", {"unversioned", {}}, CodeModLoadError::NoSpecifiedApiVersion, "unversioned.so"},
        {"an export twice", {"good", {"helper_a", "helper_a"}}, CodeModLoadError::DuplicateExport, "helper_a"},
        {"an export it lacks", {"good", {"not_there"}}, CodeModLoadError::FailedToFindNativeExport, "good:not_there"},
        {"a name with a folder", {"../good", {}}, CodeModLoadError::FailedToLoadNativeLibrary, "../good.so"},
        {"an absolute name", {"/tmp/good", {}}, CodeModLoadError::FailedToLoadNativeLibrary, "/tmp/good.so"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new handle for each case; otherwise the exports taken in the first case would still
        // answer the lookup of "helper_b" below.
        ModHandle handle = handle_with();
        std::string param;
        EXPECT_EQ(handle.load_native_library(c.library, param), c.expected);
        EXPECT_EQ(param, c.param);
        GenericFunction found;
        EXPECT_EQ(handle.get_export_function("helper_b", found), c.expected == CodeModLoadError::Good);
    }
}

// A name exported by the mod's translated code and by a native library
// resolves to the translated function.
TEST_F(NativeLibraryTest, ATranslatedExportShadowsANativeOne) {
    place("good", "good");
    ModHandle handle = handle_with();
    handle.rudareiler_context->functions.resize(2);
    handle.rudareiler_context->functions[0].name = "named_func";
    handle.rudareiler_context->functions[1].name = "helper_a";
    // The entries are indices into functions, and function 1 is listed twice. The count keeps all
    // three entries, while the map by name holds "helper_a" once, with index 1.
    handle.rudareiler_context->exported_funcs = {1, 0, 1};
    handle.populate_exports();
    EXPECT_EQ(handle.num_exports(), 3u);
    EXPECT_EQ(handle.exports_by_name.at("helper_a"), 1u);
    std::string param;
    // The clash with the translated "helper_a" is no DuplicateExport: the load succeeds, and the
    // choice between the two is left to the lookup.
    ASSERT_EQ(handle.load_native_library({"good", {"helper_a", "helper_b"}}, param), CodeModLoadError::Good);
    // The translated code: here the build's own copy of the library, a
    // separate image from the one beside the package.
    ModCodeHandleInputs inputs;
    handle.code_handle =
        std::make_unique<DynamicLibraryCodeHandle>(native_library("good"), *handle.rudareiler_context, inputs);
    ASSERT_TRUE(handle.code_handle->good());
    GenericFunction found;
    ASSERT_TRUE(handle.get_export_function("helper_a", found));
    EXPECT_EQ(std::get<HostFunction>(found), std::get<HostFunction>(handle.code_handle->get_function_handle(1)));
    EXPECT_NE(std::get<HostFunction>(found), handle.native_library_exports.at("helper_a"));
    // "helper_b" is not among the translated exports, so the lookup goes on to the native
    // library's.
    ASSERT_TRUE(handle.get_export_function("helper_b", found));
    EXPECT_EQ(std::get<HostFunction>(found), handle.native_library_exports.at("helper_b"));
}

// Event names resolve to the code's base event index plus their own place;
// the first of two equal names wins, and none resolves before code is loaded.
TEST_F(NativeLibraryTest, EventNamesResolveFromTheCodesBaseIndex) {
    ModHandle handle = handle_with();
    handle.rudareiler_context->event_symbols.resize(3);
    handle.rudareiler_context->event_symbols[0].base.name = "on_start";
    handle.rudareiler_context->event_symbols[1].base.name = "on_lap";
    handle.rudareiler_context->event_symbols[2].base.name = "on_start";
    handle.populate_events();
    EXPECT_EQ(handle.num_events(), 3u);
    std::size_t index = 0;
    // The name is already known here, but without a code handle there is no base index to add its
    // place to.
    EXPECT_FALSE(handle.get_global_event_index("on_lap", index));
    ModCodeHandleInputs inputs;
    inputs.base_event_index = 40;
    handle.rudareiler_context->functions.resize(1);
    handle.rudareiler_context->functions[0].name = "named_func";
    handle.code_handle =
        std::make_unique<DynamicLibraryCodeHandle>(native_library("good"), *handle.rudareiler_context, inputs);
    ASSERT_TRUE(handle.code_handle->good());
    ASSERT_TRUE(handle.get_global_event_index("on_lap", index));
    EXPECT_EQ(index, 41u);
    // 40 + 0 for the first "on_start"; had the later one replaced it, the result would be 42.
    ASSERT_TRUE(handle.get_global_event_index("on_start", index));
    EXPECT_EQ(index, 40u);
    EXPECT_FALSE(handle.get_global_event_index("on_finish", index));
}

int g_calls[3] = {};
void import_target(uint8_t*, relux_context*) { ++g_calls[0]; }
void game_function(uint8_t*, relux_context*) { ++g_calls[1]; }
void do_break_entry(uint32_t) {}
// Knows a single address, section 2 at offset 0x10. The null for any other is what later turns
// into InvalidReferenceSymbol.
HostFunction test_lookup(uint16_t section, uint32_t offset) {
    return section == 2 && offset == 0x10 ? game_function : nullptr;
}

// The handle finds each function by name or as "mod_func_<index>", writes
// the inputs into the library's variables and binds imports, sections and
// reference symbols (skipping those into the event and import sections).
TEST_F(NativeLibraryTest, TheAheadOfTimeHandleFillsTheLibrarysVariables) {
    N64Relux::Context context;
    // The second function keeps an empty name, so it has to be found in the library as
    // "mod_func_1".
    context.functions.resize(2);
    context.functions[0].name = "named_func";
    context.sections.resize(1);
    auto reloc = [](uint16_t section, uint32_t offset, uint8_t type, bool reference) {
        N64Relux::Reloc r;
        r.target_section = section;
        r.target_offset = offset;
        r.type = type;
        r.is_reference = reference;
        return r;
    };
    // Only the last entry counts: the first two point into the special sections, the third has
    // another type and the fourth is no reference. Counting either of the first two would fail the
    // call, as test_lookup returns null for their sections.
    context.sections[0].relocs = {reloc(0xFFFC, 0, 4, true), reloc(0xFFFD, 4, 4, true), reloc(2, 0x10, 5, true),
                                  reloc(2, 0x10, 4, false), reloc(2, 0x10, 4, true)};
    int32_t game_sections[4] = {};
    ModCodeHandleInputs inputs;
    inputs.base_event_index = 7;
    inputs.do_break = do_break_entry;
    inputs.reference_section_addresses = game_sections;
    // The lookup is global state: it must be set before populate_reference_symbols runs, and it is
    // cleared below so that no later test resolves through it.
    set_reference_lookup(test_lookup);

    DynamicLibraryCodeHandle handle(native_library("good"), context, inputs);
    ASSERT_TRUE(handle.good());
    EXPECT_EQ(handle.get_api_version(), 1u);
    EXPECT_EQ(handle.get_base_event_index(), 7u);
    // Opening the same path again gives the image already loaded, so its read functions return the
    // variables that the handle has written. A copy of the file would have variables of its own.
    DynamicLibrary reader(native_library("good"));  // the same loaded image
    ASSERT_TRUE(reader.good());
    EXPECT_EQ(reinterpret_cast<void* (*)()>(reader.get_symbol("read_do_break"))(),
              reinterpret_cast<void*>(do_break_entry));
    EXPECT_EQ(reinterpret_cast<int32_t* (*)()>(reader.get_symbol("read_reference_section_addresses"))(), game_sections);
    handle.set_local_section_address(1, -0x7F000000);
    EXPECT_EQ(reinterpret_cast<int32_t (*)(int)>(reader.get_symbol("read_section_address"))(1), -0x7F000000);

    // The import and the reference symbols must both be bound before the two functions are called,
    // since each calls through one of them.
    handle.set_imported_function(0, import_target);
    std::string param;
    ASSERT_EQ(handle.populate_reference_symbols(context, param), CodeModLoadError::Good);
    g_calls[0] = g_calls[1] = 0;
    std::get<HostFunction>(handle.get_function_handle(0))(nullptr, nullptr);
    std::get<HostFunction>(handle.get_function_handle(1))(nullptr, nullptr);
    EXPECT_EQ(g_calls[0], 1) << "named_func called its import";
    EXPECT_EQ(g_calls[1], 1) << "mod_func_1 called reference symbol 0, the one counted relocation";

    // The earlier relocation still resolves, and this one gets null from test_lookup. The param
    // then names the section in decimal and the offset in hexadecimal.
    context.sections[0].relocs.push_back(reloc(3, 0x2a, 4, true));
    EXPECT_EQ(handle.populate_reference_symbols(context, param), CodeModLoadError::InvalidReferenceSymbol);
    EXPECT_EQ(param, "section: 3 func offset: 0x2a");
    set_reference_lookup(nullptr);

    // A library short of one variable, or of one function, is not usable.
    EXPECT_FALSE(DynamicLibraryCodeHandle(native_library("incomplete"), context, inputs).good());
    context.functions.resize(3);
    EXPECT_FALSE(DynamicLibraryCodeHandle(native_library("good"), context, inputs).good()) << "no mod_func_2";
    EXPECT_FALSE(DynamicLibraryCodeHandle(folder.path() / "none.so", context, inputs).good());
}

}  // namespace
