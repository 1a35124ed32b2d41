#pragma once
// A synthetic ending animation bank (slot 63) whose animation lengths the
// test chooses.

#include <cstdint>
#include <map>
#include <vector>

#include "game/frontend/MainMenuSceneModel.h"

namespace phc::test {

// An animation bank of lengths.size() animations; animation i has lengths[i]
// frames. Animations of one length share their frames.
inline std::vector<uint8_t> endingAnimationBank(const std::vector<int>& lengths) {
    namespace sm = game::scene_model;
    std::vector<uint8_t> bank(4 * lengths.size(), 0);
    std::map<int, uint32_t> starts;
    for (int length : lengths) {
        if (starts.count(length) != 0)
            continue;
        starts[length] = static_cast<uint32_t>(bank.size());
        bank.push_back(static_cast<uint8_t>(length >> 8));
        bank.push_back(static_cast<uint8_t>(length));
        bank.resize(bank.size() + sm::kFrameSize * static_cast<uint32_t>(length), 0);
    }
    for (size_t i = 0; i < lengths.size(); ++i) {
        const uint32_t halfwords = starts[lengths[i]] / 2;
        for (int k = 0; k < 4; ++k)
            bank[4 * i + k] = static_cast<uint8_t>(halfwords >> (24 - 8 * k));
    }
    return bank;
}

}  // namespace phc::test
