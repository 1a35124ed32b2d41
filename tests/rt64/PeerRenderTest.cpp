// An independent peer: Debian's N64 emulator graphics plug-ins render the same
// display list from the same RDRAM as the kit; the pictures must agree in
// geometry and colour (not in filtering). The plug-ins get an OpenGL window of
// ours through the emulator core's video-extension override, on a private
// Xvfb, and the back buffer is read just before each swap. Two plug-ins serve:
// rice and glide64mk2.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/fixtures/PeerTools.h"
#include "tests/fixtures/PrivateXServer.h"
#include "tests/fixtures/RenderHarness.h"
#include "tests/fixtures/TempFolder.h"

#include <SDL2/SDL.h>
#include <mupen64plus/m64p_common.h>
#include <mupen64plus/m64p_config.h>
#include <mupen64plus/m64p_frontend.h>
#include <mupen64plus/m64p_plugin.h>
#include <mupen64plus/m64p_types.h>

// Draws one shaded triangle twice from the same guest memory, once with the kit and once with each
// installed plug-in, and counts the pixels whose colours disagree. compare_with_peers writes the
// scene, keeps the kit's picture, then hands the memory to run_peer, which starts the emulator
// core, installs the vid_ callbacks and drives the plug-in through one graphics task. The
// callbacks and run_peer share the g_ globals: vid_set_mode makes the window and notes its size,
// vid_swap fills g_frame, and run_peer turns that into a Picture. The callbacks must be installed
// before the plug-in is loaded, and the task record and VI registers must be filled before the
// list is processed.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\nleak:mupen64plus\nleak:libGLX\nleak:swrast_dri\nleak:libLLVM\nleak:libgallium\n";
}

