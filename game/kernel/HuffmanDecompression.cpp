// The Huffman asset decoder. The tree is built in guest memory exactly as the game
// builds it (the node array and queue words are part of RDRAM and so of every
// savestate), and mirrored on the host for the bit-by-bit walk. Payload bytes come
// from patchable ROM data, so the table's leaf count, the stream's length and every
// back-reference are checked before they are acted on.

#include "game/kernel/HuffmanDecompression.h"

#include <array>

#include "game/frame/GameFunctions.h"

namespace game {

namespace {

using namespace phc::guest;

// A tree of L leaves has 2L - 1 nodes, so the node array holds a tree of 256 leaves.
constexpr int kMaxLeaves = (kHuffmanNodeCapacity + 1) / 2;

bool isNode(int32_t node) { return node >= 0 && node < kHuffmanNodeCapacity; }

int16_t nodeField(const uint8_t* rdram, int32_t node, Field<int16_t> field) {
    return load(rdram, huffmanNodeAddress(node) + field);
}

// The links and weights are signed, the children and symbols not: the low 16 bits either way.
template <typename T>
void setNodeField(uint8_t* rdram, int32_t node, Field<T> field, int32_t value) {
    static_assert(sizeof(T) == 2);
    store(rdram, huffmanNodeAddress(node) + field, static_cast<uint16_t>(value));
}

int16_t loadWord16(const uint8_t* rdram, uint32_t address) { return load_s16(rdram, address); }
void storeWord16(uint8_t* rdram, uint32_t address, int32_t value) {
    store_u16(rdram, address, static_cast<uint16_t>(value));
}

// Reads the payload byte by byte, and its bit stream from bit 7 of each byte down.
class PayloadReader {
public:
    PayloadReader(const uint8_t* rdram, uint32_t source, uint32_t size)
        : rdram_(rdram), next_(source), remaining_(size) {}

    bool byte(uint8_t& out) {
        if (remaining_ == 0) {
            return false;
        }
        out = load_u8(rdram_, next_++);
        --remaining_;
        return true;
    }

    bool bit(bool& out) {
        if (bitsLeft_ == 0) {
            if (!byte(current_)) {
                return false;
            }
            bitsLeft_ = 8;
        }
        --bitsLeft_;
        out = ((current_ >> bitsLeft_) & 1) != 0;
        ++bitsRead_;
        return true;
    }

