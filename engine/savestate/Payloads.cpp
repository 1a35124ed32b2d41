// Section payload readers and writers. Every read is checked against the bytes
// left; a list count is bounded by the payload before anything is reserved, so
// a payload can make the reader reserve memory only in proportion to its size.

#include "engine/savestate/Payloads.h"

#include <bit>
#include <cstring>

#include "engine/savestate/CanonicalForm.h"

namespace phc::savestate::phcs::payload {
namespace {

using form::load_le32;
using form::load_le64;

// The digest a domain payload feeds while it is read: the chained one of files
// of the first format or the XXH3 of the files written now.
struct DigestFeed {
    // At most one of the two pointers is set. The methods below test only chain, so xxh3 has to be
    // set whenever chain is null; read_domain does this and leaves Reader::hash null when no
    // digest is wanted.
    form::ChainSink* chain = nullptr;
    form::Xxh3Sink* xxh3 = nullptr;
    void u8(uint8_t v) { chain != nullptr ? chain->u8(v) : xxh3->u8(v); }
    void u32(uint32_t v) { chain != nullptr ? chain->u32(v) : xxh3->u32(v); }
    void u64(uint64_t v) { chain != nullptr ? chain->u64(v) : xxh3->u64(v); }
    // Feeds the bytes alone. Where the layout puts a length in front of them, the Reader has
    // already fed it through u64.
    void contents(const uint8_t* data, uint64_t n) {
        chain != nullptr ? chain->contents(data, n) : xxh3->contents(data, n);
    }
};

// A reader with one sticky success flag: a value that does not fit reads as zero
// and clears the flag, and nothing is read after that. With a digest sink it
// absorbs every value as it reads it: a domain payload is read in the order of
// its canonical sequence, so a payload read to its end has absorbed exactly the
// domain's digest input.
struct Reader {
    // A view into the payload, not a copy. at and left move together by the same amount, so at +
    // left stays the end of the payload.
    const uint8_t* at;
    uint64_t left;
    bool ok = true;
    DigestFeed* hash = nullptr;

    explicit Reader(std::span<const uint8_t> bytes) : at(bytes.data()), left(bytes.size()) {}