namespace phc::test {
namespace {

using namespace gbi;

// The window the plug-in draws into and the picture taken before its swap.
SDL_Window* g_window = nullptr;
SDL_GLContext g_context = nullptr;
int g_width = 0, g_height = 0;
// RGBA bytes, bottom row first as OpenGL delivers them. Empty means that no swap has been seen
// since run_peer last cleared it.
std::vector<uint8_t> g_frame;

m64p_error vid_init() { return M64ERR_SUCCESS; }
// Runs whenever the core or plug-in asks and once more at the end of run_peer. Nulling both
// handles makes the second call do nothing and lets vid_set_mode build a fresh window for the next
// plug-in.
m64p_error vid_quit() {
    if (g_context)
        SDL_GL_DeleteContext(g_context);
    if (g_window)
        SDL_DestroyWindow(g_window);
    g_context = nullptr;
    g_window = nullptr;
    return M64ERR_SUCCESS;
}
m64p_error vid_list_modes(m64p_2d_size*, int* count) {
    *count = 0;
    return M64ERR_SUCCESS;
}
m64p_error vid_list_rates(m64p_2d_size, int* count, int*) {
    *count = 0;
    return M64ERR_SUCCESS;
}
// The first call creates the window and context. Later calls keep both and only make the context
// current again and note the size that vid_swap will read. A failure is reported to the caller,
// and a window left without a context stays in g_window for vid_quit to destroy.
m64p_error vid_set_mode(int width, int height, int, int, int) {
    if (!g_window) {
        g_window = SDL_CreateWindow("peer", 0, 0, width, height, SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN);
        if (!g_window)
            return M64ERR_SYSTEM_FAIL;
        g_context = SDL_GL_CreateContext(g_window);
        if (!g_context)
            return M64ERR_SYSTEM_FAIL;
    }
    SDL_GL_MakeCurrent(g_window, g_context);
    g_width = width;
    g_height = height;
    return M64ERR_SUCCESS;
}
// The refresh rate is dropped, as the comparison needs only one still frame.
m64p_error vid_set_mode_rate(int w, int h, int, int bpp, int mode, int flags) {
    return vid_set_mode(w, h, bpp, mode, flags);
}
m64p_function vid_get_proc(const char* name) { return reinterpret_cast<m64p_function>(SDL_GL_GetProcAddress(name)); }
// SDL applies these attributes when a window and its context are created, so they count only if
// set before the first vid_set_mode. An attribute without a case here is ignored yet still
// answered with success.
m64p_error vid_set_attr(m64p_GLattr attr, int value) {
    switch (attr) {
        case M64P_GL_DOUBLEBUFFER:
            SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, value);
            break;
        case M64P_GL_BUFFER_SIZE:
            SDL_GL_SetAttribute(SDL_GL_BUFFER_SIZE, value);
            break;
        case M64P_GL_DEPTH_SIZE:
            SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, value);
            break;
        case M64P_GL_RED_SIZE:
            SDL_GL_SetAttribute(SDL_GL_RED_SIZE, value);
            break;
        case M64P_GL_GREEN_SIZE:
            SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, value);
            break;
        case M64P_GL_BLUE_SIZE:
            SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, value);
            break;
        case M64P_GL_ALPHA_SIZE:
            SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, value);
            break;
        case M64P_GL_CONTEXT_MAJOR_VERSION:
            SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, value);
            break;
        case M64P_GL_CONTEXT_MINOR_VERSION:
            SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, value);
            break;
        // Anything that is neither core nor ES becomes the compatibility profile.
        case M64P_GL_CONTEXT_PROFILE_MASK:
            SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK,
                                value == M64P_GL_CONTEXT_PROFILE_CORE ? SDL_GL_CONTEXT_PROFILE_CORE
                                : value == M64P_GL_CONTEXT_PROFILE_ES ? SDL_GL_CONTEXT_PROFILE_ES
                                                                      : SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
            break;
        default:
            break;
    }
    return M64ERR_SUCCESS;
}
// Answers zero for every attribute, including those set through vid_set_attr.
m64p_error vid_get_attr(m64p_GLattr, int* value) {
    *value = 0;
    return M64ERR_SUCCESS;
}
// Reads the picture before swapping because the back buffer's contents are undefined after a swap.
// Each swap overwrites g_frame, so the last one wins.
m64p_error vid_swap() {
    using ReadPixels = void (*)(int, int, int, int, unsigned, unsigned, void*);
    using ReadBuffer = void (*)(unsigned);
    auto read_buffer = reinterpret_cast<ReadBuffer>(SDL_GL_GetProcAddress("glReadBuffer"));
    auto read_pixels = reinterpret_cast<ReadPixels>(SDL_GL_GetProcAddress("glReadPixels"));
    if (read_buffer && read_pixels && g_width > 0) {
        // Four bytes a pixel, so 640 by 480 takes 1,228,800 bytes. RGBA rows are multiples of four
        // bytes, so OpenGL's default pack alignment adds no padding between them.
        g_frame.resize(size_t(g_width) * g_height * 4);
        read_buffer(0x0405);                                                   // GL_BACK
        read_pixels(0, 0, g_width, g_height, 0x1908, 0x1401, g_frame.data());  // GL_RGBA, GL_UNSIGNED_BYTE
    }
    SDL_GL_SwapWindow(g_window);
    return M64ERR_SUCCESS;
}
m64p_error vid_caption(const char*) { return M64ERR_SUCCESS; }
m64p_error vid_toggle() { return M64ERR_SUCCESS; }
m64p_error vid_resize(int, int) { return M64ERR_SUCCESS; }
// Zero names the window's own framebuffer.
uint32_t vid_default_fb() { return 0; }

// No emulated CPU runs here, so an interrupt that the plug-in raises has nobody to take it.
void check_interrupts() {}

void debug_message(void*, int level, const char* message) {
    if (std::getenv("PHC_PEER_DEBUG"))
        std::fprintf(stderr, "peer[%d]: %s\n", level, message);
}

// RDRAM as the core and the kit both keep it: host-order 32-bit words.
constexpr uint32_t kRdramSize = 0x800000;

