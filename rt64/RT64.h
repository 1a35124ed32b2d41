#pragma once
// RT64: the renderer kit. One Application per renderer context interprets the
// console's display lists (F3D and F3DEX 1.x), emulates the RDP's state and
// pixel pipeline in shaders on plume (Vulkan), keeps framebuffers keyed by
// RDRAM address and presents the one the VI registers point at, with the UI's
// render hooks drawn over it. Bad display lists are reported once per kind and
// skipped: the kit never reads outside the RDRAM size it was given and never
// loops without end.

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "plume/Plume.h"
#include "rt64/TextureCache.h"

struct SDL_Window;
union SDL_Event;

namespace RT64 {

struct UserConfiguration {
    enum class GraphicsAPI : uint32_t { D3D12 = 0, Vulkan = 1, Metal = 2, Automatic = 3 };
    enum class Resolution : uint32_t { Original = 0, WindowIntegerScale = 1, Manual = 2 };
    enum class AspectRatio : uint32_t { Original = 0, Expand = 1, Manual = 2 };
    enum class Antialiasing : uint32_t { None = 0, MSAA2X = 1, MSAA4X = 2, MSAA8X = 3 };
    enum class RefreshRate : uint32_t { Original = 0, Display = 1, Manual = 2 };
    enum class InternalColorFormat : uint32_t { Standard = 0, High = 1, Automatic = 2 };
    enum class DisplayBuffering : uint32_t { Double = 0, Triple = 1 };

