#pragma once
// Fixed guest addresses of the game kernel's records in RDRAM. Other game code,
// savestates and the OS layer address these records directly, so they never move.
// The list only grows: add new records at the end of their group or as a new group.

#include <cstdint>

#include "game/frame/GuestCells.h"

namespace game {

// Relocatable heap: the block records, their free stack and the arena.
inline constexpr uint32_t relocatableHeapListHead = 0x80110180;
inline constexpr uint32_t relocatableHeapBlocks = 0x80110198;                         // 80 records of 20 bytes
inline constexpr ArrayCell<uint32_t, 80> relocatableHeapFreeRecordStack{0x801107D8};  // 80 record addresses
inline constexpr Cell<uint16_t> relocatableHeapRecordsInUse{0x80110918};              // u16
inline constexpr Cell<uint32_t> relocatableHeapNextFreeAddress{0x8011091C};           // u32
inline constexpr uint32_t relocatableHeapArena = 0x80160480;
inline constexpr uint32_t relocatableHeapArenaSize = 0x001C0000;

// Asset loading: the slot table of loaded assets and the compressed header buffer.
inline constexpr uint32_t compressedAssetHeaderBuffer = 0x80110920;  // 8 bytes
inline constexpr ArrayCell<int16_t, 64> assetHandles{0x80112130};    // 64 x s16 handles
// The one-message queue of cartridge DMA completions, created at system start-up.
inline constexpr uint32_t piReplyQueue = 0x80123FF8;

// Huffman decoder working memory, rebuilt by every decode.
inline constexpr uint32_t huffmanNodes = 0x80110928;           // 512 records of 12 bytes
inline constexpr Cell<uint32_t> huffmanNodeCount{0x80112128};  // u32
inline constexpr uint32_t huffmanQueueHighEnd = 0x800D4010;    // s16
inline constexpr uint32_t huffmanQueueLowEnd = 0x800D4014;     // s16
inline constexpr uint32_t huffmanQueueCount = 0x800D4018;      // s16

}  // namespace game