    // Only tests; the caller moves at and left itself after loading. A failed test leaves both
    // where they were, and the cleared flag makes later calls fail too, even take(0).
    bool take(uint64_t n) {
        if (!ok || left < n) {
            ok = false;
            return false;
        }
        return true;
    }
    uint8_t u8() {
        if (!take(1))
            return 0;
        const uint8_t v = *at;
        at += 1;
        left -= 1;
        if (hash != nullptr)
            hash->u8(v);
        return v;
    }
    uint32_t u32() {
        if (!take(4))
            return 0;
        const uint32_t v = load_le32(at);
        at += 4;
        left -= 4;
        if (hash != nullptr)
            hash->u32(v);
        return v;
    }
    uint64_t u64() {
        if (!take(8))
            return 0;
        const uint64_t v = load_le64(at);
        at += 8;
        left -= 8;
        if (hash != nullptr)
            hash->u64(v);
        return v;
    }
    // A byte that stands for a boolean: 0 or 1.
    uint8_t flag() {
        const uint8_t v = u8();
        // A value such as 2 is still returned, but the cleared flag makes the whole payload fail
        // at the closing done() test.
        if (v > 1)
            ok = false;
        return v;
    }
    // A list count; refused (0, flag cleared) when its elements cannot fit.
    uint64_t count(uint64_t min_each) {
        const uint64_t n = u64();
        // Divides instead of multiplying so that a huge count cannot wrap. With 40 bytes left and
        // min_each 8, a count of 5 passes and 6 is refused; a count of 2^61 times 8 would wrap to
        // 0 and pass.
        if (ok && n > left / min_each) {
            ok = false;
            return 0;
        }
        return ok ? n : 0;
    }
    // A byte string's contents (its u64 length read first by the caller or here).
    std::span<const uint8_t> bytes(uint64_t n) {
        if (!take(n))
            return {};
        std::span<const uint8_t> out(at, n);
        at += n;
        left -= n;
        if (hash != nullptr)
            hash->contents(out.data(), n);
        return out;
    }
    // If the length itself does not fit, u64 gives 0 with the flag cleared, and bytes(0) then
    // returns an empty span.
    std::span<const uint8_t> string() { return bytes(u64()); }
    bool done() const { return ok && left == 0; }
};

bool fail(std::string& error, const char* message) {
    error = message;
    return false;
}

constexpr const char* kMalformed = "malformed or trailing payload bytes";

// Returns false by itself only for bad geometry or a wrong page length. Other short reads just
// clear r.ok and return true, and read_domain turns that into the malformed message.
bool read_memory(Reader& r, GuestMemory& m, std::string& error) {
    if (r.left < 12)
        return fail(error, "invalid memory geometry");
    m.extent = r.u64();
    m.page_size = r.u32();
    // has_single_bit is false for 0, so a zero page size stops here before the modulo and the
    // divisions below. The extent may reach 4 GiB inclusive and must be a whole number of pages.
    if (!std::has_single_bit(m.page_size) || m.page_size < 512 || m.page_size > 65536 ||
        m.extent > (uint64_t{1} << 32) || m.extent % m.page_size != 0) {
        return fail(error, "invalid memory geometry");
    }
    // One page record is a u32 index, a u64 length and the page itself, so 4096-byte pages need
    // 4108 bytes each.
    uint64_t pages = r.count(m.page_size + kMinPageExtra);
    // A list longer than the extent has pages is refused through the flag. Setting the count to 0
    // as well keeps the reserves below empty.
    if (pages > m.extent / m.page_size) {
        r.ok = false;
        pages = 0;
    }
    m.pages.reserve(pages);
    // The product stays below the payload size, because count has already found room for that many
    // whole pages.
    m.data.reserve(pages * m.page_size);
    form::advise_huge_pages(m.data.data(), m.data.capacity());
    for (uint64_t i = 0; i < pages && r.ok; ++i) {
        m.pages.push_back(r.u32());
        // The length word must repeat the page size. It also catches a payload that ran out just
        // before, since a failed u64 gives 0 and the page size is at least 512.
        if (r.u64() != m.page_size)
            return fail(error, kMalformed);
        const auto page = r.bytes(m.page_size);
        m.data.insert(m.data.end(), page.begin(), page.end());
    }
    const uint64_t slots = r.count(kMinSlot);
    m.slots.reserve(slots);
    for (uint64_t i = 0; i < slots && r.ok; ++i) {
        NormalizedSlot slot;
        slot.offset = r.u32();
        slot.size = r.u32();
        m.slots.push_back(slot);
    }
    return true;
}

// The single values and the frame count take 67 bytes, so the 611 of kMinThread leaves 544 for the
// gpr, fpr and hle_args arrays, 68 u64 values together. Adding a field or changing an array length
// means changing kMinThread too, or count would judge thread lists by the wrong size.
void read_thread(Reader& r, ThreadState& t) {
    t.thread = r.u32();
    t.lifetime = r.u64();
    t.entry = r.u32();
    t.argument = r.u32();
    t.run_state = r.u8();
    t.pending_op = r.u8();
    t.started = r.flag();
    for (uint64_t& v : t.gpr)
        v = r.u64();
    for (uint64_t& v : t.fpr)
        v = r.u64();
    t.hi = r.u64();
    t.lo = r.u64();
    t.status = r.u32();
    t.fp_mode = r.u8();
    t.rounding_mode = r.u8();
    const uint64_t frames = r.count(kMinFrame);
    t.frames.reserve(frames);
    for (uint64_t i = 0; i < frames && r.ok; ++i) {
        // Filled in place through a reference, which holds because nothing else is appended to
        // t.frames until this frame is complete. A frame is 48 bytes of fixed fields plus the
        // 8-byte scratch count, the 56 of kMinFrame.
        FrameState& f = t.frames.emplace_back();
        f.function = r.u64();
        f.resume = r.u64();
        f.save0 = r.u64();
        f.save1 = r.u64();
        f.save2 = r.u64();
        f.save3 = r.u32();
        f.save4 = r.u32();
        const uint64_t scratch = r.count(kMinScratch);
        f.scratch.reserve(scratch);
        for (uint64_t k = 0; k < scratch && r.ok; ++k)
            f.scratch.push_back(r.u64());
    }
    t.hle_id = r.u64();
    t.hle_phase = r.u8();
    for (uint64_t& v : t.hle_args)
        v = r.u64();
    t.hle_result = r.u32();
    t.tail = r.flag();
}

void read_vi(Reader& r, ViEventState& v) {
    // The order of this list is the payload order, whatever the order of the fields in
    // ViEventState. Swapping two entries would load old files into the wrong fields without an
    // error, because each is a plain u32.
    for (uint32_t* w :
         {&v.current_index, &v.field_index, &v.mode_ref_0, &v.framebuffer_0, &v.retrace_queue_0, &v.retrace_message_0,
          &v.flags_0, &v.control_0, &v.retrace_count_0, &v.mode_ref_1, &v.framebuffer_1, &v.retrace_queue_1,
          &v.retrace_message_1, &v.flags_1, &v.control_1, &v.retrace_count_1}) {
        *w = r.u32();
    }
    for (uint32_t& w : v.vi_regs)
        w = r.u32();
    for (uint32_t& w : v.renderer_regs)
        w = r.u32();
    v.total_vis = r.u64();
    // The signed countdown travels as its u32 bit pattern: 0xFFFFFFFF is read back as -1.
    v.retrace_countdown = static_cast<int32_t>(r.u32());
    v.dummy_toggle = r.flag();
    for (uint32_t* w : {&v.sp_queue, &v.sp_message, &v.dp_queue, &v.dp_message, &v.ai_queue, &v.ai_message, &v.si_queue,
                        &v.si_message}) {
        *w = r.u32();
    }
}

// Reads a count and then calls read once per element. If the payload ends inside an element, that
// element is still appended with zeros in its missing values; read_domain throws the list away
// because the flag is cleared.
template <typename T, typename Read>
void read_list(Reader& r, uint64_t min_each, std::vector<T>& out, Read read) {
    const uint64_t n = r.count(min_each);
    out.reserve(n);
    for (uint64_t i = 0; i < n && r.ok; ++i)
        out.push_back(read());
}

}  // namespace

bool read_domain(std::span<const uint8_t> payload, DomainId id, InMemorySnapshot& snapshot, std::string& error,
                 uint64_t* digest, Digest kind) {
    // The size test comes first so that both tag bytes exist: the domain number and a 1.
    if (payload.size() < 2 || payload[0] != static_cast<uint8_t>(id) || payload[1] != 1) {
        return fail(error, "domain tag mismatch");
    }
    if (static_cast<uint32_t>(id) > 8)
        return fail(error, "not a canonical-payload domain");
    Reader r(payload.subspan(2));
    form::ChainSink chain;
    form::Xxh3Sink xxh3;
    DigestFeed hash;
    if (digest != nullptr) {
        if (kind == Digest::Chained)
            hash.chain = &chain;
        else
            hash.xxh3 = &xxh3;
        // The reader starts after the two tag bytes, so they are fed here by hand. Without them
        // the digest would not cover the whole canonical sequence.
        hash.u8(static_cast<uint8_t>(id));
        hash.u8(1);
        r.hash = &hash;
    }
    // Values land in this local snapshot first and reach the caller's only after the done() test,
    // so a payload that fails halfway leaves no mixed domain behind.
    InMemorySnapshot part;
    switch (id) {
        case DomainId::Memory:
            if (!read_memory(r, part.memory, error))
                return false;
            break;
        case DomainId::Continuations:
            part.lifetime_counter = r.u64();
            read_list(r, kMinThread, part.threads, [&] {
                ThreadState t;
                read_thread(r, t);
                return t;
            });
            break;
        case DomainId::Scheduler:
            part.running_queue_head = r.u32();
            read_list(r, kMinInbox, part.inbox, [&] {
                InboxMessage m;
                m.queue = r.u32();
                m.message = r.u32();
                m.jam = r.flag() != 0;
                m.retry_when_full = r.flag() != 0;
                return m;
            });
            break;
        case DomainId::Time:
            part.time.elapsed = r.u64();
            part.time.set_time_offset = r.u64();
            read_list(r, kMinWord, part.time.timers, [&] { return r.u32(); });
            break;
        case DomainId::Vi:
            read_vi(r, part.vi);
            break;
        case DomainId::Audio: {
            AudioState& a = part.audio;
            a.frequency = r.u32();
            a.host = r.flag();
            a.input_rate = r.u32();
            a.output_rate = r.u32();
            a.channels = r.u32();
            // Samples are stored as bit patterns and bit_cast keeps them exactly: 0x3F800000
            // becomes 1.0f, and no rounding can change a value on its way through a file.
            read_list(r, kMinWord, a.history, [&] { return std::bit_cast<float>(r.u32()); });
            const auto backlog = r.string();
            a.backlog.assign(backlog.begin(), backlog.end());
            break;
        }
        case DomainId::Input:
            part.input = r.u32();
            break;
        case DomainId::Overlays:
            read_list(r, kMinOverlay, part.overlays, [&] {
                OverlayEntry o;
                o.section = r.u32();
                o.address = r.u32();
                return o;
            });
            read_list(r, kMinWord, part.overlay_sections, [&] { return r.u32(); });
            break;
        case DomainId::Rsp: {
            const auto dmem = r.string();
            part.rsp_dmem.assign(dmem.begin(), dmem.end());
            break;
        }
        default:
            return fail(error, "not a canonical-payload domain");
    }
    // The one test for everything the reader only noted so far: short values, refused counts,
    // flags above 1 and bytes left over at the end.
    if (!r.done())
        return fail(error, kMalformed);
    switch (id) {
        case DomainId::Memory:
            snapshot.memory = std::move(part.memory);
            break;
        case DomainId::Continuations:
            snapshot.lifetime_counter = part.lifetime_counter;
            snapshot.threads = std::move(part.threads);
            break;
        case DomainId::Scheduler:
            snapshot.running_queue_head = part.running_queue_head;
            snapshot.inbox = std::move(part.inbox);
            break;
        case DomainId::Time:
            snapshot.time = std::move(part.time);
            break;
        case DomainId::Vi:
            snapshot.vi = part.vi;
            break;
        case DomainId::Audio:
            snapshot.audio = std::move(part.audio);
            break;
        case DomainId::Input:
            snapshot.input = part.input;
            break;
        case DomainId::Overlays:
            snapshot.overlays = std::move(part.overlays);
            snapshot.overlay_sections = std::move(part.overlay_sections);
            break;
        // Only Rsp can arrive here, because the first switch has already returned for every id it
        // has no case for.
        default:
            snapshot.rsp_dmem = std::move(part.rsp_dmem);
            break;
    }
    if (digest != nullptr)
        *digest = kind == Digest::Chained ? chain.finish() : xxh3.finish();
    return true;
}

RendererSizes renderer_sizes(const RendererBlobView& blob) {
    // The two 8s are the plane counts that open the color and depth payloads, present even with no
    // planes. One plane of kind 1 with 100 pixel bytes gives color 8 + 8 + 100 = 116 and leaves
    // depth at 8.
    RendererSizes sizes{kRendererFixedSize + kPlaneHeaderSize * blob.planes.size(), 8, 8};
    for (const PlaneView& plane : blob.planes) {
        (plane.header.kind == 1 ? sizes.color : sizes.depth) += 8 + plane.pixels.size();
    }
    return sizes;
}

void split_renderer(const RendererBlobView& blob, uint8_t* renderer, uint8_t* color, uint8_t* depth) {
    const uint8_t* head = blob.head.data();
    form::WriteSink r{renderer};
    std::memcpy(r.at, head, 8);
    r.at += 8;
    r.u64(0);
    // Each block is written with its u64 length in front, which rebuild_renderer reads back and
    // checks. The plane count then lands at offset 4613, the last four bytes of the 4617 fixed
    // ones.
    r.bytes(head + 16, kRendererSemanticSize);
    r.bytes(head + 16 + kRendererSemanticSize, kRendererExtraSize);
    r.u32(blob.plane_count);
    // Both lists start 8 bytes in. The room in front is for their plane counts, which are known
    // only once the loop has sorted the planes by kind.
    form::WriteSink c{color + 8};
    form::WriteSink d{depth + 8};
    uint64_t colors = 0, depths = 0;
    for (const PlaneView& plane : blob.planes) {
        // The header is copied from the bytes directly in front of the pixels, so plane.pixels
        // must still point into the whole blob; a view of pixels copied elsewhere would not do.
        std::memcpy(r.at, plane.pixels.data() - kPlaneHeaderSize, kPlaneHeaderSize);
        r.at += kPlaneHeaderSize;
        form::WriteSink& list = plane.header.kind == 1 ? c : d;
        list.bytes(plane.pixels.data(), plane.pixels.size());
        ++(plane.header.kind == 1 ? colors : depths);
    }
    form::store_le64(color, colors);
    form::store_le64(depth, depths);
}

bool rebuild_renderer(std::span<const uint8_t> renderer, std::span<const uint8_t> color, std::span<const uint8_t> depth,
                      std::vector<uint8_t>& blob, std::string& error) {
    const uint64_t size = renderer.size();
    const uint8_t* R = renderer.data();
    // The two blocks with their lengths, and the plane count after them.
    if (size < 24)
        return fail(error, "renderer semantic block shape");
    const uint64_t first = load_le64(R + 16);
    // Subtracts from the known size instead of adding up lengths, so a huge stored length cannot
    // wrap past the test. The 8 is the second block's length word, read next.
    if (first > size - 24 || size - 24 - first < 8)
        return fail(error, "renderer semantic block shape");
    const uint64_t second = load_le64(R + 24 + first);
    if (second > size - 32 - first || size - 32 - first - second < 4) {
        return fail(error, "renderer semantic block shape");
    }
    // With both lengths fixed, the plane count always sits at 4613 and size is at least 4617,
    // which the subtraction in the plane count test below relies on.
    if (first != kRendererSemanticSize || second != kRendererExtraSize) {
        return fail(error, "renderer semantic block shape");
    }
    if (load_le32(R) != kRendererBlobMagic || load_le32(R + 4) != kRendererBlobVersion) {
        return fail(error, "renderer blob magic/version");
    }
    const uint32_t planes = load_le32(R + 4613);
    if (planes > (size - kRendererFixedSize) / kPlaneHeaderSize)
        return fail(error, "framebuffer count exceeds payload");

    Reader lists[2] = {Reader(color), Reader(depth)};
    uint64_t left[2];
    for (int k = 0; k < 2; ++k) {
        // A list too short for its count gets its flag cleared and a count of 0. With no planes to
        // read, the last check of the function still refuses it through done().
        left[k] = lists[k].left >= 8 ? lists[k].u64() : (lists[k].ok = false, 0);
    }

    std::vector<uint8_t> out;
    out.reserve(kRendererHeadSize + kPlaneHeaderSize * planes + color.size() + depth.size());
    out.insert(out.end(), R, R + 8);                // magic, version
    out.insert(out.end(), R + 8, R + 16);           // the stored reserved value
    out.insert(out.end(), R + 24, R + 24 + first);  // semantic block
    // The start skips the second length word: the blob holds the two blocks back to back, without
    // lengths.
    out.insert(out.end(), R + 32 + first, R + 32 + first + second);
    out.insert(out.end(), R + 4613, R + 4617);  // N
    uint64_t at = kRendererFixedSize;
    for (uint32_t i = 0; i < planes; ++i) {
        if (size - at < kPlaneHeaderSize)
            return fail(error, "framebuffer header");
        const PlaneHeader header = read_plane_header(R + at);
        if (header.kind != 1 && header.kind != 2)
            return fail(error, "framebuffer header");
        // Kind 1 takes from the color list and kind 2 from the depth list, each in order. The
        // plane headers therefore restore the original mix: kinds 1, 2, 1 take color 0, depth 0,
        // color 1.
        const int k = header.kind - 1;
        if (left[k] == 0)
            return fail(error, "framebuffer plane missing");
        --left[k];
        const auto pixels = lists[k].string();
        // The list's own length word is dropped in the blob, where only header.length tells the
        // pixel size, so the two must agree.
        if (!lists[k].ok || pixels.size() != header.length)
            return fail(error, "framebuffer plane size");
        out.insert(out.end(), R + at, R + at + kPlaneHeaderSize);
        out.insert(out.end(), pixels.begin(), pixels.end());
        at += kPlaneHeaderSize;
    }
    // Covers what the loop cannot see: header bytes after the last plane, bytes after a list's
    // last plane, and planes counted in a list that no header asked for.
    if (at != size || !lists[0].done() || !lists[1].done() || left[0] != 0 || left[1] != 0) {
        return fail(error, "renderer sections carry extra planes or bytes");
    }
    blob = std::move(out);
    return true;
}

// Must equal what write_metadata writes, since encode sizes the section by it. The 4 and 6 are the
// lengths of the two keys: slot "a" with writer "xy" gives 8 + 12 + 9 + 14 + 10 = 53.
uint64_t metadata_size(const Metadata& m) {
    return 8 + (8 + 4) + (8 + m.slot.size()) + (8 + 6) + (8 + m.writer.size());
}

void write_metadata(const Metadata& m, uint8_t* at) {
    form::WriteSink s{at};
    const auto text = [&](std::string_view t) { s.bytes(reinterpret_cast<const uint8_t*>(t.data()), t.size()); };
    s.u64(2);
    text("slot");
    text(m.slot);
    text("writer");
    text(m.writer);
}

bool read_metadata(std::span<const uint8_t> payload, Metadata& metadata) {
    Reader r(payload);
    if (payload.size() < 8)
        return false;
    // The smallest pair is two empty strings, that is two u64 lengths or 16 bytes.
    const uint64_t pairs = r.count(16);
    if (!r.ok || (pairs == 0 && payload.size() != 8))
        return false;
    Metadata out;
    for (uint64_t i = 0; i < pairs && r.ok; ++i) {
        const auto key = r.string();
        const auto value = r.string();
        if (!r.ok)
            break;
        const std::string_view k(reinterpret_cast<const char*>(key.data()), key.size());
        std::string v(reinterpret_cast<const char*>(value.data()), value.size());
        // Other keys are read and dropped, so a file may carry more pairs than these two. If a key
        // comes twice, the later value wins.
        if (k == "writer") {
            out.writer = std::move(v);
        } else if (k == "slot") {
            out.slot = std::move(v);
        }
    }
    if (!r.done())
        return false;
    metadata = std::move(out);
    return true;
}

}  // namespace phc::savestate::phcs::payload
