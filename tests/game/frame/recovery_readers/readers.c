/* Screens' readers of game data tables, written the way the screens read them,
   for the table recovery's tests: compiled for the VR4300 and placed in a
   synthetic code image, with the tables where the test puts them. */

typedef struct CallbackTask {
    /* Six words take 24 bytes, which puts x at +0x18. The other task states here keep the same
       prefix, so their first fields of their own also start at +0x18; resizing the prefix would
       move them all. */
    int words[6];
    short x, y;
    /* Begins at +0x1C, right after the two shorts. drawMainMenuTitleOptions reads user[2] as the
       chosen row, and updateMainMenuModeSelectGrid writes its highlight level to user[0]. */
    int user[8];
} CallbackTask;

extern unsigned char connectedControllerCount;
extern unsigned char renderFrameSkip;
extern unsigned short mainMenuSecretCodeProgress;
extern unsigned char hiddenModeFlag;
extern unsigned int gameFrameCounter;

extern void drawMenuAsciiTextDefaultScale(short x, short y, const char *text, unsigned short palette);
extern void drawMenuAsciiText(short x, short y, const char *text, unsigned short palette,
                              unsigned short brightness);
extern void drawMenuSprite(short x, short y, int sheet, int frame, int w, int h, int mode, int flip);
extern void drawMenuSpriteWithAlpha(short x, short y, int sheet, int frame, int w, int h, int mode, int alpha,
                                    int palette);
extern void resetAllViewports(void);
extern void configureMenuViewport(int viewport, int x, int y, int w, int h, int screenW, int screenH,
                                  float aspect);
extern void configureViewport(int viewport, int x, int y, int w, int h, int screenW, int screenH, float aspect);
extern void loadCompressedRomAsset(unsigned int start, unsigned int end, int slot);
extern void loadRawRomAsset(unsigned int start, unsigned int end, int slot);
extern void initCallbackTaskScheduler(int kind);
extern void requestMusicSequenceBank(int bank);
extern int sprintf_relux(char *buffer, const char *format, ...);
extern void drawMenuPanelBackdrop(short x, short y, int width, int height);
extern unsigned int getRelocatableHeapBlockBase(int handle);

/* The race session and the racers, at their own addresses. */
typedef struct RaceSessionRecord {
    unsigned char courseId; /* +0x00 */
    /* courseId takes +0x00, so bytes[i] lies at +1 + i: bytes[3] is +0x04, bytes[4] is +0x05,
       bytes[9] is +0x0A and bytes[10] is +0x0B. The thirteen bytes end at +0x0D, just before
       raceType. */
    unsigned char bytes[13];
    unsigned char raceType; /* +0x0E */
} RaceSessionRecord;
typedef struct RacePlayerRecord {
    /* The arrays around the named fields are sized to hold the offsets: more[2] is +0x08, pad[0]
       is +0x10 and pad[3] is +0x13. The whole record comes to 1548 bytes, a multiple of four, so
       no tail padding is added and racePlayers[i] starts at 1548 * i. */
    unsigned char bytes[5];
    unsigned char character; /* +0x05 */
    unsigned char more[6];
    int money; /* +0x0C */
    unsigned char pad[0x502 - 16];
    short courseSection; /* +0x502 */
    unsigned char rest[1548 - 0x504];
} RacePlayerRecord;
extern RaceSessionRecord RaceSession;
extern RacePlayerRecord racePlayers[];

extern const char startPromptText[];
extern const char startPromptNoControllerText[];
extern const char titleMenuCornerText[];
extern const float mainMenuViewportAspect;
extern const float modeSelectViewportAspect;
extern const float settingsViewportAspect;
extern const float raceSetupViewportAspect;
extern const float splitscreenSelectViewportAspect;
extern const float raceTypeSelectViewportAspect;
extern const char splitscreenSelectEntryFeeFormat[];
extern const char raceTypeSelectEntryFeeFormat[];

typedef struct SelectPanelWidgetState {
    int words[6];
    short x, y;
    short alpha;
    short state;
} SelectPanelWidgetState;

void drawTitleScreenStartPrompt(void *data) {
    (void)data;
    if (connectedControllerCount != 0) {
        drawMenuAsciiTextDefaultScale(-68, 56, startPromptText, 0);
    } else {
        drawMenuAsciiTextDefaultScale(-92, 56, startPromptNoControllerText, 0);
    }
}

/* The three rows stand 16 apart and use frames in pairs: row i draws frame 4 + 2 * i when it is
   the chosen one and 5 + 2 * i otherwise, so row 1 draws 6 or 7, with palette 3 or 4. With no
   controller connected the rows are left out, while the two lower sprites and the corner text are
   still drawn. */
void drawMainMenuTitleOptions(CallbackTask *task) {
    int i;
    if (connectedControllerCount != 0) {
        for (i = 0; i < 3; i++) {
            int shown = task->user[2] == i;
            drawMenuSpriteWithAlpha(task->x, task->y + 16 * i, 33, shown ? 4 + 2 * i : 5 + 2 * i, 32, 32, 0, 256,
                                    shown ? 3 : 4);
        }
    }
    drawMenuSprite(-72, 79, 33, 10, 32, 32, 0, 0);
    drawMenuAsciiText(104, -26, titleMenuCornerText, 0, 256);
    drawMenuSprite(-72, 90, 33, 11, 32, 32, 0, 0);
}

/* The main menu's widgets, created by its set-up. */
extern void createCallbackTask(void (*init)(void *), int kind, int priority);
extern void createCallbackTaskWithUserId(void (*init)(void *), int kind, int priority, int id);
extern void updateTitleScreenStartPrompt(void *task);
extern void initMainMenuTitleCursor(void *task);
extern void initMainMenuTitleOptions(void *task);
extern void initMainMenuTitleLogo(void *task);
extern void initMainMenuBoardModels(void *task);
struct SparkleTask;
void initTitleMenuSparkle(struct SparkleTask *task);

/* Resets the shared menu state, then the viewport, then loads the assets, and starts the scheduler
   before creating the first task. The set-ups here that create tasks keep that last order, so a
   new task belongs after initCallbackTaskScheduler. */
void initMainMenu(void) {
    mainMenuSecretCodeProgress = 0;
    hiddenModeFlag = 0;
    resetAllViewports();
    configureMenuViewport(0, 160, 120, 288, 208, 320, 240, mainMenuViewportAspect);
    renderFrameSkip = 0;
    /* The arguments are a ROM start, a ROM end and the slot to load into. This range ends at
       0x5DCBE0, exactly where the next one starts, so the end address is exclusive. */
    loadCompressedRomAsset(0x5DB9D0, 0x5DCBE0, 33);
    loadCompressedRomAsset(0x5DCBE0, 0x5DFDD0, 37);
    loadCompressedRomAsset(0x593D10, 0x598A70, 34);
    loadRawRomAsset(0x1467B0, 0x147910, 8);
    loadCompressedRomAsset(0x1DE360, 0x1E0F70, 9);
    initCallbackTaskScheduler(0);
    /* Without a controller there is no cursor to move, so the start prompt's task takes the
       cursor's place. The option rows' task is created either way, and their draw tests the same
       count for itself. */
    if (connectedControllerCount != 0) {
        createCallbackTask(initMainMenuTitleCursor, 0, 100);
    } else {
        createCallbackTask(updateTitleScreenStartPrompt, 0, 100);
    }
    createCallbackTask(initMainMenuTitleOptions, 0, 100);
    createCallbackTask(initMainMenuTitleLogo, 0, 100);
    /* The cast adapts an init that takes its own state type to the void pointer callback type. The
       last argument is the user id, and the init picks the sparkle's position by the task's
       userId. */
    createCallbackTaskWithUserId((void (*)(void *))initTitleMenuSparkle, 0, 100, 0);
    createCallbackTaskWithUserId(initMainMenuBoardModels, 0, 100, 0);
}

void initMainMenuModeSelect(void) {
    resetAllViewports();
    renderFrameSkip = 0;
    configureMenuViewport(0, 160, 120, 288, 208, 320, 240, modeSelectViewportAspect);
    loadRawRomAsset(0x1467B0, 0x147910, 8);
    loadCompressedRomAsset(0x1DE360, 0x1E0F70, 9);
    loadCompressedRomAsset(0x1F1A90, 0x1F2220, 40);
    initCallbackTaskScheduler(0);
}

/* The range 0x593D10 to 0x598A70 goes into slot 41 here but into slot 34 in initMainMenu. A slot
   number belongs to the screen that draws from it and not to the asset, so a draw function works
   only after a set-up that filled its slots with the sheets it expects. */
void initMainMenuSettings(void) {
    resetAllViewports();
    configureMenuViewport(0, 160, 120, 288, 208, 320, 240, settingsViewportAspect);
    renderFrameSkip = 0;
    loadCompressedRomAsset(0x593D10, 0x598A70, 41);
    loadCompressedRomAsset(0x1F1A90, 0x1F2220, 40);
    loadCompressedRomAsset(0x60F1A0, 0x60F990, 42);
    loadRawRomAsset(0x1467B0, 0x147910, 8);
    loadCompressedRomAsset(0x1DE360, 0x1E0F70, 9);
    initCallbackTaskScheduler(0);
}

/* Uses configureViewport where the main menu's screens use configureMenuViewport, with the same
   window numbers: 288 by 208 at 160, 120 on a 320 by 240 screen. It creates no tasks itself and
   leaves the scheduler started with kind 0. */
