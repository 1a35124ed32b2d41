"""The symbols the table readers (readers.c, second_readers.c, second_start_prompt.c) link against, shared by the
cartridge's generator and the recovery's test.

ROUTINES are the routines they call, each linked to a `jr ra; nop` stub; GLOBALS their zero-initialised variables,
placed past the code-and-data image where the code never runs to write them; RECORDS the records they use at the
game's own addresses.
"""

ROUTINES = ["drawMenuAsciiTextDefaultScale", "drawMenuAsciiText", "drawMenuSprite", "drawMenuSpriteWithAlpha",
            "resetAllViewports", "configureMenuViewport", "configureViewport", "loadCompressedRomAsset",
            "loadRawRomAsset", "initCallbackTaskScheduler", "requestMusicSequenceBank", "sprintf_relux",
            "drawMenuPanelBackdrop", "getRelocatableHeapBlockBase", "createCallbackTask", "updateTitleScreenStartPrompt",
            "setCurrentGameTaskCallback", "requestMusicSequenceStop", "updateRaceFrame", "resetGameplayRng",
            "fadeOutMainMenuModePreviewRace", "fadeInTrainingCourseLessonEndMenu", "drawMenuSpriteTile",
            "enqueueSoundEffect", "drawMenuGlyphScript", "drawMenuColoredGlyphScript", "resetRaceCameras",
            "setRaceCameraMode", "initMainMenuBoardModels", "initMainMenuModeSelectGrid",
            "fadeInMainMenuModePreviewRaceSelectionMenu", "setCallbackTaskCallback", "createCallbackTaskWithUserId",
            "addRenderCallback", "allocFixedTransformMatrix", "makeFixedRotationY", "drawMenuGlyphScriptDefaultFont",
            "drawMenuSpriteWithPaletteScale", "initRaceSetupPlayerSaveData", "updateRaceSetupSaveMenu",
            "updateCallbackTasks", "renderTitleMenuSparkle", "initMainMenuTitleCursor", "initMainMenuTitleOptions",
            "initMainMenuTitleLogo", "initRaceSetupPreviewCornerMasks", "initTrainingCourseLessonTitlePanel",
            "drawAssetTableSprite", "updateTrainingCourseDialog", "fadeInTrainingCourseEndingDialog",
            "returnToMainMenuFromTrainingCourse", "updateRaceSetupPreviewCornerMasks",
            "drawMenuSpriteTileClipped"]
GLOBALS = ["connectedControllerCount", "renderFrameSkip", "mainMenuSecretCodeProgress", "hiddenModeFlag",
           "gameFrameCounter", "titleDemoLetterboxHeight", "demoIntroStartDelay", "currentGameTask",
           "menuSelectionDone", "menuFadeAlpha", "modePreviewNumber", "trainingLessonNumber",
           "characterCursorPositions", "menuBackFlag", "controllerPressed", "cursorMarkerX", "cursorMarkerAlpha",
           "saveMenuStates", "saveMenuBlink", "menuCaptionVisible", "controllerPressedWords",
           "currentDrawViewportIndex", "saveMenuPanelX", "saveMenuPanelY", "menuWidgetTasks", "rumbleGate",
           "mainMenuDemoIndex"]
RECORDS = {"RaceSession": 0x80121B50, "racePlayers": 0x80121D80, "FrontEndSession": 0x800EC9C0,
           "assetHandles": 0x80112130, "screenExitCode": 0x801235B4, "displayListCursor": 0x80124830,
           "screenOverlayRenderQueue": 0x80124868, "viewports": 0x801124B0,
           "FrontEndSessionMode": 0x800EC9C2}
GLOBALS_AT = 0x80200000  # the first global's address; each takes 16 bytes


def symbols(stubs, places):
    """Every symbol's address: the routines' stubs from `stubs`, 8 bytes each, the globals, the records and the
    tables at `places`."""
    found = {routine: stubs + 8 * i for i, routine in enumerate(ROUTINES)}
    found.update({g: GLOBALS_AT + 0x10 * i for i, g in enumerate(GLOBALS)})
    found.update(RECORDS)
    found.update(places)
    return found
