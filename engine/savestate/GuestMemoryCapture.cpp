#include "engine/savestate/GuestMemoryCapture.h"

#include "engine/savestate/CanonicalForm.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <utility>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace phc::savestate {
namespace {

constexpr uint64_t kBlock = 128;

// Bytes of [base, base + extent) the host reports resident; -1 when it cannot tell.
int64_t resident_bytes(const uint8_t* base, uint64_t extent) {
    const long host_page = sysconf(_SC_PAGESIZE);
    if (host_page < 1 || reinterpret_cast<uintptr_t>(base) % static_cast<uintptr_t>(host_page) != 0) {
        return -1;
    }
    auto* address = const_cast<uint8_t*>(base);
    if (extent == 0) {
        unsigned char none = 0;
        return mincore(address, 0, &none) == 0 ? 0 : -1;
    }
    const uint64_t page = static_cast<uint64_t>(host_page);
    std::vector<unsigned char> flags((extent + page - 1) / page, 0);
    if (mincore(address, extent, flags.data()) != 0) {
        return -1;
    }
    const auto resident = std::count_if(flags.begin(), flags.end(), [](unsigned char f) { return (f & 1) != 0; });
    return static_cast<int64_t>(page * static_cast<uint64_t>(resident));
}

// Whether [begin, end) lies wholly inside private anonymous mappings of this
// process, by /proc/self/maps: private, no backing file, no name.
bool private_anonymous(uintptr_t begin, uintptr_t end) {
    FILE* maps = std::fopen("/proc/self/maps", "re");
    if (maps == nullptr)
        return false;
    uintptr_t covered = begin;
    char line[512];
    while (covered < end && std::fgets(line, sizeof line, maps) != nullptr) {
        uintmax_t from = 0, to = 0, offset = 0, inode = 0;
        char perms[8] = {};
        char device[16] = {};
        int name_at = 0;
        if (std::sscanf(line, "%jx-%jx %7s %jx %15s %ju %n", &from, &to, perms, &offset, device, &inode, &name_at) <
            6) {
            continue;
        }
        if (to <= covered || from > covered)
            continue;
        const char* name = line + name_at;
        const bool unnamed = name_at == 0 || *name == '\n' || *name == '\0';
        if (perms[3] != 'p' || inode != 0 || !unnamed)
            break;
        covered = static_cast<uintptr_t>(to);
    }
    std::fclose(maps);
    return covered >= end;
}

}  // namespace