void initRaceSetupMenu(void) {
    requestMusicSequenceBank(1);
    resetAllViewports();
    configureViewport(0, 160, 120, 288, 208, 320, 240, raceSetupViewportAspect);
    renderFrameSkip = 0;
    RaceSession.courseId = 9;
    loadCompressedRomAsset(0x59AAA0, 0x59DFE0, 33);
    loadCompressedRomAsset(0x245A80, 0x24C8E0, 31);
    loadCompressedRomAsset(0x593D10, 0x598A70, 34);
    loadCompressedRomAsset(0x598A70, 0x59AAA0, 35);
    loadCompressedRomAsset(0x60F1A0, 0x60F990, 41);
    initCallbackTaskScheduler(0);
}

void initRaceSplitscreenSelectMenu(void) {
    requestMusicSequenceBank(1);
    resetAllViewports();
    configureViewport(0, 160, 120, 288, 208, 320, 240, splitscreenSelectViewportAspect);
    renderFrameSkip = 0;
    loadCompressedRomAsset(0x5A1ED0, 0x5C5320, 33);
    loadCompressedRomAsset(0x593D10, 0x598A70, 34);
    loadCompressedRomAsset(0x598A70, 0x59AAA0, 35);
    loadCompressedRomAsset(0x59DFE0, 0x59E7F0, 38);
    loadCompressedRomAsset(0x245A80, 0x24C8E0, 31);
    loadCompressedRomAsset(0x59AAA0, 0x59DFE0, 36);
    initCallbackTaskScheduler(0);
}

/* Loads what the split-screen select loads, plus slot 37. Race type cards 0 to 2 take their tiles
   through entry 37 of assetHandles, while card 3 goes through entry 33, the sheet both screens
   share; both slots are therefore needed here. */
void initRaceTypeSelectMenu(void) {
    requestMusicSequenceBank(1);
    resetAllViewports();
    configureViewport(0, 160, 120, 288, 208, 320, 240, raceTypeSelectViewportAspect);
    renderFrameSkip = 0;
    loadCompressedRomAsset(0x5A1ED0, 0x5C5320, 33);
    loadCompressedRomAsset(0x593D10, 0x598A70, 34);
    loadCompressedRomAsset(0x598A70, 0x59AAA0, 35);
    loadCompressedRomAsset(0x59AAA0, 0x59DFE0, 36);
    loadCompressedRomAsset(0x59DFE0, 0x59E7F0, 38);
    loadCompressedRomAsset(0x5CCD40, 0x5D4280, 37);
    loadCompressedRomAsset(0x245A80, 0x24C8E0, 31);
    initCallbackTaskScheduler(0);
}

/* The entry fee panels of the two select screens: player 1's money formatted
   into a local buffer, drawn under the fee icon (frame 17). */
void drawRaceSplitscreenSelectEntryFee(SelectPanelWidgetState *panel) {
    char text[16];
    drawMenuPanelBackdrop(panel->x, panel->y, 0x5000, 0x4000);
    drawMenuSpriteWithAlpha(panel->x + 8, panel->y + 4, getRelocatableHeapBlockBase(33), 17, 32, 32, 0,
                            panel->alpha, 0);
    sprintf_relux(text, splitscreenSelectEntryFeeFormat, racePlayers[0].money);
    drawMenuAsciiText(panel->x + 16, panel->y + 16, text, 0, panel->alpha);
}

void drawRaceTypeSelectEntryFee(SelectPanelWidgetState *panel) {
    char text[16];
    /* Race type 3 draws no fee panel at all, not even the backdrop. For the other types the layout
       is the same as on the split-screen select, with this screen's own format string. */
    if (RaceSession.raceType == 3) {
        return;
    }
    drawMenuPanelBackdrop(panel->x, panel->y, 0x5000, 0x4000);
    drawMenuSpriteWithAlpha(panel->x + 8, panel->y + 4, getRelocatableHeapBlockBase(33), 17, 32, 32, 0,
                            panel->alpha, 0);
    sprintf_relux(text, raceTypeSelectEntryFeeFormat, racePlayers[0].money);
    drawMenuAsciiText(panel->x + 16, panel->y + 16, text, 0, panel->alpha);
}

/* The title demo's three views, in three phases, read one table of three. */
extern const float titleDemoViewportAspects[3];
extern short titleDemoLetterboxHeight;
extern void setCurrentGameTaskCallback(void (*phase)(void), int slot);
extern short demoIntroStartDelay;

/* Opens the view in steps of 16. The height is used before it grows, so from 0 the first call
   configures height 0, the eleventh configures 160 and raises the height to 176, and later calls
   stay at 176. The inner test sits inside the growing branch, so the start prompt is created once.
   Both tests are for equality, so the height must start at a multiple of 16 no larger than 176. */
void updateTitleDemoRaceIntro(void) {
    configureViewport(0, 160, 120, 288, titleDemoLetterboxHeight, 320, 240, titleDemoViewportAspects[2]);
    if (titleDemoLetterboxHeight != 176) {
        titleDemoLetterboxHeight += 16;
        if (titleDemoLetterboxHeight == 176) {
            createCallbackTask(updateTitleScreenStartPrompt, 0, 100);
        }
    }
}

/* Counts down once per call, so a delay of 3 ends on the third call. It then closes the view to
   height 0 and hands over to updateTitleDemoRaceIntro, which opens it again from the zero that
   initTitleDemoRaceIntro stored. */
void waitForTitleDemoRaceIntroStart(void) {
    if (--demoIntroStartDelay == 0) {
        configureViewport(0, 160, 120, 288, 0, 320, 240, titleDemoViewportAspects[1]);
        requestMusicSequenceBank(0);
        setCurrentGameTaskCallback(updateTitleDemoRaceIntro, 0);
    }
}

/* First of the three phases: this one uses aspect 0, the wait uses aspect 1 and the opening uses
   aspect 2. The view is configured at height 176 here although titleDemoLetterboxHeight becomes 0,
   because that variable is the starting point of the last phase and not the current height. */
void initTitleDemoRaceIntro(void) {
    initCallbackTaskScheduler(1);
    resetAllViewports();
    configureViewport(0, 160, 120, 288, 176, 320, 240, titleDemoViewportAspects[0]);
    renderFrameSkip = 0;
    setCurrentGameTaskCallback(waitForTitleDemoRaceIntroStart, 0);
    titleDemoLetterboxHeight = 0;
}

/* The recorded demo's set-up: its entry of the demo table (course, mode,
   race type, layout, the recording's ROM range, four characters), then one
   view, or four. */
extern const float mainMenuDemoViewportAspects[5];
/* The four leading bytes keep the two words aligned at +0x04 and +0x08, and the characters follow
   at +0x0C, so an entry takes 16 bytes with no padding. */
typedef struct DemoEntry {
    unsigned char course, mode, raceType, layout;
    unsigned int romStart, romEnd;
    unsigned char characters[4];
} DemoEntry;
extern const DemoEntry mainMenuDemoTable[5];
extern unsigned char mainMenuDemoIndex;
extern unsigned char FrontEndSessionMode; /* FrontEndSession +0x02 */
extern void resetGameplayRng(void);

/* Mode and layout of the entry decide the number of views. Mode 0 sets both bytes[3] and bytes[4]
   to 4, and any other mode sets both to 1; layout 0 then forces bytes[4] back to 1. So mode 0 with
   layout 0 gives a count of 4 shown in one view, and mode 0 with another layout gives four views.
   mainMenuDemoIndex must be below 5. */
void initMainMenuDemoRaceIntro(void) {
    const DemoEntry *e = &mainMenuDemoTable[mainMenuDemoIndex];
    int r;
    RaceSession.courseId = e->course;
    RaceSession.bytes[5] = 0;
    FrontEndSessionMode = e->mode;
    RaceSession.raceType = e->raceType;
    resetGameplayRng();
    for (r = 0; r < 4; r++) {
        racePlayers[r].bytes[4] = 0;
        racePlayers[r].pad[0] = e->characters[r];
        /* In mode 0 this is 1 for all four racers. In the other modes it is 1 for racer 0 and 0
           for the rest. */
        racePlayers[r].pad[3] = e->mode == 0 || r == 0;
    }
    RaceSession.bytes[3] = e->mode == 0 ? 4 : 1;
    RaceSession.bytes[4] = e->mode == 0 ? 4 : 1;
    initCallbackTaskScheduler(e->mode == 0 ? 1 : 2);
    loadCompressedRomAsset(e->romStart, e->romEnd, 43);
    /* Has to run after bytes[4] is set from the mode and before the test that picks the viewports,
       since it overrides the first and steers the second. */
    if (e->layout == 0) {
        RaceSession.bytes[4] = 1;
    }
    resetAllViewports();
    renderFrameSkip = 0;
    if (RaceSession.bytes[4] == 1) {
        configureViewport(0, 160, 120, 288, 208, 320, 240, mainMenuDemoViewportAspects[0]);
    } else {
        /* The four windows sit 146 apart across (87 and 233) and 106 apart down (67 and 173). At
           144 by 104 each, that leaves a gap of 2 between neighbours. Each view has its own
           aspect, entries 1 to 4, while entry 0 belongs to the single view. */
        configureViewport(0, 87, 67, 144, 104, 160, 120, mainMenuDemoViewportAspects[1]);
        configureViewport(1, 87, 173, 144, 104, 160, 120, mainMenuDemoViewportAspects[2]);
        configureViewport(2, 233, 67, 144, 104, 160, 120, mainMenuDemoViewportAspects[3]);
        configureViewport(3, 233, 173, 144, 104, 160, 120, mainMenuDemoViewportAspects[4]);
        /* Overrides the 0 stored a few lines above, so the assignment must stay after it. Just the
           four-view layout runs with 1. */
        renderFrameSkip = 1;
    }
}

