// Numbers of the shop's panels formatted from the game's format texts into
// guest buffers of a fixed size: the formatter is given the capacity, so a
// text is cut and ended inside its buffer, and a string or count conversion
// (which would read or write through the number as an address) ends the text.

#include "game/frame/GameFunctions.h"
#include "game/kernel/TextFormatting.h"
#include "game/screens/boards/BoardSelect.h"

namespace game {

namespace {

bool conversionFlagOrSize(uint8_t c) {
    return c == '-' || c == '+' || c == ' ' || c == '#' || c == '0' || c == '.' || c == '*' || (c >= '1' && c <= '9') ||
           c == 'h' || c == 'l' || c == 'L' || c == 'q' || c == 'j' || c == 'z' || c == 't';
}

}  // namespace

uint32_t formatBoardSelectNumber(uint8_t* rdram, uint32_t buffer, uint32_t capacity, uint32_t format,
                                 uint32_t formatCopy, uint32_t value) {
    // The copy of the format up to its first %s or %n (or its room).
    uint32_t length = 0;
    while (length + 1 < kFormatCopySize) {
        const uint8_t c = phc::guest::load_u8(rdram, format + length);
        if (c == 0) {
            break;
        }
        if (c == '%') {
            uint32_t k = length + 1;
            uint8_t conversion = phc::guest::load_u8(rdram, format + k);
            while (conversionFlagOrSize(conversion) && k + 1 < kFormatCopySize) {
                conversion = phc::guest::load_u8(rdram, format + ++k);
            }
            if (conversion == 's' || conversion == 'n') {
                break;
            }
        }
        phc::guest::store_u8(rdram, formatCopy + length, c);
        ++length;
    }
    phc::guest::store_u8(rdram, formatCopy + length, 0);
    return formatGameTextInto(rdram, buffer, capacity, formatCopy, {&value, 1});
}

}  // namespace game