namespace {

using Runs = std::vector<std::pair<uint64_t, uint64_t>>;

// What the host's page map tells of [base, base + extent): the runs of
// 4096-byte pages [first, last) that hold a host page the process touched, in
// ascending order, and the bytes resident in memory. `known` is false when the
// host cannot tell: every page may then hold data and the residency is asked
// for apart.
struct PageMap {
    bool known = false;
    Runs runs;
    uint64_t touched = 0;  // pages in the runs
    int64_t resident = -1;
    std::vector<bool> untouched;  // per host page, filled only when asked for
};

// Entries of /proc/self/pagemap read per call: 64 KiB, so the reader needs no
// buffer the size of the extent's map (1 MiB for 512 MiB).
constexpr uint64_t kMapChunk = 8192;

// The host's page-scan query on the page map (Linux 6.7 and later), declared
// here as the kernel's interface defines it for hosts whose headers predate it.
struct ScanRegion {
    uint64_t start, end, categories;
};
struct ScanQuery {
    uint64_t size, flags, start, end, walk_end, vec, vec_len, max_pages, category_inverted, category_mask,
        category_anyof_mask, return_mask;
};
constexpr unsigned long kPageMapScan = _IOWR('f', 16, ScanQuery);
constexpr uint64_t kScanPresent = uint64_t{1} << 3;
constexpr uint64_t kScanSwapped = uint64_t{1} << 4;

// Hands `touch(first, last, present)` the runs of host pages [first, last)
// (indices from `begin`) that are present or swapped out, in ascending order,
// by the kernel's page-scan query: only the touched runs cross into user
// space. False when the host has no such query (nothing was handed over).
template <typename Touch>
bool scan_touched(int fd, uintptr_t begin, uint64_t count, uint64_t page, Touch&& touch) {
    ScanRegion regions[512];
    ScanQuery query{};
    query.size = sizeof query;
    query.start = begin;
    query.end = begin + count * page;
    query.vec = reinterpret_cast<uintptr_t>(regions);
    query.vec_len = std::size(regions);
    query.category_anyof_mask = kScanPresent | kScanSwapped;
    query.return_mask = kScanPresent | kScanSwapped;
    while (query.start < query.end) {
        const int n = ioctl(fd, kPageMapScan, &query);
        if (n < 0)
            return false;
        for (int i = 0; i < n; ++i) {
            touch((regions[i].start - begin) / page, (regions[i].end - begin) / page,
                  (regions[i].categories & kScanPresent) != 0);
        }
        if (query.walk_end <= query.start)
            return false;
        query.start = query.walk_end;
    }
    return true;
}

// The same from the page map's entries, read in chunks: false when they could
// not all be read.
template <typename Touch>
bool read_touched(int fd, uintptr_t begin, uint64_t count, uint64_t page, Touch&& touch) {
    // Bit 63: present in memory; bit 62: swapped out.
    constexpr uint64_t kPresent = uint64_t{1} << 63;
    constexpr uint64_t kPresentOrSwapped = kPresent | (uint64_t{1} << 62);
    std::vector<uint64_t> entries(std::min(count, kMapChunk));
    for (uint64_t at = 0; at < count; at += entries.size()) {
        const uint64_t want = std::min<uint64_t>(entries.size(), count - at);
        const uint64_t bytes = want * sizeof(uint64_t);
        uint64_t got = 0;
        while (got < bytes) {
            const ssize_t n = pread(fd, reinterpret_cast<uint8_t*>(entries.data()) + got, bytes - got,
                                    static_cast<off_t>((begin / page + at) * sizeof(uint64_t) + got));
            if (n <= 0)
                break;
            got += static_cast<uint64_t>(n);
        }
        if (got != bytes)
            return false;
        for (uint64_t i = 0; i < want; ++i) {
            if ((entries[i] & kPresentOrSwapped) != 0)
                touch(at + i, at + i + 1, (entries[i] & kPresent) != 0);
        }
    }
    return true;
}

PageMap read_page_map(const uint8_t* base, uint64_t extent, bool per_host_page = false) {
    const long host_page = sysconf(_SC_PAGESIZE);
    const auto begin = reinterpret_cast<uintptr_t>(base);
    if (host_page < 1 || extent == 0 || begin % static_cast<uintptr_t>(host_page) != 0 ||
        UINTPTR_MAX - begin < extent) {
        return {};
    }
    const uint64_t page = static_cast<uint64_t>(host_page);
    const uint64_t count = (extent + page - 1) / page;
    if (!private_anonymous(begin, begin + count * page))
        return {};
    const int fd = open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    const uint64_t pages = extent / kPageSize;
    PageMap map;
    uint64_t present = 0;
    // Touched host pages [run_from, run_to), joined while they follow each other.
    uint64_t run_from = 0, run_to = 0;
    auto close_run = [&] {
        if (run_to == run_from)
            return;
        const uint64_t first = run_from * page / kPageSize;
        const uint64_t last = std::min(pages, (run_to * page + kPageSize - 1) / kPageSize);
        if (first < last) {
            if (!map.runs.empty() && map.runs.back().second >= first) {
                map.touched += last - std::max(first, map.runs.back().second);
                map.runs.back().second = std::max(last, map.runs.back().second);
            } else {
                map.runs.emplace_back(first, last);
                map.touched += last - first;
            }
        }
        run_from = run_to = 0;
    };
    if (per_host_page)
        map.untouched.assign(count, true);
    auto touch = [&](uint64_t first, uint64_t last, bool is_present) {
        last = std::min(last, count);
        if (first >= last)
            return;
        present += is_present ? last - first : 0;
        if (per_host_page)
            std::fill(map.untouched.begin() + static_cast<ptrdiff_t>(first),
                      map.untouched.begin() + static_cast<ptrdiff_t>(last), false);
        if (run_to != first) {
            close_run();
            run_from = first;
        }
        run_to = last;
    };
    bool read = scan_touched(fd, begin, count, page, touch);
    if (!read) {
        // Nothing is kept of a scan that stopped part way: the entries are read instead.
        map = PageMap{};
        if (per_host_page)
            map.untouched.assign(count, true);
        present = 0;
        run_from = run_to = 0;
        read = read_touched(fd, begin, count, page, touch);
    }
    close(fd);
    if (!read)
        return {};
    close_run();
    map.known = true;
    map.resident = static_cast<int64_t>(present * page);
    return map;
}

// The runs a walk visits: the touched ones, or every page when the host cannot tell.
Runs walk_runs(PageMap& map, uint64_t pages) {
    if (map.known)
        return std::move(map.runs);
    if (pages == 0)
        return {};
    return {{0, pages}};
}

// Calls `visit(j)` for every page j of the runs in order, until it returns
// false; whether none did. The page a few visits ahead is prefetched: touched
// pages lie scattered over the extent, and each first touch would otherwise
// wait for its page-table walk and memory read in turn.
template <typename Visit>
bool walk_pages(const uint8_t* base, const Runs& runs, Visit&& visit) {
    constexpr int kAhead = 6;
    size_t ahead_run = 0;
    uint64_t ahead = runs.empty() ? 0 : runs.front().first;
    auto prefetch_next = [&] {
        if (ahead_run >= runs.size())
            return;
        __builtin_prefetch(base + ahead * kPageSize);
        __builtin_prefetch(base + ahead * kPageSize + 64);
        if (++ahead >= runs[ahead_run].second && ++ahead_run < runs.size())
            ahead = runs[ahead_run].first;
    };
    for (int i = 0; i < kAhead; ++i)
        prefetch_next();
    for (const auto& [first, last] : runs) {
        for (uint64_t j = first; j < last; ++j) {
            prefetch_next();
            if (!visit(j))
                return false;
        }
    }
    return true;
}

// Blanks, in `copy` (the page at byte offset p), the parts of the sorted slots
// from `cursor` on that fall inside it. Whether any did.
bool blank_slots(uint8_t* copy, uint64_t p, const std::vector<NormalizedSlot>& sorted, size_t cursor) {
    bool any = false;
    for (size_t s = cursor; s < sorted.size() && sorted[s].offset < p + kPageSize; ++s) {
        const uint64_t first = std::max<uint64_t>(sorted[s].offset, p);
        const uint64_t last = std::min<uint64_t>(uint64_t{sorted[s].offset} + sorted[s].size, p + kPageSize);
        if (first < last) {
            std::memset(copy + (first - p), 0, last - first);
            any = true;
        }
    }
    return any;
}

// Moves `cursor` past the sorted slots that end at or before byte offset p.
void advance_slots(const std::vector<NormalizedSlot>& sorted, size_t& cursor, uint64_t p) {
    while (cursor < sorted.size() && uint64_t{sorted[cursor].offset} + sorted[cursor].size <= p) {
        ++cursor;
    }
}

void sort_slots(std::vector<NormalizedSlot>& slots) {
    std::sort(slots.begin(), slots.end(),
              [](const NormalizedSlot& a, const NormalizedSlot& b) { return a.offset < b.offset; });
}

}  // namespace