/* The mode preview's and the training course's race windows: set up in a
   264 by 120 window, then phases up to a zoom to the full screen. */
typedef struct GameTaskRecord {
    void (*phases[3])(void);
    /* A counter the phases share. The zooms count their steps in it and the preview race then
       counts its frames in it, so a phase that relies on it needs it to be cleared by the phase
       before. */
    int userWord0;
} GameTaskRecord;
extern GameTaskRecord *currentGameTask;
extern unsigned char menuSelectionDone;
extern short menuFadeAlpha;
extern unsigned char modePreviewNumber;
extern void requestMusicSequenceStop(int fade);
extern void updateRaceFrame(int withHud);
extern void resetGameplayRng(void);
extern const float modePreviewWindowAspect, modePreviewFullAspect;
extern const double modePreviewZoomAspectStart, modePreviewZoomAspectDelta;
extern const float trainingWindowAspect, trainingFullAspect;
extern const double trainingZoomAspectStart, trainingZoomAspectDelta;
extern const short modePreviewRaceDurations[12];
extern void fadeOutMainMenuModePreviewRace(void);
extern void fadeInTrainingCourseLessonEndMenu(void);
extern const short trainingLessonEndSections[10];
extern unsigned char trainingLessonNumber;

/* Blends linearly from the small window at d = 0 to the full screen at d = 16. At d = 0 it gives y
   80, size 264 by 120 and screen height 140, the window the set-ups configure; at d = 8 it gives y
   100, 276 by 164 and 190; at d = 16 it gives 120, 288 by 208 and 240. The products are taken
   before the integer division, since d / 16 alone would stay 0 until the last step. The aspect is
   computed in double and narrowed at the end. */
static void zoomStep(int d, double start, double delta) {
    configureViewport(0, 160, 80 + 40 * d / 16, 264 + 24 * d / 16, 120 + 88 * d / 16, 320, 140 + 100 * d / 16,
                      (float)(start + d * delta / 16.0));
}

/* Counts race frames from the zero the zoom stored. The test is for equality, so it fires on one
   frame, when the count reaches the duration listed for modePreviewNumber. The callback is
   replaced on that same frame and the music stop is requested with it. */
void runMainMenuModePreviewRace(void) {
    updateRaceFrame(1);
    currentGameTask->userWord0 += 1;
    if (currentGameTask->userWord0 == modePreviewRaceDurations[modePreviewNumber]) {
        setCurrentGameTaskCallback(fadeOutMainMenuModePreviewRace, 0);
        requestMusicSequenceStop(64);
    }
}

/* The increment comes first, so from the zero left by the waiting phase d runs from 1 to 16 and
   the zoom takes 16 calls. The last step configures the full window once more with the stored
   full-screen aspect in place of the computed one, clears the counter for the race's duration and
   hands over. */
void zoomMainMenuModePreviewRace(void) {
    int d = ++currentGameTask->userWord0;
    zoomStep(d, modePreviewZoomAspectStart, modePreviewZoomAspectDelta);
    if (d == 16) {
        requestMusicSequenceBank(15);
        configureViewport(0, 160, 120, 288, 208, 320, 240, modePreviewFullAspect);
        currentGameTask->userWord0 = 0;
        setCurrentGameTaskCallback(runMainMenuModePreviewRace, 0);
    }
    updateRaceFrame(0);
}

/* Keeps the race drawn behind the panel until menuSelectionDone is set, which the description
   panel does on a confirm at the end of its last page. The counter must be cleared here because
   the zoom increments it before use. */
void waitForMainMenuModePreviewRaceStart(void) {
    updateRaceFrame(0);
    if (menuSelectionDone != 0) {
        currentGameTask->userWord0 = 0;
        requestMusicSequenceStop(32);
        setCurrentGameTaskCallback(zoomMainMenuModePreviewRace, 0);
    }
}

/* Takes 16 off per call. From 255 it reaches 15 after 15 calls, and the sixteenth gives -1, which
   is clamped to 0 and ends the phase. The test is for a value below zero, so menuFadeAlpha has to
   be signed, and a start that is a multiple of 16 would need one more call after reaching 0. */
void fadeInMainMenuModePreviewRace(void) {
    menuFadeAlpha -= 16;
    if (menuFadeAlpha < 0) {
        menuFadeAlpha = 0;
        setCurrentGameTaskCallback(waitForMainMenuModePreviewRaceStart, 0);
    }
    updateRaceFrame(0);
}

extern void createCallbackTask(void (*init)(void *), int kind, int priority);
extern void initRaceSetupPreviewCornerMasks(void *task);
struct DescriptionPanelState;
void initMainMenuModeDescriptionPanel(struct DescriptionPanelState *panel);

typedef struct PreviewEntry {
    /* The three pad bytes keep romStart aligned at +0x04, so an entry takes 12 bytes. */
    unsigned char course, pad[3];
    unsigned int romStart, romEnd;
} PreviewEntry;
extern const PreviewEntry modePreviewRaceTable[12];

/* First phase of the preview chain: fade in, wait for the panel, zoom, run. The entry is chosen by
   RaceSession.bytes[10], the cell number the mode select grid writes, and it must be below 12 to
   stay inside the table. */
void initMainMenuModePreviewRace(void) {
    const PreviewEntry *e = &modePreviewRaceTable[RaceSession.bytes[10]];
    RaceSession.courseId = e->course;
    RaceSession.raceType = 0;
    resetGameplayRng();
    loadCompressedRomAsset(e->romStart, e->romEnd, 43);
    initCallbackTaskScheduler(1);
    resetAllViewports();
    renderFrameSkip = 0;
    /* These are the values zoomStep gives for d = 0. Changing the window here without changing
       zoomStep would make the view jump on the first step of the zoom. */
    configureViewport(0, 160, 80, 264, 120, 320, 140, modePreviewWindowAspect);
    menuFadeAlpha = 255;
    loadCompressedRomAsset(0x593D10, 0x598A70, 41);
    loadCompressedRomAsset(0x60F1A0, 0x60F990, 42);
    /* Must be cleared before the wait phase runs. A value left from the previous menu would send
       that phase straight into the zoom. */
    menuSelectionDone = 0;
    createCallbackTask((void (*)(void *))initMainMenuModeDescriptionPanel, 0, 100);
    createCallbackTask(initRaceSetupPreviewCornerMasks, 0, 100);
    setCurrentGameTaskCallback(fadeInMainMenuModePreviewRace, 0);
    requestMusicSequenceBank(7);
}

/* Ends the lesson when player 1's course section equals the one listed for the lesson. The test is
   for that exact section, so it must be seen on some frame. The counter is cleared on each frame
   because the zoom hands over with it still at 16. */
void runTrainingCourseUntilLessonEnd(void) {
    updateRaceFrame(1);
    currentGameTask->userWord0 = 0;
    if (racePlayers[0].courseSection == trainingLessonEndSections[trainingLessonNumber]) {
        setCurrentGameTaskCallback(fadeInTrainingCourseLessonEndMenu, 0);
        requestMusicSequenceStop(64);
    }
}

/* Same 16 steps as the preview's zoom, with the training aspects. Unlike that one it leaves
   userWord0 alone at the end, and the next phase clears it. */
void zoomTrainingCourseRaceViewport(void) {
    int d = ++currentGameTask->userWord0;
    zoomStep(d, trainingZoomAspectStart, trainingZoomAspectDelta);
    if (d == 16) {
        requestMusicSequenceBank(15);
        configureViewport(0, 160, 120, 288, 208, 320, 240, trainingFullAspect);
        setCurrentGameTaskCallback(runTrainingCourseUntilLessonEnd, 0);
    }
    updateRaceFrame(0);
}

void waitForTrainingCourseStartSelection(void) {
    updateRaceFrame(0);
    if (menuSelectionDone != 0) {
        currentGameTask->userWord0 = 0;
        requestMusicSequenceStop(32);
        setCurrentGameTaskCallback(zoomTrainingCourseRaceViewport, 0);
    }
}

void fadeInTrainingCourseRace(void) {
    menuFadeAlpha -= 16;
    if (menuFadeAlpha < 0) {
        menuFadeAlpha = 0;
        setCurrentGameTaskCallback(waitForTrainingCourseStartSelection, 0);
    }
    updateRaceFrame(0);
}

struct TrainingDialogState;
void initTrainingCourseOpeningDialog(struct TrainingDialogState *dialog);
extern void initTrainingCourseLessonTitlePanel(void *task);

/* Sets up the same small window, fade and two panel sheets as the mode preview. It loads no
   recording and sets no course, so the course has to be in place before this runs. */
void initTrainingCourseRace(void) {
    initCallbackTaskScheduler(1);
    resetAllViewports();
    renderFrameSkip = 0;
    configureViewport(0, 160, 80, 264, 120, 320, 140, trainingWindowAspect);
    menuFadeAlpha = 255;
    loadCompressedRomAsset(0x593D10, 0x598A70, 41);
    loadCompressedRomAsset(0x60F1A0, 0x60F990, 42);
    menuSelectionDone = 0;
    createCallbackTask((void (*)(void *))initTrainingCourseOpeningDialog, 0, 100);
    /* The title panel gets priority 99, while the dialog and the corner masks get 100. */
    createCallbackTask(initTrainingCourseLessonTitlePanel, 0, 99);
    createCallbackTask(initRaceSetupPreviewCornerMasks, 0, 100);
    setCurrentGameTaskCallback(fadeInTrainingCourseRace, 0);
    requestMusicSequenceBank(7);
}

