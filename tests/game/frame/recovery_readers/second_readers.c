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