    uint64_t bitsRead() const { return bitsRead_; }

private:
    const uint8_t* rdram_;
    uint32_t next_;
    uint32_t remaining_;
    uint8_t current_ = 0;
    int bitsLeft_ = 0;
    uint64_t bitsRead_ = 0;
};

struct TreeNode {
    int16_t child0;
    int16_t child1;
    int16_t symbol;
};

}  // namespace

const char* huffmanDecodeStatusText(HuffmanDecodeStatus status) {
    switch (status) {
        case HuffmanDecodeStatus::decoded:
            return "decoded";
        case HuffmanDecodeStatus::tooManySymbols:
            return "symbol table lists more symbols than the code tree holds";
        case HuffmanDecodeStatus::noSymbols:
            return "symbol table lists no symbol";
        case HuffmanDecodeStatus::truncated:
            return "payload ends before the data it codes";
        case HuffmanDecodeStatus::copyBeforeStart:
            return "back-reference reaches before the start of the output";
        case HuffmanDecodeStatus::noProgress:
            return "coded pairs produce no output";
    }
    return "unknown decode status";
}

void insertHuffmanQueueNode(uint8_t* rdram, int16_t node) {
    if (!isNode(node)) {
        return;
    }
    storeWord16(rdram, huffmanQueueCount, loadWord16(rdram, huffmanQueueCount) + 1);

    const int16_t highEnd = loadWord16(rdram, huffmanQueueHighEnd);
    if (!isNode(highEnd)) {
        storeWord16(rdram, huffmanQueueHighEnd, node);
        storeWord16(rdram, huffmanQueueLowEnd, node);
        setNodeField(rdram, node, huffman_node::lower, -1);
        setNodeField(rdram, node, huffman_node::higher, -1);
        return;
    }

    // Pass every node at least as heavy, so that among equal weights the newest
    // node sits nearest the low end and leaves the queue first.
    const int16_t weight = nodeField(rdram, node, huffman_node::weight);
    int16_t above = -1;
    int16_t current = highEnd;
    for (int steps = 0; isNode(current) && steps < kHuffmanNodeCapacity; ++steps) {
        if (nodeField(rdram, current, huffman_node::weight) < weight) {
            break;
        }
        above = current;
        current = nodeField(rdram, current, huffman_node::lower);
    }

    if (!isNode(current)) {
        const int16_t lowEnd = loadWord16(rdram, huffmanQueueLowEnd);
        setNodeField(rdram, node, huffman_node::lower, -1);
        setNodeField(rdram, node, huffman_node::higher, lowEnd);
        if (isNode(lowEnd)) {
            setNodeField(rdram, lowEnd, huffman_node::lower, node);
        }
        storeWord16(rdram, huffmanQueueLowEnd, node);
        return;
    }
    setNodeField(rdram, node, huffman_node::lower, current);
    setNodeField(rdram, node, huffman_node::higher, above);
    setNodeField(rdram, current, huffman_node::higher, node);
    if (isNode(above)) {
        setNodeField(rdram, above, huffman_node::lower, node);
    } else {
        storeWord16(rdram, huffmanQueueHighEnd, node);
    }
}

void removeHuffmanQueueNode(uint8_t* rdram, int16_t node) {
    const int16_t count = loadWord16(rdram, huffmanQueueCount);
    if (count <= 0 || !isNode(node)) {
        return;
    }
    storeWord16(rdram, huffmanQueueCount, count - 1);
    const int16_t higher = nodeField(rdram, node, huffman_node::higher);
    const int16_t lower = nodeField(rdram, node, huffman_node::lower);
    if (isNode(higher)) {
        setNodeField(rdram, higher, huffman_node::lower, lower);
    } else {
        storeWord16(rdram, huffmanQueueHighEnd, lower);
    }
    if (isNode(lower)) {
        setNodeField(rdram, lower, huffman_node::higher, higher);
    } else {
        storeWord16(rdram, huffmanQueueLowEnd, higher);
    }
}

HuffmanDecodeResult decodeHuffmanAssetPayload(uint8_t* rdram, uint8_t mode, uint32_t source, uint32_t sourceSize,
                                              uint32_t destination, uint32_t size) {
    storeWord16(rdram, huffmanQueueHighEnd, -1);
    storeWord16(rdram, huffmanQueueLowEnd, -1);
    storeWord16(rdram, huffmanQueueCount, 0);
    store(rdram, huffmanNodeCount, 0);

    std::array<TreeNode, kHuffmanNodeCapacity> tree;
    int32_t nodeCount = 0;
    auto addNode = [&](int16_t weight, int16_t child0, int16_t child1, int16_t symbol) {
        setNodeField(rdram, nodeCount, huffman_node::weight, weight);
        setNodeField(rdram, nodeCount, huffman_node::child0, child0);
        setNodeField(rdram, nodeCount, huffman_node::child1, child1);
        setNodeField(rdram, nodeCount, huffman_node::symbol, symbol);
        tree[nodeCount] = {child0, child1, symbol};
        insertHuffmanQueueNode(rdram, static_cast<int16_t>(nodeCount));
        ++nodeCount;
        store(rdram, huffmanNodeCount, static_cast<uint32_t>(nodeCount));
    };

    // The symbol table: runs of (first, last, counts...). A first symbol of 0 ends
    // the table anywhere but at its very first byte.
    PayloadReader in(rdram, source, sourceSize);
    for (bool firstRun = true;; firstRun = false) {
        uint8_t first = 0;
        uint8_t last = 0;
        if (!in.byte(first)) {
            return {HuffmanDecodeStatus::truncated, 0};
        }
        if (first == 0 && !firstRun) {
            break;
        }
        if (!in.byte(last)) {
            return {HuffmanDecodeStatus::truncated, 0};
        }
        for (int symbol = first; symbol <= last; ++symbol) {
            uint8_t count = 0;
            if (!in.byte(count)) {
                return {HuffmanDecodeStatus::truncated, 0};
            }
            if (nodeCount >= kMaxLeaves) {
                return {HuffmanDecodeStatus::tooManySymbols, 0};
            }
            addNode(count, -1, -1, static_cast<int16_t>(symbol));
        }
    }
    if (nodeCount == 0) {
        return {HuffmanDecodeStatus::noSymbols, 0};
    }

    // The tree: join the two lightest nodes until one is left. The queue holds only
    // nodes made above, but its ends are re-read from guest memory, so they are
    // checked before they index the host tree.
    while (loadWord16(rdram, huffmanQueueCount) > 1 && nodeCount < kHuffmanNodeCapacity) {
        const int16_t a = loadWord16(rdram, huffmanQueueLowEnd);
        removeHuffmanQueueNode(rdram, a);
        const int16_t b = loadWord16(rdram, huffmanQueueLowEnd);
        removeHuffmanQueueNode(rdram, b);
        if (!isNode(a) || !isNode(b) || a >= nodeCount || b >= nodeCount) {
            return {HuffmanDecodeStatus::tooManySymbols, 0};
        }
        const int32_t weight = nodeField(rdram, b, huffman_node::weight) + nodeField(rdram, a, huffman_node::weight);
        addNode(static_cast<int16_t>(weight), b, a, -1);
    }
    const int32_t root = nodeCount - 1;

    // Children always precede their parent, so every walk ends at a leaf.
    auto decodeSymbol = [&](uint8_t& symbol) {
        int32_t node = root;
        while (tree[node].symbol < 0) {
            bool one = false;
            if (!in.bit(one)) {
                return false;
            }
            node = one ? tree[node].child1 : tree[node].child0;
        }
        symbol = static_cast<uint8_t>(tree[node].symbol);
        return true;
    };

    uint32_t written = 0;
    if (mode == 0) {
        while (written < size) {
            uint8_t symbol = 0;
            if (!decodeSymbol(symbol)) {
                return {HuffmanDecodeStatus::truncated, written};
            }
            store_u8(rdram, destination + written, symbol);
            ++written;
        }
        return {HuffmanDecodeStatus::decoded, written};
    }

    while (written < size) {
        const uint64_t bitsBefore = in.bitsRead();
        uint8_t x = 0;
        uint8_t y = 0;
        if (!decodeSymbol(x) || !decodeSymbol(y)) {
            return {HuffmanDecodeStatus::truncated, written};
        }
        if (x == 0) {
            store_u8(rdram, destination + written, y);
            ++written;
            continue;
        }
        const uint32_t length = x >> 4;
        const uint32_t distance = ((x & 15u) << 8) + y;
        if (length == 0) {
            // Outputs nothing; with a one-leaf tree it would also read nothing, and
            // the same pair would come back for ever.
            if (in.bitsRead() == bitsBefore) {
                return {HuffmanDecodeStatus::noProgress, written};
            }
            continue;
        }
        if (distance > written) {
            return {HuffmanDecodeStatus::copyBeforeStart, written};
        }
        // Byte by byte, lowest first: a copy may repeat its own output.
        for (uint32_t i = 0; i < length && written < size; ++i) {
            store_u8(rdram, destination + written, load_u8(rdram, destination + written - distance));
            ++written;
        }
    }
    return {HuffmanDecodeStatus::decoded, written};
}

void decompressHuffmanAssetPayload(uint8_t* rdram, uint8_t mode, uint32_t source, uint32_t destination, uint32_t size) {
    // The game's data all lies in the console's 8 MiB; a payload never runs past it.
    const uint32_t consoleEnd = kRdramBase + kConsoleMemorySize;
    const uint32_t toEnd = source >= kRdramBase && source < consoleEnd ? consoleEnd - source : 0;
    decodeHuffmanAssetPayload(rdram, mode, source, toEnd, destination, size);
}

}  // namespace game
