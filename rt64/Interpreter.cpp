// Display-list interpretation after the published F3D / F3DEX 1.x command
// encodings and the RDP command set. The RSP's work (transform, lighting,
// fog, texture coordinates, culling) happens here on the CPU; clipping is left
// to the GPU, which receives positions multiplied by w.

#include "rt64/Interpreter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "rt64/BlockLoad.h"

namespace RT64 {

namespace {

// Geometry mode bits shared by F3D and F3DEX 1.x.
constexpr uint32_t G_ZBUFFER = 0x00000001;
constexpr uint32_t G_SHADING_SMOOTH = 0x00000200;
constexpr uint32_t G_CULL_FRONT = 0x00001000;
constexpr uint32_t G_CULL_BACK = 0x00002000;
constexpr uint32_t G_FOG = 0x00010000;
constexpr uint32_t G_LIGHTING = 0x00020000;
constexpr uint32_t G_TEXTURE_GEN = 0x00040000;

// Values of the two-bit cycle type at bit 20 of other_mode_h. The value left over, 0, is one-cycle
// mode, which the code below reaches when none of these three match.
constexpr uint32_t kCycleTwo = 1, kCycleCopy = 2, kCycleFill = 3;

// width must stay below 32, since shifting 1u by 32 is undefined. For w0 = 0x04300000, bits(w0,
// 20, 4) gives 3.
uint32_t bits(uint32_t word, unsigned shift, unsigned width) { return (word >> shift) & ((1u << width) - 1); }

// Vectors are rows here, so in a * b the transform a acts first. The product is built in r and
// copied at the end because callers pass the same matrix as b and out; writing straight to out
// would spoil rows still to be read.
void multiply(const float* a, const float* b, float* out) {  // out = a * b, row-major 4x4
    float r[16];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            float s = 0;
            for (int k = 0; k < 4; ++k)
                s += a[i * 4 + k] * b[k * 4 + j];
            r[i * 4 + j] = s;
        }
    std::memcpy(out, r, sizeof r);
}

void identity(float* m) {
    std::fill(m, m + 16, 0.0f);
    m[0] = m[5] = m[10] = m[15] = 1.0f;
}

// A byte's unsigned value over 255 and signed value over 127, as the vertex
// loads divide them: the same floats as dividing, without a division per
// channel.
struct ByteUnits {
    std::array<float, 256> unsigned_unit{}, signed_unit{};
    constexpr ByteUnits() {
        for (int i = 0; i < 256; ++i) {
            unsigned_unit[i] = static_cast<float>(i) / 255.0f;
            // The cast to int8_t makes the upper half of the table negative: index 0x7F gives 1.0
            // and 0xFF gives -1/127. Index 0x80 gives -128/127, slightly below -1.
            signed_unit[i] = static_cast<float>(static_cast<int8_t>(i)) / 127.0f;
        }
    }
};
constexpr ByteUnits kByteUnits;

// Widens a 5-5-5-1 pixel to 8 bits a channel, red in the top byte. Repeating the top three bits of
// a channel in its low bits makes 31 become 248 | 7 = 255 rather than 248. So 0xF801 (red 31,
// alpha bit set) gives 0xFF0000FF.
uint32_t rgba16_to_rgba8(uint32_t v) {
    auto five = [](uint32_t c) { return (c << 3) | (c >> 2); };
    return five((v >> 11) & 31) << 24 | five((v >> 6) & 31) << 16 | five((v >> 1) & 31) << 8 | ((v & 1) ? 0xFF : 0);
}

// Packs a tile into four state words; current_state stores the drawn tile at words 12 to 15 and
// its successor at 16 to 19. Format and size must stay in the low five bits of w[0], because
// pixel_variant masks exactly those out to choose a pipeline.
void pack_tile(const TileDescriptor& t, uint32_t* w) {
    w[0] = (t.fmt & 7u) | (t.siz & 3u) << 3 | (t.palette & 15u) << 5 | (t.cms & 3u) << 9 | (t.cmt & 3u) << 11 |
           (t.masks & 15u) << 13 | (t.maskt & 15u) << 17 | (t.shifts & 15u) << 21 | (t.shiftt & 15u) << 25;
    w[1] = (t.line & 0x1FFu) | uint32_t(t.tmem & 0x1FFu) << 16;
    w[2] = uint32_t(t.uls) | uint32_t(t.ult) << 16;
    w[3] = uint32_t(t.lrs) | uint32_t(t.lrt) << 16;
}

}  // namespace

// Both pointers are used again whenever a list runs, so the RDRAM and the texture cache have to
// stay valid for as long as lists are interpreted.
Interpreter::Interpreter(const uint8_t* rdram, uint32_t rdram_size, TextureCache* cache)
    : rdram_(rdram), rdram_size_(rdram_size), cache_(cache) {
    reset_rsp();
    reset_rdp();
}

// Puts the transform, lighting and segment state back to its start and leaves the RDP state alone.
// Marking the vertices unloaded makes triangle() reject indices until a new load fills them, and
// clearing target_set_ makes the next draw name its target again.
void Interpreter::reset_rsp() {
    identity(modelview_.data());
    identity(projection_.data());
    identity(mvp_.data());
    stack_depth_ = 0;
    mvp_dirty_ = true;
    for (auto& v : vertices_)
        v.loaded = false;
    segments_.fill(0);
    geometry_mode_ = 0;
    state_dirty_ = true;
    texture_scale_s_ = texture_scale_t_ = 0xFFFF;
    texture_tile_ = 0;
    texture_on_ = 0;
    // Counts directional lights. The ambient colour sits in the entry right after them, here
    // lights_[1].
    light_count_ = 1;
    for (auto& l : lights_)
        l = Light{{0, 0, 0}, {0, 0, 1}};
    fog_multiplier_ = fog_offset_ = 0;
    half1_ = half2_ = 0;
    // The command budget is counted from here, so several run() calls without a reset in between
    // share it.
    commands_this_task_ = 0;
    target_set_ = false;
}

// Forgets the RDP state, TMEM included, along with any fill remembered as a possible depth clear.
// Both dirty flags are raised so that the next draw builds a fresh record and, if textured, asks
// the cache for a slot again.
void Interpreter::reset_rdp() {
    rdp = RdpState{};
    depth_fill_ = {};
    // The scissor is held in quarter pixels: 320 << 2 is 1280.
    rdp.scissor_lrx = 320 << 2;
    rdp.scissor_lry = 240 << 2;
    target_set_ = false;
    tmem_dirty_ = state_dirty_ = true;
}

// Subtracting instead of adding keeps a huge offset or length from wrapping round to a small sum.
// With 0x400000 bytes of RDRAM, offset 0x3FFFF8 leaves 8 bytes, so a length of 16 fails. An offset
// equal to the size fails even for length 0.
bool Interpreter::read_ok(uint32_t offset, uint32_t length) {
    return offset < rdram_size_ && length <= rdram_size_ - offset;
}

// Bits 24 to 27 choose one of 16 segment bases and the low 24 bits are added to it: with segment 6
// at 0x200000, 0x06001000 becomes 0x201000. The final mask drops the top three bits. The result
// may still lie outside RDRAM, so callers check it with read_ok before reading.
uint32_t Interpreter::segmented(uint32_t address) const {
    return (segments_[(address >> 24) & 0xF] + (address & 0x00FFFFFF)) & 0x1FFFFFFF;
}

// Prints the first case of each kind and merely counts the rest, so a damaged list repeated every
// frame doesn't flood stderr. The counters live in report, one for each kind of fault.
void Interpreter::flag(uint32_t& counter, const char* what, uint32_t value) {
    if (counter++ == 0)
        std::fprintf(stderr, "RT64: %s (0x%08X); skipped, further ones are not reported\n", what, value);
}

// Walks the list one 8-byte command at a time. Calls, branches and ends are handled in this loop,
// since they change pc or the return stack; the rest goes to command(). It returns at an end
// command with no caller left, at a bad address with no caller left, or when the command budget
// runs out.
void Interpreter::run(uint32_t address, DrawList& out) {
    // The RDP state may have been written from outside since the last list.
    state_dirty_ = true;
    uint32_t pc = segmented(address);
    std::array<uint32_t, 18> stack{};
    uint32_t depth = 0;
    // The limit is below or equal to the size of stack, so a push that passes the check below
    // stays inside the array.
    const uint32_t stack_limit = microcode_ == Application::Microcode::F3D ? 10 : 18;
    while (true) {
        // A branch chain that leads back to itself has no end command, and this count is what
        // stops it.
        if (++commands_this_task_ > kCommandBudget) {
            flag(report.endless, "display list runs past the command budget (endless branch chain)", pc);
            return;
        }
        if ((pc & 7) != 0 || !read_ok(pc, 8)) {
            // The call or branch that led here is skipped: go on after the caller's command.
            flag(report.bad_address, "display list address outside RDRAM", pc);
            if (depth == 0)
                return;
            pc = stack[--depth];
            continue;
        }
        const uint32_t w0 = read_u32(pc), w1 = read_u32(pc + 4);
        // pc moves on before the command is handled. A call therefore pushes the address of the
        // command after it, and a texture rectangle finds its two trailing commands at pc.
        pc += 8;
        const uint32_t op = w0 >> 24;
        if (op == 0x06) {  // G_DL
            const uint32_t target = segmented(w1);
            // Zero in bits 16 to 23 is a call, which saves a return address. A nonzero value is a
            // branch: nothing is pushed, so the next end command returns to whoever called the
            // current list.
            if (bits(w0, 16, 8) == 0) {
                if (depth >= stack_limit) {
                    // The call is dropped and the walk goes on with the command after it; jumping
                    // without a saved address would end the caller's list early.
                    flag(report.stack_overflow, "display-list call stack overflow", w1);
                    continue;
                }
                stack[depth++] = pc;
            }
            pc = target;
            continue;
        }
        if (op == 0xB8) {  // G_ENDDL
            if (depth == 0)
                return;
            pc = stack[--depth];
            continue;
        }
        if (op == 0xB0 && microcode_ == Application::Microcode::F3DEX) {  // G_BRANCH_Z: always the near branch
            // The target is the word left by an earlier 0xB4 command, not this command's own w1.
            pc = segmented(half1_);
            continue;
        }
        command(w0, w1, pc, out);
    }
}

