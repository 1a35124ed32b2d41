// The Huffman asset decoder against the test encoder's output (random contents and
// the shapes that stress it: one symbol, the largest tree, long runs), the format's
// small print (table runs, tie order, pair coding, where decoding stops) and
// payloads damaged the ways patched ROM data can be.

#include "game/kernel/HuffmanDecompression.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "tests/fixtures/GuestRdram.h"
#include "tests/fixtures/HuffmanAssetEncoder.h"

namespace {

using namespace game;
using phc::test::HuffmanTableLayout;
using phc::test::HuffmanTableRun;
using phc::test::PairToken;
using Bytes = std::vector<uint8_t>;

// Source and destination lie 1 MiB apart. decode() writes the payload first and the guards second,
// so a payload must end before kDestination - kGuard or the leading guard would overwrite its
// tail.
constexpr uint32_t kSource = 0x80200000;
constexpr uint32_t kDestination = 0x80300000;
constexpr uint32_t kGuard = 64;
// An overrun that happens to write 0xEE itself goes unnoticed, so the guards show stray writes
// only where the value differs.
constexpr uint8_t kGuardByte = 0xEE;
// The node array ends where the node count word begins; the asset table follows.
constexpr uint32_t kNodeArrayEnd = huffmanNodes + kHuffmanNodeCapacity * huffman_node::stride;
// decode() puts its guard 4 bytes past kNodeArrayEnd to spare the count word. If the layout moved,
// that guard would land on other guest data, so a mismatch stops the build.
static_assert(kNodeArrayEnd == huffmanNodeCount);

// Googletest builds a new fixture, and so new guest memory, for each test. Several decodes within
// one test share that memory: a later one meets the nodes and queue words of the earlier one and
// must set up its own state.
class HuffmanDecompressionTest : public ::testing::Test {
protected:
    // Decodes payload into kDestination with guard bytes around `capacity` bytes
    // of output room (the output size when not given).
    HuffmanDecodeResult decode(const Bytes& payload, uint8_t mode, uint32_t size) {
        ram.set_bytes(kSource, payload);
        // The fill covers the output area as well as both guards, so a byte the decoder skips
        // shows up as 0xEE instead of a matching leftover from an earlier decode.
        ram.set_bytes(kDestination - kGuard, Bytes(kGuard + size + kGuard, kGuardByte));
        // The 4 bytes skipped are the node count word, which changes with each tree built and
        // therefore cannot be guarded.
        ram.set_bytes(kNodeArrayEnd + 4, Bytes(0x100, kGuardByte));
        return decodeHuffmanAssetPayload(ram.rdram(), mode, kSource, static_cast<uint32_t>(payload.size()),
                                         kDestination, size);
    }
    Bytes output(uint32_t size) { return ram.bytes(kDestination, size); }
    // The size must be the one given to the preceding decode(), because it fixes where the
    // trailing guard begins. With size 0 the two output guards simply adjoin.
    void expectGuardsIntact(uint32_t size) {
        EXPECT_EQ(ram.bytes(kDestination - kGuard, kGuard), Bytes(kGuard, kGuardByte)) << "before the output";
        EXPECT_EQ(ram.bytes(kDestination + size, kGuard), Bytes(kGuard, kGuardByte)) << "after the output";
        EXPECT_EQ(ram.bytes(kNodeArrayEnd + 4, 0x100), Bytes(0x100, kGuardByte)) << "after the node array";
    }
    void expectRoundTrip(const Bytes& data, uint8_t mode, HuffmanTableLayout layout) {
        const Bytes asset = phc::test::encode_compressed_asset(data, mode, layout);
        // The decoder takes mode and size as arguments, so the asset is passed on without its
        // first five bytes.
        const Bytes payload(asset.begin() + 5, asset.end());
        const auto size = static_cast<uint32_t>(data.size());
        const HuffmanDecodeResult result = decode(payload, mode, size);
        // A failed ASSERT leaves only this helper, not the calling test, so the caller's loops go
        // on with the next combination.
        ASSERT_EQ(result.status, HuffmanDecodeStatus::decoded) << huffmanDecodeStatusText(result.status);
        EXPECT_EQ(result.written, size);
        EXPECT_EQ(output(size), data);
        expectGuardsIntact(size);
    }
    // Fields are read as signed, which lets a test compare an inner node's symbol with -1.
    int16_t nodeField(int node, uint32_t field) { return ram.s16(huffmanNodeAddress(node) + field); }