// An empty error means success, and only then is the picture filled.
struct PeerRun {
    std::string error;
    Picture picture;  // rows top first, at the plug-in's window size
};

// The addresses dl, ucode and ucode_data are offsets into rdram, without the 0x80000000 base that
// write_scene uses. vi_values must follow the order of the vi_regs table below. Every failure
// comes back as text in error, so that the caller can assert on it.
PeerRun run_peer(const std::string& plugin_path, uint8_t* rdram, uint32_t dl, uint32_t ucode, uint32_t ucode_data,
                 const std::array<uint32_t, 14>& vi_values, const std::string& config_dir,
                 const std::string& data_dir) {
    PeerRun out;
    // RTLD_LOCAL keeps the library's symbols out of the global scope, so each function is looked
    // up through its own handle. This matters for the plug-ins, which export the same names as one
    // another.
    void* core = dlopen("libmupen64plus.so.2", RTLD_NOW | RTLD_LOCAL);
    if (!core) {
        out.error = "no libmupen64plus.so.2";
        return out;
    }
    auto core_startup = reinterpret_cast<ptr_CoreStartup>(dlsym(core, "CoreStartup"));
    auto core_override = reinterpret_cast<ptr_CoreOverrideVidExt>(dlsym(core, "CoreOverrideVidExt"));
    auto core_shutdown = reinterpret_cast<ptr_CoreShutdown>(dlsym(core, "CoreShutdown"));
    if (!core_startup || core_startup(0x020001, config_dir.c_str(), data_dir.c_str(), nullptr, nullptr, nullptr,
                                      nullptr) != M64ERR_SUCCESS) {
        out.error = "the emulator core did not start";
        return out;
    }
    // The 14 is the number of callbacks that follow, and their order must match the members of the
    // struct.
    static m64p_video_extension_functions vid = {
        14,           vid_init,          vid_quit,     vid_list_modes, vid_list_rates,
        vid_set_mode, vid_set_mode_rate, vid_get_proc, vid_set_attr,   vid_get_attr,
        vid_swap,     vid_caption,       vid_toggle,   vid_resize,     vid_default_fb};
    // Done before the plug-in is loaded, so that its first request for a window already reaches
    // the functions above.
    core_override(&vid);
    // Draw at every screen update, whatever changed.
    auto open_section = reinterpret_cast<ptr_ConfigOpenSection>(dlsym(core, "ConfigOpenSection"));
    auto set_parameter = reinterpret_cast<ptr_ConfigSetParameter>(dlsym(core, "ConfigSetParameter"));
    m64p_handle section = nullptr;
    // Written before the plug-in starts, so that the value is there when it reads its settings.
    // This touches only Rice's section; glide64mk2 gets its equivalent from the ini file that
    // peer_data_folder edits.
    if (open_section && set_parameter && open_section("Video-Rice", &section) == M64ERR_SUCCESS) {
        const int every_update = 1;
        set_parameter(section, "ScreenUpdateSetting", M64TYPE_INT, &every_update);
    }
    void* plugin = dlopen(plugin_path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!plugin) {
        out.error = "cannot load " + plugin_path;
        core_shutdown();
        return out;
    }
    auto startup = reinterpret_cast<ptr_PluginStartup>(dlsym(plugin, "PluginStartup"));
    auto shutdown = reinterpret_cast<ptr_PluginShutdown>(dlsym(plugin, "PluginShutdown"));
    auto initiate = reinterpret_cast<ptr_InitiateGFX>(dlsym(plugin, "InitiateGFX"));
    auto rom_open = reinterpret_cast<ptr_RomOpen>(dlsym(plugin, "RomOpen"));
    auto rom_closed = reinterpret_cast<ptr_RomClosed>(dlsym(plugin, "RomClosed"));
    auto process = reinterpret_cast<ptr_ProcessDList>(dlsym(plugin, "ProcessDList"));
    auto update = reinterpret_cast<ptr_UpdateScreen>(dlsym(plugin, "UpdateScreen"));
    auto width_changed = reinterpret_cast<ptr_ViWidthChanged>(dlsym(plugin, "ViWidthChanged"));
    auto status_changed = reinterpret_cast<ptr_ViStatusChanged>(dlsym(plugin, "ViStatusChanged"));
    // Only these entry points are required. The shutdown, ROM-closing and VI-change functions are
    // optional and tested before each call.
    if (!startup || !initiate || !rom_open || !process || !update ||
        startup(core, nullptr, debug_message) != M64ERR_SUCCESS) {
        out.error = "the plug-in did not start";
        core_shutdown();
        return out;
    }
    // The plug-in receives pointers to these and reads through them in later calls, so they are
    // static rather than locals. They also carry over from one plug-in to the next, which is why
    // the header and the task record are cleared on every run.
    static uint8_t header[64], dmem[4096], imem[4096];
    static unsigned int mi, dpc[8], sp_status, rdram_size;
    static unsigned int vi[14];
    std::memset(header, 0, sizeof header);
    // The ROM's internal name is a field of 20 bytes at 0x20, padded with spaces. The length
    // leaves out the literal's terminating zero.
    std::memcpy(header + 0x20, "PHC PEER TEST       ", 20);
    // Works on a copy because the origin is moved further down to provoke a swap, while the
    // caller's values must stay the same for the next plug-in.
    for (int i = 0; i < 14; ++i)
        vi[i] = vi_values[i];
    rdram_size = kRdramSize;
    GFX_INFO info{};
    info.HEADER = header;
    info.RDRAM = rdram;
    info.DMEM = dmem;
    info.IMEM = imem;
    info.MI_INTR_REG = &mi;
    unsigned int** dpc_regs[] = {&info.DPC_START_REG,    &info.DPC_END_REG,   &info.DPC_CURRENT_REG,
                                 &info.DPC_STATUS_REG,   &info.DPC_CLOCK_REG, &info.DPC_BUFBUSY_REG,
                                 &info.DPC_PIPEBUSY_REG, &info.DPC_TMEM_REG};
    for (int i = 0; i < 8; ++i)
        *dpc_regs[i] = &dpc[i];
    // The order of this table gives each index in vi its meaning: 1 is the origin, 2 the width, 9
    // and 10 the horizontal and vertical start, 12 and 13 the scales. The origin shift below and
    // the values in compare_with_peers both rely on it.
    unsigned int** vi_regs[] = {&info.VI_STATUS_REG,  &info.VI_ORIGIN_REG,         &info.VI_WIDTH_REG,
                                &info.VI_INTR_REG,    &info.VI_V_CURRENT_LINE_REG, &info.VI_TIMING_REG,
                                &info.VI_V_SYNC_REG,  &info.VI_H_SYNC_REG,         &info.VI_LEAP_REG,
                                &info.VI_H_START_REG, &info.VI_V_START_REG,        &info.VI_V_BURST_REG,
                                &info.VI_X_SCALE_REG, &info.VI_Y_SCALE_REG};
    for (int i = 0; i < 14; ++i)
        *vi_regs[i] = &vi[i];
    info.CheckInterrupts = check_interrupts;
    info.version = 2;
    info.SP_STATUS_REG = &sp_status;
    info.RDRAM_SIZE = &rdram_size;
    initiate(info);
    // A refusal still falls through to the shutdown calls at the end, unlike the earlier failures,
    // which return at once.
    if (!rom_open()) {
        out.error = "the plug-in refused to open the ROM";
    } else {
        // The task record at the end of DMEM, as the RSP sees it.
        auto task = [&](uint32_t offset, uint32_t value) { std::memcpy(dmem + 0xFC0 + offset, &value, 4); };
        // 0xFC0 plus 64 is 0x1000, so the record fills the last 64 bytes of DMEM. Fields not set
        // below stay zero.
        std::memset(dmem + 0xFC0, 0, 64);
        // The offsets follow libultra's OSTask: type 1 is a graphics task, 16 and 20 hold the
        // microcode's address and size, 24 and 28 those of its data, 48 and 52 those of the
        // display list. The list size is only an upper bound, since the list closes with its own
        // end command.
        task(0, 1);
        task(16, ucode);
        task(20, 0x1000);
        task(24, ucode_data);
        task(28, 0x800);
        task(48, dl);
        task(52, 0x10000);
        // Announces the VI values, which so far were only written to memory, before the list is
        // drawn.
        if (width_changed)
            width_changed();
        if (status_changed)
            status_changed();
        process();
        // Drops any frame swapped while the list was processed, so that only a swap made by a
        // screen update counts.
        g_frame.clear();
        // Some plug-ins swap only when the VI origin moved since their last update.
        update();
        if (g_frame.empty()) {
            // 640 bytes is one line of 320 pixels at 16 bits. The second update runs with the
            // origin restored, so both a move away and a move back are shown to the plug-in.
            vi[1] += 640;
            update();
            vi[1] -= 640;
            update();
        }
        if (g_frame.empty()) {
            out.error = "the plug-in never swapped";
        } else {
            out.picture.width = g_width;
            out.picture.height = g_height;
            out.picture.pixels.resize(g_frame.size());
            // Turns the rows over, since OpenGL puts the bottom one first: at a height of 480, row
            // 0 is copied from row 479 and row 479 from row 0.
            for (int y = 0; y < g_height; ++y)
                std::memcpy(out.picture.pixels.data() + size_t(y) * g_width * 4,
                            g_frame.data() + size_t(g_height - 1 - y) * g_width * 4, size_t(g_width) * 4);
        }
        if (rom_closed)
            rom_closed();
    }
    if (shutdown)
        shutdown();
    // The plug-in shuts down first, then the core, and the window goes last, so the OpenGL context
    // is not taken away by this function while the plug-in is still closing.
    core_shutdown();
    vid_quit();
    return out;
}

