// The functions offered to mods, called as translated code calls them (the
// registers of a context, texts and words in guest memory, texts handed back
// in guest heap blocks): option values of every kind, the version, the paths,
// the save file and dependencies; and the checks that keep untrusted
// arguments inside guest memory and the heap whole.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "librelux/src/heap/Heap.h"
#include "librelux/src/mods/Mods.h"
#include "librelux/src/saving/Saving.h"
#include "tests/fixtures/GuestRdram.h"
#include "tests/fixtures/ModPackages.h"
#include "tests/fixtures/TempFolder.h"

namespace relux::mods {
namespace {

namespace fs = std::filesystem;
using phc::test::manifest_text;

// Fixed guest addresses for arguments and heap. The words begin 0x100 bytes after the text, so a
// text of more than 255 characters plus its terminator runs over them; a test should not combine
// long texts with the words.
constexpr uint32_t kText = 0x80100000u;
constexpr uint32_t kWords = 0x80100100u;
constexpr uint32_t kHeapStart = 0x80200000u;

// The mod "opt" plays the caller, and "dep" exists only to be depended on. Mods, heap and
// handed-out texts are reached through free functions and outlive the fixture object, so each test
// has to tear them down.
class ModExportsTest : public testing::Test {
protected:
    void SetUp() override {
        relux::register_config_path(config.path());
        initialize_mods();
        register_game("exports_game");
        // One option of each kind. The limits of "level" are beyond the 32-bit range so that 3e9
        // and -3e9 can be stored at all. The dependencies ask for dep 2.0.0, while the package
        // below is 1.5.0, and for a mod that does not exist.
        const std::string schema =
            "\"dependencies\": [\"dep:2.0.0\", \"absent:1.0.0\"], "
            "\"config_schema\": {\"options\": ["
            "{\"id\": \"mode\", \"name\": \"M\", \"type\": \"Enum\", \"options\": [\"a\", \"b\", \"c\", \"d\"], "
            "\"default\": \"a\"}, "
            "{\"id\": \"level\", \"name\": \"L\", \"type\": \"Number\", \"min\": -10000000000, \"max\": "
            "10000000000, \"default\": 0}, "
            "{\"id\": \"name\", \"name\": \"N\", \"type\": \"String\", \"default\": \"\"}, "
            "{\"id\": \"on\", \"name\": \"O\", \"type\": \"Bool\", \"default\": false}]}";
        phc::test::write_folder_package(config / "mods" / "opt",
                                        {{"mod.json", manifest_text("opt", "exports_game", schema, "1.2.3")}});
        phc::test::write_folder_package(config / "mods" / "dep",
                                        {{"mod.json", manifest_text("dep", "exports_game", {}, "1.5.0")}});
        // Captured and dropped, to keep what the scan prints out of the test output.
        testing::internal::CaptureStdout();
        scan_mods();
        testing::internal::GetCapturedStdout();
        // Nothing here relies on the order in which the scan finds the two folders: opt may get
        // index 0 or 1, and the assertion below confirms the choice.
        opt = get_mod_id(0) == "opt" ? 0 : 1;
        ASSERT_EQ(get_mod_id(opt), "opt");
        relux::init_heap(memory.rdram(), kHeapStart);
        reset_handed_out_texts_for_tests();
    }
    void TearDown() override {
        // The record of handed-out texts refers to blocks in the guest heap, so it is cleared
        // along with the heap and not carried into the next test.
        reset_handed_out_texts_for_tests();
        relux::reset_heap_for_tests();
        close_mods();
        relux::register_config_path({});
    }
    // Writes through set_u8 one byte at a time and adds the zero byte at which read_guest_text
    // stops.
    void put_text(uint32_t address, const std::string& text) {
        for (size_t i = 0; i < text.size(); ++i)
            memory.set_u8(address + uint32_t(i), uint8_t(text[i]));
        memory.set_u8(address + uint32_t(text.size()), 0);
    }
    // The context of a call with a0 pointing at the text.
    relux_context with_text(const std::string& text) {
        put_text(kText, text);
        relux_context ctx{};
        // Guest addresses sit sign-extended in 64-bit registers: 0x80100000 becomes
        // 0xFFFFFFFF80100000.
        ctx.r4 = uint64_t(int64_t(int32_t(kText)));
        // A nonzero marker in v0, so a result of 0 shows that the function really wrote it.
        ctx.r2 = 0x5555;
        return ctx;
    }
    // Takes the whole v0 and drops the sign extension. A failed read is recorded as a test
    // failure, but the caller still gets a string back.
    std::string text_at(uint64_t v0) {
        std::string out;
        EXPECT_TRUE(read_guest_text(memory.rdram(), uint32_t(v0), out));
        return out;
    }
    phc::test::TempFolder config;
    phc::test::GuestRdram memory;
    std::size_t opt = 0;  // the index of the mod "opt"
};

TEST_F(ModExportsTest, TheOptionGettersConvertEveryKindOfValue) {
    // One stored value with the answers expected from all three getters. A null text means the
    // string getter returns address 0, whereas an empty text still yields a real block holding
    // only the terminator.
    struct Case {
        const char* what;
        const char* option;
        config::ConfigOptionValue value;
        int64_t u32;
        double real;
        const char* text;  // null: v0 = 0
    };
    // The u32 getter cuts fractions towards zero (-2.75 gives -2) and answers INT32_MIN for
    // numbers outside the signed 32-bit range, on either side. The texts of 15 and 16 characters
    // need 16 and 17 bytes with their terminator, one on each side of a 16-byte boundary.
    const Case cases[] = {
        {"enumeration 3", "mode", uint32_t(3), 3, 3.0, nullptr},
        {"number -2.75", "level", -2.75, -2, -2.75, nullptr},
        {"number 3e9", "level", 3000000000.0, INT32_MIN, 3000000000.0, nullptr},
        {"number -3e9", "level", -3000000000.0, INT32_MIN, -3000000000.0, nullptr},
        {"boolean on", "on", true, 1, 1.0, nullptr},
        {"boolean off", "on", false, 0, 0.0, nullptr},
        {"text", "name", std::string("fifteen chars!!"), 0, 0.0, "fifteen chars!!"},
        {"sixteen-character text", "name", std::string("sixteen chars!!!"), 0, 0.0, "sixteen chars!!!"},
        {"empty text", "name", std::string(), 0, 0.0, ""},
        {"no such option", "absent", std::monostate{}, 0, 0.0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The absent option has nothing to store; its row checks what the getters answer for an
        // unknown name.
        if (!std::holds_alternative<std::monostate>(c.value))
            set_mod_config_value(opt, c.option, c.value);
        relux_context ctx = with_text(c.option);
        relux_get_config_u32(memory.rdram(), &ctx, opt);
        // Compared as a signed 64-bit number, so -2 matches only if the result was sign-extended
        // through the whole register.
        EXPECT_EQ(int64_t(ctx.r2), c.u32);
        ctx = with_text(c.option);
        // Nonzero bits beforehand, so an expected 0.0 cannot pass merely because f0 was left
        // alone.
        ctx.f0.u64 = 0x1234;
        relux_get_config_double(memory.rdram(), &ctx, opt);
        EXPECT_EQ(ctx.f0.d, c.real);
        ctx = with_text(c.option);
        relux_get_config_string(memory.rdram(), &ctx, opt);
        if (c.text == nullptr) {
            EXPECT_EQ(ctx.r2, 0u);
        } else {
            ASSERT_NE(ctx.r2, 0u);
            EXPECT_EQ(ctx.r2 >> 32, 0xFFFFFFFFu) << "sign-extended";
            EXPECT_EQ(text_at(ctx.r2), c.text);
            // The address goes back in a0 exactly as it came in v0, sign extension included.
            relux_context freeing{};
            freeing.r4 = ctx.r2;
            relux_free_config_string(memory.rdram(), &freeing);
        }
    }
}

// A freed text's block is taken again by the next request of its size; a
// block the mod did not get from these functions is never freed by them.
TEST_F(ModExportsTest, OnlyTheTextsHandedOutAreFreed) {
    set_mod_config_value(opt, "name", std::string("abc"));
    relux_context ctx = with_text("name");
    relux_get_config_string(memory.rdram(), &ctx, opt);
    const uint64_t first = ctx.r2;
    relux_context freeing{};
    freeing.r4 = first;
    relux_free_config_string(memory.rdram(), &freeing);
    ctx = with_text("name");
    relux_get_config_string(memory.rdram(), &ctx, opt);
    // Getting the same address again proves that the free took effect; otherwise the first block
    // would still be in use.
    EXPECT_EQ(ctx.r2, first) << "the freed block is reused";

    // Its own heap block, a second free, an address inside a block, address 0.
    void* own = relux::alloc(memory.rdram(), 16);
    ASSERT_NE(own, nullptr);
    // alloc returns a host pointer, so the guest address is its offset into RDRAM plus 0x80000000.
    const uint32_t own_address = 0x80000000u + uint32_t(static_cast<uint8_t*>(own) - memory.rdram());
    // None of the three is the start of a handed-out text, so each call must leave the heap alone.
    // The text at first is handed out again at this point, which makes first + 4 lie inside a live
    // block.
    for (uint64_t address : {uint64_t(int64_t(int32_t(own_address))), first + 4, uint64_t(0)}) {
        freeing.r4 = address;
        relux_free_config_string(memory.rdram(), &freeing);
    }
    freeing.r4 = first;
    relux_free_config_string(memory.rdram(), &freeing);
    // The call before this one released the text and ended its record, so this repeat finds
    // nothing to free.
    relux_free_config_string(memory.rdram(), &freeing);
    // Asks for the size of the mod's own block: had that block been freed above, this request
    // could receive it.
    void* next = relux::alloc(memory.rdram(), 16);
    EXPECT_NE(next, own) << "the mod's own block stayed allocated";
}

TEST_F(ModExportsTest, TextArgumentsAreReadInsideGuestMemoryUpToTheirCap) {
    // Starts non-empty, so the empty result below shows that a successful read replaces the old
    // contents.
    std::string out = "x";
    memory.set_u8(kText, 0);
    EXPECT_TRUE(read_guest_text(memory.rdram(), kText, out));
    EXPECT_EQ(out, "");
    put_text(kText, "mode");
    EXPECT_TRUE(read_guest_text(memory.rdram(), kText, out));
    EXPECT_EQ(out, "mode");
    // Outside usable RDRAM, running off its end, or longer than the cap.
    EXPECT_FALSE(read_guest_text(memory.rdram(), 0x00001000u, out));
    // Fills the last two bytes of the 0x20000000-byte range without a terminator. The start
    // address is valid, and the read has to fail on reaching the end.
    memory.set_u8(0x80000000u + 0x20000000u - 2, 'x');
    memory.set_u8(0x80000000u + 0x20000000u - 1, 'y');
    EXPECT_FALSE(read_guest_text(memory.rdram(), 0x80000000u + 0x20000000u - 2, out));
    // Writes one character more than the cap and then a terminator, so the length alone is the
    // reason for refusal.
    for (uint32_t i = 0; i < kMaxGuestTextLength + 1; ++i)
        memory.set_u8(kText + i, 'a');
    memory.set_u8(kText + uint32_t(kMaxGuestTextLength) + 1, 0);
    EXPECT_FALSE(read_guest_text(memory.rdram(), kText, out));

    // A getter with such an argument finds no option.
    set_mod_config_value(opt, "mode", uint32_t(2));
    relux_context ctx{};
    // Below the guest memory range, so the option name cannot be read. The stored 2 and the 9 in
    // v0 are both nonzero, which leaves the getter itself as the only source of the expected 0.
    ctx.r4 = 0x1000;
    ctx.r2 = 9;
    relux_get_config_u32(memory.rdram(), &ctx, opt);
    EXPECT_EQ(ctx.r2, 0u);
}

TEST_F(ModExportsTest, TheVersionIsWrittenToTheThreeWordsThatAreInsideGuestMemory) {
    relux_context ctx{};
    // a0, a1 and a2 point at three consecutive words that receive the parts of "1.2.3" in order.
    ctx.r4 = uint64_t(int64_t(int32_t(kWords)));
    ctx.r5 = uint64_t(int64_t(int32_t(kWords + 4)));
    ctx.r6 = uint64_t(int64_t(int32_t(kWords + 8)));
    relux_get_mod_version(memory.rdram(), &ctx, opt);
    EXPECT_EQ(memory.u32(kWords), 1u);
    EXPECT_EQ(memory.u32(kWords + 4), 2u);
    EXPECT_EQ(memory.u32(kWords + 8), 3u);
    // One word outside memory and one misaligned: only the good one is written.
    memory.set_u32(kWords, 0);
    // Cleared so that values from the first call cannot pass for new ones. The third address is
    // now kWords + 9, and the word at kWords + 8 staying 0 shows that a misaligned address is not
    // rounded down.
    memory.set_u32(kWords + 8, 0);
    ctx.r5 = 0x10;
    ctx.r6 = uint64_t(int64_t(int32_t(kWords + 9)));
    relux_get_mod_version(memory.rdram(), &ctx, opt);
    EXPECT_EQ(memory.u32(kWords), 1u);
    EXPECT_EQ(memory.u32(kWords + 8), 0u);
}

TEST_F(ModExportsTest, DependencyStatusesAndPaths) {
    struct Case {
        const char* id;
        int64_t status;
    };
    // No game runs, so no mod is loaded: a declared dependency is not met yet.
    const Case cases[] = {{"dep", 2}, {"absent", 2}, {"opt", 1}, {"nobody", 1}};
    // Status 2 is for ids that opt declares as dependencies, whether a package exists or not.
    // Status 1 is for ids it does not declare, its own included.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        relux_context ctx = with_text(c.id);
        relux_is_dependency_met(memory.rdram(), &ctx, opt);
        EXPECT_EQ(int64_t(ctx.r2), c.status);
    }
    relux_context ctx{};
    // The path functions take no text argument, so a zeroed context is enough, and it can be
    // reused because only v0 is read back.
    relux_get_mod_folder_path(memory.rdram(), &ctx);
    EXPECT_EQ(text_at(ctx.r2), fs::absolute(config / "mods").string());
    relux_get_mod_file_path(memory.rdram(), &ctx, opt);
    EXPECT_EQ(text_at(ctx.r2), fs::absolute(get_mod_path(opt)).string());
}

TEST_F(ModExportsTest, TheSaveFileMovesIntoTheModsFolderOfSavesAndBadNamesAreRefused) {
    relux_context ctx = with_text("slot1");
    relux_change_save_file(memory.rdram(), &ctx, opt);
    // Built from the saves folder, the calling mod's id and the requested name with ".bin" added.
    const fs::path moved = config / "saves" / "opt" / "slot1.bin";
    EXPECT_EQ(corevisor::get_save_file_path(), moved);
    relux_get_save_file_path(memory.rdram(), &ctx);
    EXPECT_EQ(text_at(ctx.r2), fs::absolute(moved).string());
    // Covers parent references, both kinds of slash, a leading dot, a control character and the
    // empty name.
    for (const char* bad : {"../up", "a/b", "a\\b", ".hidden", "..", "tab\there", ""}) {
        SCOPED_TRACE(bad);
        ctx = with_text(bad);
        testing::internal::CaptureStderr();
        relux_change_save_file(memory.rdram(), &ctx, opt);
        testing::internal::GetCapturedStderr();
        // A refused name changes nothing: the path set by the valid call stays in force.
        EXPECT_EQ(corevisor::get_save_file_path(), moved);
    }
    // Every character here is allowed, so only the length of 300 bytes can cause the refusal.
    ctx = with_text(std::string(300, 'n'));
    testing::internal::CaptureStderr();
    relux_change_save_file(memory.rdram(), &ctx, opt);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(corevisor::get_save_file_path(), moved) << "too many bytes";
}

TEST_F(ModExportsTest, TheRuntimeRegistersEveryFunctionUnderItsName) {
    const ModManagerHooks hooks = runtime_hooks();
    // The hooks are checked before the calls because invoking an empty one would end the test
    // program instead of failing this test.
    ASSERT_TRUE(hooks.register_config_exports);
    ASSERT_TRUE(hooks.register_hook_exports);
    hooks.register_config_exports();
    hooks.register_hook_exports();
    // These functions take the calling mod's index as a third argument and are looked up in the
    // extended table.
    for (const char* name :
         {"relux_get_config_u32", "relux_get_config_double", "relux_get_config_string", "relux_get_mod_version",
          "relux_change_save_file", "relux_get_mod_file_path", "relux_is_dependency_met"})
        EXPECT_NE(relux::overlays::get_ext_base_export(name), nullptr) << name;
    // These take only the memory and the context, so they belong in the plain table. A function
    // whose signature gains or loses the mod index has to change tables as well.
    for (const char* name : {"relux_free_config_string", "relux_get_save_file_path", "relux_get_mod_folder_path",
                             "reluxhook_get_return_s32", "reluxhook_get_return_double"})
        EXPECT_NE(relux::overlays::get_base_export(name), nullptr) << name;
}

}  // namespace
}  // namespace relux::mods