    GraphicsAPI graphicsAPI = GraphicsAPI::Automatic;
    Resolution resolution = Resolution::WindowIntegerScale;
    DisplayBuffering displayBuffering = DisplayBuffering::Triple;
    Antialiasing antialiasing = Antialiasing::None;
    double resolutionMultiplier = 2.0;
    int downsampleMultiplier = 1;
    AspectRatio aspectRatio = AspectRatio::Original;
    AspectRatio extAspectRatio = AspectRatio::Original;
    double extAspectTarget = 16.0 / 9.0;
    RefreshRate refreshRate = RefreshRate::Original;
    int refreshRateTarget = 60;
    InternalColorFormat internalColorFormat = InternalColorFormat::Automatic;
    bool developerMode = false;
};

// How presentation is paced: 0 with the console's timing, 1 without holding a
// frame back, 2 as soon as a frame is ready.
enum class PresentationMode : uint32_t { Console = 0, SkipBuffering = 1, PresentEarly = 2 };

// The UI's hooks: init while the application sets up, draw once per presented
// frame after the game image (command list and swap-chain framebuffer being
// recorded), deinit at shutdown.
using RenderHookInit = void (*)(plume::RenderInterface*, plume::RenderDevice*);
using RenderHookDraw = void (*)(plume::RenderCommandList*, plume::RenderFramebuffer*);
using RenderHookDeinit = void (*)();
void SetRenderHooks(RenderHookInit init, RenderHookDraw draw, RenderHookDeinit deinit);
// Called before a frame is presented on the window while the picture under it
// is the placeholder of a game that has not started, with the frame's size:
// the UI gets its pass ready and writes a digest of what it will draw (true),
// or false when it cannot tell. A frame whose picture and digest equal the
// last presented frame's is neither drawn nor presented again until the
// window asks for it (shown, exposed, resized, maximised, restored, focus
// gained or lost, moved to another display), so a window at rest costs next to
// nothing. The game's own frames are all presented, unprepared.
using RenderHookPrepare = bool (*)(uint32_t width, uint32_t height, uint64_t* digest);
void SetRenderPrepareHook(RenderHookPrepare prepare);

// The VI registers in the order the core record hands them over.
enum ViRegister : uint32_t {
    VI_STATUS = 0,
    VI_ORIGIN,
    VI_WIDTH,
    VI_INTR,
    VI_CURRENT,
    VI_BURST,
    VI_V_SYNC,
    VI_H_SYNC,
    VI_LEAP,
    VI_H_START,
    VI_V_START,
    VI_V_BURST,
    VI_X_SCALE,
    VI_Y_SCALE,
    VI_REGISTER_COUNT
};

// The framebuffer the VI scans out, from its registers: address, width,
// height and pixel size (2 16-bit, 3 32-bit, 0 blank). Width and height are 0
// when the registers describe no picture.
struct ViFramebuffer {
    uint32_t address = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t pixel_size = 0;
};
ViFramebuffer compute_vi_framebuffer(const std::array<uint32_t, VI_REGISTER_COUNT>& vi);

// One tile descriptor of the RDP.
struct TileDescriptor {
    uint8_t fmt = 0, siz = 0;
    uint16_t line = 0, tmem = 0;
    uint8_t palette = 0, cmt = 0, cms = 0, maskt = 0, masks = 0, shiftt = 0, shifts = 0;
    uint16_t uls = 0, ult = 0, lrs = 0, lrt = 0;  // 10.2 fixed point
};

struct ImageDescriptor {
    uint8_t fmt = 0, siz = 0;
    uint16_t width = 0;
    uint32_t address = 0;  // RDRAM offset
};

// The RDP's state as the display lists set it. TMEM is held linearly in the
// order bytes arrive from RDRAM, odd lines with their words swapped as the
// hardware stores them; palettes occupy 8 bytes per entry from byte 2048.
struct RdpState {
    std::array<uint8_t, 4096> tmem{};
    std::array<TileDescriptor, 8> tiles{};
    ImageDescriptor texture_image, color_image;
    uint32_t depth_image = 0;
    uint32_t other_mode_h = 0, other_mode_l = 0;
    uint32_t combine_w0 = 0, combine_w1 = 0;
    uint32_t env_color = 0, prim_color = 0, blend_color = 0, fog_color = 0, fill_color = 0;  // RGBA8888
    uint8_t prim_lod_frac = 0, prim_min_level = 0;
    uint16_t prim_z = 0, prim_dz = 0;
    int32_t scissor_ulx = 0, scissor_uly = 0, scissor_lrx = 0, scissor_lry = 0;  // 10.2
    uint8_t scissor_mode = 0;
    std::array<int32_t, 6> convert{};
    std::array<uint8_t, 3> key_center{}, key_scale{};
    std::array<uint16_t, 3> key_width{};
};

// The fields of the RDP commands that set the state above, as the interpreter
// decodes them, and the largest value each state field can therefore hold.
// Whoever stores or checks an RdpState (the savestate's reader) takes its
// ranges from here, so that every value the kit can hold is accepted.
namespace rdp {

// `width` bits of a command word from bit `shift` on.
struct Field {
    unsigned shift = 0, width = 0;
    constexpr uint32_t max() const { return width >= 32 ? 0xFFFFFFFFu : (1u << width) - 1; }
    constexpr uint32_t of(uint32_t word) const { return (word >> shift) & max(); }
};

// The tile a command names (second word).
inline constexpr Field kTileIndex{24, 3};
// Set Tile: first word.
inline constexpr Field kTileFormat{21, 3}, kTileSize{19, 2}, kTileLine{9, 9}, kTileTmem{0, 9};
// Set Tile: second word.
inline constexpr Field kTilePalette{20, 4}, kTileClampT{18, 2}, kTileMaskT{14, 4}, kTileShiftT{10, 4},
    kTileClampS{8, 2}, kTileMaskS{4, 4}, kTileShiftS{0, 4};
// Set Tile Size, Load Tile, Load TLUT, Load Block, Set Scissor and the
// rectangles: two 12-bit coordinates in each word (10.2 fixed point).
inline constexpr Field kCoordinateHigh{12, 12}, kCoordinateLow{0, 12};
// Load Block gives whole texels and keeps them in the tile as 10.2 values; its
// lower-right T is the line step dxt, kept as it comes.
inline constexpr unsigned kLoadBlockShift = 2;
inline constexpr Field kLoadBlockDxt{0, 12};
// Set Texture Image and Set Colour Image: first word (the width is stored + 1).
inline constexpr Field kImageFormat{21, 3}, kImageSize{19, 2}, kImageWidth{0, 12};
// Image addresses, also the depth image's.
inline constexpr uint32_t kImageAddressMask = 0x03FFFFFF;
// Set Scissor: the field mode (second word).
inline constexpr Field kScissorMode{24, 2};
// Set Prim Depth (second word): the RDP takes 15 bits of z.
inline constexpr Field kPrimDepthZ{16, 15}, kPrimDepthDeltaZ{0, 16};
// Set Prim Colour (first word).
inline constexpr Field kPrimMinLevel{8, 5}, kPrimLodFraction{0, 8};
// Set Key GB: the green and blue widths (first word), centres and scales (second word).
inline constexpr Field kKeyWidthG{12, 12}, kKeyWidthB{0, 12};
inline constexpr Field kKeyCenterG{24, 8}, kKeyScaleG{16, 8}, kKeyCenterB{8, 8}, kKeyScaleB{0, 8};
// Set Key R: the red width, centre and scale (second word).
inline constexpr Field kKeyWidthR{16, 12}, kKeyCenterR{8, 8}, kKeyScaleR{0, 8};
// Set Convert: six signed 9-bit coefficients.
inline constexpr unsigned kConvertBits = 9;
inline constexpr int32_t kConvertMin = -(1 << (kConvertBits - 1)), kConvertMax = (1 << (kConvertBits - 1)) - 1;

constexpr uint32_t larger(uint32_t a, uint32_t b) { return a > b ? a : b; }

// The largest value of each tile field.
inline constexpr TileDescriptor kTileLimits = {
    static_cast<uint8_t>(kTileFormat.max()),
    static_cast<uint8_t>(kTileSize.max()),
    static_cast<uint16_t>(kTileLine.max()),
    static_cast<uint16_t>(kTileTmem.max()),
    static_cast<uint8_t>(kTilePalette.max()),
    static_cast<uint8_t>(kTileClampT.max()),
    static_cast<uint8_t>(kTileClampS.max()),
    static_cast<uint8_t>(kTileMaskT.max()),
    static_cast<uint8_t>(kTileMaskS.max()),
    static_cast<uint8_t>(kTileShiftT.max()),
    static_cast<uint8_t>(kTileShiftS.max()),
    static_cast<uint16_t>(larger(kCoordinateHigh.max(), kCoordinateHigh.max() << kLoadBlockShift)),
    static_cast<uint16_t>(larger(kCoordinateLow.max(), kCoordinateLow.max() << kLoadBlockShift)),
    static_cast<uint16_t>(larger(kCoordinateHigh.max(), kCoordinateHigh.max() << kLoadBlockShift)),
    static_cast<uint16_t>(larger(kCoordinateLow.max(), kLoadBlockDxt.max())),
};
// The largest value of each image field (the texture and the colour image).
inline constexpr ImageDescriptor kImageLimits = {static_cast<uint8_t>(kImageFormat.max()),
                                                 static_cast<uint8_t>(kImageSize.max()),
                                                 static_cast<uint16_t>(kImageWidth.max() + 1), kImageAddressMask};
// Scissor coordinates lie in 0 .. kMaxScissor.
inline constexpr int32_t kMaxScissor = static_cast<int32_t>(kCoordinateLow.max());

}  // namespace rdp

// A framebuffer the RDP has drawn or the VI shows, keyed by RDRAM address,
// pixel size, width and kind.
enum class FramebufferKind : uint32_t { Color = 1, Depth = 2 };
struct FramebufferKey {
    uint32_t address = 0;
    uint32_t pixel_size = 2;
    uint32_t width = 0;
    FramebufferKind kind = FramebufferKind::Color;
    bool operator==(const FramebufferKey&) const = default;
};

// A render target: the GPU image of one framebuffer at the resolution scale it
// was made for (with its multisampled form when anti-aliasing is on).
struct RenderTarget {
    FramebufferKey key;
    uint32_t height = 0;  // N64 lines
    uint32_t scale = 1;   // integer resolution multiplier
    uint32_t sample_count = 1;
    plume::RenderFormat format = plume::RenderFormat::R8G8B8A8_UNORM;  // colour: RGBA8, or RGBA16F in high precision
    std::unique_ptr<plume::RenderTexture> texture;                     // single-sampled colour or depth (D32F)
    std::unique_ptr<plume::RenderTexture> multisampled;                // colour only, when sample_count > 1
    std::unique_ptr<plume::RenderFramebuffer> framebuffer;
    bool resolved = true;
    uint64_t rdram_digest = 0;  // XXH3 of the RDRAM bytes when last written back or imported
    uint32_t rdram_length = 0;
};

class RenderTargetManager {
public:
    RenderTarget* find(const FramebufferKey& key);
    // Finds the colour target whose RDRAM image starts at address (any width).
    RenderTarget* find_color_at(uint32_t address);
    RenderTarget* get_or_create(plume::RenderDevice* device, const FramebufferKey& key, uint32_t height, uint32_t scale,
                                uint32_t sample_count, plume::RenderFormat color_format, bool* created);
    void clear() { targets_.clear(); }
    size_t size() const { return targets_.size(); }
    std::vector<std::unique_ptr<RenderTarget>>& all() { return targets_; }

private:
    std::vector<std::unique_ptr<RenderTarget>> targets_;
};

// Framebuffers as the RDP saw them, for the savestate's digests.
struct SharedFramebuffer {
    FramebufferKey key;
    uint32_t height = 0;
    uint32_t format_tag = 0;
    uint32_t length = 0;
    uint64_t digest = 0;
};
class FramebufferManager {
public:
    SharedFramebuffer& get_or_create(uint32_t address, uint32_t pixel_size, uint32_t width, uint32_t height);
    SharedFramebuffer* find(uint32_t address);
    void clear() { framebuffers_.clear(); }
    std::vector<SharedFramebuffer>& all() { return framebuffers_; }

private:
    std::vector<SharedFramebuffer> framebuffers_;
};

// What the queues share: the record of presented frames (their VI registers and
// the textures kept for them) and the two presentation slots.
struct SharedQueueResources {
    struct PresentedFrame {
        std::array<uint32_t, VI_REGISTER_COUNT> vi{};
        std::unique_ptr<plume::RenderTexture> texture;
    };
    std::mutex history_mutex;
    std::vector<PresentedFrame> history;
    std::mutex present_slot_mutex;
    std::array<uint64_t, 2> present_slots{};  // workload id shown in each slot, 0 = none
    RenderTargetManager targets;
    FramebufferManager framebuffers;
};

// Workloads carry increasing ids; the queue announces each completed id.
class WorkloadQueue {
public:
    std::mutex mutex;
    std::condition_variable completed_changed;
    uint64_t submitted_id = 0;
    uint64_t completed_id = 0;
    bool running = true;