// Splits the commands by opcode: 0xC0 and above belong to the RDP, the rest to the geometry side.
// pc is passed by reference because a texture rectangle may consume the two commands that follow
// it.
void Interpreter::command(uint32_t w0, uint32_t w1, uint32_t& pc, DrawList& out) {
    const uint32_t op = w0 >> 24;
    const bool ex = microcode_ == Application::Microcode::F3DEX;
    if (op >= 0xC0) {
        if (op == 0xE4 || op == 0xE5) {
            uint32_t h1 = half1_, h2 = half2_;
            // A rectangle's texture coordinates and steps normally follow as a 0xB4 and a 0xB3
            // command, with the data in their second words at pc + 4 and pc + 12. When both are
            // there they are read ahead and skipped. Otherwise the halves stored by earlier
            // commands serve, and those stay unchanged in either case.
            if (read_ok(pc, 16) && (read_u32(pc) >> 24) == 0xB4 && (read_u32(pc + 8) >> 24) == 0xB3) {
                h1 = read_u32(pc + 4);
                h2 = read_u32(pc + 12);
                pc += 16;
            }
            texture_rectangle(w0, w1, h1, h2, op == 0xE5, out);
            return;
        }
        // Texture, colour and depth image addresses arrive segmented. They are resolved here
        // because rdp_command merely masks them and knows nothing of segments.
        if (op == 0xFD || op == 0xFF)
            w1 = segmented(w1);
        if (op == 0xFE)
            w1 = segmented(w1);
        rdp_command(w0, w1, out);
        return;
    }
    switch (op) {
        case 0x00:
            break;  // G_SPNOOP
        case 0x01:
            load_matrix(segmented(w1), bits(w0, 16, 8));
            break;
        case 0x03:
            move_memory(bits(w0, 16, 8), segmented(w1));
            break;
        case 0x04: {
            uint32_t first, count;
            // F3DEX keeps the first index doubled and the count as it is: 0x04041000 means first
            // 2, count 4. F3D has four bits for each and stores the count less one: 0x04300000
            // means first 0, count 4. Ranges past the buffer are turned away by load_vertices.
            if (ex) {
                first = bits(w0, 16, 8) / 2;
                count = bits(w0, 10, 6);
            } else {
                first = bits(w0, 16, 4);
                count = bits(w0, 20, 4) + 1;
            }
            load_vertices(segmented(w1), first, count);
            break;
        }
        case 0x09:
            break;  // G_SPRITE2D_BASE: not used by these games
        case 0xAF:
            break;  // G_LOAD_UCODE
        case 0xB1:
            if (ex) {  // G_TRI2
                // F3DEX stores vertex indices doubled, hence the halving.
                triangle(bits(w0, 16, 8) / 2, bits(w0, 8, 8) / 2, bits(w0, 0, 8) / 2, out);
                triangle(bits(w1, 16, 8) / 2, bits(w1, 8, 8) / 2, bits(w1, 0, 8) / 2, out);
            } else {
                flag(report.bad_opcode, "unknown display-list command", w0);
            }
            break;
        case 0xB2:
            break;  // G_RDPHALF_CONT / G_MODIFYVTX
        case 0xB3:
            half2_ = w1;
            break;
        case 0xB4:
            half1_ = w1;
            break;
        case 0xB5:
            if (ex) {  // G_QUAD
                const uint32_t a = bits(w1, 24, 8) / 2, b = bits(w1, 16, 8) / 2, c = bits(w1, 8, 8) / 2,
                               d = bits(w1, 0, 8) / 2;
                // The quad is cut along the diagonal a to c. Both halves keep the winding of a, b,
                // c, d, so culling treats them alike.
                triangle(a, b, c, out);
                triangle(a, c, d, out);
            }
            break;  // F3D: G_LINE3D, not drawn
        case 0xB6:
            geometry_mode_ &= ~w1;
            // The smooth-shading and depth-buffer bits of the geometry mode go into the state
            // record and pipeline key, so a cached record no longer holds.
            state_dirty_ = true;
            break;
        case 0xB7:
            geometry_mode_ |= w1;
            state_dirty_ = true;
            break;
        case 0xB9:
        case 0xBA: {
            // The fields end at bit 31: a shift of 32 or more (a damaged list) changes nothing.
            const uint32_t shift = bits(w0, 8, 8), length = bits(w0, 0, 8);
            // Computed in 64 bits so that a length of 32 can be shifted without undefined
            // behaviour. Shift 20 with length 2 gives 0x300000, which replaces just the cycle
            // type. w1 carries the new value already in position.
            const uint64_t mask64 = shift >= 32 ? 0 : ((uint64_t{1} << std::min<uint32_t>(length, 32)) - 1) << shift;
            const uint32_t mask = static_cast<uint32_t>(mask64);
            uint32_t& mode = op == 0xB9 ? rdp.other_mode_l : rdp.other_mode_h;
            mode = (mode & ~mask) | (w1 & mask);
            state_dirty_ = true;
            break;
        }
        case 0xBB:
            // state_dirty_ need not be raised here: current_state compares the tile and the on/off
            // state with those of its cached record, and the scales act on vertices loaded from
            // now on.
            texture_tile_ = bits(w0, 8, 3);
            texture_on_ = bits(w0, 0, 8) != 0;
            texture_scale_s_ = w1 >> 16;
            texture_scale_t_ = w1 & 0xFFFF;
            break;
        case 0xBC:
            move_word(bits(w0, 0, 8), bits(w0, 8, 16), w1);
            break;
        case 0xBD:
            // A pop with nothing on the stack is ignored and leaves the matrix as it was.
            if (stack_depth_ > 0) {
                modelview_ = stack_[--stack_depth_];
                mvp_dirty_ = true;
            }
            break;
        case 0xBE:
            break;  // G_CULLDL: drawing everything is always correct
        // The index scale depends on the microcode: a byte of 30 is vertex 15 under F3DEX
        // (doubled) and vertex 3 under F3D (times ten).
        case 0xBF:
            if (ex)
                triangle(bits(w1, 16, 8) / 2, bits(w1, 8, 8) / 2, bits(w1, 0, 8) / 2, out);
            else
                triangle(bits(w1, 16, 8) / 10, bits(w1, 8, 8) / 10, bits(w1, 0, 8) / 10, out);
            break;
        default:
            flag(report.bad_opcode, "unknown display-list command", w0);
            break;
    }
}

// Bit 0 of params picks the projection over the model-view matrix, bit 1 replaces instead of
// multiplying, and bit 2 saves the model-view matrix first. The push bit has no effect on the
// projection. A matrix outside RDRAM changes nothing.
void Interpreter::load_matrix(uint32_t address, uint32_t params) {
    if (!read_ok(address, 64)) {
        flag(report.bad_address, "matrix address outside RDRAM", address);
        return;
    }
    float m[16];
    for (int i = 0; i < 16; ++i) {
        // The 64 bytes hold sixteen signed integer halves followed by sixteen fraction halves,
        // joined here into 16.16 fixed point. Integer 0xFFFF with fraction 0x8000 is -32768 /
        // 65536 = -0.5.
        const int32_t whole = static_cast<int16_t>(read_u16(address + i * 2));
        const uint32_t fraction = read_u16(address + 32 + i * 2);
        m[i] = static_cast<float>(static_cast<int32_t>(static_cast<uint32_t>(whole) << 16 | fraction)) / 65536.0f;
    }
    const bool projection = params & 1, load = params & 2, push = params & 4;
    // When multiplying, the new matrix goes on the left: with row vectors it acts before what is
    // already there.
    if (projection) {
        if (load)
            std::memcpy(projection_.data(), m, sizeof m);
        else
            multiply(m, projection_.data(), projection_.data());
    } else {
        // The save comes before the change, so that a pop brings back the matrix as it was before
        // this command. When the stack is full the save is skipped, yet the load or multiply below
        // still takes place.
        if (push) {
            if (stack_depth_ < (microcode_ == Application::Microcode::F3D ? 10u : 18u))
                stack_[stack_depth_++] = modelview_;
            else
                flag(report.stack_overflow, "matrix stack overflow", address);
        }
        if (load)
            std::memcpy(modelview_.data(), m, sizeof m);
        else
            multiply(m, modelview_.data(), modelview_.data());
    }
    // The combined matrix is worked out at the next vertex load, so a run of matrix commands costs
    // one product. Vertices already loaded keep their clip positions.
    mvp_dirty_ = true;
}