std::vector<bool> untouched_pages(const uint8_t* base, uint64_t extent) {
    return read_page_map(base, extent, true).untouched;
}

namespace {

#if defined(__x86_64__)
// The zero bytes among the first n / 32 * 32, thirty-two at a time: each zero
// byte compares to 0xff, which the per-lane subtraction counts up by one; 255
// rounds at most, then the lanes are summed by the sum of absolute
// differences against zero.
__attribute__((target("avx2"))) uint64_t zero_bytes_avx2(const uint8_t* data, uint64_t n) {
    const __m256i zero = _mm256_setzero_si256();
    uint64_t zeros = 0;
    uint64_t i = 0;
    while (i + 32 <= n) {
        __m256i lanes = _mm256_setzero_si256();
        const uint64_t rounds = std::min<uint64_t>(255, (n - i) / 32);
        for (uint64_t r = 0; r < rounds; ++r, i += 32) {
            const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + i));
            lanes = _mm256_sub_epi8(lanes, _mm256_cmpeq_epi8(v, zero));
        }
        const __m256i sums = _mm256_sad_epu8(lanes, zero);
        zeros += static_cast<uint64_t>(_mm256_extract_epi64(sums, 0)) +
                 static_cast<uint64_t>(_mm256_extract_epi64(sums, 1)) +
                 static_cast<uint64_t>(_mm256_extract_epi64(sums, 2)) +
                 static_cast<uint64_t>(_mm256_extract_epi64(sums, 3));
    }
    return zeros;
}