    phc::test::GuestRdram ram;
};

// The alphabet must be 1 to 256: 0 would give the distribution an empty range, and values above
// 255 would wrap in the cast. The same seed can give other bytes under another standard library,
// so tests compare against the data itself and never against stored output.
Bytes randomBytes(std::mt19937& rng, size_t size, int alphabet) {
    std::uniform_int_distribution<int> symbol(0, alphabet - 1);
    Bytes data(size);
    for (auto& b : data)
        b = static_cast<uint8_t>(symbol(rng));
    return data;
}

// Few frequent symbols and a tail of rare ones, with repeats for the pair mode.
Bytes skewedBytes(std::mt19937& rng, size_t size) {
    std::geometric_distribution<int> symbol(0.15);
    std::uniform_int_distribution<int> repeat(0, 9);
    Bytes data;
    while (data.size() < size) {
        if (repeat(rng) == 0 && data.size() > 32) {
            // The distance is at most 4000, which keeps these repeats within the 4095 bytes a pair
            // can reach back.
            const size_t from =
                data.size() - std::uniform_int_distribution<size_t>(1, std::min<size_t>(data.size(), 4000))(rng);
            const size_t length = std::uniform_int_distribution<size_t>(2, 40)(rng);
            // Indexing from the growing vector lets a repeat overlap itself: with distance 2 and
            // length 5, a tail of x, y grows by x, y, x, y, x. The size check cuts the last repeat
            // so that the result has exactly the requested size.
            for (size_t i = 0; i < length && data.size() < size; ++i)
                data.push_back(data[from + i]);
        } else {
            // Since 37 is odd, multiplying modulo 256 maps the 256 possible draws to different
            // bytes. This spreads the frequent small draws over the byte range: draw 7 becomes
            // 259, stored as 3.
            data.push_back(static_cast<uint8_t>(std::min(symbol(rng), 255) * 37));
        }
    }
    return data;
}

TEST_F(HuffmanDecompressionTest, RandomContentsRoundTripInBothModesAndEveryTableLayout) {
    std::mt19937 rng(11);
    // The 24 trials take the three kinds of content in turn, and each trial runs in three modes
    // and three layouts, which makes 216 round trips.
    for (int trial = 0; trial < 24; ++trial) {
        const size_t size = std::uniform_int_distribution<size_t>(1, 12000)(rng);
        const Bytes data = trial % 3 == 0   ? randomBytes(rng, size, 256)
                           : trial % 3 == 1 ? randomBytes(rng, size, std::uniform_int_distribution<int>(2, 40)(rng))
                                            : skewedBytes(rng, size);
        for (uint8_t mode : {0, 1, 0x80}) {
            for (auto layout :
                 {HuffmanTableLayout::compact, HuffmanTableLayout::dense, HuffmanTableLayout::withEmptyRun}) {
                SCOPED_TRACE(testing::Message() << "trial " << trial << " mode " << int(mode) << " layout "
                                                << int(layout) << " size " << size);
                expectRoundTrip(data, mode, layout);
            }
        }
    }
}

TEST_F(HuffmanDecompressionTest, OneSymbolTableIsItsOwnRootAndReadsNoBit) {
    // Run 65..65 with count 7, then the terminator; no bit stream byte at all.
    const HuffmanDecodeResult result = decode({65, 65, 7, 0}, 0, 4);
    ASSERT_EQ(result.status, HuffmanDecodeStatus::decoded);
    EXPECT_EQ(output(4), Bytes(4, 65));
    // A count of one means the leaf got no parent. With no branch to choose there is no bit to
    // read, so the payload can end at the terminator.
    EXPECT_EQ(ram.u32(huffmanNodeCount), 1u);
    EXPECT_EQ(nodeField(0, huffman_node::symbol), 65);
    expectGuardsIntact(4);

    std::mt19937 rng(3);
    for (uint8_t mode : {0, 1}) {
        expectRoundTrip(Bytes(5000, 0x5A), mode, HuffmanTableLayout::compact);
        // Symbol 0 as the only symbol needs a table whose first run starts at 0. In pair mode the
        // literal is coded as the pair 0, 0, so the tree still has a single leaf.
        expectRoundTrip(Bytes(1, 0), mode, HuffmanTableLayout::compact);
    }
}

TEST_F(HuffmanDecompressionTest, LargestTreeOfAllSymbolsWithWrappingWeightsRoundTrips) {
    // 256 leaves of count 255: inner weights pass 32767 and wrap negative, which
    // changes the queue order; encoder and decoder must still agree.
    std::mt19937 rng(5);
    Bytes data = randomBytes(rng, 20000, 256);
    // Overwriting the first 256 bytes makes each symbol occur at least once, so each leaf's code
    // is really used.
    for (int s = 0; s < 256; ++s)
        data[s] = static_cast<uint8_t>(s);
    phc::test::SymbolCounts counts;
    // Counts act only as weights and need not match the data, as long as the payload is coded with
    // the same table. The total here is 256 * 255 = 65280, which a signed 16-bit weight holds as
    // -256.
    counts.fill(255);
    const auto table = phc::test::huffman_table_from_counts(counts, HuffmanTableLayout::dense);
    const Bytes payload = phc::test::encode_huffman_payload(table, data);
    const HuffmanDecodeResult result = decode(payload, 0, static_cast<uint32_t>(data.size()));
    ASSERT_EQ(result.status, HuffmanDecodeStatus::decoded);
    EXPECT_EQ(output(static_cast<uint32_t>(data.size())), data);
    // A tree of 256 leaves has 255 inner nodes, 511 in all. The last one made, node 510, is the
    // root and is left alone in the queue, so it is both the high and the low end.
    EXPECT_EQ(ram.u32(huffmanNodeCount), 511u);
    EXPECT_EQ(ram.s16(huffmanQueueCount), 1);
    EXPECT_EQ(ram.s16(huffmanQueueHighEnd), 510);
    EXPECT_EQ(ram.s16(huffmanQueueLowEnd), 510);
    expectGuardsIntact(static_cast<uint32_t>(data.size()));

    // Uneven counts, zero counts included, over all 256 symbols.
    for (int s = 0; s < 256; ++s)
        counts[s] = static_cast<uint8_t>((s * s * 7) % 256);
    counts[0] = counts[255] = 3;  // the dense run must reach both ends
    const auto uneven = phc::test::huffman_table_from_counts(counts, HuffmanTableLayout::dense);
    const Bytes unevenPayload = phc::test::encode_huffman_payload(uneven, data);
    ASSERT_EQ(decode(unevenPayload, 0, 20000).status, HuffmanDecodeStatus::decoded);
    EXPECT_EQ(output(20000), data);
}

TEST_F(HuffmanDecompressionTest, LongRunsAndFarCopiesRoundTripInPairMode) {
    std::mt19937 rng(8);
    Bytes runs;
    // A pair copies at most 15 bytes, so a run of up to 3000 takes a long chain of copies, many of
    // them overlapping their own output.
    while (runs.size() < 40000) {
        const size_t length = std::uniform_int_distribution<size_t>(1, 3000)(rng);
        runs.insert(runs.end(), length, static_cast<uint8_t>(rng()));
    }
    expectRoundTrip(runs, 1, HuffmanTableLayout::compact);
    // 65536 does not fit in 16 bits, so an output counter of that width would wrap to 0 here.
    expectRoundTrip(Bytes(65536, 0), 1, HuffmanTableLayout::compact);

    // A copy from the far end of the window, 4095 bytes back.
    const Bytes block = randomBytes(rng, 4095, 256);
    std::vector<PairToken> tokens;
    for (uint8_t b : block)
        tokens.push_back({false, b, 0, 0});
    // After 4095 literals, a distance of 4095 points exactly at output offset 0, so the copy
    // yields the first 15 bytes of the block.
    tokens.push_back({true, 0, 15, 4095});
    tokens.push_back({true, 0, 15, 1});  // overlapping its own output
    // The table must be counted over the pair bytes, not over the output, because the pair bytes
    // are what the Huffman codes stand for.
    const Bytes symbols = phc::test::pair_symbols(tokens);
    const auto table =
        phc::test::huffman_table_from_counts(phc::test::huffman_counts_for(symbols), HuffmanTableLayout::compact);
    Bytes expected = block;
    expected.insert(expected.end(), block.begin(), block.begin() + 15);
    // The previous copy ended with block[14], and a distance of 1 repeats that byte 15 times.
    expected.insert(expected.end(), 15, block[14]);
    const auto size = static_cast<uint32_t>(expected.size());
    ASSERT_EQ(decode(phc::test::encode_huffman_payload(table, symbols), 1, size).status, HuffmanDecodeStatus::decoded);
    EXPECT_EQ(output(size), expected);
}

TEST_F(HuffmanDecompressionTest, SymbolZeroMayOpenOnlyTheFirstRun) {
    // 0..2 with counts 5, 5, 5; then a run starting at 0, which ends the table, so
    // the bytes after it are the bit stream.
    const Bytes payload = {0, 2, 5, 5, 5, 0, 0b01101100, 0x00};
    ASSERT_EQ(decode(payload, 0, 3).status, HuffmanDecodeStatus::decoded);
    // Three leaves and two inner nodes make 5. Had the second 0 opened another run, the stream
    // byte would have been taken for its last symbol.
    EXPECT_EQ(ram.u32(huffmanNodeCount), 5u);
    const auto codes = phc::test::huffman_codes({{0, 2, {5, 5, 5}}});
    Bytes expected;
    // Walk the stream with the encoder's codes to know what it says.
    std::vector<bool> bits;
    // One byte is enough: the codes of three leaves are 1, 2 and 2 bits long, so three symbols
    // take at most 6 of the 8 bits, read from the highest down.
    for (int i = 7; i >= 0; --i)
        bits.push_back((payload[6] >> i) & 1);
    size_t at = 0;
    // The three codes form a complete prefix code, so exactly one matches at each position and
    // every pass adds one symbol.
    while (expected.size() < 3) {
        for (int s = 0; s < 3; ++s) {
            const auto& code = codes[s];
            if (std::equal(code.begin(), code.end(), bits.begin() + static_cast<long>(at))) {
                expected.push_back(static_cast<uint8_t>(s));
                at += code.size();
                break;
            }
        }
    }
    EXPECT_EQ(output(3), expected);
}

TEST_F(HuffmanDecompressionTest, RunWithFirstAboveLastListsNothing) {
    // The run 10..9 carries no count bytes, so the next byte, 66, already opens the following run.
    // Reading even one count for it would shift the rest of the table.
    const Bytes payload = {65, 65, 7, 10, 9, 66, 66, 3, 0, 0b10000000};
    ASSERT_EQ(decode(payload, 0, 1).status, HuffmanDecodeStatus::decoded);
    EXPECT_EQ(ram.u32(huffmanNodeCount), 3u);
    EXPECT_EQ(nodeField(0, huffman_node::symbol), 65);
    EXPECT_EQ(nodeField(1, huffman_node::symbol), 66);
}

TEST_F(HuffmanDecompressionTest, OfTwoEqualLeavesTheLaterListedBecomesChildOne) {
    // The stream bits 0, 1, 1 pick child 0 and then child 1 twice, giving 65, 66, 66. The parent
    // is node 2 with weight 4 + 4 = 8, and its symbol -1 marks it as an inner node.
    const Bytes payload = {65, 66, 4, 4, 0, 0b01100000};
    ASSERT_EQ(decode(payload, 0, 3).status, HuffmanDecodeStatus::decoded);
    EXPECT_EQ(nodeField(2, huffman_node::child0), 0);
    EXPECT_EQ(nodeField(2, huffman_node::child1), 1);
    EXPECT_EQ(nodeField(2, huffman_node::weight), 8);
    EXPECT_EQ(nodeField(2, huffman_node::symbol), -1);
    EXPECT_EQ(output(3), (Bytes{65, 66, 66}));
}

TEST(HuffmanQueue, KeepsWeightOrderWithTheNewestOfEqualsNearestTheLowEnd) {
    phc::test::GuestRdram ram;
    // An end of -1 means an empty queue, so both ends must be set before the first insertion;
    // zeroed memory would name node 0 instead.
    ram.set_u16(huffmanQueueHighEnd, 0xFFFF);
    ram.set_u16(huffmanQueueLowEnd, 0xFFFF);
    const int16_t weights[] = {5, 9, 5, 1, 9, -3, 5};
    for (int16_t n = 0; n < 7; ++n) {
        ram.set_u16(huffmanNodeAddress(n) + huffman_node::weight, static_cast<uint16_t>(weights[n]));
        insertHuffmanQueueNode(ram.rdram(), n);
    }
    // The queue is walked along both link directions and the results compared, because an
    // insertion or removal that updates only one direction would look right from one end.
    auto walk = [&] {
        std::vector<int> order;
        for (int16_t n = ram.s16(huffmanQueueHighEnd); n != -1;
             n = ram.s16(huffmanNodeAddress(n) + huffman_node::lower)) {
            order.push_back(n);
        }
        std::vector<int> back;
        for (int16_t n = ram.s16(huffmanQueueLowEnd); n != -1;
             n = ram.s16(huffmanNodeAddress(n) + huffman_node::higher)) {
            back.insert(back.begin(), n);
        }
        EXPECT_EQ(order, back) << "links disagree";
        return order;
    };
    // From the high end the weights read 9, 9, 5, 5, 5, 1, -3. Among the equal ones the older node
    // comes first: 1 before 4, and 0 before 2 before 6.
    EXPECT_EQ(walk(), (std::vector<int>{1, 4, 0, 2, 6, 3, 5}));
    EXPECT_EQ(ram.s16(huffmanQueueCount), 7);

    // The three removals cover the three link cases: node 0 has its neighbours 4 and 2 joined,
    // node 1 passes the high end to 4, and node 5 passes the low end to 3.
    removeHuffmanQueueNode(ram.rdram(), 0);  // middle
    removeHuffmanQueueNode(ram.rdram(), 1);  // high end
    removeHuffmanQueueNode(ram.rdram(), 5);  // low end
    EXPECT_EQ(walk(), (std::vector<int>{4, 2, 6, 3}));
    EXPECT_EQ(ram.s16(huffmanQueueCount), 4);
    for (int16_t n : {4, 2, 6, 3})
        removeHuffmanQueueNode(ram.rdram(), n);
    EXPECT_EQ(ram.s16(huffmanQueueHighEnd), -1);
    EXPECT_EQ(ram.s16(huffmanQueueLowEnd), -1);
    removeHuffmanQueueNode(ram.rdram(), 2);  // empty queue: nothing happens
    EXPECT_EQ(ram.s16(huffmanQueueCount), 0);
    // Indices outside the node array are ignored.
    insertHuffmanQueueNode(ram.rdram(), 512);
    insertHuffmanQueueNode(ram.rdram(), -1);
    EXPECT_EQ(ram.s16(huffmanQueueCount), 0);
}

// Codes a pair-mode symbol stream with a table built for it.
Bytes pairPayload(const Bytes& symbols) {
    const auto table =
        phc::test::huffman_table_from_counts(phc::test::huffman_counts_for(symbols), HuffmanTableLayout::compact);
    return phc::test::encode_huffman_payload(table, symbols);
}

TEST_F(HuffmanDecompressionTest, PairModeCodesLiteralsCopiesAndEmptyPairs) {
    std::mt19937 rng(2);
    const Bytes start = randomBytes(rng, 0x304, 256);
    Bytes symbols;
    // Each literal is a pair whose first byte is 0. The 0x304 literals bring the output to just
    // the length that the first copy reaches back.
    for (uint8_t b : start)
        symbols.insert(symbols.end(), {0, b});
    // The high four bits of the first byte are the length, and the low four bits with the second
    // byte are the distance: 0x23, 0x04 means length 2 and distance 0x304, so start[0] and
    // start[1] are copied.
    symbols.insert(symbols.end(), {0x23, 0x04});  // 2 bytes from 0x304 back
    // The distance here is 0x510, more than the 0x306 bytes written so far, yet the pair is no
    // error because nothing is copied. Only a first byte that is wholly 0 makes a literal.
    symbols.insert(symbols.end(), {0x05, 0x10});  // length 0: nothing
    symbols.insert(symbols.end(), {0x00, 0x41});  // the literal 'A'
    Bytes expected = start;
    expected.insert(expected.end(), {start[0], start[1], 0x41});
    const auto size = static_cast<uint32_t>(expected.size());
    ASSERT_EQ(decode(pairPayload(symbols), 1, size).status, HuffmanDecodeStatus::decoded);
    EXPECT_EQ(output(size), expected);
}

TEST_F(HuffmanDecompressionTest, DecodingStopsAtTheOutputSize) {
    // Mode 0 stops after exactly `size` bytes even when the stream codes more.
    const Bytes data = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    const auto table =
        phc::test::huffman_table_from_counts(phc::test::huffman_counts_for(data), HuffmanTableLayout::compact);
    const HuffmanDecodeResult result = decode(phc::test::encode_huffman_payload(table, data), 0, 6);
    EXPECT_EQ(result.status, HuffmanDecodeStatus::decoded);
    EXPECT_EQ(output(6), Bytes(data.begin(), data.begin() + 6));
    expectGuardsIntact(6);

    // In pair mode a copy that would run past the size is cut at it.
    const HuffmanDecodeResult cut = decode(pairPayload({0, 'a', 0xF0, 0x01}), 1, 5);
    EXPECT_EQ(cut.written, 5u);
    EXPECT_EQ(output(5), Bytes(5, 'a'));
    expectGuardsIntact(5);
}

TEST_F(HuffmanDecompressionTest, ZeroOutputSizeWritesNothing) {
    for (uint8_t mode : {0, 1}) {
        const HuffmanDecodeResult result = decode({65, 65, 7, 0}, mode, 0);
        EXPECT_EQ(result.written, 0u);
        expectGuardsIntact(0);
    }
}

// The size serves both as the output size requested and as the bound for the guard check. The
// status is the exact one expected, so a payload rejected for another reason fails too.
struct DamagedPayload {
    const char* name;
    Bytes payload;
    uint8_t mode;
    uint32_t size;
    HuffmanDecodeStatus status;
};

// Each run lists symbol 1 again, and repeats are not merged, so every run adds a leaf. The tail
// supplies a terminator and stream bytes, which leaves the number of leaves as the only damage.
Bytes manyRuns(int runs) {
    Bytes payload;
    for (int i = 0; i < runs; ++i)
        payload.insert(payload.end(), {1, 1, 1});
    payload.insert(payload.end(), {0, 0xFF, 0xFF});
    return payload;
}

TEST_F(HuffmanDecompressionTest, DamagedPayloadsStopInsideTheOutputAndNodeArray) {
    // The run 1..255 gives 255 leaves and the run 1..2 two more: 257, one more than there are byte
    // values.
    Bytes tooWide = {1, 255};
    tooWide.insert(tooWide.end(), 255, 1);
    tooWide.insert(tooWide.end(), {1, 2, 1, 1, 0, 0});
    // The truncated cases each lack something specific: 1..5 needs five counts and has two, and 16
    // symbols from two leaves need 16 bits where 8 are given. With a single leaf no bits are read,
    // so the input never runs out: {5, 5, 1, 0} repeats the pair 5, 5 of length 0 endlessly, and
    // only the noProgress stop ends it. The pair 0x31, 0x31 asks for 3 bytes from 0x131 back with
    // nothing written yet.
    const DamagedPayload cases[] = {
        {"257 leaves", tooWide, 0, 16, HuffmanDecodeStatus::tooManySymbols},
        {"the same run again and again", manyRuns(1000), 0, 16, HuffmanDecodeStatus::tooManySymbols},
        {"no leaf", {10, 9, 0, 0xFF}, 0, 16, HuffmanDecodeStatus::noSymbols},
        {"table cut short", {1, 5, 3, 3}, 0, 16, HuffmanDecodeStatus::truncated},
        {"no terminator", {1, 2, 3, 3}, 0, 16, HuffmanDecodeStatus::truncated},
        {"stream cut short", {1, 2, 3, 3, 0, 0xFF}, 0, 16, HuffmanDecodeStatus::truncated},
        {"copy before the start", pairPayload({0x11, 0x00, 0, 0}), 1, 16, HuffmanDecodeStatus::copyBeforeStart},
        {"one-leaf empty pairs", {5, 5, 1, 0}, 1, 16, HuffmanDecodeStatus::noProgress},
        {"one-leaf copy from before the start", {0x31, 0x31, 1, 0}, 1, 16, HuffmanDecodeStatus::copyBeforeStart},
    };
    for (const DamagedPayload& c : cases) {
        SCOPED_TRACE(c.name);
        const HuffmanDecodeResult result = decode(c.payload, c.mode, c.size);
        EXPECT_EQ(result.status, c.status) << huffmanDecodeStatusText(result.status);
        // The limits on output, node count and guards are checked after failures too, since a
        // decode that stops early may already have written part of its result.
        EXPECT_LE(result.written, c.size);
        EXPECT_LE(ram.u32(huffmanNodeCount), static_cast<uint32_t>(kHuffmanNodeCapacity));
        expectGuardsIntact(c.size);
    }
}

TEST_F(HuffmanDecompressionTest, GameEntryPointDecodesLikeTheBoundedDecoder) {
    std::mt19937 rng(4);
    const Bytes data = skewedBytes(rng, 3000);
    const Bytes asset = phc::test::encode_compressed_asset(data, 1);
    ram.set_bytes(kSource, Bytes(asset.begin() + 5, asset.end()));
    // This entry point takes no payload size, so the stream has to be complete. The call bypasses
    // decode() and its guards; only the output is compared.
    decompressHuffmanAssetPayload(ram.rdram(), 1, kSource, kDestination, 3000);
    EXPECT_EQ(output(3000), data);
}

}  // namespace
