#pragma once
// The game's calling convention (MIPS o32) as both deliverables read and write
// it: argument slot n is a0..a3 for n < 4 and the 32-bit word at sp + 4n from
// the fifth on (the caller's argument area, whose first four words are the home
// area of a0..a3); a 64-bit argument takes an even pair of slots, high word
// first. Results: v0 sign-extended from 32 bits, v0:v1 (high, low) for 64 bits.
// Floating-point values: the first two arguments, while no other kind came
// before them, travel in f12 and f14 (a single in the low half of the cell, a
// double in the whole cell) and still take their slots; later ones travel as
// their bits in integer slots. A float or double result is in f0.
//
// Stack slots lie in guest memory that can come from a savestate, so they are
// read and written through the checked accessors.

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <tuple>
#include <type_traits>
#include <utility>

#include "execution/guest/Context.h"
#include "execution/guest/GuestMemory.h"

namespace phc::guest::o32 {

inline constexpr unsigned kRegisterSlots = 4;

inline uint32_t stack_pointer(const relux_context* ctx) { return low32(ctx->r[sp]); }

namespace detail {
// Named for the message a compile error shows: never defined, only named in a
// constant evaluation that must not reach it.
void arg_ctx_n_reads_a0_to_a3_only_so_read_the_fifth_argument_on_with_arg_rdram_ctx_n();
void arg64_ctx_n_reads_the_register_pairs_a0_a1_or_a2_a3_only_so_read_later_pairs_with_arg64_rdram_ctx_n();
}  // namespace detail

// The index of a register argument, a0..a3, fixed when the code is compiled.
struct RegisterSlot {
    unsigned n;
    consteval RegisterSlot(unsigned index) : n(index) {
        if (index >= kRegisterSlots) {
            detail::arg_ctx_n_reads_a0_to_a3_only_so_read_the_fifth_argument_on_with_arg_rdram_ctx_n();
        }
    }
};
// The first slot of a register pair, a0:a1 (0) or a2:a3 (2).
struct RegisterPair {
    unsigned n;
    consteval RegisterPair(unsigned index) : n(index) {
        if (index != 0 && index != 2) {
            detail::
                arg64_ctx_n_reads_the_register_pairs_a0_a1_or_a2_a3_only_so_read_later_pairs_with_arg64_rdram_ctx_n();
        }
    }
};

// The 32-bit word of argument slot n.
inline uint32_t arg(const uint8_t* rdram, const relux_context* ctx, unsigned n) {
    if (n < kRegisterSlots) {
        return low32(ctx->r[a0 + n]);
    }
    return load_u32(rdram, stack_pointer(ctx) + 4 * n);
}
// The register arguments need no memory; n is 0..3, checked at compile time.
inline uint32_t arg(const relux_context* ctx, RegisterSlot slot) { return low32(ctx->r[a0 + slot.n]); }

inline void set_arg(uint8_t* rdram, relux_context* ctx, unsigned n, uint32_t value) {
    if (n < kRegisterSlots) {
        ctx->r[a0 + n] = sign_extend32(value);
    } else {
        store_u32(rdram, stack_pointer(ctx) + 4 * n, value);
    }
}

// A 64-bit argument in the even pair starting at slot n.
inline uint64_t arg64(const uint8_t* rdram, const relux_context* ctx, unsigned n) {
    return (uint64_t{arg(rdram, ctx, n)} << 32) | arg(rdram, ctx, n + 1);
}
// The register pairs need no memory; n is 0 or 2, checked at compile time.
inline uint64_t arg64(const relux_context* ctx, RegisterPair pair) {
    return (uint64_t{low32(ctx->r[a0 + pair.n])} << 32) | low32(ctx->r[a0 + pair.n + 1]);
}
inline void set_arg64(uint8_t* rdram, relux_context* ctx, unsigned n, uint64_t value) {
    set_arg(rdram, ctx, n, static_cast<uint32_t>(value >> 32));
    set_arg(rdram, ctx, n + 1, static_cast<uint32_t>(value));
}

inline uint32_t result(const relux_context* ctx) { return low32(ctx->r[v0]); }
inline void set_result(relux_context* ctx, uint32_t value) { ctx->r[v0] = sign_extend32(value); }
// For the routines whose callers read the whole register (the SDK's few).
inline void set_result_zero_extended(relux_context* ctx, uint32_t value) { ctx->r[v0] = value; }
inline uint64_t result64(const relux_context* ctx) { return (uint64_t{low32(ctx->r[v0])} << 32) | low32(ctx->r[v1]); }
inline void set_result64(relux_context* ctx, uint64_t value) {
    ctx->r[v0] = sign_extend32(static_cast<uint32_t>(value >> 32));
    ctx->r[v1] = sign_extend32(static_cast<uint32_t>(value));
}

// A function that passes stack arguments or keeps a record on the stack opens a
// frame below the caller's stack pointer, as MIPS code does, and closes it
// before it returns; sizes keep the stack 8-aligned.
inline void open_stack_frame(relux_context* ctx, uint32_t size) {
    ctx->r[sp] = sign_extend32(stack_pointer(ctx) - size);
}
inline void close_stack_frame(relux_context* ctx, uint32_t size) {
    ctx->r[sp] = sign_extend32(stack_pointer(ctx) + size);
}

// The types a call's argument or result may have on the host side: integers up
// to 64 bits, bool, float and double, and enums of those.
template <typename T>
inline constexpr bool kIsArgument = (std::is_integral_v<T> || std::is_enum_v<T> || std::is_same_v<T, float> ||
                                     std::is_same_v<T, double>)&&sizeof(T) <= 8;

template <typename T>
inline constexpr unsigned kSlots = sizeof(T) == 8 ? 2 : 1;

// The slot an argument of type T takes after `next` slots are used: 64-bit
// values start on an even slot.
template <typename T>
constexpr unsigned slot_of(unsigned next) {
    return kSlots<T> == 2 ? (next + 1) & ~1u : next;
}

// Argument slot n read as a host value of type T: narrower integers take the
// low bits, as the callee's own code would.
template <typename T>
T get(const uint8_t* rdram, const relux_context* ctx, unsigned n) {
    static_assert(kIsArgument<T>, "not an o32 argument type");
    if constexpr (std::is_same_v<T, float>) {
        return std::bit_cast<float>(arg(rdram, ctx, n));
    } else if constexpr (std::is_same_v<T, double>) {
        return std::bit_cast<double>(arg64(rdram, ctx, n));
    } else if constexpr (sizeof(T) == 8) {
        return static_cast<T>(arg64(rdram, ctx, n));
    } else if constexpr (std::is_same_v<T, bool>) {
        return arg(rdram, ctx, n) != 0;
    } else {
        return static_cast<T>(arg(rdram, ctx, n));
    }
}

// Stores a host value as argument slot n: 32-bit words sign-extended into the
// register, narrower integers first widened by their own signedness.
template <typename T>
void put(uint8_t* rdram, relux_context* ctx, unsigned n, T value) {
    static_assert(kIsArgument<T>, "not an o32 argument type");
    if constexpr (std::is_same_v<T, float>) {
        set_arg(rdram, ctx, n, std::bit_cast<uint32_t>(value));
    } else if constexpr (std::is_same_v<T, double>) {
        set_arg64(rdram, ctx, n, std::bit_cast<uint64_t>(value));
    } else if constexpr (sizeof(T) == 8) {
        set_arg64(rdram, ctx, n, static_cast<uint64_t>(value));
    } else if constexpr (std::is_enum_v<T>) {
        set_arg(rdram, ctx, n, static_cast<uint32_t>(static_cast<std::underlying_type_t<T>>(value)));
    } else {
        set_arg(rdram, ctx, n, static_cast<uint32_t>(value));
    }
}

// A whole 64-bit register, for the few callees that read all of a0..a3 or
// write all of v0 (an argument of this type must fall in a register slot).
struct WholeRegister {
    uint64_t value;
};

// A 64-bit argument, named as such at the call: a plain 64-bit integer among a
// call's arguments is refused, so a wide value cannot take two slots unseen.
struct Wide {
    uint64_t value;
};
inline constexpr Wide wide(uint64_t value) { return {value}; }

template <typename T>
void put_arg(uint8_t* rdram, relux_context* ctx, unsigned n, T value) {
    if constexpr (std::is_same_v<T, Wide>) {
        set_arg64(rdram, ctx, n, value.value);
    } else {
        static_assert(!(std::is_integral_v<T> && sizeof(T) == 8),
                      "a 64-bit integer argument takes two slots: pass o32::wide(value), or narrow it");
        put(rdram, ctx, n, value);
    }
}

template <typename T>
inline constexpr unsigned kArgSlots = std::is_same_v<T, Wide> ? 2 : kSlots<T>;
template <typename T>
constexpr unsigned arg_slot_of(unsigned next) {
    return kArgSlots<T> == 2 ? (next + 1) & ~1u : next;
}

// The slots a call with these arguments fills, stack slots included.
template <typename... Args>
constexpr unsigned slot_count() {
    unsigned next = 0;
    ((next = arg_slot_of<Args>(next) + kArgSlots<Args>), ...);
    return next;
}

// Sets the arguments of a call in order; stack slots (the fifth argument on)
// land in the argument area the caller's frame holds at sp + 16. Floating-point
// values go as their bits into their slots, so a leading one, which its callee
// reads from f12, is refused here: such a caller sets the register itself.
template <typename... Args>
void set_args([[maybe_unused]] uint8_t* rdram, [[maybe_unused]] relux_context* ctx, Args... args) {
    if constexpr (sizeof...(Args) > 0) {
        static_assert(!std::is_floating_point_v<std::tuple_element_t<0, std::tuple<Args...>>>,
                      "a leading floating-point argument travels in f12: set ctx->f[12] before the call");
    }
    [[maybe_unused]] unsigned next = 0;
    ((put_arg(rdram, ctx, arg_slot_of<Args>(next), args), next = arg_slot_of<Args>(next) + kArgSlots<Args>), ...);
}

// The result of a function of type T as its caller finds it.
template <typename T>
void put_result(relux_context* ctx, T value) {
    static_assert(kIsArgument<T> || std::is_same_v<T, WholeRegister>, "not an o32 result type");
    if constexpr (std::is_same_v<T, WholeRegister>) {
        ctx->r[v0] = value.value;
    } else if constexpr (std::is_same_v<T, float>) {
        ctx->f[0].fl = value;
    } else if constexpr (std::is_same_v<T, double>) {
        ctx->f[0].d = value;
    } else if constexpr (sizeof(T) == 8) {
        set_result64(ctx, static_cast<uint64_t>(value));
    } else if constexpr (std::is_enum_v<T>) {
        set_result(ctx, static_cast<uint32_t>(static_cast<std::underlying_type_t<T>>(value)));
    } else {
        set_result(ctx, static_cast<uint32_t>(value));
    }
}

// A host function may take, after its guest arguments, references to host-side
// services (a device, a math back end) that travel in no slot; the adapter
// passes what Provided<Service>::get() returns. The service's header specialises it.
template <typename Service>
struct Provided;

namespace detail {

template <typename T>
inline constexpr bool kIsMemory = std::is_same_v<T, uint8_t*> || std::is_same_v<T, const uint8_t*>;

// Where a parameter of the callee comes from.
enum class From : uint8_t { Slot, FloatRegister, Register, Service };
struct Place {
    From from;
    unsigned index;  // the slot, or the floating-point register
};

// The places of a callee's parameters in order: o32 puts a leading
// floating-point argument, and a second one right after it, in f12 and f14;
// every argument but a provided service takes its slots all the same.
template <typename... Args>
constexpr std::array<Place, sizeof...(Args)> places() {
    std::array<Place, sizeof...(Args)> out{};
    [[maybe_unused]] unsigned next = 0;
    [[maybe_unused]] unsigned float_registers = 0;
    [[maybe_unused]] bool leading = true;
    [[maybe_unused]] size_t i = 0;
    (
        [&] {
            using T = Args;
            if constexpr (std::is_reference_v<T>) {
                out[i++] = {From::Service, 0};
            } else if constexpr (std::is_same_v<T, WholeRegister>) {
                out[i++] = {From::Register, next++};
                leading = false;
            } else {
                const unsigned slot = slot_of<T>(next);
                next = slot + kSlots<T>;
                if (std::is_floating_point_v<T> && leading && float_registers < 2) {
                    out[i++] = {From::FloatRegister, 12 + 2 * float_registers++};
                } else {
                    out[i++] = {From::Slot, slot};
                    leading = false;
                }
            }
        }(),
        ...);
    return out;
}

template <typename T, Place place>
T take(const uint8_t* rdram, const relux_context* ctx) {
    if constexpr (place.from == From::Service) {
        return Provided<std::remove_cvref_t<T>>::get();
    } else if constexpr (place.from == From::Register) {
        static_assert(place.index < kRegisterSlots, "a whole register argument past a3 has no register");
        return WholeRegister{ctx->r[a0 + place.index]};
    } else if constexpr (place.from == From::FloatRegister) {
        if constexpr (std::is_same_v<T, float>) {
            return ctx->f[place.index].fl;
        } else {
            return ctx->f[place.index].d;
        }
    } else {
        return get<T>(rdram, ctx, place.index);
    }
}

template <typename... Args, size_t... I>
std::tuple<Args...> take_in_order([[maybe_unused]] const uint8_t* rdram, [[maybe_unused]] const relux_context* ctx,
                                  std::index_sequence<I...>) {
    [[maybe_unused]] constexpr std::array<Place, sizeof...(Args)> where = places<Args...>();
    return std::tuple<Args...>{take<Args, where[I]>(rdram, ctx)...};
}

// The arguments of a call in slot order (braced initialisation reads them left
// to right).
template <typename... Args>
std::tuple<Args...> take_args([[maybe_unused]] const uint8_t* rdram, [[maybe_unused]] const relux_context* ctx) {
    static_assert(((kIsArgument<Args> || std::is_same_v<Args, WholeRegister> || std::is_reference_v<Args>)&&...),
                  "a parameter of this function is neither an o32 argument type nor a provided service");
    return take_in_order<Args...>(rdram, ctx, std::index_sequence_for<Args...>{});
}

template <typename Result, typename Call>
void finish(relux_context* ctx, Call call) {
    if constexpr (std::is_void_v<Result>) {
        call();
    } else {
        put_result<Result>(ctx, call());
    }
}

template <auto Function, typename Signature>
struct AdapterOf;

template <auto Function, typename Result, typename... Args>
struct AdapterOf<Function, Result (*)(Args...)> {
    static void run(uint8_t* rdram, relux_context* ctx) {
        finish<Result>(ctx, [&] { return std::apply(Function, take_args<Args...>(rdram, ctx)); });
    }
};

// Host functions that take the guest memory first: (uint8_t* rdram, args...).
template <auto Function, typename Result, typename Memory, typename... Args>
requires kIsMemory<Memory>
struct AdapterOf<Function, Result (*)(Memory, Args...)> {
    static void run(uint8_t* rdram, relux_context* ctx) {
        finish<Result>(ctx, [&] {
            return std::apply([rdram](Args... args) { return Function(rdram, args...); },
                              take_args<Args...>(rdram, ctx));
        });
    }
};

}  // namespace detail

// The register adapter of a host function: reads its arguments from the o32
// slots by their types, calls it (with the guest memory first when its first
// parameter is `uint8_t* rdram`), and writes its result, if any, as o32 does.
template <auto Function>
inline constexpr void (*adapter)(uint8_t* rdram,
                                 relux_context* ctx) = &detail::AdapterOf<Function, decltype(Function)>::run;

}  // namespace phc::guest::o32