bool host_has_avx2() {
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2;
}
#endif

}  // namespace

uint64_t count_nonzero_bytes(const std::vector<uint8_t>& data) { return count_nonzero_bytes(data.data(), data.size()); }

uint64_t count_nonzero_bytes(const uint8_t* data, uint64_t size) {
    uint64_t count = 0;
    uint64_t i = 0;
#if defined(__x86_64__)
    if (host_has_avx2()) {
        i = size / 32 * 32;
        count = i - zero_bytes_avx2(data, i);
    }
#endif
#if defined(__SSE2__) && defined(__x86_64__)
    // The same sixteen bytes at a time.
    const __m128i zero = _mm_setzero_si128();
    while (i + 16 <= size) {
        __m128i zeros = _mm_setzero_si128();
        const uint64_t rounds = std::min<uint64_t>(255, (size - i) / 16);
        for (uint64_t r = 0; r < rounds; ++r, i += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
            zeros = _mm_sub_epi8(zeros, _mm_cmpeq_epi8(v, zero));
        }
        const __m128i sums = _mm_sad_epu8(zeros, zero);
        const uint64_t zero_bytes =
            static_cast<uint64_t>(_mm_cvtsi128_si64(sums)) + static_cast<uint64_t>(_mm_extract_epi16(sums, 4));
        count += 16 * rounds - zero_bytes;
    }
#endif
    // Eight bytes at a time: a byte's top bit is set in `marks` when any of
    // its bits is (its low seven bits plus 0x7f carry into the top bit without
    // reaching the next byte). The marks, moved down to ones, are summed by
    // the multiply into the top byte (at most 8: no byte overflows).
    constexpr uint64_t kLow7 = 0x7f7f7f7f7f7f7f7full;
    constexpr uint64_t kTop = 0x8080808080808080ull;
    constexpr uint64_t kOnes = 0x0101010101010101ull;
    for (; i + 8 <= size; i += 8) {
        uint64_t word;
        std::memcpy(&word, data + i, 8);
        const uint64_t marks = (((word & kLow7) + kLow7) | word) & kTop;
        count += ((marks >> 7) * kOnes) >> 56;
    }
    for (; i < size; ++i) {
        count += data[i] != 0 ? 1 : 0;
    }
    return count;
}

bool all_zero(const uint8_t* bytes, uint64_t n) {
#if defined(__SSE2__) && defined(__x86_64__)
    // Eight 16-byte loads folded by OR, one test per block.
    const __m128i zero = _mm_setzero_si128();
    for (uint64_t at = 0; at < n; at += kBlock) {
        const auto* v = reinterpret_cast<const __m128i*>(bytes + at);
        const __m128i a = _mm_or_si128(_mm_or_si128(_mm_loadu_si128(v), _mm_loadu_si128(v + 1)),
                                       _mm_or_si128(_mm_loadu_si128(v + 2), _mm_loadu_si128(v + 3)));
        const __m128i b = _mm_or_si128(_mm_or_si128(_mm_loadu_si128(v + 4), _mm_loadu_si128(v + 5)),
                                       _mm_or_si128(_mm_loadu_si128(v + 6), _mm_loadu_si128(v + 7)));
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_or_si128(a, b), zero)) != 0xffff)
            return false;
    }
    return true;
#else
    for (uint64_t at = 0; at < n; at += kBlock) {
        uint64_t words[kBlock / 8];
        std::memcpy(words, bytes + at, kBlock);
        uint64_t any = 0;
        for (uint64_t w : words) {
            any |= w;
        }
        if (any != 0) {
            return false;
        }
    }
    return true;
#endif
}

