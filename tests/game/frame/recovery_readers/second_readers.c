/* Second readers, each of other code than the screens' own but doing what one
   screen's reader does with the same table: with them in the image, none of
   those readers is the only one any more. */

extern void drawMenuSprite(short x, short y, int sheet, int frame, int w, int h, int mode, int flip);
extern void drawMenuSpriteWithAlpha(short x, short y, int sheet, int frame, int w, int h, int mode, int alpha,
                                    int palette);
extern void drawMenuAsciiText(short x, short y, const char *text, unsigned short palette,
                              unsigned short brightness);
extern void drawMenuGlyphScript(short x, short y, const void *script, int narrow, int alpha, int colour);
extern void resetAllViewports(void);
extern void configureMenuViewport(int viewport, int x, int y, int w, int h, int screenW, int screenH,
                                  float aspect);
extern void configureViewport(int viewport, int x, int y, int w, int h, int screenW, int screenH, float aspect);
extern void loadCompressedRomAsset(unsigned int start, unsigned int end, int slot);
extern void loadRawRomAsset(unsigned int start, unsigned int end, int slot);
extern int sprintf_relux(char *buffer, const char *format, ...);
extern void setCurrentGameTaskCallback(void (*phase)(void), int slot);
extern void requestMusicSequenceBank(int bank);

typedef struct RacePlayerRecord {
    unsigned char bytes[12];
    int money; /* +0x0C */
    unsigned char rest[1548 - 16];
} RacePlayerRecord;
extern RacePlayerRecord racePlayers[];
extern unsigned char renderFrameSkip;
extern short cursorMarkerX[4];

extern const float modeSelectViewportAspect;
extern const float titleDemoViewportAspects[3];
extern const float mainMenuDemoViewportAspects[5];
extern const float trainingWindowAspect;
extern const char splitscreenSelectEntryFeeFormat[];
extern const unsigned short cursorMarkerFrames[4];
extern const unsigned short characterSelectBannerScripts[2][28];
extern void fadeInTrainingCourseRace(void);

/* The mode select's assets loaded in another order, the viewport last. */
void reloadModeSelectAssets(int withBoard) {
    loadCompressedRomAsset(0x1F1A90, 0x1F2220, 40);
    if (withBoard) {
        loadRawRomAsset(0x1467B0, 0x147910, 8);
        loadCompressedRomAsset(0x1DE360, 0x1E0F70, 9);
    }
    resetAllViewports();
    configureMenuViewport(0, 160, 120, 288, 208, 320, 240, modeSelectViewportAspect);
}

/* The title demo's opening view again, from a skipped intro. */
void skipTitleDemoIntroWait(void) {
    configureViewport(0, 160, 120, 288, 0, 320, 240, titleDemoViewportAspects[1]);
    renderFrameSkip = 1;
}

/* The recorded demo's views again, after the demo is paused: one full view,
   or the four split ones. */
void restoreMainMenuDemoViews(int split) {
    resetAllViewports();
    if (!split) {
        configureViewport(0, 160, 120, 288, 208, 320, 240, mainMenuDemoViewportAspects[0]);
        return;
    }
    configureViewport(0, 87, 67, 144, 104, 160, 120, mainMenuDemoViewportAspects[1]);
    configureViewport(1, 87, 173, 144, 104, 160, 120, mainMenuDemoViewportAspects[2]);
    configureViewport(2, 233, 67, 144, 104, 160, 120, mainMenuDemoViewportAspects[3]);
    configureViewport(3, 233, 173, 144, 104, 160, 120, mainMenuDemoViewportAspects[4]);
}

/* Player 1's money beside the fee icon, drawn at a fixed place. */
void drawFixedEntryFee(int alpha) {
    char text[12];
    drawMenuSpriteWithAlpha(-40, 60, 33, 17, 32, 32, 0, alpha, 0);
    sprintf_relux(text, splitscreenSelectEntryFeeFormat, racePlayers[0].money);
    drawMenuAsciiText(-32, 72, text, 0, alpha);
}

