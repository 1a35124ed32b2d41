#pragma once
// An append-only list whose elements never move: storage grows by whole blocks
// that stay where they are, so readers on other threads may hold references and
// read published elements without a lock while one writer appends.

#include <array>
#include <atomic>
#include <cstddef>
#include <memory>

namespace reluxinput::detail {

template <typename T, std::size_t BlockSize = 64, std::size_t MaxBlocks = 1024>
class StableList {
public:
    static constexpr std::size_t kCapacity = BlockSize * MaxBlocks;

    StableList() = default;
    StableList(const StableList&) = delete;
    StableList& operator=(const StableList&) = delete;
    ~StableList() { clear(); }

    // Published elements; an index below this count may be read by any thread.
    std::size_t size() const { return count_.load(std::memory_order_acquire); }

    T& operator[](std::size_t index) {
        return blocks_[index / BlockSize].load(std::memory_order_acquire)->items[index % BlockSize];
    }
    const T& operator[](std::size_t index) const {
        return blocks_[index / BlockSize].load(std::memory_order_acquire)->items[index % BlockSize];
    }

    // Constructs the next element (default state), lets `fill` set it up and
    // only then publishes it. Writers must be serialised by the caller. Returns
    // the new index, or -1 when the list is full.
    template <typename Fill>
    int append(Fill fill) {
        const std::size_t index = count_.load(std::memory_order_relaxed);
        if (index >= kCapacity) {
            return -1;
        }
        std::atomic<Block*>& slot = blocks_[index / BlockSize];
        Block* block = slot.load(std::memory_order_relaxed);
        if (block == nullptr) {
            block = new Block();
            slot.store(block, std::memory_order_release);
        }
        fill(block->items[index % BlockSize]);
        count_.store(index + 1, std::memory_order_release);
        return static_cast<int>(index);
    }

    // Frees everything; no other thread may use the list meanwhile.
    void clear() {
        count_.store(0, std::memory_order_relaxed);
        for (std::atomic<Block*>& slot : blocks_) {
            delete slot.exchange(nullptr, std::memory_order_relaxed);
        }
    }

private:
    struct Block {
        std::array<T, BlockSize> items{};
    };
    std::array<std::atomic<Block*>, MaxBlocks> blocks_{};
    std::atomic<std::size_t> count_{0};
};

}  // namespace reluxinput::detail
