#include "tests/game/frame/FrameTestSupport.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include "execution/continuation/Continuation.h"

namespace phc::test::frame {

void load_fixture(module::GameModule& module) {
    std::string message;
    ASSERT_EQ(module.load(PHC_FIXTURE_GAME, message), module::LoadStatus::Success) << message;
}

void* module_symbol(const module::GameModule& module, const char* name) { return dlsym(module.library_handle(), name); }

namespace {
void get_thread_id(uint8_t*, relux_context* ctx) { ctx->r[guest::v0] = 77; }
}  // namespace

void install_fixture_routines() {
    continuation::reset_hooks();
    ASSERT_TRUE(continuation::bind_hle_routine("osGetThreadId_relux", get_thread_id));
}

void run_startup(const module::GameModule& module, GuestRdram& ram) {
    relux_context ctx{};
    guest::point_odd_floats(&ctx);
    module.record()->entrypoint(ram.rdram(), &ctx);
    EXPECT_EQ(ctx.r[guest::sp], guest::sign_extend32(0x80322480u));
}

void expect_fixture_results(const GuestRdram& ram) {
    EXPECT_EQ(ram.u32(kResults), 12u);          // plain callee through a Call
    EXPECT_EQ(ram.u32(kResults + 4), 0xCAFEu);  // callee through a guest pointer
    EXPECT_EQ(ram.u32(kResults + 8), 42u);      // frame.saved kept across that call
    EXPECT_EQ(ram.u32(kResults + 0xC), 3u);     // three rounds, counter in scratch
    EXPECT_EQ(ram.u32(kResults + 0x10), 77u);   // native routine by id
    EXPECT_EQ(ram.u32(kResults + 0x14), 7u);    // plain host form called directly
    EXPECT_EQ(ram.u32(kResults + 0x18), 1u);    // tail call to the unlisted function
}

}  // namespace phc::test::frame
