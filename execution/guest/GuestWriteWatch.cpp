#include "execution/guest/GuestWriteWatch.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <utility>

namespace phc::guest {

namespace {

std::string hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08" PRIX32, value);
    return text;
}

std::string bytes(uint32_t count) { return std::to_string(count) + (count == 1 ? " byte" : " bytes"); }

// One past the last byte of a range, saturated at the top of the address space.
uint32_t end_of(uint32_t address, uint32_t length) {
    const uint64_t end = uint64_t{address} + length;
    return end > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(end);
}

using Span = std::pair<uint32_t, uint32_t>;

// Adds [address, end) to sorted, disjoint, non-touching spans, joining those it
// overlaps or touches.
void add_span(std::vector<Span>& spans, uint32_t address, uint32_t end) {
    if (address >= end) {
        return;
    }
    // The first span that ends at or past the address, and the first that
    // starts past the end: those between them join the new one.
    const auto first =
        std::lower_bound(spans.begin(), spans.end(), address, [](const Span& s, uint32_t a) { return s.second < a; });
    auto last = first;
    while (last != spans.end() && last->first <= end) {
        ++last;
    }
    if (first == last) {
        spans.insert(first, {address, end});
        return;
    }
    first->first = std::min(first->first, address);
    first->second = std::max((last - 1)->second, end);
    spans.erase(first + 1, last);
}

// After the ranges lying wholly in [address, end] were taken back: the spans
// they were part of, made anew of the ranges left in them. Every range lies
// in one span, so those of the other spans stay as they are.
template <typename Ranges>
void respan(std::vector<Span>& spans, const Ranges& ranges, uint32_t address, uint32_t end) {
    const auto first =
        std::upper_bound(spans.begin(), spans.end(), address, [](uint32_t a, const Span& s) { return a < s.second; });
    auto last = first;
    while (last != spans.end() && last->first < end) {
        ++last;
    }
    if (first == last) {
        return;
    }
    const uint32_t from = first->first;
    const uint32_t to = (last - 1)->second;
    std::vector<Span> left;
    for (const auto& r : ranges) {
        if (r.address >= from && r.end <= to && r.address < r.end) {
            left.emplace_back(r.address, r.end);
        }
    }
    std::sort(left.begin(), left.end());
    std::vector<Span> made;
    for (const Span& s : left) {
        if (made.empty() || s.first > made.back().second) {
            made.push_back(s);
        } else if (s.second > made.back().second) {
            made.back().second = s.second;
        }
    }
    const auto at = spans.erase(first, last);
    spans.insert(at, made.begin(), made.end());
}

// Changes the spans, unless they are to be rebuilt whole anyway. Meanwhile
// they count as stale: a change cut short (an allocation that threw) leaves
// them to be rebuilt whole on the next check.
template <typename Change>
void change_spans(bool& stale, Change change) {
    if (stale) {
        return;
    }
    stale = true;
    change();
    stale = false;
}

}  // namespace

void WriteWatch::Book::allow(uint32_t address, uint32_t length, const std::string& name) {
    if (length == 0) {
        return;
    }
    const std::lock_guard lock(mutex_);
    const uint32_t end = end_of(address, length);
    ranges_.push_back({address, end, name});
    // A new range only adds to the spans: those the latest checks found stay.
    change_spans(spans_stale_, [&] { add_span(spans_, address, end); });
}

void WriteWatch::Book::revoke(uint32_t address, uint32_t length) {
    const uint32_t end = end_of(address, length);
    const std::lock_guard lock(mutex_);
    const auto gone = std::remove_if(ranges_.begin(), ranges_.end(),
                                     [&](const Range& r) { return r.address >= address && r.end <= end; });
    if (gone != ranges_.end()) {
        ranges_.erase(gone, ranges_.end());
        change_spans(spans_stale_, [&] { respan(spans_, ranges_, address, end); });
        recent_spans_.fill({0, 0});
    }
    wholes_.erase(std::remove_if(wholes_.begin(), wholes_.end(),
                                 [&](const Range& r) { return r.address >= address && r.end <= end; }),
                  wholes_.end());
}

void WriteWatch::Book::allow_whole(uint32_t address, uint32_t length, const std::string& name) {
    const std::lock_guard lock(mutex_);
    wholes_.push_back({address, end_of(address, length), name});
}