    void wait_for_completed(uint64_t id);
    // Parks (true) or releases (false) the idle thread; parking waits until it is parked.
    void set_idle_thread_parked(bool park);
    bool idle_thread_parked();
    void set_idle_work_active(bool active);

    std::mutex idle_mutex;
    std::condition_variable idle_changed;
    bool idle_work_active = false;
    bool park_requested = false;
    bool parked = false;
    uint64_t idle_rounds = 0;  // turns the idle thread worked, for tests
};

// The present thread's ring of frames to show, with the sync and timing it keeps.
// A frame still waiting when the frame of a later VI comes is superseded: it
// is never shown, so a present slower than the VIs shows the newest frame
// instead of falling further behind. Frames of no VI (numbered 0: a test's, a
// restored picture's) are each shown.
class PresentQueue {
public:
    struct Entry {
        std::array<uint32_t, VI_REGISTER_COUNT> vi{};
        uint64_t workload_id = 0;
        uint64_t present_id = 0;
        uint64_t vi_number = 0;  // the VI the frame is shown at, 0 for none
    };
    std::mutex mutex;
    std::condition_variable changed;
    std::array<Entry, 4> ring{};
    uint32_t read = 0, write = 0, count = 0;
    uint64_t submitted_id = 0;
    uint64_t presented_id = 0;
    uint64_t presented_workload_id = 0;
    uint64_t superseded = 0;  // frames left unshown for a later one
    bool running = true;