// Clears the image in fill mode, then draws one smooth-shaded triangle without texture or depth
// test. The combiner has zero in every slot but the last, so its output is the interpolated vertex
// colour. The projection matrix lies 64 bytes after the modelview one; parameter 3 loads the
// former and 2 the latter.
std::vector<Command> scene(Microcode mc, uint32_t vertices, uint32_t matrices, uint32_t viewport) {
    // The fill colour below holds two 16-bit pixels of 0x0001 each, which is black with the alpha
    // bit set.
    return {gsDPSetColorImage(kFmtRgba, kSiz16, 320, 0x80100000),
            gsDPSetScissor(0, 0, 320, 240),
            gsDPSetCycleType(kCycleFill),
            gsDPSetFillColor(0x00010001),
            gsDPFillRectangle(0, 0, 319, 239),
            gsDPPipeSync(),
            gsSPViewport(viewport),
            gsSPMatrix(matrices + 64, 3),
            gsSPMatrix(matrices, 2),
            gsSPClearGeometryMode(0xFFFFFFFF),
            gsSPSetGeometryMode(G_SHADE | G_SHADING_SMOOTH),
            gsDPSetCycleType(kCycle1),
            gsDPSetRenderMode(0),
            combine({kZero, kZero, kZero, kShade, kZero, kZero, kZero, kShade},
                    {kZero, kZero, kZero, kShade, kZero, kZero, kZero, kShade}),
            gsSPVertex(mc, vertices, 3, 0),
            gsSP1Triangle(mc, 0, 1, 2),
            gsDPFullSync(),
            gsSPEndDisplayList()};
}