void WriteWatch::Book::describe_kind(uint32_t kind, const std::string& name, std::vector<Field> fields) {
    const std::lock_guard lock(mutex_);
    kinds_.push_back({kind, name, std::move(fields)});
}

void WriteWatch::Book::allow_record(uint32_t record, uint32_t area, uint32_t length, uint32_t kind, const char* name) {
    const std::lock_guard lock(mutex_);
    const uint32_t start = record + area;
    const uint32_t end = end_of(start, length);
    // The area is cleared in one store when the record is made.
    wholes_.push_back({start, end, name});
    for (size_t k = 0; k < kinds_.size(); ++k) {
        if (kinds_[k].kind != kind) {
            continue;
        }
        const std::vector<Field>& fields = kinds_[k].fields;
        for (size_t f = 0; f < fields.size(); ++f) {
            const uint32_t at = record + fields[f].offset;
            // Only what lies in the area: revoke takes back the area alone.
            // The field's name is put together only if a report needs it.
            if (at >= start && end_of(at, fields[f].length) <= end) {
                ranges_.push_back(
                    {at, end_of(at, fields[f].length), {}, static_cast<uint32_t>(k), static_cast<uint32_t>(f)});
                change_spans(spans_stale_, [&] { add_span(spans_, at, ranges_.back().end); });
            }
        }
        return;
    }
    ranges_.push_back({start, end, name});
    change_spans(spans_stale_, [&] { add_span(spans_, start, end); });
}

void WriteWatch::Book::merge_locked() const {
    if (!spans_stale_) {
        return;
    }
    spans_.clear();
    spans_.reserve(ranges_.size());
    for (const Range& r : ranges_) {
        spans_.emplace_back(r.address, r.end);
    }
    std::sort(spans_.begin(), spans_.end());
    size_t kept = 0;
    for (size_t i = 0; i < spans_.size(); ++i) {
        if (kept > 0 && spans_[i].first <= spans_[kept - 1].second) {
            spans_[kept - 1].second = std::max(spans_[kept - 1].second, spans_[i].second);
        } else {
            spans_[kept++] = spans_[i];
        }
    }
    spans_.resize(kept);
    spans_stale_ = false;
    recent_spans_.fill({0, 0});
}

bool WriteWatch::Book::covered_locked(uint32_t address, uint32_t end) const {
    if (spans_stale_) {
        merge_locked();
    }
    Span& recent = recent_spans_[(address >> 6) % recent_spans_.size()];
    if (address >= recent.first && end <= recent.second) {
        return true;
    }
    // The last span that starts at or below the address; merged spans neither
    // overlap nor touch, so it alone can hold the whole store. Searched by
    // hand: this runs at every watched store, and a library search takes the
    // address by reference, an object on the stack for the address sanitizer
    // to fence in and out.
    const Span* const spans = spans_.data();
    size_t after = 0;
    for (size_t count = spans_.size(); count > 0;) {
        const size_t half = count / 2;
        if (spans[after + half].first <= address) {
            after += half + 1;
            count -= half + 1;
        } else {
            count = half;
        }
    }
    if (after == 0) {
        return false;
    }
    const Span& span = spans[after - 1];
    if (address < span.second && end <= span.second) {
        recent = span;
        return true;
    }
    return false;
}

std::string WriteWatch::Book::name_of(const Range& range) const {
    if (range.kind_index == kNamed) {
        return range.name;
    }
    const Kind& kind = kinds_[range.kind_index];
    return kind.name + "." + kind.fields[range.field_index].name;
}

bool WriteWatch::Book::writable(uint32_t address, uint32_t length) const {
    const std::lock_guard lock(mutex_);
    return length == 0 || covered_locked(address, end_of(address, length));
}