/* One cursor marker, its frame by the index it is given. */
void drawOneCursorMarker(int player, int index) {
    drawMenuSprite(cursorMarkerX[player], -24, 33, cursorMarkerFrames[index & 3], 32, 32, 0, 0);
}

/* The banner's frame in one row, then the script the state picks. */
void drawBannerStrip(short x, short y, int question) {
    drawMenuSprite(x, y, 41, 2, 32, 32, 0, 0);
    drawMenuSprite(x + 32, y, 41, 3, 32, 32, 0, 0);
    drawMenuSprite(x + 64, y, 41, 4, 32, 32, 0, 0);
    drawMenuSprite(x + 96, y, 41, 7, 32, 32, 0, 0);
    drawMenuSprite(x + 128, y, 41, 8, 32, 32, 0, 0);
    drawMenuSprite(x + 160, y, 41, 9, 32, 32, 0, 0);
    drawMenuSprite(x + 192, y, 41, 23, 32, 32, 0, 0);
    drawMenuGlyphScript(x, y + 8, question ? characterSelectBannerScripts[1] : characterSelectBannerScripts[0], 0,
                        256, 0);
}

/* The training course's race window opened for a replayed lesson, then the
   lesson's own phases. */
void restartTrainingCourseRace(void) {
    requestMusicSequenceBank(7);
    resetAllViewports();
    configureViewport(0, 160, 80, 264, 120, 320, 140, trainingWindowAspect);
    setCurrentGameTaskCallback(fadeInTrainingCourseRace, 0);
}

extern void drawMenuColoredGlyphScript(short x, short y, const void *script, int narrow, int scale, int colour,
                                       int slot);
extern void enqueueSoundEffect(int id, int priority);
extern const unsigned short settingsCaptionScript[];
extern unsigned short trainingLessonHeaderScript[];
extern const unsigned short trainingLessonTitleScripts[9][20];
extern const short trainingLessonTitleX[10];
extern const unsigned char modePreviewGridNeighbours[4][16];
typedef struct RaceSessionRecord {
    unsigned char bytes[16];
} RaceSessionRecord;
extern RaceSessionRecord RaceSession;

/* The settings caption once more, over a fade. */
void drawSettingsCaptionOverFade(int alpha) {
    if (alpha > 0) {
        drawMenuColoredGlyphScript(-118, -88, settingsCaptionScript, 0, 256, 5, 41);
    }
}

/* The lesson title for a lesson given, not the current one. */
void drawLessonTitleFor(int n, short y) {
    trainingLessonHeaderScript[9] = n;
    drawMenuColoredGlyphScript(-88, y, trainingLessonHeaderScript, 0, 256, 5, 41);
    drawMenuColoredGlyphScript(trainingLessonTitleX[n], y + 24, trainingLessonTitleScripts[n - 1], 0, 256, 4, 41);
}

/* One grid move in a direction given, then a confirm onto the back button. */
void moveGridCursor(int direction, int confirm) {
    int c = RaceSession.bytes[0x0B];
    int n = modePreviewGridNeighbours[direction & 3][c];
    if (n != c) {
        RaceSession.bytes[0x0B] = n;
        enqueueSoundEffect(25, 50);
    }
    if (confirm) {
        RaceSession.bytes[0x0B] = 12;
        enqueueSoundEffect(24, 50);
    }
}

typedef struct FrontEndSessionRecord {
    unsigned char bytes[48];
} FrontEndSessionRecord;
extern FrontEndSessionRecord FrontEndSession;
extern unsigned int assetHandles[64];
extern unsigned int *displayListCursor;
extern unsigned int getRelocatableHeapBlockBase(int handle);
extern void drawMenuGlyphScriptDefaultFont(short x, short y, const void *script, int small, int alpha);
extern const float modePreviewMenuAspect;
extern const unsigned char menuBoardStaticMatrix[64];
extern const unsigned short playerCountOptionLabels[4][10];
extern const unsigned short raceSetupPromptScripts[5][52];
extern const unsigned short splitscreenSelectPortraitScripts[6][70];
extern const unsigned short raceTypeSelectPortraitScripts[4][70];
extern const short saveMenuHomePanelPositions[4][2];
extern const short titleMenuSparklePositions[][2];
extern short saveMenuPanelX[4], saveMenuPanelY[4];