// Lays out everything both renderers read: the list, vertices, matrices, viewport and a microcode
// block. mc and f3dex must name the same family, as mc shapes the commands and f3dex the block by
// which the plug-ins recognise it.
void write_scene(GuestRdram& ram, Microcode mc, bool f3dex) {
    const uint32_t list = 0x80200000, vertices = 0x80310000, matrices = 0x80320000, viewport = 0x80330000;
    auto matrix = [&](uint32_t at, const float m[16]) {
        for (int i = 0; i < 16; ++i) {
            // N64 matrices are 16.16 fixed point, with all sixteen integer halves in the first 32
            // bytes and the fractions in the next 32. So 1/128 becomes 512, stored as 0x0000 and
            // 0x0200, and -0.5 would be stored as 0xFFFF and 0x8000.
            const int32_t fixed = static_cast<int32_t>(m[i] * 65536.0f);
            ram.set_u16(at + i * 2, static_cast<uint16_t>(static_cast<uint32_t>(fixed) >> 16));
            ram.set_u16(at + 32 + i * 2, static_cast<uint16_t>(fixed & 0xFFFF));
        }
    };
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // Dividing by 128 cancels the viewport's scale of 128 pixels, so one model unit is one pixel
    // from the centre at (160, 120).
    const float projection[16] = {1.0f / 128, 0, 0, 0, 0, 1.0f / 128, 0, 0, 0, 0, 1.0f / 512, 0, 0, 0, 0, 1};
    matrix(matrices, identity);
    matrix(matrices + 64, projection);
    // Scale first, then translation, in quarter pixels: 160 * 4 puts the centre at x = 160.
    const int16_t vp[8] = {128 * 4, 128 * 4, 511, 0, 160 * 4, 120 * 4, 511, 0};
    for (int i = 0; i < 8; ++i)
        ram.set_u16(viewport + i * 2, static_cast<uint16_t>(vp[i]));
    // With y pointing up, the corners land on screen at (160, 40), (280, 200) and (120, 180), well
    // inside the area that is compared.
    const int16_t v[3][3] = {{0, 80, 0}, {120, -80, 0}, {-40, -60, 0}};
    const uint32_t colors[3] = {0xFF0000FF, 0x00FF00FF, 0x0000FFFF};
    for (int i = 0; i < 3; ++i) {
        // A vertex takes 16 bytes, with its position at 0 and its RGBA colour at 12. The texture
        // coordinates between them are not written, as nothing is textured.
        const uint32_t at = vertices + i * 16;
        ram.set_u16(at, static_cast<uint16_t>(v[i][0]));
        ram.set_u16(at + 2, static_cast<uint16_t>(v[i][1]));
        ram.set_u16(at + 4, 0);
        ram.set_u32(at + 12, colors[i]);
    }
    uint32_t at = list;
    for (const Command& c : scene(mc, vertices, matrices, viewport)) {
        ram.set_u32(at, c.w0);
        ram.set_u32(at + 4, c.w1);
        at += 8;
    }
    // A microcode block and its data text, which names its family.
    const char* text = f3dex ? "RSP Gfx ucode F3DEX       fifo 1.23 Yoshitaka Yasumoto 1998 Nintendo."
                             : "RSP SW Version: 2.0D, 04-01-96";
    for (uint32_t i = 0; i < 0x1000; i += 4)
        ram.set_u32(0x80700000 + i, 0x01234567u * (i + 1));
    // glide64mk2 knows a microcode by the sum of its first 3 KiB's words, from
    // its ini file (an unknown one makes it release its window): the last word
    // of those makes the sum one its ini lists for F3D or F3DEX.
    const uint32_t key = f3dex ? 0x05165579u : 0x006BD77Fu;
    uint32_t sum = 0;
    // Stops one word short of 3 KiB, because the word at 0xBFC is the one about to be replaced. It
    // must run after the block has been filled.
    for (uint32_t i = 0; i < 0xBFC; i += 4)
        sum += ram.u32(0x80700000 + i);
    // Unsigned arithmetic wraps, so this works even when sum is larger than key. With a key of 5
    // and a sum of 7 the word would be 0xFFFFFFFE, and adding it to 7 gives 5 again.
    ram.set_u32(0x80700BFC, key - sum);
    // The text sits 0x100 bytes into the microcode data, which the task record places at 0x702000
    // with a length of 0x800.
    for (size_t i = 0; text[i]; ++i)
        ram.set_u8(0x80702100 + static_cast<uint32_t>(i), static_cast<uint8_t>(text[i]));
}