    std::atomic<int32_t> requested_sync{-1};
    std::atomic<bool> active_sync{true};
    int32_t reported_sync = -1;
    bool present_timing = false;
    uint32_t timing_count = 0;
    int64_t last_present = 0;
    double interval_total = 0, interval_min = 0, interval_max = 0, block_total = 0, block_max = 0;

    // Atomically replaces the pending sync request (0 off, 1 on).
    void request_presentation_sync(bool on) { requested_sync.exchange(on ? 1 : 0); }
    void wait_for_presented(uint64_t id);
    // With the mutex held: drops the oldest waiting frame when the frame of
    // VI `later` supersedes it; true when it did.
    bool drop_superseded(uint64_t later);
    // Measures one present call (steady-clock nanoseconds before and after) and logs each 600.
    void record_present_timing(int64_t start, int64_t end);
    void clear_timing_window();
};

// Counts of bad display-list input, each kind reported once on standard error.
struct InputReport {
    uint32_t bad_opcode = 0, bad_address = 0, endless = 0, bad_vertex = 0, bad_tmem = 0, stack_overflow = 0;
    uint32_t total() const { return bad_opcode + bad_address + endless + bad_vertex + bad_tmem + stack_overflow; }
};

class Renderer;
class Interpreter;
class TexturePackStore;
struct DrawList;

class Application {
public:
    enum class SetupResult : uint32_t {
        Success = 0,
        DynamicLibrariesNotFound = 1,
        InvalidGraphicsAPI = 2,
        GraphicsAPIFailure = 3,
        GraphicsDeviceNotFound = 4,
    };

