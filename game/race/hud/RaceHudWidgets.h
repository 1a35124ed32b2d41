#pragma once
// What the HUD's widgets and result screens share: the slide of the pop-ups,
// the record delta and the name plate (in from one side, a hold, out again;
// one body for every widget of that shape, told apart by a description), the
// fade wrapper of the result screens' translucent draws, the amount strings,
// the count step of a payout and the money cap. Game thread only; the fade
// and the amounts in the render pass.

#include <cstdint>

#include "game/frame/GuestCells.h"

namespace game {

// A sliding widget: where its fields lie in the task, which way it moves in
// and out (+1 right, -1 left), how long it holds and its phases and draw.
// Made through its constructor, not as an aggregate: brace elision would take
// a field of another type (or a plain offset) for a field's offset.
struct SlidingWidget {
    Field<int32_t> xOffset;
    Field<int32_t> slideStep;
    Field<uint16_t> holdCounter;
    int32_t inDirection;
    int32_t outDirection;
    uint16_t holdFrames;
    uint32_t holdPhase;  // N64 addresses of the phase functions and the draw
    uint32_t slideOutPhase;
    uint32_t draw;

    constexpr SlidingWidget(Field<int32_t> xOffsetField, Field<int32_t> slideStepField,
                            Field<uint16_t> holdCounterField, int32_t in, int32_t out, uint16_t frames,
                            uint32_t holdPhaseAddress, uint32_t slideOutPhaseAddress, uint32_t drawAddress)
        : xOffset(xOffsetField),
          slideStep(slideStepField),
          holdCounter(holdCounterField),
          inDirection(in),
          outDirection(out),
          holdFrames(frames),
          holdPhase(holdPhaseAddress),
          slideOutPhase(slideOutPhaseAddress),
          draw(drawAddress) {}
};
inline constexpr int32_t kSlideStart = 420;
inline constexpr int32_t kSlideFirstStep = 56;

// One frame of each phase: moves, switches phase where the widget's rules say
// and queues its draw on viewportSpriteQueue with the task, except on the
// frame the slide-out removes the task.
void slideWidgetIn(uint8_t* rdram, uint32_t task, const SlidingWidget& widget);
void holdWidget(uint8_t* rdram, uint32_t task, const SlidingWidget& widget);
void slideWidgetOut(uint8_t* rdram, uint32_t task, const SlidingWidget& widget);

// Below 255 a faded draw first sets texel x primitive colour, the translucent
// render mode and a white primitive colour with the alpha, and afterwards calls
// the game's 2-D state list; at 255 neither is written.
void beginFadedDraw(uint8_t* rdram, int16_t alpha);
void endFadedDraw(uint8_t* rdram, int16_t alpha);

// An amount: the value formatted with `format`, each character but a space
// drawn as its HUD image 8 pixels apart (a space keeps its cell), then image
// 55 in the next cell. palette -1: the images' own palettes.
void drawAmount(uint8_t* rdram, uint32_t format, int32_t value, int32_t x, int32_t y, int32_t palette);

// One step of a payout: a value of 9 or more pays 8, any other value (0 and
// negative ones too) pays whole. Returns what is left; money grows by the
// payment, wrapping as a 32-bit value.
int32_t payStep(int32_t value, int32_t& money);
// The money cap, applied after the additions: above 999,999 (signed) it is 999,999.
int32_t capMoney(int32_t money);

// The top-five pages: the palette of row `row` (16 on odd frames for the row the
// race's result took, else 12 for rows 0..2 and 13 for rows 3 and 4), and the
// holder of a record from its save byte (character in bits 0..2, board above):
// images 81 + character and 124 + board with their own palettes. The byte comes
// from the Controller Pak, so an image past the loaded sheet's entries is left
// out instead of read from beyond the table.
uint16_t recordRowPalette(const uint8_t* rdram, uint32_t row, uint16_t recordRow);
void drawRecordHolder(uint8_t* rdram, uint8_t holder, int32_t characterX, int32_t boardX, int32_t y);

}  // namespace game