// Points words at memory where count vertices of 16 bytes can be read directly, or returns false
// when they can't. The caller must have checked the range against RDRAM already, since this
// function does not.
bool Interpreter::vertex_words(uint32_t address, uint32_t count, const uint8_t** words) const {
    // Word-aligned vertices that lie wholly in the list copy or wholly outside
    // it are read in place; anything else goes through the byte readers.
    if ((address & 3) != 0)
        return false;
    const uint32_t bytes = count * 16;
    // For an address below the copy this wraps to a very large number, so the one comparison with
    // copy_size_ rules out both sides.
    const uint32_t into = address - copy_offset_;
    if (into < copy_size_ && copy_size_ - into >= bytes) {
        *words = copy_ + into;
        return true;
    }
    const bool before = address < copy_offset_ && copy_offset_ - address >= bytes;
    // A range that straddles an edge of the copy is neither before nor after it. With a copy of
    // 0x100 bytes at 0x1000, one vertex at 0x10F8 has just 8 bytes left inside, so the function
    // returns false.
    const bool after = address >= copy_offset_ && into >= copy_size_;
    if (copy_size_ != 0 && !before && !after)
        return false;
    *words = rdram_ + address;
    return true;
}

// Does a vertex's whole CPU work at load time: clip position, lighting or plain colour, texture
// coordinates, fog and screen position. Matrices, lights, fog and texture scale are taken as they
// stand now, and later changes don't reach vertices already loaded. A rejected load leaves the old
// vertices in the buffer, still usable.
void Interpreter::load_vertices(uint32_t address, uint32_t first, uint32_t count) {
    const uint32_t capacity = microcode_ == Application::Microcode::F3D ? 16 : 32;
    if (count == 0 || first + count > capacity) {
        flag(report.bad_vertex, "vertex load past the vertex buffer", first << 16 | count);
        return;
    }
    if (!read_ok(address, count * 16)) {
        flag(report.bad_address, "vertex address outside RDRAM", address);
        return;
    }
    if (mvp_dirty_) {
        // Row vectors pass through the model-view matrix first, then the projection.
        multiply(modelview_.data(), projection_.data(), mvp_.data());
        mvp_dirty_ = false;
    }
    // Local copies: the compiler need not reload them after every store to a vertex.
    float mv[16], m[16];
    std::memcpy(mv, modelview_.data(), sizeof mv);
    std::memcpy(m, mvp_.data(), sizeof m);
    const uint32_t mode = geometry_mode_;
    const bool lighting = mode & G_LIGHTING, texture_gen = mode & G_TEXTURE_GEN, fog = mode & G_FOG;
    // Light directions in model space, from their model-view direction.
    float model_dirs[8][3];
    // The ambient colour is read from lights_[lights], so at most seven directional lights leave
    // index 7 for it.
    const uint32_t lights = std::min<uint32_t>(light_count_, 7);
    if (lighting || texture_gen) {
        for (uint32_t l = 0; l < lights; ++l) {
            const float* d = lights_[l].direction;
            // Multiplying by the transpose of the upper 3x3 takes a light direction back to model
            // space when that part is a rotation, possibly scaled. Doing it once per light spares
            // transforming every normal in the loop below.
            float v[3];
            for (int i = 0; i < 3; ++i)
                v[i] = mv[i * 4 + 0] * d[0] + mv[i * 4 + 1] * d[1] + mv[i * 4 + 2] * d[2];
            // Normalising removes any uniform scale of the matrix. A zero-length direction becomes
            // a zero vector instead of NaN and lights nothing.
            const float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
            for (int i = 0; i < 3; ++i)
                model_dirs[l][i] = len > 0 ? v[i] / len : 0;
        }
    }
    // The scales are 16-bit fractions: 0x8000 is one half, and 0xFFFF is just under one.
    const float scale_s = texture_scale_s_ / 65536.0f, scale_t = texture_scale_t_ / 65536.0f;
    const float* unit = kByteUnits.unsigned_unit.data();
    const float* signed_unit = kByteUnits.signed_unit.data();
    const uint8_t* in_place = nullptr;
    const bool direct = vertex_words(address, count, &in_place);
    // The screen position under the viewport of the moment; a triangle drawn
    // after the viewport changes places the vertex again.
    const float vsx = viewport_scale_[0] / 4.0f, vsy = viewport_scale_[1] / 4.0f, vsz = viewport_scale_[2];
    const float vtx = viewport_translate_[0] / 4.0f, vty = viewport_translate_[1] / 4.0f, vtz = viewport_translate_[2];
    for (uint32_t n = 0; n < count; ++n) {
        // x | y, z | flag, s | t, r g b a: host-order words of big-endian halves and bytes.
        uint32_t word[4];
        if (direct) {
            std::memcpy(word, in_place + n * 16, sizeof word);
        } else {
            const uint32_t at = address + n * 16;
            word[0] = uint32_t{read_u16(at)} << 16 | read_u16(at + 2);
            // The low half, the flag field, stays zero here because z in the high half is all that
            // is read from this word.
            word[1] = uint32_t{read_u16(at + 4)} << 16;
            word[2] = uint32_t{read_u16(at + 8)} << 16 | read_u16(at + 10);
            word[3] = uint32_t{read_u8(at + 12)} << 24 | uint32_t{read_u8(at + 13)} << 16 |
                      uint32_t{read_u8(at + 14)} << 8 | read_u8(at + 15);
        }
        const float x = static_cast<int16_t>(word[0] >> 16), y = static_cast<int16_t>(word[0] & 0xFFFF),
                    z = static_cast<int16_t>(word[1] >> 16);
        const float s = static_cast<int16_t>(word[2] >> 16), t = static_cast<int16_t>(word[2] & 0xFFFF);
        const uint8_t c[4] = {static_cast<uint8_t>(word[3] >> 24), static_cast<uint8_t>(word[3] >> 16),
                              static_cast<uint8_t>(word[3] >> 8), static_cast<uint8_t>(word[3])};
        Vertex& v = vertices_[first + n];
        float* color = v.gpu.color;
        for (int j = 0; j < 4; ++j)
            v.clip[j] = x * m[0 * 4 + j] + y * m[1 * 4 + j] + z * m[2 * 4 + j] + m[3 * 4 + j];
        // Alpha comes from the vertex even with lighting on; fog may replace it further down.
        color[3] = unit[c[3]];
        if (lighting || texture_gen) {
            // With lighting or texture generation, the first three colour bytes hold a signed
            // normal.
            float normal[3] = {signed_unit[c[0]], signed_unit[c[1]], signed_unit[c[2]]};
            if (lighting) {
                // Light adds up from the ambient colour. The max below keeps lights behind the
                // surface from subtracting, and the sum is cut to 1 afterwards.
                float rgb[3] = {lights_[lights].color[0], lights_[lights].color[1], lights_[lights].color[2]};
                for (uint32_t l = 0; l < lights; ++l) {
                    const float d = std::max(0.0f, normal[0] * model_dirs[l][0] + normal[1] * model_dirs[l][1] +
                                                       normal[2] * model_dirs[l][2]);
                    for (int i = 0; i < 3; ++i)
                        rgb[i] += d * lights_[l].color[i];
                }
                for (int i = 0; i < 3; ++i)
                    color[i] = std::min(1.0f, rgb[i]);
            } else {
                // With texture generation but no lighting, the same three bytes serve as both
                // normal and colour.
                for (int i = 0; i < 3; ++i)
                    color[i] = unit[c[i]];
            }
            if (texture_gen) {
                // The normal is turned into eye space and brought to unit length before it is
                // compared with the look-at axes. A zero normal skips the division and lands in
                // the middle of the texture.
                float eye[3];
                for (int i = 0; i < 3; ++i)
                    eye[i] = normal[0] * mv[0 * 4 + i] + normal[1] * mv[1 * 4 + i] + normal[2] * mv[2 * 4 + i];
                const float len = std::sqrt(eye[0] * eye[0] + eye[1] * eye[1] + eye[2] * eye[2]);
                if (len > 0)
                    for (float& e : eye)
                        e /= len;
                const float gs = eye[0] * lookat_[0][0] + eye[1] * lookat_[0][1] + eye[2] * lookat_[0][2];
                const float gt = eye[0] * lookat_[1][0] + eye[1] * lookat_[1][1] + eye[2] * lookat_[1][2];
                // Maps the -1 to 1 range of the dot product to 0 to 1, then to texels. With a
                // scale of 0x0800, gs = 1 gives 2048 / 65536 * 1024 = 32 texels and gs = 0 gives
                // 16.
                v.gpu.texcoord[0] = (gs * 0.5f + 0.5f) * texture_scale_s_ / 65536.0f * 1024.0f;
                v.gpu.texcoord[1] = (gt * 0.5f + 0.5f) * texture_scale_t_ / 65536.0f * 1024.0f;
            }
        } else {
            for (int i = 0; i < 3; ++i)
                color[i] = unit[c[i]];
        }
        if (!texture_gen) {
            // Texture coordinates carry five fraction bits, so 32 units are one texel. s = 1024 at
            // scale 0x8000 gives 512 / 32 = texel 16.
            v.gpu.texcoord[0] = s * scale_s / 32.0f;
            v.gpu.texcoord[1] = t * scale_t / 32.0f;
        }
        // Fog takes the place of the vertex alpha. It is a linear function of z / w on a scale of
        // 0 to 255: with multiplier 1000 and offset -800, z / w = 0.9 gives 100, an alpha of about
        // 0.39. Points at or behind the eye (w of zero or less) get full fog, since z / w means
        // nothing there.
        if (fog) {
            const float w = v.clip[3];
            float f = w != 0.0f ? (v.clip[2] / w) * fog_multiplier_ + fog_offset_ : 255.0f;
            if (w < 0.0f)
                f = 255.0f;
            color[3] = std::clamp(f, 0.0f, 255.0f) / 255.0f;
        }
        const float* p = v.clip;
        // Positions stay multiplied by w, so the translation is too and the GPU divides after
        // clipping. The viewport's x and y are in quarter pixels: scale and translation of 640
        // become 160, and x / w = 0.5 lands at 80 + 160 = 240. y is negated because screen y grows
        // downward. triangle() repeats these formulas for vertices placed under an older viewport,
        // so the two must stay the same.
        v.gpu.position[0] = p[0] * vsx + p[3] * vtx;
        v.gpu.position[1] = -p[1] * vsy + p[3] * vty;
        v.gpu.position[2] = (p[2] * vsz + p[3] * vtz) / 1023.0f;
        v.gpu.position[3] = p[3];
        v.viewport_stamp = viewport_stamp_;
        v.loaded = true;
    }
}