void capture_memory(const uint8_t* base, uint64_t extent, std::vector<NormalizedSlot> slots, GuestMemory& out,
                    MemoryMetrics* metrics, NonzeroCount nonzero, TouchedPages* touched) {
    // Pages of a private anonymous mapping that the process never touched read
    // as zero: they are skipped without reading them (and without faulting
    // them in). The result is the same as scanning them. The same map tells
    // the resident bytes; elsewhere the host is asked for them apart.
    PageMap map = read_page_map(base, extent);
    const int64_t resident = map.known ? map.resident : resident_bytes(base, extent);
    sort_slots(slots);
    out.extent = extent;
    out.page_size = kPageSize;
    out.pages.clear();
    out.data.clear();
    out.slots = std::move(slots);
    const std::vector<NormalizedSlot>& sorted = out.slots;
    const uint64_t page_count = extent / kPageSize;
    // Room for every touched page at once, so the copy is not moved as it grows.
    if (map.known) {
        const bool fresh = out.data.capacity() < map.touched * kPageSize;
        out.data.reserve(map.touched * kPageSize);
        out.pages.reserve(map.touched);
        if (fresh)
            form::advise_huge_pages(out.data.data(), out.data.capacity());
    }

    const bool known = map.known;
    Runs runs = walk_runs(map, page_count);
    size_t cursor = 0;
    walk_pages(base, runs, [&](uint64_t j) {
        const uint64_t p = j * kPageSize;
        advance_slots(sorted, cursor, p);
        const uint8_t* page = base + p;
        if (all_zero(page, kPageSize)) {
            return true;
        }
        const size_t at = out.data.size();
        out.data.insert(out.data.end(), page, page + kPageSize);
        if (cursor < sorted.size() && sorted[cursor].offset < p + kPageSize) {
            if (blank_slots(out.data.data() + at, p, sorted, cursor) && all_zero(out.data.data() + at, kPageSize)) {
                out.data.resize(at);
                return true;
            }
        }
        out.pages.push_back(static_cast<uint32_t>(j));
        return true;
    });
    if (touched != nullptr) {
        touched->base = base;
        touched->extent = extent;
        touched->known = known;
        touched->runs = known ? std::move(runs) : Runs{};
    }
    if (metrics != nullptr) {
        metrics->mapped_bytes = extent;
        metrics->resident_bytes = resident;
        metrics->nonzero_page_bytes = out.data.size();
        metrics->nonzero_bytes = nonzero == NonzeroCount::Now ? count_nonzero_bytes(out.data) : 0;
    }
}

bool memory_matches(const uint8_t* base, uint64_t extent, std::vector<NormalizedSlot> slots,
                    const GuestMemory& expected) {
    sort_slots(slots);
    const uint64_t page_count = extent / kPageSize;
    if (expected.extent != extent || expected.page_size != kPageSize || expected.slots != slots ||
        expected.data.size() != expected.pages.size() * kPageSize) {
        return false;
    }
    PageMap map = read_page_map(base, extent);
    const Runs runs = walk_runs(map, page_count);
    const std::vector<uint32_t>& stored = expected.pages;
    size_t next = 0;  // the stored page to meet next
    size_t cursor = 0;
    uint8_t copy[kPageSize];
    // The live page j against its stored copy: equal once the slots are blanked.
    auto same_page = [&](uint64_t j, const uint8_t* want) {
        const uint64_t p = j * kPageSize;
        advance_slots(slots, cursor, p);
        const uint8_t* live = base + p;
        if (cursor < slots.size() && slots[cursor].offset < p + kPageSize) {
            std::memcpy(copy, live, kPageSize);
            blank_slots(copy, p, slots, cursor);
            live = copy;
        }
        return want != nullptr ? std::memcmp(live, want, kPageSize) == 0 : all_zero(live, kPageSize);
    };
    auto stored_page = [&](size_t k) { return expected.data.data() + k * kPageSize; };
    // A stored page the host never touched reads as zero, and zero pages are
    // never stored: every stored page must be met on the walk, in order.
    const bool same = walk_pages(base, runs, [&](uint64_t j) {
        if (next < stored.size() && stored[next] < j)
            return false;
        const bool is_stored = next < stored.size() && stored[next] == j;
        if (!same_page(j, is_stored ? stored_page(next) : nullptr))
            return false;
        next += is_stored ? 1 : 0;
        return true;
    });
    return same && next == stored.size();
}