/* The character select's full entry: the same five assets as the race setup,
   and each player's cursor put on the position whose roster entry is the
   player's character. */
extern const float characterSelectViewportAspect;
extern const unsigned short characterSelectRosterOrder[6];
extern unsigned char characterCursorPositions[4];
extern unsigned char menuBackFlag;

void initCharacterSelectMenu(void) {
    int i, position;
    requestMusicSequenceBank(1);
    resetAllViewports();
    configureViewport(0, 160, 120, 288, 208, 320, 240, characterSelectViewportAspect);
    renderFrameSkip = 0;
    menuBackFlag = 0;
    loadCompressedRomAsset(0x59AAA0, 0x59DFE0, 33);
    loadCompressedRomAsset(0x245A80, 0x24C8E0, 31);
    loadCompressedRomAsset(0x593D10, 0x598A70, 34);
    loadCompressedRomAsset(0x598A70, 0x59AAA0, 35);
    loadCompressedRomAsset(0x60F1A0, 0x60F990, 41);
    initCallbackTaskScheduler(0);
    for (i = 0; i < 4; i++) {
        for (position = 0; position < 6; position++) {
            /* Inverse of the lookup in updateCharacterSelectMenu, which turns a position into a
               character. The search stops at the first match, and a character found nowhere in the
               roster leaves that player's cursor position as it was. */
            if (characterSelectRosterOrder[position] == racePlayers[i].character) {
                characterCursorPositions[i] = position;
                break;
            }
        }
    }
}

/* The race setup's save menu player panels and the character select's panel
   frames and stats panels: numbers formatted into local buffers. */
typedef struct PanelsState {
    int words[6];
    /* Four panels in one task: the x values fill +0x18 to +0x1F and the y values +0x20 to +0x27,
       with index k being the player. */
    short x[4], y[4];
} PanelsState;
extern const char saveMenuPanelNumberFormat[];
extern const char saveMenuPanelMoneyFormat[];
extern const char playerNumberFormat[];
extern const char characterNumberFormat[];
extern const unsigned short characterPanelNumbers[6];
extern const unsigned char characterStatRatings[18];
extern void drawMenuSpriteTile(short x, short y, int sheet, int frame, int mode, int shade);

/* Draws all four panels whatever the player count in bytes[3]. Panels past the count are dimmed to
   alpha 80. The player number k + 1 serves both as the printed number and as the sprites' palette. */
void drawRaceSetupSaveMenuPanels(PanelsState *panels) {
    int k;
    char text[16];
    for (k = 0; k < 4; k++) {
        int x = panels->x[k], y = panels->y[k];
        int alpha = k < RaceSession.bytes[3] ? 256 : 80;
        drawMenuSpriteWithAlpha(x, y, 33, 10, 32, 32, 0, alpha, k + 1);
        drawMenuSpriteWithAlpha(x + 64, y, 33, 11, 32, 32, 0, alpha, k + 1);
        drawMenuSpriteWithAlpha(x + 128, y, 33, 12, 32, 32, 0, alpha, k + 1);
        sprintf_relux(text, saveMenuPanelNumberFormat, k + 1);
        drawMenuAsciiText(x + 50, y + 2, text, 0, alpha);
        /* Alpha 256 doubles as the sign of a player taking part, so money is printed for those
           alone. Giving the dimmed panels 256 would also make their money appear. */
        if (alpha == 256) {
            sprintf_relux(text, saveMenuPanelMoneyFormat, racePlayers[k].money);
            drawMenuAsciiText(x + 68, y + 27, text, 0, alpha);
        }
        drawMenuSpriteWithAlpha(x + 2, y + 20, 31, 144, 32, 32, 0, 240, 0);
    }
}

void drawCharacterSelectPanelFrames(PanelsState *panels) {
    int k;
    char text[8];
    for (k = 0; k < 4; k++) {
        int x = panels->x[k], y = panels->y[k];
        int alpha = k < RaceSession.bytes[3] ? 256 : 80;
        drawMenuSpriteWithAlpha(x, y, 33, 35, 32, 32, 0, alpha, k + 1);
        drawMenuSpriteWithAlpha(x + 64, y, 33, 36, 32, 32, 0, alpha, k + 1);
        drawMenuSpriteWithAlpha(x + 128, y, 33, 12, 32, 32, 0, alpha, k + 1);
        sprintf_relux(text, playerNumberFormat, k + 1);
        drawMenuAsciiText(x + 50, y + 2, text, 0, alpha);
        /* Here the extra icon marks just the panels of players not taking part, whereas the save
           menu panels draw it on all four. */
        if (alpha != 256) {
            drawMenuSpriteWithAlpha(x + 2, y + 20, 31, 144, 32, 32, 0, 240, 0);
        }
    }
}

void drawCharacterSelectStatsPanels(PanelsState *panels) {
    int k, row, i;
    char text[8];
    for (k = 0; k < RaceSession.bytes[3]; k++) {
        int x = panels->x[k], y = panels->y[k];
        int r = racePlayers[k].character;
        drawMenuSprite(x + 2, y + 40, 31, r + 145, 32, 32, 0, 0);
        /* Character 5 gets two question marks (ASCII 63) and a terminator written by hand instead
           of a number. The others print their entry of characterPanelNumbers. */
        if (r == 5) {
            text[0] = 63;
            text[1] = 63;
            text[2] = 0;
        } else {
            sprintf_relux(text, characterNumberFormat, characterPanelNumbers[r]);
        }
        drawMenuAsciiText(x + 112, y + 13, text, 0, 256);
        for (row = 0; row < 3; row++) {
            /* The ratings are stored three to a character, so character 2 owns entries 6 to 8. A
               rating counts half symbols: 5 draws two of frame 37 at x + 93 and x + 105, then one
               of frame 38 at x + 117. A rating of 0 leaves the row empty. */
            int v = characterStatRatings[3 * r + row];
            for (i = 0; i < v / 2; i++) {
                drawMenuSprite(x + 93 + 12 * i, y + 22 + 12 * row, 33, 37, 32, 32, 0, 0);
            }
            /* Relies on i still holding v / 2 after the loop, which places the odd half right
               behind the last whole symbol. */
            if (v & 1) {
                drawMenuSprite(x + 93 + 12 * i, y + 22 + 12 * row, 33, 38, 32, 32, 0, 0);
            }
        }
    }
}

/* The character select's cursor markers and its update's confirm voice. */
extern const unsigned short cursorMarkerFrames[4];
extern const unsigned short characterSelectVoiceSounds[6];
extern void enqueueSoundEffect(int id, int priority);
extern unsigned short controllerPressed[4];
extern short cursorMarkerX[4];
extern short cursorMarkerAlpha;

/* Chooses each marker's frame by who shares its position. Another even-numbered player there sets
   bit 0 and another odd-numbered one sets bit 1, so the index runs from 0 to 3. With players 0 and
   1 on one position, player 0 uses frame entry 2 and player 1 uses entry 1; a player alone uses
   entry 0. A player with more[2] set is drawn at full alpha, the rest at the shared
   cursorMarkerAlpha. */
void drawCharacterSelectCursorMarkers(void) {
    int i, j;
    for (i = 0; i < 4; i++) {
        int index = 0;
        for (j = 0; j < 4; j++) {
            if (j != i && characterCursorPositions[j] == characterCursorPositions[i]) {
                index |= (j & 1) ? 2 : 1;
            }
        }
        drawMenuSpriteWithAlpha(cursorMarkerX[i], -24, 33, cursorMarkerFrames[index], 32, 32, 0,
                                racePlayers[i].more[2] ? 256 : cursorMarkerAlpha, 0);
    }
}

/* Copies each cursor's character into the player record on every call, before a confirm is looked
   at, so the record follows the cursor. Either bit of 0x9000 confirms and sets more[2], which the
   markers read. The voice is looked up by position and not by character, so its table must keep
   the roster's order. */
void updateCharacterSelectMenu(void) {
    int i;
    for (i = 0; i < RaceSession.bytes[3]; i++) {
        int position = characterCursorPositions[i];
        racePlayers[i].character = characterSelectRosterOrder[position];
        if (controllerPressed[i] & 0x9000) {
            enqueueSoundEffect(characterSelectVoiceSounds[position], 50);
            racePlayers[i].more[2] = 1;
        }
    }
}

/* The save menu's status widget: a text in the no-pak state, a script otherwise. */
extern const char saveMenuNoPakText[];
extern const unsigned char saveMenuStatusScripts[];
extern void drawMenuGlyphScript(short x, short y, const void *script, int narrow, int alpha, int colour);
extern unsigned short saveMenuStates[4];
extern unsigned char saveMenuBlink;

/* Draws one status per player by saveMenuStates: 8 draws nothing, 5 draws the box at half alpha,
   10 prints the fixed text, and the rest use a script. State 4 adds an icon that switches between
   frames 5 and 6 with saveMenuBlink. */