// Copies a viewport, a look-at axis or a light out of RDRAM, chosen by index. Each is 16 bytes and
// is checked before the first read, so a bad address leaves the old value whole.
void Interpreter::move_memory(uint32_t index, uint32_t address) {
    auto need = [&](uint32_t length) {
        if (read_ok(address, length))
            return true;
        flag(report.bad_address, "move-memory address outside RDRAM", address);
        return false;
    };
    if (index == 0x80) {  // viewport
        if (!need(16))
            return;
        // Four scale halves come first, then four translation halves.
        for (int i = 0; i < 4; ++i) {
            viewport_scale_[i] = static_cast<int16_t>(read_u16(address + i * 2));
            viewport_translate_[i] = static_cast<int16_t>(read_u16(address + 8 + i * 2));
        }
        // Vertices remember the stamp they were placed under, so raising it makes triangle() place
        // them again from their clip positions. The counter skips 0 when it wraps. No state record
        // depends on the viewport, so state_dirty_ stays as it is.
        if (++viewport_stamp_ == 0)
            viewport_stamp_ = 1;
        return;
    }
    if (index == 0x82 || index == 0x84) {  // look-at Y, X
        if (!need(16))
            return;
        // Index 0x84 fills the axis that generates s, 0x82 the one that generates t. The direction
        // starts at byte 8.
        float* d = lookat_[index == 0x84 ? 0 : 1];
        for (int i = 0; i < 3; ++i)
            d[i] = static_cast<int8_t>(read_u8(address + 8 + i)) / 127.0f;
        return;
    }
    if (index >= 0x86 && index <= 0x94 && (index & 1) == 0) {  // lights 0..7
        if (!need(16))
            return;
        // Index 0x86 is light 0 and 0x94 is (0x94 - 0x86) / 2 = 7. The ambient light is loaded
        // this way too, into the slot after the last directional one; its direction goes unused.
        Light& l = lights_[(index - 0x86) / 2];
        for (int i = 0; i < 3; ++i) {
            l.color[i] = read_u8(address + i) / 255.0f;
            l.direction[i] = static_cast<int8_t>(read_u8(address + 8 + i)) / 127.0f;
        }
        return;
    }
    // Forced matrices and other memory moves change nothing this renderer keeps.
}

void Interpreter::move_word(uint32_t index, uint32_t offset, uint32_t value) {
    switch (index) {
        case 0x02: {  // G_MW_NUMLIGHT
            // The value is 32 times the number of lights including the ambient one, with the top
            // bit possibly set: 0x80000040 gives 64 / 32 = 2, so one directional light. Zero is
            // caught before the subtraction, which would wrap to a huge count.
            const uint32_t n = (value & 0x7FFFFFFF) / 32;
            light_count_ = std::clamp<uint32_t>(n == 0 ? 0 : n - 1, 0, 7);
            break;
        }
        case 0x06:  // G_MW_SEGMENT
            // Segments are four bytes apart, so offset 0x18 is segment 6. Keeping 24 bits turns a
            // base such as 0x80200000 into the plain RDRAM offset 0x200000.
            segments_[(offset / 4) & 0xF] = value & 0x00FFFFFF;
            break;
        case 0x08:  // G_MW_FOG
            // Both halves are signed; a negative offset lets fog begin at some distance from the
            // eye.
            fog_multiplier_ = static_cast<int16_t>(value >> 16);
            fog_offset_ = static_cast<int16_t>(value & 0xFFFF);
            break;
        case 0x0A: {  // G_MW_LIGHTCOL
            // Each light takes 0x20 bytes of offsets, so 0x40 is light 2. A write anywhere but the
            // start of a light is ignored. Red is in the top byte of the value.
            Light& l = lights_[(offset / 0x20) & 7];
            if ((offset & 0x1F) == 0)
                for (int i = 0; i < 3; ++i)
                    l.color[i] = ((value >> (24 - 8 * i)) & 0xFF) / 255.0f;
            break;
        }
        default:
            break;  // clip ratio, perspective normalisation, matrix elements, points
    }
}

// Turns the quarter-pixel scissor into whole pixels inside the colour image. The result keeps 0 <=
// left <= right <= width and 0 <= top <= bottom <= 4096, so a reversed or outlying scissor becomes
// empty. Left and top are clamped first because they are the lower bounds for right and bottom,
// and std::clamp needs its bounds in order.
RectI Interpreter::scissor_rect() const {
    const int32_t width = std::max<int32_t>(1, rdp.color_image.width);
    RectI r{rdp.scissor_ulx >> 2, rdp.scissor_uly >> 2, rdp.scissor_lrx >> 2, rdp.scissor_lry >> 2};
    r.left = std::clamp(r.left, 0, width);
    r.right = std::clamp(r.right, r.left, width);
    r.top = std::clamp(r.top, 0, 4096);
    r.bottom = std::clamp(r.bottom, r.top, 4096);
    return r;
}

// Appends a target switch when the colour image or depth address differs from the last one named,
// or when target_set_ was cleared by a reset or a depth clear. It has to run before the draw's own
// operation is pushed, as the operations are carried out in order.
void Interpreter::ensure_target(DrawList& out) {
    const FramebufferKey key{rdp.color_image.address, rdp.color_image.siz, rdp.color_image.width,
                             FramebufferKind::Color};
    if (target_set_ && key == current_target_ && current_depth_ == rdp.depth_image)
        return;
    DrawOp op;
    op.type = OpType::SetTarget;
    op.color = key;
    op.depth_address = rdp.depth_image;
    out.ops.push_back(op);
    target_set_ = true;
    current_target_ = key;
    current_depth_ = rdp.depth_image;
}