/* The preview selection's six assets again, the viewport first. */
void reloadModePreviewSelectionAssets(void) {
    resetAllViewports();
    configureMenuViewport(0, 160, 120, 288, 208, 320, 240, modePreviewMenuAspect);
    loadRawRomAsset(0x1467B0, 0x147910, 8);
    loadCompressedRomAsset(0x1DE360, 0x1E0F70, 9);
    loadCompressedRomAsset(0x245A80, 0x24C8E0, 31);
    loadCompressedRomAsset(0x1F1A90, 0x1F2220, 40);
    loadCompressedRomAsset(0x593D10, 0x598A70, 41);
    loadCompressedRomAsset(0x60F1A0, 0x60F990, 42);
}

/* The static board once more, into a list given. */
void drawStaticBoardModelAgain(unsigned int *dl, unsigned int board, unsigned int segment) {
    dl[0] = 0xE7000000;
    dl[1] = 0;
    dl[2] = 0xBC000806;
    dl[3] = board;
    dl[4] = 0xBC000C06;
    dl[5] = segment;
    dl[6] = 0x01020040;
    dl[7] = (unsigned int)menuBoardStaticMatrix;
    dl[8] = 0x06000000;
    dl[9] = 0x02000E70;
}

/* The 2-player row dimmed, with its icons for a preview. */
void drawTwoPlayerRowDimmed(short x, short y, int icons) {
    int i;
    for (i = 0; i < icons; i++) {
        drawMenuSpriteWithAlpha(x + 128 + 20 * i, y, getRelocatableHeapBlockBase(assetHandles[33]), 7, 32, 32, 0, 96,
                                0);
    }
    drawMenuSpriteWithAlpha(x, y, getRelocatableHeapBlockBase(assetHandles[33]), 3, 32, 32, 0, 96, 2);
    drawMenuGlyphScriptDefaultFont(x + 48, y + 4, playerCountOptionLabels[1], 1, 96);
}

/* The prompt panel at a fixed place, faded, with the line given. */
void drawPromptPanelFaded(int line, int alpha) {
    int s;
    drawMenuSpriteWithAlpha(-116, -32, 0, 2, 32, 32, 0, alpha, 0);
    drawMenuSpriteWithAlpha(100, -32, 0, 4, 32, 32, 0, alpha, 0);
    drawMenuSpriteWithAlpha(-116, 8, 0, 7, 32, 32, 0, alpha, 0);
    drawMenuSpriteWithAlpha(100, 8, 0, 9, 32, 32, 0, alpha, 0);
    for (s = 0; s <= 208; s += 16) {
        drawMenuSpriteWithAlpha(-112 + s, -32, 0, 3, 32, 32, 0, alpha, 0);
        drawMenuSpriteWithAlpha(-112 + s, 8, 0, 8, 32, 32, 0, alpha, 0);
        drawMenuSpriteWithAlpha(-112 + s, -16, 0, 11, 32, 32, 0, alpha, 0);
    }
    drawMenuSpriteWithAlpha(-116, -16, 0, 5, 32, 32, 0, alpha, 0);
    drawMenuSpriteWithAlpha(100, -16, 0, 6, 32, 32, 0, alpha, 0);
    drawMenuGlyphScript(-112, -28, raceSetupPromptScripts[line % 5], 0, alpha, 0);
}