void drawRaceSetupSaveMenuStatus(PanelsState *panels) {
    int i;
    for (i = 0; i < RaceSession.bytes[3]; i++) {
        int s = saveMenuStates[i];
        int x = panels->x[i], y = panels->y[i];
        if (s == 8) {
            continue;
        }
        drawMenuSpriteWithAlpha(x - 2, y + 12, 33, 8, 32, 32, 0, s == 5 ? 128 : 256, 0);
        drawMenuSpriteWithAlpha(x + 62, y + 12, 33, 9, 32, 32, 0, s == 5 ? 128 : 256, 0);
        if (s == 10) {
            drawMenuAsciiText(x + 2, y + 16, saveMenuNoPakText, 7, 256);
        } else {
            /* The scripts lie one after another in a byte array, 76 bytes per state, so state 3
               starts at byte 228. The table has to keep room for the states that take another
               branch, or later ones would shift. */
            drawMenuGlyphScript(x + 2, y + 16, saveMenuStatusScripts + 76 * s, 1, 256, 0);
        }
        if (s == 4) {
            drawMenuSprite(x + 112, y + 32, 33, saveMenuBlink < 8 ? 5 : 6, 32, 32, 0, 0);
        }
    }
}

/* The character select's banner: its frame, the question's options and one
   of two scripts. */
extern const unsigned short characterSelectBannerScripts[2][28];
typedef struct BannerState {
    int words[6];
    short x, y;
    short progress, state;
    short cursor;
} BannerState;

/* State 4 is the question: it switches to the second script and draws the option sprite, at alpha
   256 when the cursor is 0 and 96 otherwise. The box edges take 14 steps of 16 between corners at
   x - 4 and x + 212. The progress value is passed to the script as its alpha, while the frame is
   drawn without one. */
void drawCharacterSelectBanner(BannerState *banner) {
    int c, x = banner->x, y = banner->y;
    drawMenuSprite(x - 4, y - 4, 41, 2, 32, 32, 0, 0);
    drawMenuSprite(x + 212, y - 4, 41, 4, 32, 32, 0, 0);
    for (c = 0; c < 224; c += 16) {
        drawMenuSprite(x + c, y - 4, 41, 3, 32, 32, 0, 0);
        drawMenuSprite(x + c, y + 36, 41, 8, 32, 32, 0, 0);
    }
    drawMenuSprite(x - 4, y + 36, 41, 7, 32, 32, 0, 0);
    drawMenuSprite(x + 212, y + 36, 41, 9, 32, 32, 0, 0);
    drawMenuGlyphScript(x, y, banner->state == 4 ? characterSelectBannerScripts[1] : characterSelectBannerScripts[0],
                        0, banner->progress, 0);
    if (banner->state == 4) {
        drawMenuSpriteWithAlpha(x + 76, y + 16, 33, 23, 32, 32, 0, banner->cursor == 0 ? 256 : 96, 0);
    }
}

/* The training course's lesson title panel: the lesson number written into
   the header's tenth code, the header, then the lesson's title line at its
   own x. */
extern void drawMenuColoredGlyphScript(short x, short y, const void *script, int narrow, int scale, int colour,
                                       int slot);
/* Not const like the other scripts, because the draw below writes the lesson number into it. */
extern unsigned short trainingLessonHeaderScript[];
extern const unsigned short trainingLessonTitleScripts[9][20];
extern const short trainingLessonTitleX[10];
typedef struct TitlePanelState {
    int words[6];
    short x, y;
} TitlePanelState;

/* Lessons are numbered from 1, so lesson 1 takes title script 0. The x table is indexed by the
   number itself and has ten entries, of which entry 0 goes unused here. The number is stored as a
   raw glyph code, so lesson 3 stores 3. The write must come before the header is drawn. */
void drawTrainingCourseLessonTitlePanel(TitlePanelState *panel) {
    int n = trainingLessonNumber;
    trainingLessonHeaderScript[9] = n;
    drawMenuColoredGlyphScript(panel->x - 16, panel->y, trainingLessonHeaderScript, 0, 256, 5, 41);
    drawMenuColoredGlyphScript(trainingLessonTitleX[n], panel->y + 24, trainingLessonTitleScripts[n - 1], 0, 256, 4,
                               41);
}

/* The mode select grid's and the settings screen's captions, each in the
   caption box of its own screen. */
extern const unsigned short modePreviewGridCaptionScript[];
extern const unsigned short settingsCaptionScript[];
extern unsigned char menuCaptionVisible;

void drawMainMenuModePreviewGridCaption(void) {
    if (menuCaptionVisible) {
        drawMenuColoredGlyphScript(-104, -88, modePreviewGridCaptionScript, 0, 256, 5, 41);
    }
}

void drawMainMenuSettingsCaption(void) {
    drawMenuSprite(-128, -96, 42, 2, 32, 32, 0, 0);
    drawMenuColoredGlyphScript(-118, -88, settingsCaptionScript, 0, 256, 5, 41);
}

/* The mode select grid's update: a direction moves the preview number to the
   cell its neighbour table gives, a confirm ends the choice (B on the back
   button, cell 12). */
extern const unsigned char modePreviewGridNeighbours[4][16];
extern unsigned int controllerPressedWords[4];

/* Input counts only once the fade has reached 0 and while no choice has been made. The tests form
   one chain, so with several directions pressed the first match wins, in the order 0, 1, 3, 2.
   Direction and confirm are handled in the same call, so a confirm applies to the cell just moved
   to. */
void updateMainMenuModeSelectGrid(CallbackTask *task) {
    unsigned int pressed = controllerPressedWords[0];
    int c = RaceSession.bytes[10];
    if (menuFadeAlpha == 0 && menuSelectionDone == 0) {
        int direction = -1;
        if (pressed & 0x10800) {
            direction = 0;
        } else if (pressed & 0x20400) {
            direction = 1;
        } else if (pressed & 0x40100) {
            direction = 3;
        } else if (pressed & 0x80200) {
            direction = 2;
        }
        if (direction >= 0) {
            int n = modePreviewGridNeighbours[direction][c];
            /* A neighbour equal to the current cell means there is no cell that way, so nothing
               changes and no sound plays. */
            if (n != c) {
                RaceSession.bytes[10] = n;
                enqueueSoundEffect(25, 50);
            }
        }
        if (pressed & 0xD000) {
            menuSelectionDone = 1;
            /* Overwrites whatever cell was chosen, including a move made in this same call. */
            if (pressed & 0x4000) {
                RaceSession.bytes[10] = 12;
            }
            enqueueSoundEffect(24, 50);
        }
    }
    /* Runs even when input is ignored. The level is steady at 127 until the choice is made, then
       alternates between 255 on even frames and 0 on odd ones. */
    task->user[0] = menuSelectionDone ? ((gameFrameCounter & 1) ? 0 : 255) : 127;
}

/* Records at the game's own addresses the readers below use. */
typedef struct FrontEndSessionRecord {
    unsigned char bytes[48];
} FrontEndSessionRecord;
extern FrontEndSessionRecord FrontEndSession;
extern unsigned int assetHandles[64];
extern int screenExitCode;
extern unsigned int *displayListCursor;
extern void setCallbackTaskCallback(void *task, void (*update)(void *));
extern void addRenderCallback(void *queue, void (*draw)(void *), void *data);
extern unsigned char screenOverlayRenderQueue[16];

/* The mode preview selection's set-up: its six assets, the menu viewport and
   the two widgets. */
extern const float modePreviewMenuAspect;
extern void resetRaceCameras(void);
extern void setRaceCameraMode(int camera, int mode);
extern void initMainMenuModeSelectGrid(void *task);
extern void fadeInMainMenuModePreviewRaceSelectionMenu(void);
typedef struct ViewportRecord {
    unsigned char bytes[8];
    short overlayAlpha; /* +0x08 */
    /* Fills the record up to 0xB0 bytes, the distance from one viewport to the next in the array. */
    unsigned char rest[0xB0 - 10];
} ViewportRecord;
extern ViewportRecord viewports[4];

/* Starts the fade at 255, and the grid takes no input until that fade has come down to 0. The
   scheduler is started before the two tasks are created. */
void initMainMenuModePreviewRaceSelectionMenu(void) {
    loadCompressedRomAsset(0x1F1A90, 0x1F2220, 40);
    loadCompressedRomAsset(0x593D10, 0x598A70, 41);
    loadCompressedRomAsset(0x60F1A0, 0x60F990, 42);
    loadCompressedRomAsset(0x245A80, 0x24C8E0, 31);
    loadRawRomAsset(0x1467B0, 0x147910, 8);
    loadCompressedRomAsset(0x1DE360, 0x1E0F70, 9);
    menuSelectionDone = 0;
    renderFrameSkip = 0;
    menuFadeAlpha = 255;
    resetAllViewports();
    /* Stays after resetAllViewports so that nothing the reset does to the record can undo it. */
    viewports[0].overlayAlpha = 128;
    initCallbackTaskScheduler(0);
    configureMenuViewport(0, 160, 120, 288, 208, 320, 240, modePreviewMenuAspect);
    resetRaceCameras();
    setRaceCameraMode(0, 31);
    createCallbackTaskWithUserId(initMainMenuBoardModels, 0, 100, 0);
    createCallbackTask(initMainMenuModeSelectGrid, 0, 100);
    setCurrentGameTaskCallback(fadeInMainMenuModePreviewRaceSelectionMenu, 0);
    requestMusicSequenceBank(7);
}

/* The main menu's board models: both draws write their display-list
   commands; the static model's matrix is game data. */
extern const unsigned char menuBoardStaticMatrix[64];
extern unsigned char currentDrawViewportIndex;
extern unsigned int allocFixedTransformMatrix(void *transform);
extern void makeFixedRotationY(void *transform, int angle);
typedef struct BoardModelsState {
    int words[6];
    short angle;
} BoardModelsState;

/* Appends five commands of two words each and then moves the shared cursor by those ten words.
   Words 3 and 5 hold the bases of assets 8 and 9 and word 7 the matrix address. The viewport test
   keeps the model out of viewports other than 0. The count added to the cursor must match the
   words written, or the next writer overlaps them or leaves a gap. */