// Returns the index of the state record for the next draw and fills in its pipeline key. When
// nothing has changed since the last call it hands back the previous record; otherwise it builds a
// new one and appends it if it differs from the last in the list. It also sets state_reused_ and
// state_scissor_, which emit reads, so it must be called before each emit.
uint32_t Interpreter::current_state(DrawList& out, bool textured, uint32_t tile, bool rect, PipelineKey* key) {
    // The cached answer holds for one list and one set of arguments. Comparing state_count_ with
    // the list's size catches a list that was cleared or added to since. Changed TMEM matters to
    // textured draws alone, so others may reuse the record despite it.
    if (!state_dirty_ && !(textured && tmem_dirty_) && state_list_ == &out && state_count_ != 0 &&
        state_count_ == out.states.size() && state_textured_ == textured && state_tile_ == tile &&
        state_rect_ == rect) {
        *key = state_key_;
        state_reused_ = true;
        return state_count_ - 1;
    }
    state_reused_ = false;
    DrawState s{};
    uint32_t* w = s.words;
    const uint32_t cycle = bits(rdp.other_mode_h, 20, 2);
    // The top byte is the command's opcode, not part of the combiner setting.
    w[0] = rdp.combine_w0 & 0x00FFFFFF;
    w[1] = rdp.combine_w1;
    w[2] = rdp.other_mode_h;
    w[3] = rdp.other_mode_l;
    w[4] = rdp.prim_color;
    w[5] = rdp.env_color;
    w[6] = rdp.fog_color;
    w[7] = rdp.blend_color;
    // A 32-bit image uses the fill colour as it is. Otherwise the word holds two 16-bit pixels and
    // the upper one is widened: 0xF801F801 becomes 0xFF0000FF.
    w[8] = rdp.color_image.siz == 3 ? rdp.fill_color : rgba16_to_rgba8(rdp.fill_color >> 16);
    w[9] = rdp.prim_lod_frac | uint32_t(rdp.prim_min_level) << 8;
    uint32_t flags = 0;
    if (textured) {
        flags |= kFlagTexture;
        // The cache is asked at the first textured draw after a change, so several loads in a row
        // cost one lookup, and untextured draws leave the flag standing for later. The base is
        // counted in 32-bit words: slot times kTmemBytes / 4.
        if (tmem_dirty_) {
            last_tmem_base_ = cache_->slot_for(rdp.tmem.data()) * (kTmemBytes / 4);
            tmem_dirty_ = false;
            // The replacement was found by hashing the old TMEM contents.
            replacement_tile_valid_ = false;
        }
        w[10] = last_tmem_base_;
        pack_tile(rdp.tiles[tile & 7], w + 12);
        // The second texel comes from the next tile, wrapping from 7 to 0.
        pack_tile(rdp.tiles[(tile + 1) & 7], w + 16);
        // Without packs or hash reports the tile isn't hashed, and words 24 to 26 stay zero,
        // meaning no replacement.
        if (packs_ != nullptr && (!packs_->empty() || report_hashes_))
            find_replacement(rdp.tiles[tile & 7], w + 12, w + 24);
    }
    if (cycle == kCycleCopy)
        flags |= kFlagCopy;
    if (cycle == kCycleFill)
        flags |= kFlagFill;
    if (!rect && !(geometry_mode_ & G_SHADING_SMOOTH))
        flags |= kFlagFlat;
    if (rdp.color_image.siz == 2)
        flags |= kFlagColor16;

    PipelineKey k;
    // A blend form is worked out just for one- and two-cycle draws with bit 14 of other_mode_l
    // set; otherwise the key keeps BlendForm::Pass.
    if (cycle != kCycleCopy && cycle != kCycleFill && (rdp.other_mode_l & (1u << 14))) {
        const uint32_t l = rdp.other_mode_l;
        const bool two = cycle == kCycleTwo;
        // In two-cycle mode the last blender cycle decides, and its selectors lie two bits below
        // those of the first. A value of 1 in p or m selects the colour already in memory, so
        // these two choose the form.
        const uint32_t p = bits(l, two ? 28 : 30, 2), m = bits(l, two ? 20 : 22, 2), b = bits(l, two ? 16 : 18, 2);
        if (p == 1 && m == 1) {
            k.form = BlendForm::MemoryOnly;
        } else if (m == 1) {
            k.form = BlendForm::AddMemoryTimesB;
            // Indexed by the b selector. In one-cycle mode, other_mode_l = 0x00404000 has p = 0, m
            // = 1 and b = 0: memory is multiplied by one minus source alpha and added.
            static const MemoryFactor factors[] = {MemoryFactor::InvSrcAlpha, MemoryFactor::DstAlpha, MemoryFactor::One,
                                                   MemoryFactor::Zero};
            k.memory = factors[b];
        } else if (p == 1) {
            k.form = BlendForm::MemoryTimesA;
            k.memory = MemoryFactor::SrcAlpha;
        } else {
            k.form = BlendForm::NoMemory;
        }
    }
    // The form takes bits 8 to 10 of the flags word, above the kFlag bits. It reaches the pixel
    // variant with that word, so draws of different forms don't share a pipeline variant.
    flags |= static_cast<uint32_t>(k.form) << 8;
    // Depth applies to triangles in one- and two-cycle modes, and needs both a depth image and the
    // geometry mode's depth bit. Bits 4 and 5 of other_mode_l then switch comparing and writing
    // separately.
    if (!rect && cycle != kCycleFill && cycle != kCycleCopy && rdp.depth_image != 0 && (geometry_mode_ & G_ZBUFFER)) {
        k.depth_test = rdp.other_mode_l & (1u << 4);
        k.depth_write = rdp.other_mode_l & (1u << 5);
    }
    w[11] = flags;
    w[20] = uint32_t(rdp.key_center[0]) << 24 | uint32_t(rdp.key_center[1]) << 16 | uint32_t(rdp.key_center[2]) << 8;
    // The mask keeps a negative first value from spilling its sign bits over the second: -1 goes
    // in as 0xFFFF.
    w[21] = (static_cast<uint32_t>(rdp.convert[4]) & 0xFFFF) | static_cast<uint32_t>(rdp.convert[5]) << 16;
    w[22] = uint32_t(rdp.key_scale[0]) << 24 | uint32_t(rdp.key_scale[1]) << 16 | uint32_t(rdp.key_scale[2]) << 8;
    *key = k;
    // A change that leads to the same record shares the last index. state_reused_ stays false even
    // then, because the colour image address is not in the record and emit still has to compare
    // the target.
    if (out.states.empty() || std::memcmp(&out.states.back(), &s, sizeof s) != 0)
        out.states.push_back(s);
    state_dirty_ = false;
    // Remembers what the record was built for; the test at the top compares against these.
    state_list_ = &out;
    state_count_ = static_cast<uint32_t>(out.states.size());
    state_textured_ = textured;
    state_tile_ = tile;
    state_rect_ = rect;
    state_key_ = k;
    // Kept with the record for emit. The scissor and colour image commands raise state_dirty_, so
    // this can't go stale while the record is reused.
    state_scissor_ = scissor_rect();
    return state_count_ - 1;
}

// Fills three words for the pixel shader: where the replacement starts plus one (0 when there is
// none), its size, and the size of the tile it stands for.
void Interpreter::find_replacement(const TileDescriptor& tile, const uint32_t* tile_words, uint32_t* words) {
    // Hashing a tile costs as much as reading it: the answer holds until TMEM or the tile changes.
    if (!replacement_tile_valid_ ||
        std::memcmp(replacement_tile_words_, tile_words, sizeof replacement_tile_words_) != 0 ||
        ((replacement_words_[2] >> 31) != ((rdp.other_mode_h >> 15) & 1))) {
        std::memcpy(replacement_tile_words_, tile_words, sizeof replacement_tile_words_);
        replacement_tile_valid_ = true;
        // Cleared first, so that a tile without a replacement doesn't inherit the one found before
        // it.
        replacement_words_[0] = replacement_words_[1] = 0;
        const uint64_t hash = texture_hash(rdp, tile);
        // Corners are inclusive and in quarter texels: uls = 0 and lrs = 124 give 31 - 0 + 1 = 32.
        // The min stops the subtraction from wrapping when uls lies beyond lrs; the width is then
        // 1.
        const uint32_t tw = (tile.lrs >> 2) - std::min<uint32_t>(tile.uls >> 2, tile.lrs >> 2) + 1;
        const uint32_t th = (tile.lrt >> 2) - std::min<uint32_t>(tile.ult >> 2, tile.lrt >> 2) + 1;
        // Bit 31 holds the bit of other_mode_h under which the hash was taken, so that the test
        // above notices when it changes. It is masked off before the words go into the record.
        replacement_words_[2] = (tw & 0xFFFF) | (th & 0x7FFF) << 16 | ((rdp.other_mode_h >> 15) & 1) << 31;
        if (hash != 0 && report_hashes_ &&
            std::find(reported_hashes_.begin(), reported_hashes_.end(), hash) == reported_hashes_.end()) {
            // A ring: once it is full the oldest hash is overwritten, and that texture may be
            // printed again later.
            reported_hashes_[reported_next_++ % reported_hashes_.size()] = hash;
            std::fprintf(stderr, "RT64: texture %016llx (%u x %u, format %u, size %u)\n",
                         static_cast<unsigned long long>(hash), tw, th, tile.fmt, tile.siz);
        }
        if (const TexturePackStore::Replacement* r = hash != 0 ? packs_->find(hash) : nullptr) {
            replacement_words_[0] = r->offset + 1;
            replacement_words_[1] = (r->width & 0xFFFF) | r->height << 16;
        }
    }
    words[0] = replacement_words_[0];
    words[1] = replacement_words_[1];
    words[2] = replacement_words_[2] & 0x7FFFFFFF;
}

// Appends the vertices and either lengthens the last draw or pushes a new one. The count vertices
// must share one state index, since the variant is taken from the first. current_state must have
// run just before, because its scissor and reuse flag are read here.
void Interpreter::emit(DrawList& out, const GpuVertex* vertices, uint32_t count, const PipelineKey& key) {
    // The scissor and colour image are those of the state record the draw just
    // took; a draw that reused the record of the draw before it has that
    // draw's target (unless a depth clear came between) and target height.
    const RectI scissor = state_scissor_;
    // Drawing over the image remembered in depth_fill_ means it no longer holds a plain fill, so
    // it can't later be turned into a depth clear.
    if (depth_fill_.valid && depth_fill_.address == rdp.color_image.address)
        depth_fill_.valid = false;
    if (!state_reused_) {
        ensure_target(out);
        uint32_t& height = out.height_of(rdp.color_image.address);
        // The height grows to the deepest scissor bottom and never shrinks within a list.
        height = std::max<uint32_t>(height, static_cast<uint32_t>(scissor.bottom));
    } else if (!target_set_) {
        ensure_target(out);
    }
    const uint32_t first = static_cast<uint32_t>(out.vertices.size());
    for (uint32_t i = 0; i < count; ++i)
        out.vertices.push_back(vertices[i]);
    const PixelVariant variant = pixel_variant(out.states[vertices[0].state]);
    if (!out.ops.empty()) {
        DrawOp& last = out.ops.back();
        // A draw joins the one before it if pipeline, scissor and variant agree and its vertices
        // follow on directly: two such triangles become one draw of 6 vertices. The state indices
        // may differ, as each vertex carries its own. A target switch or depth clear in between is
        // then the last operation and prevents the merge.
        if (last.type == OpType::Draw && last.pipeline == key.packed() && last.scissor == scissor &&
            last.variant == variant && last.first_vertex + last.vertex_count == first) {
            last.vertex_count += count;
            return;
        }
    }
    DrawOp op;
    op.type = OpType::Draw;
    op.first_vertex = first;
    op.vertex_count = count;
    op.pipeline = key.packed();
    op.variant = variant;
    op.scissor = scissor;
    out.ops.push_back(op);
}