namespace {

// Page stores that go around the caches: an install writes each page once and
// does not read it back before the check, so the caches gain nothing from
// holding the lines, and a store that goes through them first reads every line
// it writes from memory. The record's next page (null for none), read next, is
// fetched line by line meanwhile: the host's own prefetch stops at a page's end.
void stream_page(uint8_t* to, const uint8_t* from, const uint8_t* next, uint64_t size) {
#if defined(__SSE2__) && defined(__x86_64__)
    if (size % 64 == 0 && reinterpret_cast<uintptr_t>(to) % 16 == 0) {
        for (uint64_t at = 0; at < size; at += 64) {
            if (next != nullptr)
                __builtin_prefetch(next + at, 0, 0);
            const auto* s = reinterpret_cast<const __m128i*>(from + at);
            auto* d = reinterpret_cast<__m128i*>(to + at);
            const __m128i a = _mm_loadu_si128(s), b = _mm_loadu_si128(s + 1), c = _mm_loadu_si128(s + 2),
                          e = _mm_loadu_si128(s + 3);
            _mm_stream_si128(d, a);
            _mm_stream_si128(d + 1, b);
            _mm_stream_si128(d + 2, c);
            _mm_stream_si128(d + 3, e);
        }
        return;
    }
#endif
    std::memcpy(to, from, size);
}

void stream_zero(uint8_t* to, uint64_t size) {
#if defined(__SSE2__) && defined(__x86_64__)
    if (size % 64 == 0 && reinterpret_cast<uintptr_t>(to) % 16 == 0) {
        const __m128i zero = _mm_setzero_si128();
        for (uint64_t at = 0; at < size; at += 64) {
            auto* d = reinterpret_cast<__m128i*>(to + at);
            _mm_stream_si128(d, zero);
            _mm_stream_si128(d + 1, zero);
            _mm_stream_si128(d + 2, zero);
            _mm_stream_si128(d + 3, zero);
        }
        return;
    }
#endif
    std::memset(to, 0, size);
}

void stream_fence() {
#if defined(__SSE2__) && defined(__x86_64__)
    _mm_sfence();
#endif
}

}  // namespace

void install_memory(uint8_t* base, const GuestMemory& memory, const TouchedPages* touched) {
    const uint64_t size = memory.page_size;
    if (size == 0 || memory.extent < size || memory.data.size() / size < memory.pages.size()) {
        return;
    }
    const uint64_t n = memory.extent / size;
    const bool blocks = size % kBlock == 0;
    // Never-touched pages are zero already: neither read nor written. The
    // host's map is kept in 4096-byte pages; another page size walks them all.
    const bool reuse = size == kPageSize && touched != nullptr && touched->known && touched->base == base &&
                       touched->extent == n * size;
    PageMap map = size == kPageSize && !reuse ? read_page_map(base, n * size) : PageMap{};
    const Runs own = reuse ? Runs{} : walk_runs(map, n);
    const Runs& runs = reuse ? touched->runs : own;
    size_t cursor = 0;
    // Copies the stored page at `cursor` and moves past it.
    auto copy_stored = [&] {
        const uint8_t* from = memory.data.data() + cursor * size;
        const uint8_t* next = cursor + 1 < memory.pages.size() ? from + size : nullptr;
        stream_page(base + uint64_t{memory.pages[cursor]} * size, from, next, size);
        ++cursor;
    };
    auto copy_before = [&](uint64_t limit) {
        while (cursor < memory.pages.size() && memory.pages[cursor] < limit)
            copy_stored();
    };
    walk_pages(base, runs, [&](uint64_t i) {
        copy_before(i);
        uint8_t* page = base + i * size;
        if (cursor < memory.pages.size() && memory.pages[cursor] == i) {
            copy_stored();
            return true;
        }
        const bool zero =
            blocks ? all_zero(page, size) : std::all_of(page, page + size, [](uint8_t b) { return b == 0; });
        if (!zero) {
            stream_zero(page, size);
        }
        return true;
    });
    copy_before(n);
    stream_fence();
}

std::vector<NormalizedSlot> thread_context_slots(const InMemorySnapshot& snapshot) {
    std::vector<NormalizedSlot> slots;
    slots.reserve(snapshot.threads.size());
    for (const ThreadState& thread : snapshot.threads) {
        slots.push_back({thread.thread + 0x80000020u, 8});
    }
    return slots;
}

}  // namespace phc::savestate