void drawMainMenuStaticBoardModel(BoardModelsState *task) {
    unsigned int *dl;
    (void)task;
    if (currentDrawViewportIndex != 0) {
        return;
    }
    dl = displayListCursor;
    dl[0] = 0xE7000000;
    dl[1] = 0;
    dl[2] = 0xBC000806;
    dl[3] = getRelocatableHeapBlockBase(assetHandles[8]);
    dl[4] = 0xBC000C06;
    dl[5] = getRelocatableHeapBlockBase(assetHandles[9]);
    dl[6] = 0x01020040;
    dl[7] = (unsigned int)menuBoardStaticMatrix;
    dl[8] = 0x06000000;
    dl[9] = 0x02000E70;
    displayListCursor = dl + 10;
}

void drawMainMenuRotatingBoardModel(BoardModelsState *task) {
    int transform[12];
    unsigned int matrix, *dl;
    if (currentDrawViewportIndex != 0) {
        return;
    }
    makeFixedRotationY(transform, task->angle);
    /* Cleared after the rotation is made, so these three entries are zero whatever the call left
       in them. */
    transform[9] = transform[10] = transform[11] = 0;
    matrix = allocFixedTransformMatrix(transform);
    /* A failed allocation returns before a command is written or the cursor moved, so the model is
       skipped for this draw and the display list stays whole. The commands that follow match the
       static model's except for the matrix and the last word. */
    if (matrix == 0) {
        return;
    }
    dl = displayListCursor;
    *dl++ = 0xE7000000;
    *dl++ = 0;
    *dl++ = 0xBC000806;
    *dl++ = getRelocatableHeapBlockBase(assetHandles[8]);
    *dl++ = 0xBC000C06;
    *dl++ = getRelocatableHeapBlockBase(assetHandles[9]);
    *dl++ = 0x01020040;
    *dl++ = matrix;
    *dl++ = 0x06000000;
    *dl++ = 0x02000E48;
    displayListCursor = dl;
}

/* The race setup's prompt panel: its window frame with fill, the line of its
   phase, the press-to-continue icon. */
extern const unsigned short raceSetupPromptScripts[5][52];
typedef struct PromptPanelState {
    int words[6];
    short x, y;
    short alpha;
    unsigned char phase, blink;
} PromptPanelState;

/* Draws the frame, then the 3 by 14 fill, then the text, so the text comes after its background.
   Every piece uses the panel's alpha except the continue icon, which is drawn without one. */
void drawRaceSetupPlayerCountPrompt(PromptPanelState *panel) {
    int x = panel->x, y = panel->y, alpha = panel->alpha, phase = panel->phase, s, r, k;
    unsigned int frame = getRelocatableHeapBlockBase(assetHandles[41]);
    drawMenuSpriteWithAlpha(x - 4, y - 4, frame, 2, 32, 32, 0, alpha, 0);
    drawMenuSpriteWithAlpha(x + 212, y - 4, getRelocatableHeapBlockBase(assetHandles[41]), 4, 32, 32, 0, alpha, 0);
    for (s = 0; s <= 208; s += 16) {
        drawMenuSpriteWithAlpha(x + s, y - 4, getRelocatableHeapBlockBase(assetHandles[41]), 3, 32, 32, 0, alpha, 0);
        drawMenuSpriteWithAlpha(x + s, y + 36, getRelocatableHeapBlockBase(assetHandles[41]), 8, 32, 32, 0, alpha, 0);
    }
    drawMenuSpriteWithAlpha(x - 4, y + 36, getRelocatableHeapBlockBase(assetHandles[41]), 7, 32, 32, 0, alpha, 0);
    drawMenuSpriteWithAlpha(x + 212, y + 36, getRelocatableHeapBlockBase(assetHandles[41]), 9, 32, 32, 0, alpha, 0);
    for (r = 0; r <= 32; r += 16) {
        drawMenuSpriteWithAlpha(x - 4, y + r, getRelocatableHeapBlockBase(assetHandles[41]), 5, 32, 32, 0, alpha, 0);
        drawMenuSpriteWithAlpha(x + 212, y + r, getRelocatableHeapBlockBase(assetHandles[41]), 6, 32, 32, 0, alpha, 0);
        for (s = 0; s <= 208; s += 16) {
            drawMenuSpriteWithAlpha(x + s, y + r, getRelocatableHeapBlockBase(assetHandles[41]), 11, 32, 32, 0, alpha,
                                    0);
        }
    }
    if (phase <= 2) {
        k = 0;
    } else if (phase <= 4) {
        k = RaceSession.bytes[4] == 1 ? 1 : 2;
    } else {
        k = phase - 2 < 4 ? phase - 2 : 4;
    }
    drawMenuGlyphScript(x, y, raceSetupPromptScripts[k], 0, alpha, 0);
    /* These two phases show the icon, which changes between frames 5 and 6 as blink passes 8. */
    if (phase == 1 || phase == 6) {
        drawMenuSprite(x + 208, y + 32, getRelocatableHeapBlockBase(assetHandles[33]), panel->blink < 8 ? 5 : 6, 32,
                       32, 0, 0);
    }
}

/* The player count rows, one draw each: bullet, number and label, or the
   chosen row's player icons while it flashes. */
extern const unsigned short playerCountOptionLabels[4][10];
extern void drawMenuGlyphScriptDefaultFont(short x, short y, const void *script, int small, int alpha);
extern void drawMenuSpriteWithPaletteScale(short x, short y, int sheet, int frame, int scale);
typedef struct OptionRowState {
    int words[6];
    short x, y;
    unsigned char state;
} OptionRowState;

/* Expects a parameter called row, declares locals and may return, so it has to be a function's
   whole body. State 0 draws the number at full alpha in the small form; otherwise the row matching
   bytes[4] gets the large number and the others are dimmed to 96. As dy is subtracted, -4 moves
   the number down and 8 moves it up. While confirm is even and not zero, the chosen row draws n
   icons 20 apart and nothing else, which makes it flash against the odd values. */
#define DRAW_PLAYER_COUNT_ROW(n)                                                                                   \
    int x = row->x, y = row->y, a = 96, dx = 20, dy = -4, large = 0, i;                                           \
    unsigned char confirm = FrontEndSession.bytes[1];                                                            \
    if (row->state == 0) {                                                                                         \
        a = 256;                                                                                                   \
        dx = 16;                                                                                                   \
        dy = 0;                                                                                                    \
    } else if (RaceSession.bytes[4] == (n)) {                                                                      \
        a = 256;                                                                                                   \
        dx = 12;                                                                                                   \
        dy = 8;                                                                                                    \
        large = 1;                                                                                                 \
    }                                                                                                              \
    if (confirm != 0 && (confirm & 1) == 0 && RaceSession.bytes[4] == (n)) {                                       \
        for (i = 0; i < (n); i++) {                                                                                \
            drawMenuSpriteWithAlpha(x + 128 + 20 * i, y, getRelocatableHeapBlockBase(assetHandles[33]), 7, 32, 32, \
                                    0, a, 0);                                                                      \
        }                                                                                                          \
        return;                                                                                                    \
    }                                                                                                              \
    drawMenuSpriteWithAlpha(x, y, getRelocatableHeapBlockBase(assetHandles[33]), 3, 32, 32, 0, a,                  \
                            (n) == 1 ? 0 : (n));                                                                   \
    if (large) {                                                                                                   \
        drawMenuSpriteWithAlpha(x + dx, y - dy, getRelocatableHeapBlockBase(assetHandles[31]), (n) - 1, 32, 32, 0, \
                                a, 0);                                                                             \
    } else {                                                                                                       \
        drawMenuSpriteWithPaletteScale(x + dx, y - dy, getRelocatableHeapBlockBase(assetHandles[31]), (n) - 1, a); \
    }                                                                                                              \
    drawMenuGlyphScriptDefaultFont(x + 48, y + 4, playerCountOptionLabels[(n) - 1], 1, a)

void drawRaceSetupOnePlayerOption(OptionRowState *row) {
    DRAW_PLAYER_COUNT_ROW(1);
}

void drawRaceSetupTwoPlayerOption(OptionRowState *row) {
    DRAW_PLAYER_COUNT_ROW(2);
}

void drawRaceSetupThreePlayerOption(OptionRowState *row) {
    DRAW_PLAYER_COUNT_ROW(3);
}

void drawRaceSetupFourPlayerOption(OptionRowState *row) {
    DRAW_PLAYER_COUNT_ROW(4);
}

/* The select screens' descriptions: the highlighted option's script in
   narrow cells, the split-screen screen's option 3 replaced for character 5. */
extern const unsigned short splitscreenSelectPortraitScripts[6][70];
extern const unsigned short raceTypeSelectPortraitScripts[4][70];

void drawRaceSplitscreenSelectPortrait(SelectPanelWidgetState *panel) {
    /* This is the byte at +0x02 that FrontEndSessionMode also names. Options 0 to 4 use their own
       script; entry 5 is reached only by the replacement below, which tests player 1's character
       alone. */
    int index = FrontEndSession.bytes[2];
    if (index == 3 && racePlayers[0].character == 5) {
        index = 5;
    }
    drawMenuGlyphScript(panel->x, panel->y, splitscreenSelectPortraitScripts[index], 1, panel->alpha, 0);
}

void drawRaceTypeSelectPortrait(SelectPanelWidgetState *panel) {
    drawMenuGlyphScript(panel->x, panel->y, raceTypeSelectPortraitScripts[RaceSession.raceType], 1, panel->alpha, 0);
}