// Checks the indices, culls, moves vertices placed under an old viewport, and emits. Culling comes
// before current_state, so a culled triangle adds neither a state record nor a target switch.
void Interpreter::triangle(uint32_t a, uint32_t b, uint32_t c, DrawList& out) {
    const uint32_t capacity = microcode_ == Application::Microcode::F3D ? 16 : 32;
    if (a >= capacity || b >= capacity || c >= capacity || !vertices_[a].loaded || !vertices_[b].loaded ||
        !vertices_[c].loaded) {
        flag(report.bad_vertex, "triangle names a vertex past the loaded buffer", a << 16 | b << 8 | c);
        return;
    }
    Vertex* v[3] = {&vertices_[a], &vertices_[b], &vertices_[c]};
    if (geometry_mode_ & (G_CULL_FRONT | G_CULL_BACK)) {
        float sx[3], sy[3];
        // Facing is judged after dividing by w, which makes sense only when all three corners lie
        // in front of the eye. A triangle with a corner at w <= 0 is passed on unculled for the
        // GPU to clip.
        bool all_front = true;
        for (int i = 0; i < 3; ++i) {
            const float w = v[i]->clip[3];
            if (w <= 0.0f)
                all_front = false;
            sx[i] = w != 0.0f ? v[i]->clip[0] / w : 0.0f;
            sy[i] = w != 0.0f ? -v[i]->clip[1] / w : 0.0f;
        }
        if (all_front) {
            // Twice the signed area with y pointing down, so a triangle that runs
            // counter-clockwise on screen is negative and counts as front. Corners (0,0), (1,0),
            // (0,1) in clip space at w = 1 give 1 * -1 - 0 = -1: kept under G_CULL_BACK, dropped
            // under G_CULL_FRONT. Zero area is dropped by either.
            const float area = (sx[1] - sx[0]) * (sy[2] - sy[0]) - (sx[2] - sx[0]) * (sy[1] - sy[0]);
            if ((geometry_mode_ & G_CULL_BACK) && area >= 0.0f)
                return;
            if ((geometry_mode_ & G_CULL_FRONT) && area <= 0.0f)
                return;
        }
    }
    PipelineKey key;
    const uint32_t state = current_state(out, texture_on_ != 0, texture_tile_, false, &key);
    GpuVertex g[3];
    for (int i = 0; i < 3; ++i) {
        Vertex& vertex = *v[i];
        // The new position is stored back with the current stamp, so neighbouring triangles that
        // share the vertex don't compute it again.
        if (vertex.viewport_stamp != viewport_stamp_) {
            const float vsx = viewport_scale_[0] / 4.0f, vsy = viewport_scale_[1] / 4.0f, vsz = viewport_scale_[2];
            const float vtx = viewport_translate_[0] / 4.0f, vty = viewport_translate_[1] / 4.0f,
                        vtz = viewport_translate_[2];
            const float* p = vertex.clip;
            vertex.gpu.position[0] = p[0] * vsx + p[3] * vtx;
            vertex.gpu.position[1] = -p[1] * vsy + p[3] * vty;
            vertex.gpu.position[2] = (p[2] * vsz + p[3] * vtz) / 1023.0f;
            vertex.gpu.position[3] = p[3];
            vertex.viewport_stamp = viewport_stamp_;
        }
        // The state index goes into the copy, since the same loaded vertex may be drawn again
        // under another state.
        g[i] = vertex.gpu;
        g[i].state = state;
    }
    emit(out, g, 3, key);
}

namespace {
// Writes two triangles over corners numbered top left, top right, bottom left, bottom right; st
// must follow the same numbering. With w = 1 the positions are plain pixels. Depth is 0 and the
// colour white.
void rect_vertices(GpuVertex* g, float x0, float y0, float x1, float y1, const float st[4][2], uint32_t state) {
    const float corners[4][2] = {{x0, y0}, {x1, y0}, {x0, y1}, {x1, y1}};
    const int order[6] = {0, 1, 2, 2, 1, 3};
    for (int i = 0; i < 6; ++i) {
        const int c = order[i];
        g[i] = GpuVertex{{corners[c][0], corners[c][1], 0.0f, 1.0f}, {1, 1, 1, 1}, {st[c][0], st[c][1]}, state, 0};
    }
}
}  // namespace

// w1 holds the tile and the upper-left corner, w0 the lower-right, all in quarter pixels. half1
// holds the starting s and t with 5 fraction bits, half2 their steps with 10. The tile comes from
// the command, and the rectangle is textured whether or not triangles currently are.
void Interpreter::texture_rectangle(uint32_t w0, uint32_t w1, uint32_t half1, uint32_t half2, bool flip,
                                    DrawList& out) {
    const uint32_t cycle = bits(rdp.other_mode_h, 20, 2);
    const uint32_t tile = bits(w1, 24, 3);
    float x0 = bits(w1, 12, 12) / 4.0f, y0 = bits(w1, 0, 12) / 4.0f;
    float x1 = bits(w0, 12, 12) / 4.0f, y1 = bits(w0, 0, 12) / 4.0f;
    float dsdx = static_cast<int16_t>(half2 >> 16) / 1024.0f, dtdy = static_cast<int16_t>(half2 & 0xFFFF) / 1024.0f;
    const float s = static_cast<int16_t>(half1 >> 16) / 32.0f, t = static_cast<int16_t>(half1 & 0xFFFF) / 32.0f;
    if (cycle == kCycleCopy || cycle == kCycleFill) {
        // In copy and fill modes the lower-right corner is inclusive and whole pixels are covered,
        // so corners 0 and 319 give x0 = 0 and x1 = 320.
        x0 = std::floor(x0);
        y0 = std::floor(y0);
        x1 = std::floor(x1) + 1.0f;
        y1 = std::floor(y1) + 1.0f;
        // Copy mode gives the s step for four pixels at a time: 0x1000 is 4.0, or 1 texel per
        // pixel.
        if (cycle == kCycleCopy)
            dsdx /= 4.0f;
    }
    // Leaving before current_state means an empty rectangle adds no record and no target switch.
    if (x1 <= x0 || y1 <= y0)
        return;
    // Texture coordinates at the corners, so that pixel (x, y) samples
    // s + (x - x0) * dsdx exactly at its centre.
    float st[4][2];
    const float corners[4][2] = {{x0, y0}, {x1, y0}, {x0, y1}, {x1, y1}};
    for (int c = 0; c < 4; ++c) {
        // The half pixel moves the start to the first pixel's centre. For s = 0, a step of 1 and
        // 32 pixels, the edges get -0.5 and 31.5, and the first centre gets exactly 0.
        const float dx = corners[c][0] - x0 - 0.5f, dy = corners[c][1] - y0 - 0.5f;
        // Flipped, s advances down the screen and t across it.
        if (flip) {
            st[c][0] = s + dy * dsdx;
            st[c][1] = t + dx * dtdy;
        } else {
            st[c][0] = s + dx * dsdx;
            st[c][1] = t + dy * dtdy;
        }
    }
    PipelineKey key;
    const uint32_t state = current_state(out, true, tile, true, &key);
    GpuVertex g[6];
    rect_vertices(g, x0, y0, x1, y1, st, state);
    emit(out, g, 6, key);
}

// Becomes a depth clear when the fill goes to the current depth image, and an ordinary untextured
// draw otherwise. A fill of a 16-bit image is also remembered, because that image may be named as
// the depth image afterwards.
void Interpreter::fill_rectangle(uint32_t w0, uint32_t w1, DrawList& out) {
    const uint32_t cycle = bits(rdp.other_mode_h, 20, 2);
    float x0 = bits(w1, 12, 12) / 4.0f, y0 = bits(w1, 0, 12) / 4.0f;
    float x1 = bits(w0, 12, 12) / 4.0f, y1 = bits(w0, 0, 12) / 4.0f;
    if (cycle == kCycleCopy || cycle == kCycleFill) {
        x0 = std::floor(x0);
        y0 = std::floor(y0);
        x1 = std::floor(x1) + 1.0f;
        y1 = std::floor(y1) + 1.0f;
    }
    if (x1 <= x0 || y1 <= y0)
        return;
    const RectI scissor = scissor_rect();
    // A clear is no scissored draw, so its area is cut to the scissor here.
    const RectI filled{
        std::max(scissor.left, static_cast<int32_t>(x0)), std::max(scissor.top, static_cast<int32_t>(y0)),
        std::min(scissor.right, static_cast<int32_t>(x1)), std::min(scissor.bottom, static_cast<int32_t>(y1))};
    // The depth is the top 14 bits of the upper 16-bit pixel: 0xFFFCFFFC gives 0x3FFF, which is
    // 1.0.
    const float depth_value = static_cast<float>((rdp.fill_color >> 18) & 0x3FFF) / 16383.0f;
    if (cycle == kCycleFill && rdp.depth_image != 0 && rdp.color_image.address == rdp.depth_image) {
        push_depth_clear(out, rdp.depth_image, rdp.color_image.width, depth_value, filled);
        return;
    }
    const float st[4][2] = {};
    PipelineKey key;
    const uint32_t state = current_state(out, false, 0, true, &key);
    GpuVertex g[6];
    rect_vertices(g, x0, y0, x1, y1, st, state);
    emit(out, g, 6, key);
    // Must come after emit, which drops a remembered fill of the image it draws to and would
    // discard this one at once.
    if (cycle == kCycleFill && rdp.color_image.siz == 2)
        depth_fill_ = {true, rdp.color_image.address, rdp.color_image.width, depth_value, filled};
}

