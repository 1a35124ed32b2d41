#pragma once
// A slot map with stable addresses and 32-bit keys: 20-bit slot index,
// 10-bit generation, two spare high bits that lookups ignore (the UI uses
// bit 30 as the element tag). Erasing a slot advances its generation, so an
// old key never reaches a new occupant.

#include <cstdint>
#include <deque>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace reluxui {

template <typename T, uint32_t PageSize = 4096, uint32_t FreeIndicesKept = 64>
class SlotMap {
public:
    static constexpr uint32_t kIndexBits = 20;
    static constexpr uint32_t kIndexMask = (1u << kIndexBits) - 1;
    static constexpr uint32_t kGenerationMask = 0x3FF;
    static constexpr uint32_t kKeyMask = 0x3FFFFFFF;

    SlotMap() = default;
    SlotMap(const SlotMap&) = delete;
    SlotMap& operator=(const SlotMap&) = delete;
    ~SlotMap() { clear(); }

    // Constructs a value in a free slot and returns its key. Slots are reused
    // only once more than FreeIndicesKept of them are free.
    template <typename... Args>
    uint32_t emplace(Args&&... args) {
        uint32_t index;
        if (free_.size() > FreeIndicesKept) {
            index = free_.front();
            free_.pop_front();
        } else {
            index = count_++;
            if (index / PageSize >= pages_.size())
                pages_.push_back(std::make_unique<Page>());
        }
        Slot& s = slot(index);
        ::new (static_cast<void*>(s.storage)) T(std::forward<Args>(args)...);
        s.live = true;
        ++size_;
        return index | (s.generation << kIndexBits);
    }

    // The value of a live key, else null.
    T* find(uint32_t key) {
        uint32_t index = key & kIndexMask;
        if (index >= count_)
            return nullptr;
        Slot& s = slot(index);
        if (!s.live || s.generation != ((key & kKeyMask) >> kIndexBits))
            return nullptr;
        return s.get();
    }
    bool contains(uint32_t key) { return find(key) != nullptr; }

    // Destroys the value of a live key; false when the key is not live.
    bool erase(uint32_t key) {
        if (!find(key))
            return false;
        uint32_t index = key & kIndexMask;
        Slot& s = slot(index);
        s.live = false;
        s.get()->~T();
        s.generation = (s.generation + 1) & kGenerationMask;
        free_.push_back(index);
        --size_;
        return true;
    }

    // Keys of every live slot in slot order.
    std::vector<uint32_t> keys() {
        std::vector<uint32_t> out;
        for (uint32_t i = 0; i < count_; ++i)
            if (slot(i).live)
                out.push_back(i | (slot(i).generation << kIndexBits));
        return out;
    }
    // Visits every live value in slot order.
    template <typename F>
    void for_each(F&& f) {
        for (uint32_t i = 0; i < count_; ++i)
            if (slot(i).live)
                f(i | (slot(i).generation << kIndexBits), *slot(i).get());
    }

    // Destroys every value; keys handed out before stay dead.
    void clear() {
        for (uint32_t i = 0; i < count_; ++i) {
            Slot& s = slot(i);
            if (s.live) {
                s.live = false;
                s.get()->~T();
                s.generation = (s.generation + 1) & kGenerationMask;
                free_.push_back(i);
            }
        }
        size_ = 0;
    }
    size_t size() const { return size_; }

private:
    struct Slot {
        alignas(T) unsigned char storage[sizeof(T)];
        uint32_t generation = 0;
        bool live = false;
        T* get() { return std::launder(reinterpret_cast<T*>(storage)); }
    };
    struct Page {
        Slot slots[PageSize];
    };
    Slot& slot(uint32_t index) { return pages_[index / PageSize]->slots[index % PageSize]; }

    std::vector<std::unique_ptr<Page>> pages_;
    std::deque<uint32_t> free_;
    uint32_t count_ = 0;
    size_t size_ = 0;
};

}  // namespace reluxui