    // What the kit reads and writes of the console: RDRAM (host-order 32-bit
    // words, as the engine keeps it), the register blocks and small buffers.
    struct Core {
        SDL_Window* window = nullptr;  // null renders headless
        void (*checkInterrupts)() = nullptr;
        uint8_t* HEADER = nullptr;
        uint8_t* RDRAM = nullptr;
        uint32_t RDRAM_SIZE = 0x800000;
        uint8_t* DMEM = nullptr;
        uint8_t* IMEM = nullptr;
        uint32_t* MI_INTR_REG = nullptr;
        uint32_t* DPC_START_REG = nullptr;
        uint32_t* DPC_END_REG = nullptr;
        uint32_t* DPC_CURRENT_REG = nullptr;
        uint32_t* DPC_STATUS_REG = nullptr;
        uint32_t* DPC_CLOCK_REG = nullptr;
        uint32_t* DPC_BUFBUSY_REG = nullptr;
        uint32_t* DPC_PIPEBUSY_REG = nullptr;
        uint32_t* DPC_TMEM_REG = nullptr;
        std::array<uint32_t*, VI_REGISTER_COUNT> VI{};  // status ... Y scale
    };

    struct ApplicationConfiguration {
        std::string appId = "rt64";
        bool useConfigurationFile = false;
        bool validation = false;           // Vulkan validation layer when installed
        bool preferSoftware = false;       // lavapipe over a GPU
        uint32_t textureCacheSlots = 512;  // TMEM images kept across frames (4 KiB each); grows when a frame needs more
        bool verbose = false;  // info lines on standard error (the presentation sync asked for and in force)
    };

    enum class Microcode : uint32_t { F3D = 0, F3DEX = 1 };

    Application(const Core& core, const ApplicationConfiguration& configuration);
    ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    UserConfiguration userConfig;
    PresentationMode presentationMode = PresentationMode::Console;
    bool presentTiming = false;
    UserConfiguration::GraphicsAPI chosenGraphicsAPI = UserConfiguration::GraphicsAPI::Vulkan;

    // Builds the device, the targets and the threads on the calling thread and
    // calls the UI's init hook. Without a usable Vulkan device it returns
    // GraphicsDeviceNotFound with the reason in setup_error().
    SetupResult setup(uint32_t thread_id = 0);
    const std::string& setup_error() const { return setup_error_; }
    // Stops the threads, calls the UI's deinit hook and frees the GPU objects.
    void end();

    void setFullScreen(bool full_screen);
    // Applies userConfig. With a rebuild (scale, sample count or downsampling
    // changed) every render target is remade at once, keeping its picture.
    void updateUserConfig(bool rebuild_targets);
    void updateMultisampling();
    void updatePresentationMode();

