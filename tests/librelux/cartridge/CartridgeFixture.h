/*
 * Gives the cartridge tests a fresh guest memory, reply queue and ROM image for each test, and
 * lets them observe completions and fatal errors. SetUp creates the queue and installs the image
 * and hooks; a test then issues transfers and calls completions(), which moves posted messages
 * from the external inbox to the guest queue and drains it. The inbox, ROM and save type are
 * global, so TearDown resets them.
 */
#pragma once
// A guest RDRAM with a reply queue, a numbered synthetic ROM image and error
// hooks that turn the component's fatal exits into exceptions.

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "corevisor/src/messages/Messages.h"
#include "corevisor/src/threads/Threads.h"
#include "librelux/src/cartridge/Cartridge.h"
#include "librelux/src/saving/Saving.h"
#include "tests/fixtures/GuestRdram.h"

namespace phc::test {

struct FatalExit : std::runtime_error {
    using std::runtime_error::runtime_error;
};

inline std::string g_last_message_box;

class Cartridge : public ::testing::Test {
protected:
    static constexpr uint32_t kQueue = 0x80020000u;
    static constexpr uint32_t kRing = 0x80020100u;
    static constexpr uint32_t kOut = 0x80020200u;

    void SetUp() override {
        corevisor::set_main_thread();
        corevisor::savestate::import_external_inbox({});
        corevisor::osCreateMesgQueue(ram_.rdram(), kQueue, kRing, 8);
        std::vector<uint8_t> rom(0x2000);
        for (size_t i = 0; i < rom.size(); ++i) {
            // Seven is odd, so the 256 values within a page all differ, and adding the page number
            // separates equal offsets of neighbouring pages: byte 0 is 0, byte 0x100 is 1.
            rom[i] = static_cast<uint8_t>(i * 7 + (i >> 8));
        }
        rom_ = rom;
        relux::set_rom_contents(std::move(rom));
        g_last_message_box.clear();
        // The exit hook must throw: returning would let the component run on after a fatal error.
        relux::set_cartridge_error_hooks(
            {[](const char* text) { g_last_message_box = text; },
             [](const char*, int, const char* function, int) { throw FatalExit(function); }});
        relux::saving::set_save_type(relux::SaveType::None);
    }
    void TearDown() override {
        corevisor::savestate::import_external_inbox({});
        relux::set_rom_contents({});
        relux::saving::set_save_type(relux::SaveType::None);
    }

    // Delivers the inbox and returns the messages the reply queue received.
    std::vector<uint32_t> completions() {
        corevisor::dequeue_external_messages(ram_.rdram());
        std::vector<uint32_t> out;
        // The receive does not block, so an empty queue ends the loop.
        while (corevisor::do_recv(ram_.rdram(), kQueue, kOut, false)) {
            out.push_back(ram_.u32(kOut));
        }
        return out;
    }

    GuestRdram ram_;
    std::vector<uint8_t> rom_;
};

}  // namespace phc::test
