// Writer and checked reader of the renderer's semantic-state blob.

#include "corevisor/src/renderer/SemanticState.h"

#include <cmath>
#include <cstring>

namespace reluxui::renderer::semantic {

namespace {

// Turns the RDP state, VI registers and framebuffer planes into a flat little-endian blob and
// back. Writer appends the fields in a fixed order with no names between them, and Reader takes
// them in the same order, so write and parse have to change together. Errors in the header fields
// gather in Reader and are tested once, before the section count is used; each section is then
// checked as it is read. The two eligibility tests tell an exporter which planes it may store, and
// parse applies its own bounds to the planes it reads.
constexpr uint8_t kMagic[4] = {'3', 'C', 'H', 'P'};

class Writer {
public:
    explicit Writer(std::vector<uint8_t>& out) : out_(out) {}
    void u8(uint32_t v) { out_.push_back(static_cast<uint8_t>(v)); }
    void u16(uint32_t v) { put(v, 2); }
    void u32(uint32_t v) { put(v, 4); }
    void u64(uint64_t v) { put(v, 8); }
    void f32(float v) {
        uint32_t bits = 0;
        std::memcpy(&bits, &v, 4);
        u32(bits);
    }
    void bytes(const uint8_t* data, size_t size) { out_.insert(out_.end(), data, data + size); }
    // An RGBA8888 colour (red in the top byte) as four channels / 255.
    void color(uint32_t rgba) {
        // For 0xFF800040 the channels come out as 1.0, 128/255 = 0.502, 0.0 and 64/255 = 0.251,
        // red first.
        for (int shift = 24; shift >= 0; shift -= 8)
            f32(float((rgba >> shift) & 0xFF) / 255.0f);
    }

private:
    // Lowest byte first whatever the host's byte order: 0x1234 with n = 2 becomes 0x34, 0x12.
    void put(uint64_t v, int n) {
        for (int i = 0; i < n; ++i)
            out_.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
    std::vector<uint8_t>& out_;
};

// Reads the fixed-size header; each getter marks the reader bad on a value
// outside its range, so one check at the end refuses the whole blob.
class Reader {
public:
    Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    uint32_t u8(uint32_t max = 0xFF) { return check(get(1), max); }
    uint32_t u16(uint32_t max = 0xFFFF) { return check(get(2), max); }
    uint32_t u32(uint64_t max = 0xFFFFFFFFu) { return check(get(4), max); }
    uint64_t u64() { return get(8); }
    // An out-of-range value is still returned; it is the failed reader, tested through ok(), that
    // keeps it from being used.
    int32_t s32(int32_t min, int32_t max) {
        const auto v = static_cast<int32_t>(static_cast<uint32_t>(get(4)));
        if (v < min || v > max)
            fail("a signed field is out of range");
        return v;
    }
    // A fraction k / scale with k an integer in 0..max, as the writer made it.
    uint32_t fraction(float scale, uint32_t max) {
        const auto bits = static_cast<uint32_t>(get(4));
        float v = 0;
        std::memcpy(&v, &bits, 4);
        // NaN and infinity are refused before lround, whose result for them is unspecified. The
        // multiplication may miss k by a tiny rounding error, so the nearest integer is taken:
        // 128/255 is stored as about 0.50196 and comes back as 128.
        if (!std::isfinite(v) || v < 0.0f || v * scale > float(max) + 0.5f) {
            fail("a colour or level value is out of range");
            return 0;
        }
        return static_cast<uint32_t>(std::lround(v * scale));
    }
    uint32_t color() {
        uint32_t rgba = 0;
        for (int i = 0; i < 4; ++i)
            rgba = rgba << 8 | fraction(255.0f, 255);
        return rgba;
    }
    void bytes(uint8_t* out, size_t n) {
        if (at_ + n > size_) {
            fail("the blob is truncated");
            return;
        }
        std::memcpy(out, data_ + at_, n);
        at_ += n;
    }
    // Comparing n with the bytes left avoids an overflow in at_ + n and keeps at_ from passing
    // size_, which parse relies on when it subtracts at() from size.
    void skip(size_t n) { at_ = n > size_ - at_ ? size_ : at_ + n; }
    void fail(const char* why) {
        if (error_.empty())
            error_ = why;
    }
    size_t at() const { return at_; }
    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }

private:
    uint64_t get(int n) {
        // A short read returns 0 and leaves at_ where it was, so callers can go on reading and
        // test ok() once.
        if (at_ + n > size_) {
            fail("the blob is truncated");
            return 0;
        }
        uint64_t v = 0;
        for (int i = 0; i < n; ++i)
            v |= uint64_t{data_[at_ + i]} << (8 * i);
        at_ += n;
        return v;
    }
    uint32_t check(uint64_t v, uint64_t max) {
        if (v > max)
            fail("a field is out of range");
        return static_cast<uint32_t>(v);
    }
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
    std::string error_;
};

// The VI register words in the blob's order: the fourteen registers with a
// reserved word after the leap register.
constexpr int kViSlots = 15;
// Slots 0 to 8 hold registers 0 to 8, slot 9 is zero, and slots 10 to 14 hold registers 9 to 13.
constexpr int kViReserved = 9;

// The kit's own per-tile words: tile 0's carries the three chroma key widths
// (red, green, blue from bit 0, 12 bits each); the other tiles' are 0.
constexpr unsigned kKeyWidthBits = RT64::rdp::kKeyWidthR.width;
// Three widths of 12 bits fill bits 0 to 35; a set bit above them makes parse refuse the blob.
constexpr uint64_t kOwnWordBits = (uint64_t{1} << (3 * kKeyWidthBits)) - 1;

// Key widths 1, 2 and 3 give 1 | 2 << 12 | 3 << 24 = 0x3002001.
uint64_t own_tile_word(const RT64::RdpState& r, size_t tile) {
    if (tile != 0)
        return 0;
    uint64_t word = 0;
    for (size_t c = 0; c < 3; ++c)
        word |= uint64_t{r.key_width[c] & RT64::rdp::kKeyWidthR.max()} << (kKeyWidthBits * c);
    return word;
}

namespace limits = RT64::rdp;

}  // namespace

std::vector<uint8_t> write(const State& state) {
    std::vector<uint8_t> out;
    out.reserve(kHeaderSize);
    Writer w(out);
    const RT64::RdpState& r = state.rdp;
    w.bytes(kMagic, 4);
    w.u32(kVersion);
    w.u64(state.request_id);
    w.bytes(r.tmem.data(), r.tmem.size());
    // Each tile takes 29 bytes: 13 up to shifts, 8 for the four corner fields and 8 for the own
    // word.
    for (size_t i = 0; i < 8; ++i) {
        const RT64::TileDescriptor& t = r.tiles[i];
        w.u8(t.fmt);
        w.u8(t.siz);
        w.u16(t.line);
        w.u16(t.tmem);
        w.u8(t.palette);
        w.u8(t.cmt);
        w.u8(t.cms);
        w.u8(t.maskt);
        w.u8(t.masks);
        w.u8(t.shiftt);
        w.u8(t.shifts);
        w.u16(t.uls);
        w.u16(t.ult);
        w.u16(t.lrs);
        w.u16(t.lrt);
        w.u64(own_tile_word(r, i));
    }
    w.u8(r.texture_image.fmt);
    w.u8(r.texture_image.siz);
    w.u16(r.texture_image.width);
    w.u32(r.texture_image.address);
    w.u32(r.color_image.address);
    w.u8(r.color_image.fmt);
    w.u8(r.color_image.siz);
    w.u16(r.color_image.width);
    w.u32(r.depth_image);
    w.u32(r.other_mode_h);
    w.u32(r.other_mode_l);
    w.u64(r.combine_w0);
    w.u64(r.combine_w1);
    w.color(r.env_color);
    w.color(r.prim_color);
    // The divisors differ by field and have to match the scales parse passes to fraction: a level
    // fraction of 128 is stored as 0.5 and read back as 0.5 * 256 = 128.
    w.f32(float(r.prim_lod_frac) / 256.0f);
    w.f32(float(r.prim_min_level) / 32.0f);
    // The mask drops bit 15, so the stored fraction cannot exceed 1.0.
    w.f32(float(r.prim_z & 0x7FFF) / 32767.0f);
    w.f32(float(r.prim_dz) / 65535.0f);
    w.color(r.blend_color);
    w.color(r.fog_color);
    w.u32(r.fill_color);
    w.u32(static_cast<uint32_t>(r.scissor_ulx));
    w.u32(static_cast<uint32_t>(r.scissor_uly));
    w.u32(static_cast<uint32_t>(r.scissor_lrx));
    w.u32(static_cast<uint32_t>(r.scissor_lry));
    w.u8(r.scissor_mode);
    // Signed values travel as their 32-bit pattern, and s32 on the reading side restores the sign:
    // -1 is stored as 0xFFFFFFFF.
    for (int32_t k : r.convert)
        w.u32(static_cast<uint32_t>(k));
    for (uint8_t c : r.key_center)
        w.f32(float(c) / 255.0f);
    for (uint8_t s : r.key_scale)
        w.f32(float(s) / 255.0f);
    // reg advances only in slots that hold a register, so the reserved word does not consume one.
    for (int i = 0, reg = 0; i < kViSlots; ++i)
        w.u32(i == kViReserved ? 0 : state.vi[reg++]);
    w.u32(static_cast<uint32_t>(state.sections.size()));
    for (const Section& s : state.sections) {
        w.u32(s.address);
        w.u32(s.width);
        w.u32(s.height);
        w.u8(s.pixel_size);
        w.u8(s.format_tag);
        w.u8(s.kind);
        w.u32(static_cast<uint32_t>(s.data.size()));
        w.bytes(s.data.data(), s.data.size());
    }
    return out;
}

// out is assigned only on success, so a refused blob leaves the caller's state as it was; error is
// set on each refusal.
bool parse(const uint8_t* data, size_t size, State& out, std::string& error, std::string* note) {
    if (note != nullptr)
        note->clear();
    if (data == nullptr) {
        error = "no blob";
        return false;
    }
    if (size < kHeaderSize) {
        error = "the blob is shorter than its header";
        return false;
    }
    if (std::memcmp(data, kMagic, 4) != 0) {
        error = "the blob does not begin with \"3CHP\"";
        return false;
    }
    Reader in(data, size);
    // The magic was compared above; reading it again only moves the reader past it.
    uint8_t magic[4];
    in.bytes(magic, 4);
    if (in.u32() != kVersion) {
        error = "unknown blob version";
        return false;
    }
    State s;
    s.request_id = in.u64();
    RT64::RdpState& r = s.rdp;
    in.bytes(r.tmem.data(), r.tmem.size());
    const RT64::TileDescriptor& most = limits::kTileLimits;
    for (size_t i = 0; i < 8; ++i) {
        RT64::TileDescriptor& t = r.tiles[i];
        t.fmt = static_cast<uint8_t>(in.u8(most.fmt));
        t.siz = static_cast<uint8_t>(in.u8(most.siz));
        t.line = static_cast<uint16_t>(in.u16(most.line));
        t.tmem = static_cast<uint16_t>(in.u16(most.tmem));
        t.palette = static_cast<uint8_t>(in.u8(most.palette));
        t.cmt = static_cast<uint8_t>(in.u8(most.cmt));
        t.cms = static_cast<uint8_t>(in.u8(most.cms));
        t.maskt = static_cast<uint8_t>(in.u8(most.maskt));
        t.masks = static_cast<uint8_t>(in.u8(most.masks));
        t.shiftt = static_cast<uint8_t>(in.u8(most.shiftt));
        t.shifts = static_cast<uint8_t>(in.u8(most.shifts));
        t.uls = static_cast<uint16_t>(in.u16(most.uls));
        t.ult = static_cast<uint16_t>(in.u16(most.ult));
        t.lrs = static_cast<uint16_t>(in.u16(most.lrs));
        t.lrt = static_cast<uint16_t>(in.u16(most.lrt));
        const uint64_t word = in.u64();
        // Tile 0 may use the low 36 bits, and the other tiles must hold 0.
        if ((word & ~(i == 0 ? kOwnWordBits : 0)) != 0)
            in.fail("a tile's own word holds bits the renderer never writes");
        if (i == 0) {
            // Undoes own_tile_word: 0x3002001 gives the widths 1, 2 and 3 again.
            for (size_t c = 0; c < 3; ++c)
                r.key_width[c] = static_cast<uint16_t>((word >> (kKeyWidthBits * c)) & limits::kKeyWidthR.max());
        }
    }
    const RT64::ImageDescriptor& image = limits::kImageLimits;
    r.texture_image.fmt = static_cast<uint8_t>(in.u8(image.fmt));
    r.texture_image.siz = static_cast<uint8_t>(in.u8(image.siz));
    r.texture_image.width = static_cast<uint16_t>(in.u16(image.width));
    r.texture_image.address = in.u32(image.address);
    r.color_image.address = in.u32(image.address);
    r.color_image.fmt = static_cast<uint8_t>(in.u8(image.fmt));
    r.color_image.siz = static_cast<uint8_t>(in.u8(image.siz));
    r.color_image.width = static_cast<uint16_t>(in.u16(image.width));
    r.depth_image = in.u32(limits::kImageAddressMask);
    r.other_mode_h = in.u32();
    r.other_mode_l = in.u32();
    const uint64_t combine0 = in.u64(), combine1 = in.u64();
    // The words are stored in 64 bits but kept in 32, so set upper bits are refused instead of
    // being lost in the cast.
    if ((combine0 >> 32) != 0 || (combine1 >> 32) != 0)
        in.fail("the combine words carry upper bits");
    r.combine_w0 = static_cast<uint32_t>(combine0);
    r.combine_w1 = static_cast<uint32_t>(combine1);
    r.env_color = in.color();
    r.prim_color = in.color();
    r.prim_lod_frac = static_cast<uint8_t>(in.fraction(256.0f, limits::kPrimLodFraction.max()));
    r.prim_min_level = static_cast<uint8_t>(in.fraction(32.0f, limits::kPrimMinLevel.max()));
    r.prim_z = static_cast<uint16_t>(in.fraction(32767.0f, limits::kPrimDepthZ.max()));
    r.prim_dz = static_cast<uint16_t>(in.fraction(65535.0f, limits::kPrimDepthDeltaZ.max()));
    r.blend_color = in.color();
    r.fog_color = in.color();
    r.fill_color = in.u32();
    r.scissor_ulx = in.s32(0, limits::kMaxScissor);
    r.scissor_uly = in.s32(0, limits::kMaxScissor);
    r.scissor_lrx = in.s32(0, limits::kMaxScissor);
    r.scissor_lry = in.s32(0, limits::kMaxScissor);
    r.scissor_mode = static_cast<uint8_t>(in.u8(limits::kScissorMode.max()));
    for (int32_t& k : r.convert)
        k = in.s32(limits::kConvertMin, limits::kConvertMax);
    for (uint8_t& c : r.key_center)
        c = static_cast<uint8_t>(in.fraction(255.0f, limits::kKeyCenterR.max()));
    for (uint8_t& c : r.key_scale)
        c = static_cast<uint8_t>(in.fraction(255.0f, limits::kKeyScaleR.max()));
    for (int i = 0, reg = 0; i < kViSlots; ++i) {
        const uint32_t word = in.u32();
        if (i != kViReserved)
            s.vi[reg++] = word;
    }
    // Nothing is allocated from the count; the loop below ends when the bytes run out, so a huge
    // count merely ends in a note.
    const uint32_t count = in.u32();
    if (!in.ok()) {
        error = in.error();
        return false;
    }
    // The sections, at most `count`. A cut ends the list: the sections before
    // it are kept, the one it falls in is left out whole.
    std::string cut;
    for (uint32_t i = 0; i < count; ++i) {
        const size_t left = size - in.at();
        if (left < kSectionHeaderSize) {
            cut = "the section list ends after " + std::to_string(i) + " of " + std::to_string(count) +
                  (left == 0 ? " sections" : " sections, inside a section header");
            break;
        }
        Section sec;
        sec.address = in.u32();
        sec.width = in.u32();
        sec.height = in.u32();
        sec.pixel_size = static_cast<uint8_t>(in.u8());
        sec.format_tag = static_cast<uint8_t>(in.u8());
        sec.kind = static_cast<uint8_t>(in.u8());
        const uint32_t length = in.u32();
        // The length is compared with what is left before the section's kind or format is looked
        // at, so a cut section is left out and not refused.
        if (size - in.at() < length) {
            cut = "the section list ends after " + std::to_string(i) + " of " + std::to_string(count) +
                  " sections, inside a section's pixels";
            break;
        }
        const bool color = sec.kind == 1, depth = sec.kind == 2;
        if (!color && !depth) {
            error = "unknown framebuffer section kind";
            return false;
        }
        // Colour carries tag 0 with pixel size 2 or 3, and depth carries tag 5 with pixel size 2,
        // as the exporter fills them in.
        if ((color && (sec.format_tag != 0 || (sec.pixel_size != 2 && sec.pixel_size != 3))) ||
            (depth && (sec.format_tag != 5 || sec.pixel_size != 2))) {
            error = "framebuffer section format does not fit its kind";
            return false;
        }
        // The writer emits at most one colour section, then at most one depth section.
        if ((color && !s.sections.empty()) || (depth && !s.sections.empty() && s.sections.back().kind == 2)) {
            error = "framebuffer sections out of order";
            return false;
        }
        // The sides are tested before the plane size is computed from them, and the length must
        // match exactly: 320x240 at pixel size 2 needs 153600 bytes. The sum is 64-bit, so an
        // address near the top of 32 bits cannot wrap.
        if (sec.width == 0 || sec.height == 0 || sec.width > kMaxSide || sec.height > kMaxSide ||
            plane_bytes(sec.width, sec.height, sec.pixel_size) != length ||
            uint64_t{sec.address} + length > kRdramLimit) {
            error = "framebuffer section size or place out of range";
            return false;
        }
        // The pixels are copied, so the blob need not outlive the state.
        sec.data.assign(data + in.at(), data + in.at() + length);
        in.skip(length);
        s.sections.push_back(std::move(sec));
    }
    // Extra bytes are only noted: 16 of them after the last counted section still leave the blob
    // accepted.
    if (cut.empty() && in.at() != size)
        cut = "the last " + std::to_string(size - in.at()) + " bytes follow the counted sections and are ignored";
    if (note != nullptr)
        *note = cut;
    out = std::move(s);
    return true;
}

RT64::ViFramebuffer eligible_color_plane(const std::array<uint32_t, RT64::VI_REGISTER_COUNT>& vi) {
    const RT64::ViFramebuffer fb = RT64::compute_vi_framebuffer(vi);
    if (fb.width == 0 || fb.height == 0 || fb.address > kRdramLimit - 1 || fb.pixel_size < 2 ||
        uint64_t{fb.address} + plane_bytes(fb.width, fb.height, fb.pixel_size) > kRdramLimit) {
        // Width and height 0 mark the plane as not eligible, which callers can test by the width;
        // address and pixel size are kept.
        return RT64::ViFramebuffer{fb.address, 0, 0, fb.pixel_size};
    }
    return fb;
}

// The depth plane borrows the picture's size at 2 bytes per pixel, so for 320x240 it must start at
// or below kRdramLimit - 153600. Address 0 is refused here, though a colour plane may start there.
bool eligible_depth_plane(uint32_t depth_address, const RT64::ViFramebuffer& color) {
    return depth_address >= 1 && depth_address <= kRdramLimit - 1 && color.width != 0 && color.height != 0 &&
           uint64_t{depth_address} + uint64_t{color.width} * color.height * 2 <= kRdramLimit;
}

}  // namespace reluxui::renderer::semantic
