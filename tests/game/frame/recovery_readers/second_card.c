/* A stacked card of the select sheet that takes its tiles from the race type
   cards' table: the table it reads is not the one its lead card gives. */

extern unsigned int assetHandles[64];
extern unsigned int getRelocatableHeapBlockBase(int handle);
extern void drawMenuSpriteTileClipped(short x, short y, int sheet, int frame, int mode, int shade, int clipX,
                                      int clipY);
extern const unsigned short raceTypeCardTileTable[4][21];

void drawMismatchedSplitscreenCard(short x, short y, int index) {
    int n;
    for (n = 0; n < 21; n++) {
        drawMenuSpriteTileClipped(x + 32 * (n % 4), y + 32 * (n / 4), getRelocatableHeapBlockBase(assetHandles[33]),
                                  raceTypeCardTileTable[index][n], 0, 256, 160, 73);
    }
}