// The clear names its own image through a 16-bit depth key. Clearing target_set_ afterwards makes
// the next draw issue a target switch again, even when it reuses its state record.
void Interpreter::push_depth_clear(DrawList& out, uint32_t address, uint16_t width, float value, const RectI& area) {
    DrawOp op;
    op.type = OpType::ClearDepth;
    op.depth_address = address;
    op.color = FramebufferKey{address, 2, width, FramebufferKind::Depth};
    op.scissor = area;
    op.depth_value = value;
    out.ops.push_back(op);
    target_set_ = false;
}

// Copies length bytes (a multiple of 4) of RDRAM from source into TMEM at dest,
// XOR-ing each destination address with mask; word-aligned sources go a word at a time.
static void copy_to_tmem(std::array<uint8_t, 4096>& tmem, const uint8_t* rdram, uint32_t source, uint32_t dest,
                         uint32_t length, uint32_t mask) {
    // The word path needs dest aligned as well. Callers pass masks of 0, 4 or 8, which move whole
    // words and leave the order of bytes inside them alone, so both paths store the same bytes.
    if ((source & 3) == 0 && (dest & 3) == 0 && (length & 3) == 0) {
        for (uint32_t i = 0; i < length; i += 4) {
            uint32_t v;
            std::memcpy(&v, rdram + source + i, 4);
            // RDRAM words are in host order; reversing them gives the bytes in arrival order. The
            // 0xFFC below wraps the address inside the 4 KiB and keeps it word-aligned.
            v = __builtin_bswap32(v);
            std::memcpy(tmem.data() + (((dest + i) ^ mask) & 0xFFC), &v, 4);
        }
        return;
    }
    // The ^ 3 finds a big-endian byte inside a host-order word: byte 0 lies at offset 3.
    for (uint32_t i = 0; i < length; ++i)
        tmem[((dest + i) ^ mask) & 0xFFF] = rdram[(source + i) ^ 3];
}

void Interpreter::load_block(uint32_t w0, uint32_t w1) {
    const uint32_t tile = rdp::kTileIndex.of(w1);
    const uint32_t uls = rdp::kCoordinateHigh.of(w0), ult = rdp::kCoordinateLow.of(w0),
                   lrs = rdp::kCoordinateHigh.of(w1), dxt = rdp::kLoadBlockDxt.of(w1);
    const ImageDescriptor& image = rdp.texture_image;
    TileDescriptor& t = rdp.tiles[tile];
    // The tile's coordinates are overwritten before the checks, so they change even when the load
    // is then refused. lrt receives dxt, not a coordinate.
    t.uls = static_cast<uint16_t>(uls << rdp::kLoadBlockShift);
    t.ult = static_cast<uint16_t>(ult << rdp::kLoadBlockShift);
    t.lrs = static_cast<uint16_t>(lrs << rdp::kLoadBlockShift);
    t.lrt = static_cast<uint16_t>(dxt);
    if (lrs < uls)
        return;
    const uint32_t texels = std::min<uint32_t>(lrs - uls + 1, 2048);
    // A texel has 4 << siz bits, so shifting by siz and halving gives bytes, rounded up to whole
    // 64-bit words: 100 texels of 4 bits are 50 bytes and load as 56.
    const uint32_t bytes = (((texels << image.siz) >> 1) + 7) & ~7u;
    const uint32_t source = image.address + (((ult * image.width + uls) << image.siz) >> 1);
    const uint32_t dest = t.tmem * 8u;
    // The word loaders below write without wrapping, so the whole range has to fit.
    if (dest + bytes > 4096) {
        flag(report.bad_tmem, "texture load past the 4 KiB of TMEM", dest + bytes);
        return;
    }
    if (!read_ok(source, bytes)) {
        flag(report.bad_address, "texture load from outside RDRAM", source);
        return;
    }
    const uint32_t swap = t.siz == 3 ? 8 : 4;
    // An unaligned source can't be read as host-order words, so it goes through the byte path
    // eight bytes at a time. That path doesn't compare, so TMEM counts as changed.
    if ((source & 3) != 0) {
        for (uint32_t word = 0; word < bytes / 8; ++word) {
            const uint32_t line = (word * dxt) >> 11;
            copy_to_tmem(rdp.tmem, rdram_, source + word * 8, dest + word * 8, 8, (line & 1) ? swap : 0);
        }
        tmem_dirty_ = true;
        return;
    }
    // A load that leaves TMEM as it was (the same texture again) keeps the
    // image the draws already have.
    const uint8_t* from = rdram_ + source;
    uint8_t* tmem = rdp.tmem.data();
    if (swap == 4) {
        // The flag is raised but never lowered here: an earlier load may still be waiting for its
        // first textured draw.
        if (block_load_words(from, tmem + dest, bytes / 8, dxt))
            tmem_dirty_ = true;
        return;
    }
    // Odd lines of 32-bit texels trade places with the neighbouring word
    // (TMEM address ^ 8) instead of exchanging their halves.
    uint64_t changed = 0;
    for (uint32_t word = 0; word < bytes / 8; ++word) {
        const bool odd = ((word * dxt) >> 11) & 1;
        uint64_t v, was;
        std::memcpy(&v, from + word * 8, 8);
        v = __builtin_bswap64(v);
        // After the byte reversal the two halves are exchanged; this puts them back, giving plain
        // arrival order on odd and even lines alike.
        v = v >> 32 | v << 32;
        // The ^ 8 stays within a 16-byte pair, so the last word, at 4088, moves to 4080 and the
        // store remains inside TMEM.
        uint8_t* to = tmem + ((dest + word * 8) ^ (odd ? 8 : 0));
        std::memcpy(&was, to, 8);
        changed |= was ^ v;
        std::memcpy(to, &v, 8);
    }
    if (changed != 0)
        tmem_dirty_ = true;
}

void Interpreter::load_tile(uint32_t w0, uint32_t w1) {
    const uint32_t tile = rdp::kTileIndex.of(w1);
    TileDescriptor& t = rdp.tiles[tile];
    t.uls = static_cast<uint16_t>(rdp::kCoordinateHigh.of(w0));
    t.ult = static_cast<uint16_t>(rdp::kCoordinateLow.of(w0));
    t.lrs = static_cast<uint16_t>(rdp::kCoordinateHigh.of(w1));
    t.lrt = static_cast<uint16_t>(rdp::kCoordinateLow.of(w1));
    const ImageDescriptor& image = rdp.texture_image;
    const uint32_t sl = t.uls >> 2, tl = t.ult >> 2, sh = t.lrs >> 2, th = t.lrt >> 2;
    if (sh < sl || th < tl)
        return;
    const uint32_t row_bytes = ((sh - sl + 1) << image.siz) >> 1;
    // For 32-bit texels a row takes twice the words that the tile's line field states.
    const uint32_t stride = t.line * 8u * (image.siz == 3 ? 2u : 1u);
    const uint32_t rows = th - tl + 1;
    const uint32_t dest = t.tmem * 8u;
    // The last row needs just its own bytes, not a full stride.
    if (dest + (rows - 1) * stride + row_bytes > 4096) {
        flag(report.bad_tmem, "texture load past the 4 KiB of TMEM", dest + rows * stride);
        return;
    }
    const uint32_t first = image.address + (((tl * image.width + sl) << image.siz) >> 1);
    // One past the last byte of the final row. If it is less than first, the address arithmetic
    // wrapped, and the load is refused before anything is read.
    const uint32_t last = image.address + (((th * image.width + sl) << image.siz) >> 1) + row_bytes;
    if (last < first || !read_ok(first, last - first)) {
        flag(report.bad_address, "texture load from outside RDRAM", first);
        return;
    }
    const uint32_t swap = image.siz == 3 ? 8 : 4;
    for (uint32_t r = 0; r < rows; ++r) {
        const uint32_t source = image.address + ((((tl + r) * image.width + sl) << image.siz) >> 1);
        // Odd and even are counted from the first row loaded, not from the top of the image.
        const uint32_t mask = (r & 1) ? swap : 0;
        if ((row_bytes & 3) == 0) {
            copy_to_tmem(rdp.tmem, rdram_, source, dest + r * stride, row_bytes, mask);
        } else {
            for (uint32_t b = 0; b < row_bytes; ++b)
                rdp.tmem[((dest + r * stride + b) ^ mask) & 0xFFF] = read_u8(source + b);
        }
    }
    // Unlike load_block this doesn't compare old and new bytes, so the next textured draw goes
    // back to the cache.
    tmem_dirty_ = true;
}