std::string WriteWatch::Book::describe_locked(uint32_t address, uint32_t length) const {
    std::string text = "guest store of " + bytes(length) + " at " + hex(address) + " outside every writable range";
    // The nearest named range: the least distance from the store's bytes to
    // the range's, a range the store runs into counting as distance 0.
    const Range* nearest = nullptr;
    uint64_t best = UINT64_MAX;
    const uint32_t end = end_of(address, length);
    for (const Range& r : ranges_) {
        const uint64_t distance = r.end <= address   ? uint64_t{address} - r.end + 1
                                  : r.address >= end ? uint64_t{r.address} - end + 1
                                                     : 0;
        if (distance < best) {
            best = distance;
            nearest = &r;
        }
    }
    if (nearest == nullptr) {
        return text + " (no range is declared)";
    }
    text += "; nearest: " + name_of(*nearest) + " at " + hex(nearest->address) + " (" +
            bytes(nearest->end - nearest->address) + "), the store ";
    if (nearest->end <= address) {
        const uint32_t gap = address - nearest->end;
        text += gap == 0 ? "just past its end" : bytes(gap) + " past its end";
    } else if (nearest->address >= end) {
        const uint32_t gap = nearest->address - end;
        text += gap == 0 ? "just before it" : bytes(gap) + " before it";
    } else if (address < nearest->address) {
        text += "starting " + bytes(nearest->address - address) + " before it";
    } else {
        text += "at +" + std::to_string(address - nearest->address) + ", running past its end";
    }
    return text;
}

void WriteWatch::Book::check_write(const uint8_t* rdram, uint32_t address, uint32_t length) {
    if (rdram != rdram_ || length == 0 || write_watch_pause_depth != 0) {
        return;
    }
    const uint32_t end = end_of(address, length);
    // Locked by hand, not by a guard: a guard is an object on the stack, which
    // the address sanitizer of the test builds fences in and out at every call,
    // and this runs at every watched store. What throws unlocks first.
    mutex_.lock();
    try {
        if (!covered_locked(address, end)) [[unlikely]] {
            note_stray_locked(address, length, end);
        }
    } catch (...) {
        mutex_.unlock();
        throw;
    }
    mutex_.unlock();
}

void WriteWatch::Book::note_stray_locked(uint32_t address, uint32_t length, uint32_t end) {
    for (const Range& w : wholes_) {
        if (w.address == address && w.end == end) {
            return;
        }
    }
    ++stray_count_;
    for (const WatchedStore& s : stray_) {
        if (s.address == address && s.length == length) {
            return;
        }
    }
    if (stray_.size() < kKeptStores) {
        stray_.push_back({address, length, describe_locked(address, length)});
    }
}

std::vector<WatchedStore> WriteWatch::Book::stray_stores() const {
    const std::lock_guard lock(mutex_);
    return stray_;
}

uint64_t WriteWatch::Book::stray_store_count() const {
    const std::lock_guard lock(mutex_);
    return stray_count_;
}

// The watch's own functions only hand over to its book, so that a store's
// check reads the watch's members once.
void WriteWatch::allow(uint32_t address, uint32_t length, const std::string& name) {
    book_.allow(address, length, name);
}

void WriteWatch::revoke(uint32_t address, uint32_t length) { book_.revoke(address, length); }

void WriteWatch::allow_whole(uint32_t address, uint32_t length, const std::string& name) {
    book_.allow_whole(address, length, name);
}

void WriteWatch::describe_kind(uint32_t kind, const std::string& name, std::vector<Field> fields) {
    book_.describe_kind(kind, name, std::move(fields));
}

void WriteWatch::allow_record(uint32_t record, uint32_t area, uint32_t length, uint32_t kind, const char* name) {
    book_.allow_record(record, area, length, kind, name);
}

void WriteWatch::check_write(const uint8_t* rdram, uint32_t address, uint32_t length) {
    book_.check_write(rdram, address, length);
}

std::vector<WatchedStore> WriteWatch::stray_stores() const { return book_.stray_stores(); }

uint64_t WriteWatch::stray_store_count() const { return book_.stray_store_count(); }

bool WriteWatch::writable(uint32_t address, uint32_t length) const { return book_.writable(address, length); }

WriteWatchInstall::WriteWatchInstall([[maybe_unused]] WriteWatch& watch) {
#if defined(PHC_GUEST_WRITE_WATCH)
    previous_ = __atomic_exchange_n(&installed_write_watch, static_cast<WriteWatchHook*>(&watch), __ATOMIC_ACQ_REL);
#endif
}

WriteWatchInstall::~WriteWatchInstall() {
#if defined(PHC_GUEST_WRITE_WATCH)
    __atomic_store_n(&installed_write_watch, previous_, __ATOMIC_RELEASE);
#endif
}

}  // namespace phc::guest