    // Selects F3D or F3DEX from a task's microcode text and data addresses
    // (RDRAM offsets). Unknown microcode keeps the current choice and is reported once.
    void setMicrocode(uint32_t ucode_address, uint32_t ucode_data_address);
    void setMicrocodeKind(Microcode microcode) { microcode_ = microcode; }
    Microcode microcode() const { return microcode_; }
    // The colour image the last display list drew into last, and its lines (0 before any).
    FramebufferKey lastColorImage() const { return last_color_image_; }
    uint32_t lastColorImageHeight() const { return last_color_height_; }
    // Marks the start of a new task: resets the interpreter's RSP state.
    void resetDisplayLists();
    // Interprets and draws the display list at dl_address (an RDRAM offset).
    // With a copy, the bytes [dl_address, dl_address + copy_size) are read from
    // it (RDRAM layout) instead of RDRAM.
    void processDisplayLists(uint32_t dl_address, const uint8_t* copy = nullptr, uint32_t copy_size = 0);
    // Interprets the list without drawing it; returns the draw operations it made.
    size_t interpretDisplayLists(uint32_t dl_address);
    // Presents the picture the VI registers describe (enqueued for the present thread).
    // Shows the picture the VI registers point at; `vi_number` counts the VIs
    // shown (0: none, the frame is never superseded).
    void updateScreen(uint64_t vi_number = 0);
    void presentVI(const std::array<uint32_t, VI_REGISTER_COUNT>& vi, uint64_t vi_number = 0);

    // Direct RDP commands, for synthetic workloads.
    void setColorImage(uint32_t fmt, uint32_t siz, uint32_t width, uint32_t address);
    void setOtherMode(uint32_t high, uint32_t low);
    void fillRectangle(int32_t ulx, int32_t uly, int32_t lrx, int32_t lry);  // 10.2
    void beginWorkload();
    void endWorkload();

    // Texture packs: a pack location is a mod's folder and a base path inside
    // it (the format is in rt64/TexturePacks.h). Loading reads every image at
    // once; the lists drawn after it show the replacements. Graphics thread only,
    // between display lists.
    struct TexturePackLocation {
        std::string path;
        std::string base;
    };
    void clearTexturePacks();
    void loadTexturePacks(const std::vector<TexturePackLocation>& packs);
    const std::vector<TexturePackLocation>& texturePacks() const { return texture_packs_; }
    size_t texturePackImages() const;

    // Read-back of a target in RDRAM layout (host-order words of big-endian
    // pixels, as the engine keeps RDRAM); false when no target has that key.
    bool readbackTarget(const FramebufferKey& key, uint32_t height, std::vector<uint8_t>& out);
    // Read-back of a colour target as RGBA8 rows at its scale (width*scale x height*scale).
    bool readbackTargetRGBA(const FramebufferKey& key, std::vector<uint8_t>& rgba, uint32_t* width, uint32_t* height);
    // Writes an RDRAM image (host-order words) into the target of key, made when missing.
    bool uploadTarget(const FramebufferKey& key, uint32_t height, const uint8_t* rdram_image, size_t size);
    // The last presented picture (headless: the offscreen present target) as RGBA8.
    bool readbackPresented(std::vector<uint8_t>& rgba, uint32_t* width, uint32_t* height);

    // Device facts.
    bool sampleLocationsSupported() const;
    uint32_t sampleCountsSupported(plume::RenderFormat format) const;
    bool vsyncOffSupported() const;
    uint32_t displayRefreshRate() const;
    uint32_t swapChainHeight() const;
    // High: colour targets hold 16-bit floats per channel. Standard: 8 bits,
    // and 16-bit colour images hold what the console's would (5 bits per
    // channel after the RDP's dither). Automatic: 8 bits, no dither.
    bool highPrecisionFramebuffer() const;
    bool consoleColor() const {
        return userConfig.internalColorFormat == UserConfiguration::InternalColorFormat::Standard;
    }
    bool activePresentationSync() const { return present_queue.active_sync.load(); }
    void requestPresentationSync(bool on) { present_queue.request_presentation_sync(on); }
    uint32_t resolutionScale() const;
    // The sample count targets are drawn with (the anti-aliasing the device serves).
    uint32_t renderSampleCount() const;
    // The colour targets' format: RGBA16F in high precision, else RGBA8.
    plume::RenderFormat colorTargetFormat() const;
    // What the present divides the render scale by (1 to the scale).
    uint32_t downsampleFactor() const;

