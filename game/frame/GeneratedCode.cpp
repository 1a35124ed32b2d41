// Two small functions that belong with the game code: the ROM file name and the
// host rounding mode set from a value written to the guest FPU control register.

#include <cfenv>
#include <cstdint>

extern "C" {

const char* get_rom_name() { return "powderhopcrew.z64"; }

// Only the rounding field (the low two bits) counts; the other bits are ignored.
void set_cop1_cs(uint32_t value) {
    static constexpr int kModes[4] = {FE_TONEAREST, FE_TOWARDZERO, FE_UPWARD, FE_DOWNWARD};
    std::fesetround(kModes[value & 3]);
}

}  // extern "C"