// The plug-ins' data folder: Debian's ini files, with glide64mk2 told to swap
// at every screen update (its default swaps only when a new colour image
// begins at the VI's origin, which one task never shows).
std::string peer_data_folder(const TempFolder& folder) {
    const std::filesystem::path system = "/usr/share/games/mupen64plus", data = folder / "data";
    for (const char* name : {"RiceVideoLinux.ini", "mupen64plus.ini"})
        if (std::filesystem::exists(system / name))
            TempFolder::write_file(data / name, TempFolder::read_file(system / name));
    std::string glide = TempFolder::read_text(system / "Glide64mk2.ini");
    // Both strings are 12 characters long, so the replacement shifts nothing. The replaced text no
    // longer matches, so searching again from the same place moves on to the next entry.
    for (size_t at = glide.find("swapmode = 1"); at != std::string::npos; at = glide.find("swapmode = 1", at))
        glide.replace(at, 12, "swapmode = 0");
    TempFolder::write_text(data / "Glide64mk2.ini", glide);
    return data.string();
}

// One microcode per process: the plug-ins keep state across a shutdown and restart.
void compare_with_peers(bool f3dex) {
    // Two independent peers; one that is not installed is passed over.
    const char* plugins[] = {"/usr/lib/x86_64-linux-gnu/mupen64plus/mupen64plus-video-rice.so",
                             "/usr/lib/x86_64-linux-gnu/mupen64plus/mupen64plus-video-glide64mk2.so"};
    // Declared outside the block below, so the private server outlives the renderer, the windows
    // and SDL_Quit.
    std::unique_ptr<PrivateXServer> server;
    if (!std::getenv("DISPLAY")) {
        server = std::make_unique<PrivateXServer>();
        if (server->display().empty())
            PHC_PEER_MISSING("no X display and no Xvfb");
        setenv("DISPLAY", server->display().c_str(), 1);
    }
    setenv("SDL_VIDEODRIVER", "x11", 1);
    // The OpenGL driver stays loaded until the process ends, so that what it
    // keeps for itself is not reported as leaked once it is unloaded.
    for (const char* library : {"libGLX_mesa.so.0", "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so"})
        dlopen(library, RTLD_NOW | RTLD_NODELETE);
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    {
        // The inner block destroys the harness before SDL is shut down.
        RenderHarness h(f3dex ? RT64::Application::Microcode::F3DEX : RT64::Application::Microcode::F3D);
        PHC_REQUIRE_RENDERER(h);
        write_scene(h.ram(), f3dex ? Microcode::F3DEX : Microcode::F3D, f3dex);
        h.run(0x80200000);
        // Taken before any plug-in runs on the same RDRAM, so nothing a plug-in writes there can
        // reach our side of the comparison.
        const Picture ours = h.target(0x80100000, 320, 2);
        ASSERT_EQ(ours.width, 320u);
        // In the order of vi_regs in run_peer. The horizontal range 108 to 748 is 640 units wide,
        // and an X scale of 512/1024 maps it to 320 pixels. The vertical range 37 to 511 counts
        // half-lines, giving 237 lines at a scale of 1. The origin is one line into the colour
        // image.
        const std::array<uint32_t, 14> vi = {
            0x3202, 0x100000 + 640, 320, 0, 0, 0, 0, 0, 0, 108u << 16 | 748u, 37u << 16 | 511u, 0, 512, 1024};
        for (const char* plugin : plugins) {
            SCOPED_TRACE(plugin);
            if (access(plugin, R_OK) != 0)
                continue;
            // A new folder for each plug-in, so that settings saved by one are not read by the
            // other.
            TempFolder config;
            const std::string data = peer_data_folder(config);
            // These are write_scene's addresses without the 0x80000000 base, and must change
            // together with them.
            const PeerRun peer =
                run_peer(plugin, h.ram().rdram(), 0x200000, 0x700000, 0x702000, vi, config.path().string(), data);
            ASSERT_EQ(peer.error, "");
            if (const char* dump = std::getenv("PHC_PEER_DEBUG")) {
                // Both pictures as PPM files in the working folder, for a look by eye.
                auto write = [](const std::string& name, const Picture& pic) {
                    FILE* f = std::fopen(name.c_str(), "wb");
                    std::fprintf(f, "P6 %u %u 255\n", pic.width, pic.height);
                    // Steps over four bytes but writes three, because a P6 file holds no alpha.
                    for (size_t i = 0; i < pic.pixels.size(); i += 4)
                        std::fwrite(&pic.pixels[i], 1, 3, f);
                    std::fclose(f);
                };
                // The variable's value serves as the file name prefix. The length of the path
                // tells the two plug-ins apart, as their names differ in length.
                write(std::string(dump) + "-ours.ppm", ours);
                write(std::string(dump) + "-" + std::to_string(std::strlen(plugin)) + (f3dex ? "-ex" : "-f3d") + ".ppm",
                      peer.picture);
            }
            // Sample the peer at the centre of each of our pixels; compare away from
            // edges and above the last 12 lines, where glide64mk2 prints its settings.
            uint32_t compared = 0, differ = 0;
            // Starting at 1 and stopping before the last column keeps the 3 by 3 neighbourhood
            // below inside the picture. That leaves 227 * 318 = 72,186 candidate pixels.
            for (uint32_t y = 1; y < 228; ++y)
                for (uint32_t x = 1; x + 1 < 320; ++x) {
                    const Rgba c = ours.at(x, y);
                    bool edge = false;
                    // A pixel counts as an edge if any neighbour differs by more than 24 summed
                    // over the three channels. The renderers may place or smooth an outline
                    // differently there, which is not what is tested.
                    for (int dy = -1; dy <= 1 && !edge; ++dy)
                        for (int dx = -1; dx <= 1; ++dx) {
                            const Rgba n = ours.at(x + dx, y + dy);
                            if (std::abs(n.r - c.r) + std::abs(n.g - c.g) + std::abs(n.b - c.b) > 24)
                                edge = true;
                        }
                    if (edge)
                        continue;
                    // Scales the centre, x + 1/2, to the peer's size in whole numbers, 640 and 480
                    // being twice our width and height. For x = 10, a window 640 wide is read at
                    // column 21 and one 320 wide at column 10.
                    const Rgba p = peer.picture.at((2 * x + 1) * peer.picture.width / 640,
                                                   (2 * y + 1) * peer.picture.height / 480);
                    ++compared;
                    if (std::abs(p.r - c.r) > 24 || std::abs(p.g - c.g) > 24 || std::abs(p.b - c.b) > 24)
                        ++differ;
                }
            // Guards against passing on too few samples: of the 72,186 candidates, at most 12,185
            // may be dropped as edges.
            EXPECT_GT(compared, 60000u);
            // Fewer than one pixel in a hundred may differ. The division rounds down, so with
            // 72,000 compared at most 719 may.
            EXPECT_LT(differ, compared / 100) << differ << " of " << compared << " pixels differ";
        }
    }
    SDL_Quit();
}

TEST(PeerRender, PluginAndKitAgreeOnGeometryAndColourUnderF3D) { compare_with_peers(false); }
TEST(PeerRender, PluginAndKitAgreeOnGeometryAndColourUnderF3DEX) { compare_with_peers(true); }

}  // namespace
}  // namespace phc::test