    RdpState& rdpState();
    // Replaces the RDP state (a restored savestate) and makes the next draw use it whole.
    void setRdpState(const RdpState& state);
    // The RDP's power-on state (TMEM, tiles, images, modes, colours, scissor).
    void resetRdpState();
    // Forgets every render target and framebuffer record (their pictures are lost).
    void clearFramebuffers();
    std::array<uint32_t, VI_REGISTER_COUNT> viRegisters() const;
    void setViRegisters(const std::array<uint32_t, VI_REGISTER_COUNT>& vi);
    const InputReport& inputReport() const;
    // The texture cache's counts (hits, misses, evictions, slots) and the TMEM
    // images copied to the GPU, for tests and benchmarks.
    TextureCache::Stats textureCacheStats() const;
    uint64_t textureUploads() const;
    void clearInputReport();
    uint64_t lastPresentedDigest = 0;
    // The picture shown is the placeholder of a game that has not started
    // (true) or the game's own (false, the default): only the placeholder's
    // unchanged frames are left out.
    void setPlaceholderPicture(bool placeholder);
    // Frames presented, and frames left out because nothing changed.
    uint64_t presentedFrames() const { return presented_frames_.load(); }
    uint64_t unchangedFramesLeftOut() const { return frames_left_out_.load(); }

    WorkloadQueue workload_queue;
    PresentQueue present_queue;
    SharedQueueResources shared;
    std::unique_ptr<plume::RenderInterface> render_interface;
    std::unique_ptr<plume::RenderDevice> device;
    // Three GPU command queues: workload, present, framebuffer.
    std::unique_ptr<plume::RenderCommandQueue> workload_gpu_queue, present_gpu_queue, framebuffer_gpu_queue;
    std::mutex gpu_access_mutex;

private:
    void present_thread_loop();
    void idle_thread_loop();
    void present_entry(const PresentQueue::Entry& entry);
    // Present thread: whether the frame of this size would show exactly what
    // the last presented one showed.
    bool frame_unchanged(uint32_t width, uint32_t height);
    void picture_changed() { picture_changes_.fetch_add(1); }
    // SDL's event watch (the thread that pumps events): a window event that
    // asks for a redraw counts as a change of the picture.
    static int window_event_watch(void* application, SDL_Event* event);

    struct FrameKey {
        uint64_t picture_changes = 0, overlay = 0;
        uint32_t width = 0, height = 0;
        bool operator==(const FrameKey&) const = default;
    };
    std::atomic<bool> placeholder_{false};
    std::atomic<uint64_t> picture_changes_{0};
    std::atomic<uint64_t> presented_frames_{0}, frames_left_out_{0};
    bool last_frame_valid_ = false;
    FrameKey last_frame_;
    uint32_t window_id_ = 0;

    Core core_;
    ApplicationConfiguration configuration_;
    std::string setup_error_;
    bool set_up_ = false;
    bool full_screen_ = false;
    Microcode microcode_ = Microcode::F3DEX;
    std::unique_ptr<Renderer> renderer_;
    std::unique_ptr<TextureCache> texture_cache_;
    std::unique_ptr<Interpreter> interpreter_;
    std::unique_ptr<DrawList> draw_list_;  // refilled every workload, its capacity kept
    std::unique_ptr<plume::RenderSwapChain> swap_chain_;
    std::vector<std::unique_ptr<plume::RenderFramebuffer>> swap_framebuffers_;  // one per swap-chain image
    std::unique_ptr<plume::RenderCommandList> present_list_, idle_list_;
    std::unique_ptr<plume::RenderCommandFence> present_fence_, idle_fence_;
    std::thread present_thread_, idle_thread_;
    std::vector<TexturePackLocation> texture_packs_;
    std::unique_ptr<TexturePackStore> pack_store_;
    std::array<uint32_t, VI_REGISTER_COUNT> vi_copy_{};
    plume::RenderFormat applied_color_format_ = plume::RenderFormat::R8G8B8A8_UNORM;
    FramebufferKey last_color_image_;
    uint32_t last_color_height_ = 0;
};

}  // namespace RT64