namespace game {

// Boot: the zero-initialised data the entry clears, the start-up stack and the
// records of the boot and game threads.
inline constexpr uint32_t zeroInitialisedData = 0x800E29C0;
inline constexpr uint32_t zeroInitialisedDataSize = 0x7DAC0;  // to 0x80160480
inline constexpr uint32_t startupStackTop = 0x80322480;
inline constexpr uint32_t bootThreadRecord = 0x801237B0;
inline constexpr uint32_t bootThreadStackTop = 0x80324480;
inline constexpr uint32_t gameThreadRecord = 0x80123960;
inline constexpr uint32_t gameThreadStackTop = 0x80328480;
inline constexpr uint32_t piManagerQueue = 0x80123CC0;
inline constexpr uint32_t piManagerMessages = 0x80123CD8;  // 200 messages
// The TV-type word of the boot variables (1: NTSC).
inline constexpr Cell<uint32_t> bootTvType{0x80000300};

// The game thread's queues (each followed by its message array) and its retrace
// client record.
inline constexpr uint32_t piReplyMessages = 0x80124010;  // 1 message
inline constexpr uint32_t renderDoneQueue = 0x80124018;
inline constexpr uint32_t renderDoneMessages = 0x80124030;  // 8 messages
inline constexpr uint32_t schedulerClientQueue = 0x80124050;
inline constexpr uint32_t schedulerClientMessages = 0x80124068;  // 2 messages
inline constexpr uint32_t controllerDoneQueue = 0x80124070;
inline constexpr uint32_t controllerDoneMessages = 0x80124088;  // 8 messages
inline constexpr uint32_t gameThreadClient = 0x80124820;        // SchedulerClient
inline constexpr Cell<uint16_t> frameStartRetrace{0x80124828};  // u16

// Cells of other subsystems that the bring-up clears.
inline constexpr Cell<uint16_t> mainMenuSettingsWord{0x8012482A};  // u16
inline constexpr Cell<uint8_t> mainMenuSettingsByte{0x8012482C};   // u8
inline constexpr Cell<uint8_t> rumbleGate{0x800EC8B0};             // u8 of RumbleMotorState
inline constexpr Cell<uint8_t> rumblePakPortMask{0x8010ADFA};      // u8

// Game task scheduler: eight 40-byte GameTask records in one list by priority.
inline constexpr Cell<int16_t> gameFrameCounter{0x801235B0};  // s16, 12 bits
inline constexpr Cell<uint32_t> currentGameTask{0x801235B8};
inline constexpr uint32_t gameTaskPool = 0x801235C0;
inline constexpr Cell<uint8_t> gameTaskLiveCount{0x80123700};           // u8
inline constexpr uint32_t gameTaskListHead = 0x80123708;                // GameTask-shaped sentinel
inline constexpr ArrayCell<uint32_t, 8> gameTaskFreeStack{0x80123730};  // 8 record addresses
inline constexpr uint32_t kGameTaskSize = 40;
inline constexpr uint32_t kGameTaskCount = 8;

// RCP and video scheduler: the one Scheduler record and its globals.
inline constexpr uint32_t scheduler = 0x801240A8;                    // 0x778 bytes
inline constexpr Cell<uint16_t> schedulerRetraceCount{0x800DF150};   // u16, 12 bits
inline constexpr Cell<uint32_t> graphicsYieldResult{0x800DF154};     // u32
inline constexpr Cell<uint32_t> graphicsYieldRequested{0x800DF158};  // u32
inline constexpr Cell<uint32_t> preNmiRetraceCount{0x800DF15C};      // u32
inline constexpr Cell<uint32_t> rspBusyFlags{0x8015A620};            // u32
inline constexpr Cell<uint8_t> audioTaskActive{0x8015A624};          // u8
inline constexpr uint32_t schedulerThreadStackTop = 0x80158620;
inline constexpr uint32_t swapThreadStackTop = 0x8015A620;
inline constexpr uint32_t videoModeTable = 0x800DF340;  // 80-byte entries (game data)

// Graphics frame submission: the two frame task records, the two clear task
// records, the fixed RDRAM areas of the graphics path and the counters.
inline constexpr uint32_t framebufferRenderTasks = 0x80124908;  // record 0; record 1 at 0x8013CF28
inline constexpr uint32_t kFramebufferRenderTaskSize = 0x18620;
inline constexpr uint32_t framebufferClearTasks = 0x80155548;  // record 0; record 1 at 0x80155DA8
inline constexpr uint32_t kFramebufferClearTaskSize = 0x860;
inline constexpr uint32_t rdpOutputBuffer = 0x80360000;
inline constexpr uint32_t rdpOutputBufferEnd = 0x80368000;
inline constexpr uint32_t rspYieldBuffer = 0x80368000;      // 0xC00 bytes
inline constexpr uint32_t rspMatrixStack = 0x80368C00;      // 0x400 bytes
inline constexpr uint32_t depthBuffer = 0x80369000;         // 320 x 240 x 16 bits
inline constexpr uint32_t colourFramebuffers = 0x8038E800;  // three of 153,600 bytes
inline constexpr uint32_t kFramebufferSize = 153600;
inline constexpr uint32_t rspBootMicrocode = 0x800B0DD0;         // 0xD0 bytes (game data)
inline constexpr uint32_t graphicsMicrocodeCode = 0x800B1CC0;    // game data
inline constexpr uint32_t graphicsMicrocodeData = 0x800E21C0;    // 0x800 bytes (game data)
inline constexpr uint32_t identityMatrixTemplate = 0x800DEE50;   // 64 bytes (game data)
inline constexpr Cell<uint8_t> freeRenderTaskCount{0x80123750};  // u8
inline constexpr Cell<uint8_t> renderHold{0x80123751};           // u8
inline constexpr Cell<uint8_t> renderTaskIndex{0x80123752};      // u8
inline constexpr Cell<uint8_t> renderSkipCountdown{0x800DEED0};  // u8
inline constexpr Cell<uint8_t> renderSkipInterval{0x800DEED4};   // u8
inline constexpr Cell<uint32_t> displayListCursor{0x80124830};
inline constexpr Cell<uint8_t> framebufferIndex{0x80124834};  // u8
inline constexpr Cell<uint32_t> frameWorkArea{0x80124904};
inline constexpr Cell<uint32_t> rdpResetPending{0x800DF144};  // u32 (game data)
inline constexpr Cell<int16_t> menuFadeAlpha{0x800DEF14};     // s16
inline constexpr Cell<uint8_t> menuFadeWhite{0x800DEF10};     // u8

// Controller thread and input state: the per-port input arrays, the pad records
// and the controller layer's queues and records.
inline constexpr ArrayCell<uint32_t, 4> inputHeld{0x80123758};          // 4 x u32
inline constexpr ArrayCell<uint32_t, 4> inputPreviousHeld{0x80123768};  // 4 x u32
inline constexpr ArrayCell<uint32_t, 4> inputPressed{0x80123778};       // 4 x u32
inline constexpr ArrayCell<int8_t, 4> inputStickX{0x80123788};          // 4 x s8
inline constexpr ArrayCell<int8_t, 4> inputStickY{0x8012378C};          // 4 x s8
inline constexpr ArrayCell<uint32_t, 4> inputRepeat{0x80123790};        // 4 x u32
inline constexpr ArrayCell<uint8_t, 4> inputRepeatCounter{0x801237A0};  // 4 x u8
inline constexpr uint32_t rawPadReads = 0x800E4C00;                     // 4 x 6-byte ControllerPadRead
inline constexpr uint32_t padReads = 0x800E4C18;                        // 4 x 6-byte ControllerPadRead
inline constexpr Cell<uint8_t> controllerPresentMask{0x800B30F0};       // u8
inline constexpr uint32_t controllerStatus = 0x800E4BF0;                // 4 x 4 bytes
inline constexpr Cell<uint8_t> connectedControllerCount{0x800E29C0};    // u8
inline constexpr Cell<uint16_t> controllerReadDoneMessage{0x800E4BEC};  // u16, type 9
inline constexpr Cell<uint8_t> controllerReadPending{0x800E4BEE};       // u8
inline constexpr uint32_t controllerRequestQueue = 0x800E4B78;
inline constexpr uint32_t controllerRequestMessages = 0x800E4B90;  // 8 messages
inline constexpr uint32_t controllerReplyQueue = 0x800E4BB0;
inline constexpr uint32_t controllerReplyMessages = 0x800E4BC8;  // 1 message
inline constexpr uint32_t siEventQueue = 0x800E4BD0;
inline constexpr uint32_t siEventMessages = 0x800E4BE8;                   // 1 message
inline constexpr ArrayCell<int32_t, 4> rumblePakStatus{0x800EC898};       // 4 x s32
inline constexpr ArrayCell<uint16_t, 4> rumbleStartRequests{0x800EC8A8};  // 4 x u16
// Port p's rumble flag, kept by the race set-up screens: 1 = a Rumble Pak was
// found in that port.
inline constexpr ArrayCell<uint8_t, 4> rumblePakFlags{0x800EC8B4};  // 4 x u8
inline constexpr ArrayCell<uint8_t, 4> rumblePakPresent{rumblePakFlags};
inline constexpr uint32_t rumblePakHandles = 0x800E4DE0;  // 4 x 104 bytes
inline constexpr uint32_t kRumblePakHandleSize = 104;
inline constexpr ArrayCell<int8_t, 46> stickResponseCurve{0x800DEED8};  // 46 x s8 (game data)
inline constexpr uint32_t controllerThreadRecord = 0x800E29C8;
inline constexpr uint32_t controllerThreadStackTop = 0x800E4B78;

// Random numbers: one 256-byte table read through three cursors.
inline constexpr ArrayCell<uint8_t, 256> randomTable{0x800D3F00};   // 256 x u8, game data
inline constexpr Cell<uint16_t> mainRandomCursor{0x800D4000};       // u16
inline constexpr Cell<uint16_t> secondaryRandomCursor{0x800D4004};  // u16
inline constexpr uint32_t kRecordRandomCursorOffset = 0x518;        // u8 of the record

// Render callback queues and per-frame scratch: the fifteen queue heads, the
// render scratch cursor and the display-list scratch of the frame being built.
inline constexpr uint32_t preViewportRenderQueue = 0x80124838;
inline constexpr uint32_t viewportBackgroundRenderQueue = 0x80124848;
inline constexpr uint32_t screenTextRenderQueue = 0x80124858;
inline constexpr Cell<uint32_t> screenOverlayRenderQueue{0x80124868};
inline constexpr uint32_t viewportOverlayRenderQueue = 0x80124878;
inline constexpr uint32_t viewportTextRenderQueue = 0x80124888;
inline constexpr uint32_t sceneLayerRenderQueues = 0x80124898;  // 8 heads, 12 bytes apart
inline constexpr Cell<uint32_t> farSceneRenderQueue{0x801248F8};
inline constexpr Cell<uint32_t> renderScratchCursor{0x801121B8};
inline constexpr Cell<uint32_t> displayListScratchCursor{0x801121BC};
inline constexpr Cell<uint32_t> displayListScratchBase{0x801121C0};
inline constexpr Cell<uint32_t> displayListScratchUsed{0x80123754};

// Viewports: four 176-byte records.
inline constexpr uint32_t viewports = 0x801124B0;
inline constexpr uint32_t kViewportSize = 176;

}  // namespace game

