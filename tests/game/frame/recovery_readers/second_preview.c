/* A second set-up of the mode preview's race window: of other code than the
   preview's own, opening the same window into the same phases. */

extern void resetAllViewports(void);
extern void configureViewport(int viewport, int x, int y, int w, int h, int screenW, int screenH, float aspect);
extern void setCurrentGameTaskCallback(void (*phase)(void), int slot);
extern void requestMusicSequenceBank(int bank);
extern const float modePreviewWindowAspect;
extern void fadeInMainMenuModePreviewRace(void);

/* The race window opened again for the same preview. */
void restartModePreviewRace(void) {
    resetAllViewports();
    configureViewport(0, 160, 80, 264, 120, 320, 140, modePreviewWindowAspect);
    setCurrentGameTaskCallback(fadeInMainMenuModePreviewRace, 0);
    requestMusicSequenceBank(7);
}