/* The save menu's entry: every player's fields cleared, the default saves
   written, the panels put at their home positions. */
extern const short saveMenuHomePanelPositions[4][2];
extern short saveMenuPanelX[4], saveMenuPanelY[4];
extern unsigned int menuWidgetTasks[5];
extern unsigned char rumbleGate;
extern void initRaceSetupPlayerSaveData(int port);
extern void updateRaceSetupSaveMenu(void);
extern void updateCallbackTasks(void);

/* Clears the session fields before initRaceSetupPlayerSaveData runs for each port, so values that
   call stores are not wiped afterwards. The confirm flags are cleared for connected controllers
   only, while save data is prepared for all four ports. The last call runs the tasks once straight
   away. */
void initRaceSetupSaveMenu(void) {
    int i, k, port;
    for (i = 0; i < 4; i++) {
        *(short *)&FrontEndSession.bytes[0x08 + 2 * i] = 0;
        *(short *)&FrontEndSession.bytes[0x10 + 2 * i] = 0;
        FrontEndSession.bytes[0x18 + i] = 0;
        FrontEndSession.bytes[0x20 + i] = 0;
    }
    FrontEndSession.bytes[0x24] = 0;
    for (i = 0; i < connectedControllerCount; i++) {
        racePlayers[i].more[2] = 0;
    }
    for (port = 0; port < 4; port++) {
        initRaceSetupPlayerSaveData(port);
    }
    /* Entries 0 and 4 are left as they are. */
    menuWidgetTasks[1] = menuWidgetTasks[2] = menuWidgetTasks[3] = 0;
    FrontEndSession.bytes[0x01] = 0;
    screenExitCode = 0;
    rumbleGate = 0;
    for (k = 0; k < 4; k++) {
        /* Each entry of the home table is an x, y pair, split here into the two separate arrays. */
        saveMenuPanelX[k] = saveMenuHomePanelPositions[k][0];
        saveMenuPanelY[k] = saveMenuHomePanelPositions[k][1];
    }
    setCurrentGameTaskCallback(updateRaceSetupSaveMenu, 0);
    updateCallbackTasks();
}

/* The title menu's sparkle: its place by the task's user id. */
extern const short titleMenuSparklePositions[][2];
extern void renderTitleMenuSparkle(void *task);
struct SparkleTask {
    /* The four words, the id with its pad and one more word again add up to 24 bytes, so x stays
       at +0x18 as in the other task states. */
    int words[4];
    short userId; /* +0x10 */
    short pad;
    int more;
    short x, y; /* +0x18 */
};

/* Runs once for the task: it stores the position and then replaces itself with the render function
   as the task's callback. */
void initTitleMenuSparkle(struct SparkleTask *task) {
    task->x = titleMenuSparklePositions[task->userId][0];
    task->y = titleMenuSparklePositions[task->userId][1];
    setCallbackTaskCallback(task, renderTitleMenuSparkle);
}

/* The mode description panel: its init takes the preview's first page, its
   update reveals and turns the pages and queues its draw, which walks the
   page and draws the preview's title and icon. */
struct DescriptionPanelState {
    int words[6];
    int x, y;                           /* +0x18, +0x1C */
    /* page is where the draw starts reading on each call. next is valid only in state 2, when the
       draw has met a page break and stored the address just after it. */
    const unsigned short *page, *next;  /* +0x20, +0x24 */
    short timer;                        /* +0x28 */
    /* revealed counts the glyphs shown so far, not the codes read. state is 0 while the page is
       being revealed, 1 at the end of the text and 2 at the end of a page with another behind it;
       the draw sets it and the update acts on it. */
    unsigned char revealed, state;      /* +0x2A, +0x2B */
};
extern const unsigned short *const modePreviewDescriptionScripts[12];
extern const unsigned short *const modePreviewTitleScripts[12];
extern const unsigned char modePreviewIconFrames[16];
extern void drawAssetTableSprite(short x, short y, unsigned int table, int entry);
void updateMainMenuModeDescriptionPanel(struct DescriptionPanelState *panel);
void drawMainMenuModeDescriptionPanel(struct DescriptionPanelState *panel);

void initMainMenuModeDescriptionPanel(struct DescriptionPanelState *panel) {
    panel->x = -128;
    panel->y = 4;
    panel->state = 0;
    panel->timer = 0;
    panel->page = modePreviewDescriptionScripts[RaceSession.bytes[10]];
    setCallbackTaskCallback(panel, (void (*)(void *))updateMainMenuModeDescriptionPanel);
}

/* Reveals one glyph every five calls: one call adds it and sets the timer to 4, and the next four
   count down. A confirm then depends on the state: finish the page, end the panel, or turn to the
   next page. The state comes from the draw queued here, so a page finished by a confirm is first
   seen as finished in a later update. */
void updateMainMenuModeDescriptionPanel(struct DescriptionPanelState *panel) {
    if (panel->timer != 0) {
        panel->timer--;
    } else {
        if (panel->state == 0) {
            panel->revealed++;
        }
        panel->timer = 4;
    }
    if (controllerPressedWords[0] & 0x9000) {
        if (panel->state == 0) {
            /* Large enough to carry the draw past the last glyph to the page's end marker, as long
               as the page has no more than 230 glyphs. */
            panel->revealed = 231;
        } else if (panel->state == 1) {
            /* Ends the wait of waitForMainMenuModePreviewRaceStart, which polls this flag and then
               starts the zoom. */
            menuSelectionDone = 1;
        } else {
            panel->page = panel->next;
            panel->revealed = 0;
            panel->state = 0;
            panel->timer = 0;
        }
        enqueueSoundEffect(24, 50);
    }
    addRenderCallback(screenOverlayRenderQueue, (void (*)(void *))drawMainMenuModeDescriptionPanel, panel);
}

void drawMainMenuModeDescriptionPanel(struct DescriptionPanelState *panel) {
    int x = panel->x, y = panel->y, i, column = 0, line = 0, colour = 7, drawn = 0, n = RaceSession.bytes[10];
    const unsigned short *code = panel->page, *title;
    unsigned short one[2];
    drawMenuSprite(x - 4, y + 20, getRelocatableHeapBlockBase(assetHandles[42]), 2, 32, 32, 0, 0);
    drawMenuSprite(x + 248, y + 20, getRelocatableHeapBlockBase(assetHandles[42]), 4, 32, 32, 0, 0);
    for (i = 0; i < 15; i++) {
        drawMenuSprite(x + 12 + 16 * i, y + 20, getRelocatableHeapBlockBase(assetHandles[42]), 3, 32, 32, 0, 0);
        drawMenuSprite(x + 12 + 16 * i, y + 76, getRelocatableHeapBlockBase(assetHandles[42]), 8, 32, 32, 0, 0);
    }
    drawMenuSprite(x - 4, y + 76, getRelocatableHeapBlockBase(assetHandles[42]), 7, 32, 32, 0, 0);
    drawMenuSprite(x + 248, y + 76, getRelocatableHeapBlockBase(assetHandles[42]), 9, 32, 32, 0, 0);
    for (i = 0; i < 3; i++) {
        drawMenuSprite(x - 4, y + 36 + 16 * i, getRelocatableHeapBlockBase(assetHandles[42]), 5, 32, 32, 0, 0);
        drawMenuSprite(x + 248, y + 36 + 16 * i, getRelocatableHeapBlockBase(assetHandles[42]), 6, 32, 32, 0, 0);
    }
    /* Reads the page from its start on each draw until enough glyphs are out. Line breaks (0xFFFD)
       and colour changes (0xFFFC plus a value) do not count as glyphs. The loop stops before
       reading on when the count is met, so a page of 10 glyphs has its end marker read, and its
       state set, when revealed reaches 11. The update then stops counting, and later draws end at
       the same marker. */
    while (drawn != panel->revealed) {
        unsigned short c = *code++;
        if (c == 0xFFFB) {
            panel->state = 2;
            panel->next = code;
            break;
        }
        if (c == 0xFFFF) {
            panel->state = 1;
            break;
        }
        if (c == 0xFFFD) {
            line += 16;
            column = 0;
        } else if (c == 0xFFFC) {
            colour = *code++;
        } else {
            /* Wraps the glyph in a script of its own with a terminator, so that each one can have
               its own column, line and colour. */
            one[0] = c;
            one[1] = 0xFFFF;
            drawMenuColoredGlyphScript(x + column, y + 24 + line, one, 0, 256, colour, 41);
            column += 16;
            drawn++;
        }
    }
    /* The shift changes the frame every 16 game frames. The icon goes away once the selection is
       done. */
    if (panel->state != 0 && menuSelectionDone == 0) {
        drawMenuSprite(x + 244, y + 72, getRelocatableHeapBlockBase(assetHandles[42]), (gameFrameCounter >> 4) & 1, 32,
                       32, 0, 0);
    }
    title = modePreviewTitleScripts[n];
    /* Measures the title so it can be centred on x 0. Glyphs are 16 wide, so a title of 5 codes
       starts at -40. The title must end in 0xFFFF, which is what stops the count. */
    for (i = 0; title[i] != 0xFFFF; i++) {
    }
    drawMenuColoredGlyphScript(-(16 * i / 2), -y - 72, title, 0, 256, 4, 41);
    /* The frame table is not indexed straight by the preview number: 5 reads entry 4, but 6 reads
       entry 8, so entries 5 to 7 are passed over. The number has to be at least 1. */
    drawAssetTableSprite(-16, -y - 48, getRelocatableHeapBlockBase(assetHandles[31]),
                         modePreviewIconFrames[n <= 5 ? n - 1 : n + 2]);
}