// Loads 16-bit palette entries, each repeated four times to fill a 64-bit word. 256 entries
// therefore take 2048 bytes and just fit when the tile starts at TMEM word 256. Of the tile, its
// TMEM address is read and nothing is changed.
void Interpreter::load_tlut(uint32_t w0, uint32_t w1) {
    const uint32_t tile = rdp::kTileIndex.of(w1);
    const TileDescriptor& t = rdp.tiles[tile];
    const uint32_t sl = rdp::kCoordinateHigh.of(w0) >> 2, tl = rdp::kCoordinateLow.of(w0) >> 2,
                   sh = rdp::kCoordinateHigh.of(w1) >> 2;
    if (sh < sl)
        return;
    const uint32_t count = sh - sl + 1;
    const uint32_t dest = t.tmem * 8u;
    if (dest + count * 8 > 4096) {
        flag(report.bad_tmem, "palette load past the 4 KiB of TMEM", dest + count * 8);
        return;
    }
    // Entries are two bytes each whatever size the texture image was declared with.
    const uint32_t source = rdp.texture_image.address + (tl * rdp.texture_image.width + sl) * 2;
    if (!read_ok(source, count * 2)) {
        flag(report.bad_address, "palette load from outside RDRAM", source);
        return;
    }
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t hi = read_u8(source + i * 2), lo = read_u8(source + i * 2 + 1);
        for (uint32_t copy = 0; copy < 4; ++copy) {
            rdp.tmem[(dest + i * 8 + copy * 2) & 0xFFF] = hi;
            rdp.tmem[(dest + i * 8 + copy * 2 + 1) & 0xFFF] = lo;
        }
    }
    tmem_dirty_ = true;
}

// Applies one RDP command. Most just store fields for the next draw's state record, so the work is
// put off until current_state. Image addresses must already be free of segments, as command() sees
// to.
void Interpreter::rdp_command(uint32_t w0, uint32_t w1, DrawList& out) {
    const uint32_t op = w0 >> 24;
    // Every command but the draws and the syncs sets state a draw reads.
    const bool draws = op == 0xE4 || op == 0xE5 || op == 0xF6;
    const bool no_op = op == 0xC0 || (op >= 0xE6 && op <= 0xE9);
    if (!draws && !no_op)
        state_dirty_ = true;
    switch (op) {
        case 0xC0:
        case 0xE6:
        case 0xE7:
        case 0xE8:
        case 0xE9:
            break;  // no-op and syncs
        case 0xE4:
        case 0xE5:
            // command() sends its rectangles straight to texture_rectangle, so this case relies on
            // the halves stored last.
            texture_rectangle(w0, w1, half1_, half2_, op == 0xE5, out);
            break;
        case 0xEA:
            rdp.key_center[1] = static_cast<uint8_t>(rdp::kKeyCenterG.of(w1));
            rdp.key_scale[1] = static_cast<uint8_t>(rdp::kKeyScaleG.of(w1));
            rdp.key_center[2] = static_cast<uint8_t>(rdp::kKeyCenterB.of(w1));
            rdp.key_scale[2] = static_cast<uint8_t>(rdp::kKeyScaleB.of(w1));
            rdp.key_width[1] = static_cast<uint16_t>(rdp::kKeyWidthG.of(w0));
            rdp.key_width[2] = static_cast<uint16_t>(rdp::kKeyWidthB.of(w0));
            break;
        case 0xEB:
            rdp.key_center[0] = static_cast<uint8_t>(rdp::kKeyCenterR.of(w1));
            rdp.key_scale[0] = static_cast<uint8_t>(rdp::kKeyScaleR.of(w1));
            rdp.key_width[0] = static_cast<uint16_t>(rdp::kKeyWidthR.of(w1));
            break;
        case 0xEC: {
            // Six signed fields are packed downward from bit 45 of the joined words, and one may
            // cross the word boundary, hence the 64-bit value. The sign is extended by hand: in
            // nine bits, 0x1FF becomes 511 - 512 = -1.
            const uint64_t v = (uint64_t{w0 & 0x00FFFFFF} << 32) | w1;
            constexpr uint32_t mask = (1u << rdp::kConvertBits) - 1, sign = 1u << (rdp::kConvertBits - 1);
            for (int i = 0; i < 6; ++i) {
                int32_t k = static_cast<int32_t>((v >> (45 - rdp::kConvertBits * i)) & mask);
                if (k & sign)
                    k -= static_cast<int32_t>(mask + 1);
                rdp.convert[i] = k;
            }
            break;
        }
        case 0xED:
            rdp.scissor_ulx = static_cast<int32_t>(rdp::kCoordinateHigh.of(w0));
            rdp.scissor_uly = static_cast<int32_t>(rdp::kCoordinateLow.of(w0));
            rdp.scissor_lrx = static_cast<int32_t>(rdp::kCoordinateHigh.of(w1));
            rdp.scissor_lry = static_cast<int32_t>(rdp::kCoordinateLow.of(w1));
            rdp.scissor_mode = static_cast<uint8_t>(rdp::kScissorMode.of(w1));
            break;
        case 0xEE:
            rdp.prim_z = static_cast<uint16_t>(rdp::kPrimDepthZ.of(w1));
            rdp.prim_dz = static_cast<uint16_t>(rdp::kPrimDepthDeltaZ.of(w1));
            break;
        case 0xEF:
            // Replaces both mode words whole, where commands 0xB9 and 0xBA change a single field.
            rdp.other_mode_h = w0 & 0x00FFFFFF;
            rdp.other_mode_l = w1;
            break;
        case 0xF0:
            load_tlut(w0, w1);
            break;
        case 0xF2: {
            // Sets just the tile's extent. TMEM isn't touched, but the packed tile words change,
            // which makes find_replacement hash again.
            TileDescriptor& t = rdp.tiles[rdp::kTileIndex.of(w1)];
            t.uls = static_cast<uint16_t>(rdp::kCoordinateHigh.of(w0));
            t.ult = static_cast<uint16_t>(rdp::kCoordinateLow.of(w0));
            t.lrs = static_cast<uint16_t>(rdp::kCoordinateHigh.of(w1));
            t.lrt = static_cast<uint16_t>(rdp::kCoordinateLow.of(w1));
            break;
        }
        case 0xF3:
            load_block(w0, w1);
            break;
        case 0xF4:
            load_tile(w0, w1);
            break;
        case 0xF5: {
            // Describes how a tile reads TMEM and leaves its coordinates as they were. Loads use
            // the line and tmem fields too, so this must come before the load that relies on them.
            TileDescriptor& t = rdp.tiles[rdp::kTileIndex.of(w1)];
            t.fmt = static_cast<uint8_t>(rdp::kTileFormat.of(w0));
            t.siz = static_cast<uint8_t>(rdp::kTileSize.of(w0));
            t.line = static_cast<uint16_t>(rdp::kTileLine.of(w0));
            t.tmem = static_cast<uint16_t>(rdp::kTileTmem.of(w0));
            t.palette = static_cast<uint8_t>(rdp::kTilePalette.of(w1));
            t.cmt = static_cast<uint8_t>(rdp::kTileClampT.of(w1));
            t.maskt = static_cast<uint8_t>(rdp::kTileMaskT.of(w1));
            t.shiftt = static_cast<uint8_t>(rdp::kTileShiftT.of(w1));
            t.cms = static_cast<uint8_t>(rdp::kTileClampS.of(w1));
            t.masks = static_cast<uint8_t>(rdp::kTileMaskS.of(w1));
            t.shifts = static_cast<uint8_t>(rdp::kTileShiftS.of(w1));
            break;
        }
        case 0xF6:
            fill_rectangle(w0, w1, out);
            break;
        case 0xF7:
            // Kept raw, since its meaning depends on the target: a 32-bit colour, two 16-bit
            // pixels, or a depth value.
            rdp.fill_color = w1;
            break;
        case 0xF8:
            rdp.fog_color = w1;
            break;
        case 0xF9:
            rdp.blend_color = w1;
            break;
        case 0xFA:
            rdp.prim_color = w1;
            rdp.prim_min_level = static_cast<uint8_t>(rdp::kPrimMinLevel.of(w0));
            rdp.prim_lod_frac = static_cast<uint8_t>(rdp::kPrimLodFraction.of(w0));
            break;
        case 0xFB:
            rdp.env_color = w1;
            break;
        case 0xFC:
            rdp.combine_w0 = w0;
            rdp.combine_w1 = w1;
            break;
        case 0xFD:
        case 0xFF: {
            ImageDescriptor& image = op == 0xFD ? rdp.texture_image : rdp.color_image;
            image.fmt = static_cast<uint8_t>(rdp::kImageFormat.of(w0));
            image.siz = static_cast<uint8_t>(rdp::kImageSize.of(w0));
            // The command stores the width less one.
            image.width = static_cast<uint16_t>(rdp::kImageWidth.of(w0) + 1);
            image.address = w1 & rdp::kImageAddressMask;
            break;
        }
        case 0xFE:
            rdp.depth_image = w1 & rdp::kImageAddressMask;
            // The image filled last has now been named as the depth image, so that fill was meant
            // as a depth clear, and one is issued with the area and value remembered. The colour
            // fill stays in the list. Dropping the record keeps the clear from being issued twice.
            if (depth_fill_.valid && depth_fill_.address == rdp.depth_image) {
                push_depth_clear(out, rdp.depth_image, depth_fill_.width, depth_fill_.value, depth_fill_.area);
                depth_fill_.valid = false;
            }
            break;
        default:
            flag(report.bad_opcode, "unknown RDP command", w0);
            break;
    }
}

}  // namespace RT64
