/*
 * Stands in for the pak hardware: selectBank, readBlock and writeBlock each add a log entry and
 * then take their result from next_status, so the three share one call counter. A test calls reset
 * first, runs the routine under test, then inspects the log, the writes and the selected banks. A
 * failing call is logged like any other.
 */
#pragma once
// A Controller Pak device for tests: call number fail_at (0-based, over all
// three routines) fails with fail_status, reads fill a block from its number,
// writes are kept, and every call is logged in the MIPS reference's format.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "execution/guest/GuestMemory.h"
#include "game/kernel/SdkPfs.h"

namespace phc::test {

class ScriptedPfsDevice final : public game::PfsDevice {
public:
    struct Write {
        uint16_t block;
        std::vector<uint8_t> data;
    };

    // Block contents: the reference's pattern, or bytes 0..31 in every block.
    enum class Fill { Pattern, Ascending };

    void reset(int32_t fail_at, int32_t fail_status, Fill fill = Fill::Pattern) {
        calls_ = 0;
        fail_at_ = fail_at;
        fail_status_ = fail_status;
        fill_ = fill;
        log_.clear();
        writes.clear();
        selected_banks.clear();
    }
    std::string log() const { return log_.empty() ? "-" : log_; }
    int32_t calls() const { return calls_; }

    int32_t selectBank(uint8_t* rdram, uint32_t fileSystem) override {
        // The bank is not an argument: it is read from the file system structure in guest memory,
        // so the routine must store it there before calling.
        const uint8_t bank = guest::load(rdram, fileSystem + game::kPfsActiveBankOffset);
        selected_banks.push_back(bank);
        note("S" + hex_plain(bank));
        return next_status();
    }
    int32_t readBlock(uint8_t*, uint32_t queue, int32_t channel, uint16_t block, uint8_t data[32]) override {
        note("R" + hex_plain(queue) + "/" + hex_plain(static_cast<uint32_t>(channel)) + "/" + hex_plain(block));
        const int32_t status = next_status();
        // A failing read leaves the caller's buffer as it was.
        if (status == 0) {
            for (int k = 0; k < 32; ++k) {
                // The cast keeps the low eight bits: block 2, byte 3 gives 62 + 21 = 83.
                data[k] = static_cast<uint8_t>(fill_ == Fill::Pattern ? block * 31 + k * 7 : k);
            }
        }
        return status;
    }
    int32_t writeBlock(uint8_t*, uint32_t queue, int32_t channel, uint16_t block, const uint8_t data[32],
                       int32_t force) override {
        unsigned sum = 0;
        for (int k = 0; k < 32; ++k) {
            sum += data[k];
        }
        // The log holds only the sum of the data bytes; the bytes themselves go to writes.
        note("W" + hex_plain(queue) + "/" + hex_plain(static_cast<uint32_t>(channel)) + "/" + hex_plain(block) + "/" +
             hex_plain(static_cast<uint32_t>(force)) + ":" + hex_plain(sum));
        // Kept before the status is decided, so a failing write counts in writes too.
        writes.push_back({block, std::vector<uint8_t>(data, data + 32)});
        return next_status();
    }

    std::vector<Write> writes;
    std::vector<uint8_t> selected_banks;

private:
    static std::string hex_plain(uint32_t value) {
        char text[12];
        std::snprintf(text, sizeof text, "%x", value);
        return text;
    }
    void note(const std::string& entry) {
        if (!log_.empty()) {
            log_ += ',';
        }
        log_ += entry;
    }
    // Counting starts at 0, so a fail_at of -1 never matches.
    int32_t next_status() { return calls_++ == fail_at_ ? fail_status_ : 0; }

    int32_t calls_ = 0, fail_at_ = -1, fail_status_ = 0;
    Fill fill_ = Fill::Pattern;
    std::string log_;
};

}  // namespace phc::test