/* The split-screen description, shadowed: drawn twice, one pixel apart. */
void drawSplitscreenPortraitShadow(short x, short y) {
    int index = FrontEndSession.bytes[2];
    if (racePlayers[0].bytes[5] == 5 && index == 3) {
        index = 5;
    }
    drawMenuGlyphScript(x + 1, y + 1, splitscreenSelectPortraitScripts[index], 1, 64, 0);
    drawMenuGlyphScript(x, y, splitscreenSelectPortraitScripts[index], 1, 256, 0);
}

/* The race type description at a place given. */
void drawRaceTypePortraitAt(short x, short y) {
    drawMenuGlyphScript(x, y, raceTypeSelectPortraitScripts[RaceSession.bytes[0x0E]], 1, 256, 0);
}

/* The save menu's panels put home again and its counters cleared. */
void resetSaveMenuPanels(void) {
    int k;
    FrontEndSession.bytes[0x24] = 0;
    FrontEndSession.bytes[0x01] = 0;
    for (k = 0; k < 4; k++) {
        saveMenuPanelX[k] = saveMenuHomePanelPositions[k][0];
        saveMenuPanelY[k] = saveMenuHomePanelPositions[k][1];
    }
}

/* A logo that sits where the sparkle would. */
typedef struct LogoTask {
    int words[4];
    short userId;
    short pad;
    int more;
    short x, y;
} LogoTask;

void initMainMenuTitleLogo(LogoTask *task) {
    task->x = titleMenuSparklePositions[0][0] + 16;
    task->y = titleMenuSparklePositions[0][1];
}

/* Corner masks that stay while the preview's description has a second page. */
extern const unsigned short *const modePreviewDescriptionScripts[12];
extern void setCallbackTaskCallback(void *task, void (*update)(void *));
extern void updateRaceSetupPreviewCornerMasks(void *task);
typedef struct MaskTask {
    int words[6];
    const unsigned short *page;
} MaskTask;

void initRaceSetupPreviewCornerMasks(MaskTask *task) {
    task->page = modePreviewDescriptionScripts[RaceSession.bytes[0x0B]];
    setCallbackTaskCallback(task, updateRaceSetupPreviewCornerMasks);
}

/* The ending dialog started again from its first page. */
extern const unsigned short trainingDialogScripts[10][380];
typedef struct DialogTask {
    int words[6];
    short x, y;
    const unsigned short *page;
    int unused;
    unsigned char steps, pad;
    short colour;
    unsigned short timer;
    unsigned char state, blink, ending;
} DialogTask;

void restartTrainingEndingDialog(DialogTask *dialog) {
    dialog->page = trainingDialogScripts[9];
    dialog->x = -128;
    dialog->y = -36;
    dialog->steps = 1;
    dialog->ending = 1;
}

/* A lead card drawn for a preview of each select screen: its border and its
   tiles. */
extern const unsigned short splitscreenCardTileTable[5][21];
extern const unsigned short raceTypeCardTileTable[4][21];
extern void drawMenuSpriteTile(short x, short y, int sheet, int frame, int mode, int shade);

static void drawPreviewBorder(int x, int y) {
    int f;
    for (f = 51; f <= 58; f++) {
        drawMenuSprite(x + 4 * f, y, getRelocatableHeapBlockBase(assetHandles[33]), f, 32, 32, 0, 0);
    }
}

void drawSplitscreenLeadCardPreview(short x, short y) {
    int n;
    for (n = 0; n < 21; n++) {
        drawMenuSpriteTile(x + 8 * n, y, getRelocatableHeapBlockBase(assetHandles[33]), splitscreenCardTileTable[0][n],
                           0, 256);
    }
    drawPreviewBorder(x, y);
}

void drawRaceTypeLeadCardPreview(short x, short y) {
    int n;
    for (n = 0; n < 21; n++) {
        drawMenuSpriteTile(x + 8 * n, y, getRelocatableHeapBlockBase(assetHandles[37]), raceTypeCardTileTable[0][n], 0,
                           256);
    }
    drawPreviewBorder(x, y);
}
