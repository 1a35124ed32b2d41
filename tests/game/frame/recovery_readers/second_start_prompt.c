/* A second drawer of the start prompt's two texts, of other code than the
   screens' own: with it in the image the prompt's reader is no longer one. */

extern unsigned int gameFrameCounter;
extern void drawMenuAsciiTextDefaultScale(short x, short y, const char *text, unsigned short palette);
extern const char startPromptText[];
extern const char startPromptNoControllerText[];

void drawBlinkingStartPrompt(int withController) {
    if ((gameFrameCounter & 8) == 0) {
        return;
    }
    if (withController) {
        drawMenuAsciiTextDefaultScale(-68, 56, startPromptText, 2);
        return;
    }
    drawMenuAsciiTextDefaultScale(-92, 56, startPromptNoControllerText, 2);
}