namespace game {

// Callback task scheduler: 216 records of 280 bytes in one list by priority, a
// sentinel whose next word heads the list, the stack of free records, the free
// counters (total and per kind, at the cells listed in CallbackTasks.cpp) and
// the cursor of the pass in progress.
inline constexpr uint32_t callbackTaskListHead = 0x80112780;  // sentinel; next word at +4
inline constexpr uint32_t callbackTaskPool = 0x80112898;
inline constexpr uint32_t kCallbackTaskSize = 280;
inline constexpr uint32_t kCallbackTaskCount = 216;
inline constexpr ArrayCell<uint32_t, 216> callbackTaskFreeStack{0x801214D8};  // 216 record addresses
inline constexpr Cell<uint16_t> callbackTaskFreeTotal{0x80121838};            // u16
inline constexpr Cell<uint32_t> callbackTaskPassCursor{0x80121848};

// Viewport display-list assembly: the per-frame drawing state draw callbacks
// read, the fog, the menu ASCII font state and the cameras of the viewports.
inline constexpr Cell<uint8_t> currentViewportIndex{0x80156608};    // u8
inline constexpr Cell<uint8_t> firstViewportPending{0x80156609};    // u8
inline constexpr Cell<int16_t> menuDrawExtentX{0x8015660A};         // s16 (MenuDrawState)
inline constexpr Cell<int16_t> menuDrawExtentY{0x8015660C};         // s16
inline constexpr Cell<int16_t> menuDrawOriginX{0x8015660E};         // s16
inline constexpr Cell<int16_t> menuDrawOriginY{0x80156610};         // s16
inline constexpr Cell<int16_t> drawFrameCounter{0x80156612};        // s16
inline constexpr Cell<uint32_t> viewRotationMatrix{0x80156614};     // address of a ConsoleMatrix
inline constexpr ArrayCell<uint8_t, 3> fogColor{0x80156618};        // red, green, blue bytes
inline constexpr Cell<int16_t> fogStart{0x800DF140};                // s16 (game data)
inline constexpr Cell<int16_t> menuAsciiLoadedPalette{0x801121B0};  // s16
inline constexpr Cell<int16_t> menuAsciiSheetPending{0x801121B2};   // s16
inline constexpr Cell<uint32_t> menuAsciiPaletteTable{0x801121B4};
inline constexpr uint32_t raceCameras = 0x801121E0;  // four RaceCamera records
inline constexpr uint32_t kRaceCameraSize = 176;

// Game data the frame's commands point at or the viewport set-up reads.
inline constexpr uint32_t defaultScreenViewport = 0x800DEF18;  // Vp
inline constexpr uint32_t sceneSetupDisplayList = 0x800DEF28;
inline constexpr uint32_t farSceneSetupDisplayList = 0x800DEF90;
inline constexpr uint32_t spriteRenderModeDisplayList = 0x800DEFF8;
inline constexpr uint32_t translucentRectSetupDisplayList = 0x800DF098;
inline constexpr Cell<float> viewportFarSceneDistance{0x800E1530};      // f32
inline constexpr Cell<float> fovViewportFarSceneDistance{0x800E1534};   // f32
inline constexpr Cell<float> raceViewportFarSceneDistance{0x800E1538};  // f32
inline constexpr Cell<float> menuViewportSceneDistance{0x800E153C};     // f32
inline constexpr Cell<float> menuViewportFarSceneDistance{0x800E1540};  // f32

// Sprite drawing: the 16-colour palette of drawAssetTableSpriteWithDefaultPalette.
inline constexpr uint32_t defaultSpritePalette = 0x800D40B0;  // game data

}  // namespace game