/* The training dialogs' inits: the opening by the lesson, the ending after
   the ninth lesson's text; the course's way out creates the ending. */
struct TrainingDialogState {
    int words[6];
    short x, y;                 /* +0x18, +0x1A */
    const unsigned short *page; /* +0x1C */
    int unused;                 /* +0x20 */
    unsigned char steps, pad;   /* +0x24 */
    short colour;               /* +0x26 */
    unsigned short timer;       /* +0x28 */
    unsigned char state, blink; /* +0x2A, +0x2B */
    unsigned char ending;       /* +0x2C */
};
extern const unsigned short trainingDialogScripts[10][380];
extern void updateTrainingCourseDialog(void *task);
extern void fadeInTrainingCourseEndingDialog(void);
extern void returnToMainMenuFromTrainingCourse(void);

void initTrainingCourseOpeningDialog(struct TrainingDialogState *dialog) {
    dialog->x = -128;
    dialog->y = 4;
    dialog->state = 0;
    dialog->steps = 1;
    dialog->colour = 0;
    /* Lessons 1 to 9 use scripts 0 to 8. Script 9 is kept for the ending dialog, so the lesson
       number must stay within 1 to 9. */
    dialog->page = trainingDialogScripts[RaceSession.bytes[9] - 1];
    dialog->ending = 0;
    setCallbackTaskCallback(dialog, updateTrainingCourseDialog);
}

/* Differs from the opening in its higher place, colour 7, the fixed last script and the ending
   flag. Both inits hand over to the same update function. */
void initTrainingCourseEndingDialog(struct TrainingDialogState *dialog) {
    dialog->x = -128;
    dialog->y = -36;
    dialog->state = 0;
    dialog->steps = 1;
    dialog->colour = 7;
    dialog->page = trainingDialogScripts[9];
    dialog->ending = 1;
    setCallbackTaskCallback(dialog, updateTrainingCourseDialog);
}

/* After lesson 9 the ending dialog gets a fresh screen: sheets 41 and 42 are loaded again, the
   fade starts at 255 and the scheduler is restarted before the dialog's task is created. After any
   other lesson it goes straight to the return to the main menu. */
void finishTrainingCourse(void) {
    if (RaceSession.bytes[9] == 9) {
        loadCompressedRomAsset(0x593D10, 0x598A70, 41);
        loadCompressedRomAsset(0x60F1A0, 0x60F990, 42);
        menuSelectionDone = 0;
        renderFrameSkip = 0;
        menuFadeAlpha = 255;
        resetAllViewports();
        initCallbackTaskScheduler(0);
        createCallbackTask((void (*)(void *))initTrainingCourseEndingDialog, 0, 100);
        setCurrentGameTaskCallback(fadeInTrainingCourseEndingDialog, 0);
    } else {
        setCurrentGameTaskCallback(returnToMainMenuFromTrainingCourse, 0);
    }
}

/* The select screens' option cards: 21 tiles from an entry of the screen's
   tile table, the lead card with the stack's border; the stacked and bounce
   cards clipped to the window of 160 by 73 pixels either side of the origin. */
extern const unsigned short splitscreenCardTileTable[5][21];
extern const unsigned short raceTypeCardTileTable[4][21];
extern void drawMenuSpriteTileClipped(short x, short y, int sheet, int frame, int mode, int shade, int clipX,
                                      int clipY);
typedef struct LeadCardState {
    int words[6];
    short x, y;      /* +0x18 */
    int unused;      /* +0x1C */
    /* The lead card's index is at +0x20, but a stacked card's is at +0x1C, so the two states
       cannot stand in for each other beyond x and y. The lead draws do not read it and use entry
       0. */
    unsigned short index; /* +0x20 */
    unsigned char state, entering;
} LeadCardState;
typedef struct StackedCardState {
    int words[6];
    short x, y;           /* +0x18 */
    unsigned short index; /* +0x1C */
    unsigned char state;  /* +0x1E */
} StackedCardState;

/* Needs x and y in scope. Entries 0 to 15 form a 4 by 4 grid of 32-pixel steps, row by row, so
   entry 5 lands at x + 32, y + 32. Entries 16 and 17 go down the right side at x + 128, 18 and 19
   along the bottom at y + 128, both in steps of 64, and entry 20 fills the corner. TILE is the
   macro that draws one tile, plain or clipped. */
#define DRAW_CARD_TILES(entry, slot, TILE)                                                             \
    do {                                                                                               \
        int n_, j_;                                                                                    \
        for (n_ = 0; n_ < 16; n_++) {                                                                  \
            TILE(x + 32 * (n_ % 4), y + 32 * (n_ / 4), slot, (entry)[n_]);                             \
        }                                                                                              \
        for (j_ = 0; j_ < 2; j_++) {                                                                   \
            TILE(x + 128, y + 64 * j_, slot, (entry)[16 + j_]);                                        \
            TILE(x + 64 * j_, y + 128, slot, (entry)[18 + j_]);                                        \
        }                                                                                              \
        TILE(x + 128, y + 128, slot, (entry)[20]);                                                     \
    } while (0)
#define LEAD_TILE(tx, ty, slot, frame) \
    drawMenuSpriteTile(tx, ty, getRelocatableHeapBlockBase(assetHandles[slot]), frame, 0, 256)
#define CLIPPED_TILE(tx, ty, slot, frame) \
    drawMenuSpriteTileClipped(tx, ty, getRelocatableHeapBlockBase(assetHandles[slot]), frame, 0, 256, 160, 73)

/* Four corners and four edges, each with its own frame. The edge pieces run from + 12 to + 124 in
   eight steps of 16, so the next step would be + 140, where the far corners stand. */
static void drawCardBorder(int x, int y) {
    int e;
    drawMenuSprite(x - 4, y - 4, getRelocatableHeapBlockBase(assetHandles[33]), 51, 32, 32, 0, 0);
    drawMenuSprite(x - 4, y + 140, getRelocatableHeapBlockBase(assetHandles[33]), 56, 32, 32, 0, 0);
    drawMenuSprite(x + 140, y - 4, getRelocatableHeapBlockBase(assetHandles[33]), 53, 32, 32, 0, 0);
    drawMenuSprite(x + 140, y + 140, getRelocatableHeapBlockBase(assetHandles[33]), 58, 32, 32, 0, 0);
    for (e = 0; e < 128; e += 16) {
        drawMenuSprite(x + 12 + e, y - 4, getRelocatableHeapBlockBase(assetHandles[33]), 52, 32, 32, 0, 0);
        drawMenuSprite(x + 12 + e, y + 140, getRelocatableHeapBlockBase(assetHandles[33]), 57, 32, 32, 0, 0);
        drawMenuSprite(x - 4, y + 12 + e, getRelocatableHeapBlockBase(assetHandles[33]), 54, 32, 32, 0, 0);
        drawMenuSprite(x + 140, y + 12 + e, getRelocatableHeapBlockBase(assetHandles[33]), 55, 32, 32, 0, 0);
    }
}

void drawRaceSplitscreenSelectOption0Frame(LeadCardState *card) {
    int x = card->x, y = card->y;
    DRAW_CARD_TILES(splitscreenCardTileTable[0], 33, LEAD_TILE);
    drawCardBorder(x, y);
}

/* Declares x and y and expects a parameter called card, so it can be used once in a function. The
   four option draws share it because the card's own index, not the function, selects the tiles;
   the index must be below 5. */
#define DRAW_SPLITSCREEN_STACKED_CARD                                             \
    int x = card->x, y = card->y;                                                 \
    DRAW_CARD_TILES(splitscreenCardTileTable[card->index], 33, CLIPPED_TILE)

void drawRaceSplitscreenSelectOption1Frame(StackedCardState *card) {
    DRAW_SPLITSCREEN_STACKED_CARD;
}

void drawRaceSplitscreenSelectOption2Frame(StackedCardState *card) {
    DRAW_SPLITSCREEN_STACKED_CARD;
}

void drawRaceSplitscreenSelectOption3Frame(StackedCardState *card) {
    DRAW_SPLITSCREEN_STACKED_CARD;
}

void drawRaceSplitscreenSelectOption4Frame(StackedCardState *card) {
    DRAW_SPLITSCREEN_STACKED_CARD;
}

/* The tiles come from slot 37, but the border comes from slot 33 as on the split-screen select, so
   both sheets must be loaded. */
void drawRaceTypeSelectOption0Frame(LeadCardState *card) {
    int x = card->x, y = card->y;
    DRAW_CARD_TILES(raceTypeCardTileTable[0], 37, LEAD_TILE);
    drawCardBorder(x, y);
}

void drawRaceTypeSelectOption1Frame(StackedCardState *card) {
    int x = card->x, y = card->y;
    DRAW_CARD_TILES(raceTypeCardTileTable[card->index], 37, CLIPPED_TILE);
}

void drawRaceTypeSelectOption2Frame(StackedCardState *card) {
    int x = card->x, y = card->y;
    DRAW_CARD_TILES(raceTypeCardTileTable[card->index], 37, CLIPPED_TILE);
}

/* Entry 3 is fixed here and its tiles come from slot 33, unlike cards 1 and 2, which follow
   card->index and use slot 37. The card's index therefore has no effect on this draw. */
void drawRaceTypeSelectOption3Frame(StackedCardState *card) {
    int x = card->x, y = card->y;
    DRAW_CARD_TILES(raceTypeCardTileTable[3], 33, CLIPPED_TILE);
}
