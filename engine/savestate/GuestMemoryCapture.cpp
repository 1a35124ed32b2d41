#include "engine/savestate/GuestMemoryCapture.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>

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

// Whether every host page under [offset, offset + size) is untouched.
bool untouched_range(const std::vector<bool>& untouched, uint64_t host_page, uint64_t offset, uint64_t size) {
    for (uint64_t h = offset / host_page; h <= (offset + size - 1) / host_page; ++h) {
        if (h >= untouched.size() || !untouched[h])
            return false;
    }
    return true;
}

}  // namespace

namespace {

// What the host's page map tells of [base, base + extent): the pages never
// touched, and the bytes resident in memory (-1 when unknown). Both empty and
// unknown when the host cannot tell.
struct PageMap {
    std::vector<bool> untouched;
    int64_t resident = -1;
};

PageMap read_page_map(const uint8_t* base, uint64_t extent) {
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
    std::vector<uint64_t> entries(count);
    const uint64_t bytes = count * sizeof(uint64_t);
    uint64_t got = 0;
    while (got < bytes) {
        const ssize_t n = pread(fd, reinterpret_cast<uint8_t*>(entries.data()) + got, bytes - got,
                                static_cast<off_t>(begin / page * sizeof(uint64_t) + got));
        if (n <= 0)
            break;
        got += static_cast<uint64_t>(n);
    }
    close(fd);
    if (got != bytes)
        return {};
    // Bit 63: present in memory; bit 62: swapped out.
    constexpr uint64_t kPresent = uint64_t{1} << 63;
    constexpr uint64_t kPresentOrSwapped = kPresent | (uint64_t{1} << 62);
    PageMap map;
    map.untouched.resize(count);
    uint64_t present = 0;
    for (uint64_t i = 0; i < count; ++i) {
        map.untouched[i] = (entries[i] & kPresentOrSwapped) == 0;
        present += (entries[i] & kPresent) != 0 ? 1 : 0;
    }
    map.resident = static_cast<int64_t>(present * page);
    return map;
}

}  // namespace

std::vector<bool> untouched_pages(const uint8_t* base, uint64_t extent) {
    return read_page_map(base, extent).untouched;
}

uint64_t count_nonzero_bytes(const std::vector<uint8_t>& data) {
    // Eight bytes at a time: a byte's top bit is set in `marks` when any of
    // its bits is (its low seven bits plus 0x7f carry into the top bit without
    // reaching the next byte). The marks, moved down to ones, are summed by
    // the multiply into the top byte (at most 8: no byte overflows). The
    // baseline instruction set has no population count.
    constexpr uint64_t kLow7 = 0x7f7f7f7f7f7f7f7full;
    constexpr uint64_t kTop = 0x8080808080808080ull;
    constexpr uint64_t kOnes = 0x0101010101010101ull;
    uint64_t count = 0;
    size_t i = 0;
    for (; i + 8 <= data.size(); i += 8) {
        uint64_t word;
        std::memcpy(&word, data.data() + i, 8);
        const uint64_t marks = (((word & kLow7) + kLow7) | word) & kTop;
        count += ((marks >> 7) * kOnes) >> 56;
    }
    for (; i < data.size(); ++i) {
        count += data[i] != 0 ? 1 : 0;
    }
    return count;
}

bool all_zero(const uint8_t* bytes, uint64_t n) {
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
}

void capture_memory(const uint8_t* base, uint64_t extent, std::vector<NormalizedSlot> slots, GuestMemory& out,
                    MemoryMetrics* metrics, NonzeroCount nonzero) {
    // Pages of a private anonymous mapping that the process never touched read
    // as zero: they are skipped without reading them (and without faulting
    // them in). The result is the same as scanning them. The same map tells
    // the resident bytes; elsewhere the host is asked for them apart.
    const PageMap map = read_page_map(base, extent);
    const std::vector<bool>& untouched = map.untouched;
    const int64_t resident = untouched.empty() ? resident_bytes(base, extent) : map.resident;
    const uint64_t host_page = untouched.empty() ? 1 : static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
    std::sort(slots.begin(), slots.end(),
              [](const NormalizedSlot& a, const NormalizedSlot& b) { return a.offset < b.offset; });
    out.extent = extent;
    out.page_size = kPageSize;
    out.pages.clear();
    out.data.clear();
    out.slots = std::move(slots);
    const std::vector<NormalizedSlot>& sorted = out.slots;
    // Room for every touched page at once, so the copy is not moved as it grows.
    if (!untouched.empty()) {
        const auto touched = static_cast<uint64_t>(std::count(untouched.begin(), untouched.end(), false));
        out.data.reserve(std::min<uint64_t>(touched * host_page + kPageSize, extent));
    }

    size_t cursor = 0;
    const uint64_t page_count = extent / kPageSize;
    for (uint64_t j = 0; j < page_count; ++j) {
        const uint64_t p = j * kPageSize;
        while (cursor < sorted.size() && uint64_t{sorted[cursor].offset} + sorted[cursor].size <= p) {
            ++cursor;
        }
        const uint8_t* page = base + p;
        if (!untouched.empty() && untouched_range(untouched, host_page, p, kPageSize)) {
            continue;
        }
        if (all_zero(page, kPageSize)) {
            continue;
        }
        const size_t at = out.data.size();
        out.data.insert(out.data.end(), page, page + kPageSize);
        if (cursor < sorted.size() && sorted[cursor].offset < p + kPageSize) {
            for (size_t s = cursor; s < sorted.size() && sorted[s].offset < p + kPageSize; ++s) {
                const uint64_t first = std::max<uint64_t>(sorted[s].offset, p);
                const uint64_t last = std::min<uint64_t>(uint64_t{sorted[s].offset} + sorted[s].size, p + kPageSize);
                if (first < last) {
                    std::memset(out.data.data() + at + (first - p), 0, last - first);
                }
            }
            if (all_zero(out.data.data() + at, kPageSize)) {
                out.data.resize(at);
                continue;
            }
        }
        out.pages.push_back(static_cast<uint32_t>(j));
    }
    if (metrics != nullptr) {
        metrics->mapped_bytes = extent;
        metrics->resident_bytes = resident;
        metrics->nonzero_page_bytes = out.data.size();
        metrics->nonzero_bytes = nonzero == NonzeroCount::Now ? count_nonzero_bytes(out.data) : 0;
    }
}

void install_memory(uint8_t* base, const GuestMemory& memory) {
    const uint64_t size = memory.page_size;
    if (size == 0 || memory.extent < size) {
        return;
    }
    const uint64_t n = memory.extent / size;
    const bool blocks = size % kBlock == 0;
    // Never-touched pages are zero already: neither read nor written.
    const std::vector<bool> untouched = untouched_pages(base, n * size);
    const uint64_t host_page = untouched.empty() ? 1 : static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
    size_t cursor = 0;
    for (uint64_t i = 0; i < n; ++i) {
        uint8_t* page = base + i * size;
        if (cursor < memory.pages.size() && memory.pages[cursor] == i) {
            std::memcpy(page, memory.data.data() + cursor * size, size);
            ++cursor;
            continue;
        }
        if (!untouched.empty() && untouched_range(untouched, host_page, i * size, size)) {
            continue;
        }
        const bool zero =
            blocks ? all_zero(page, size) : std::all_of(page, page + size, [](uint8_t b) { return b == 0; });
        if (!zero) {
            std::memset(page, 0, size);
        }
    }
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
