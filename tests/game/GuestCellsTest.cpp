// The registry of the game's named guest cells (GuestCellRegistry.h), listed
// from the memory maps: no written byte has two owners unless they are
// declared as one, every cell is aligned and whole, and the aliases and blocks
// are where the memory maps put them. A small map of the test's own
// (cell-list-fixture/), listed by the same script, shows what the check
// refuses.

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "game/screens/ScreensMemoryMap.h"
#include "game/screens/boards/BoardSelectMemoryMap.h"
#include "game/screens/demos/FrontEndRaces.h"
#include "game/screens/pak/ControllerPakSaveData.h"
#include "game/screens/pak/ControllerPakService.h"
#include "game/screens/pak/PakScreens.h"
#include "game/screens/pak/RumbleCheckPrompt.h"
#include "tests/game/GuestCellRegistry.h"

namespace phc::test::guest_cells {
// The cells of the test's own small map (cell-list-fixture/), listed by the
// same script into FixtureCellList.cpp.
std::vector<Cell> fixtureCells();
}  // namespace phc::test::guest_cells

namespace phc::test {
namespace guest_cells_test {

using namespace guest_cells;
namespace g = game;

std::string hex(uint32_t value) {
    std::ostringstream out;
    out << "0x" << std::hex << std::uppercase << value;
    return out.str();
}

// Whether two cells may share a byte.
bool mayShare(const Cell& a, const Cell& b) {
    if (a.kind == Kind::readOnly || b.kind == Kind::readOnly) {
        return true;
    }
    if (a.alias != nullptr && b.alias != nullptr && std::string(a.alias) == b.alias) {
        return true;
    }
    // A block holds its own owner's cells (and another block of that owner).
    return (a.kind == Kind::block || b.kind == Kind::block) && std::string(a.owner) == b.owner;
}

// Every byte two cells share that they may not: "byte: a, b".
std::vector<std::string> conflicts(const std::vector<Cell>& cells) {
    std::map<uint32_t, std::vector<size_t>> owners;
    for (size_t i = 0; i < cells.size(); ++i) {
        for (uint32_t b = cells[i].address; b < cells[i].address + cells[i].size; ++b) {
            owners[b].push_back(i);
        }
    }
    std::vector<std::string> found;
    for (const auto& [byte, list] : owners) {
        for (size_t x = 0; x < list.size(); ++x) {
            for (size_t y = x + 1; y < list.size(); ++y) {
                if (!mayShare(cells[list[x]], cells[list[y]])) {
                    found.push_back(hex(byte) + ": " + cells[list[x]].name + ", " + cells[list[y]].name);
                }
            }
        }
    }
    return found;
}

TEST(GuestCells, NoWrittenByteHasTwoOwnersUnlessTheyAreDeclaredAliases) {
    const std::vector<std::string> found = conflicts(kRegistry);
    std::string listed;
    for (const std::string& f : found) {
        listed += f + "\n";
    }
    EXPECT_TRUE(found.empty()) << listed;
}

// The checker itself: a cell another owner places inside a block, a cell on
// another's byte and a record array's far end are caught; aliases, a block's
// own cells and game data are not.
TEST(GuestCells, TheCheckCatchesAForeignCellInABlockAndOnAnotherCellsBytes) {
    const std::vector<Cell> cells = {
        {"list", 0x80200000, 16 * 32, 4, "a"},
        {"block", 0x80201000, 0x30, 1, "b", Kind::block},
        {"own", 0x80201010, 2, 2, "b"},
        {"foreign", 0x8020102E, 1, 1, "c"},
        {"late", 0x802001FF, 1, 1, "d"},
        {"aliasA", 0x80202000, 4, 4, "e", Kind::written, "aliasA"},
        {"aliasB", 0x80202000, 2, 2, "f", Kind::written, "aliasA"},
        {"data", 0x80201010, 64, 1, "g", Kind::readOnly},
    };
    EXPECT_EQ(conflicts(cells), (std::vector<std::string>{"0x802001FF: list, late", "0x8020102E: block, foreign"}));
}

// A map's cells as the script lists them: a cell on another's byte and
// another owner's cell inside a block fail, a cell declared as another, a
// block's own cell and the record's fields do not; the extents come from the
// types and the comments' counts.
TEST(GuestCells, AnUndeclaredOverlapInAMapFailsTheCheck) {
    const std::vector<Cell> cells = fixtureCells();
    EXPECT_EQ(conflicts(cells), (std::vector<std::string>{
                                    "0x80300001: fixtureTimer, fixtureStray",
                                    "0x80300001: fixtureTimerAlias, fixtureStray",
                                    "0x80300014: fixtureSlots, fixtureLate",
                                    "0x80300015: fixtureSlots, fixtureLate",
                                    "0x80300016: fixtureSlots, fixtureLate",
                                    "0x80300017: fixtureSlots, fixtureLate",
                                    "0x80300026: fixtureForeign, fixtureGlobals",
                                    "0x80300027: fixtureForeign, fixtureGlobals",
                                    "0x80300030: fixtureFlags, fixtureUnclaimed",
                                    "0x80300030: fixtureFlagPair, fixtureUnclaimed",
                                    "0x80300031: fixtureFlagHigh, fixtureUnclaimed",
                                    "0x80300031: fixtureFlagPair, fixtureUnclaimed",
                                }));
    std::map<std::string, Cell> byName;
    for (const Cell& c : cells) {
        byName.emplace(c.name, c);
    }
    ASSERT_EQ(byName.size(), cells.size()) << "one entry a name";
    EXPECT_EQ(byName.count("word"), 0u) << "a record's field is no cell";
    struct Expected {
        const char* name;
        uint32_t address, size, element;
        const char* owner;
        Kind kind;
    };
    const Expected table[] = {
        {"fixtureTimer", 0x80300000, 2, 2, "fixture", Kind::written},
        {"fixtureSlots", 0x80300010, 8, 2, "fixture", Kind::written},  // 4 x s16
        {"fixtureGrid", 0x80300018, 6, 1, "fixture", Kind::written},   // u8 [2][3]
        {"fixtureOwn", 0x80300021, 1, 1, "fixture", Kind::written},    // over two lines
        {"fixtureGlobals", 0x80300020, 8, 1, "fixture", Kind::block},  // Start .. End
        {"fixtureForeign", 0x80300026, 2, 2, "fixture/other", Kind::written},
    };
    for (const Expected& e : table) {
        SCOPED_TRACE(e.name);
        ASSERT_EQ(byName.count(e.name), 1u);
        const Cell& c = byName.at(e.name);
        EXPECT_EQ(c.address, e.address);
        EXPECT_EQ(c.size, e.size);
        EXPECT_EQ(c.element, e.element);
        EXPECT_STREQ(c.owner, e.owner);
        EXPECT_EQ(c.kind, e.kind);
    }
    // The alias names its group's first cell; a cell declared as no other has none.
    EXPECT_STREQ(byName.at("fixtureTimerAlias").alias, "fixtureTimer");
    EXPECT_STREQ(byName.at("fixtureTimer").alias, "fixtureTimer");
    EXPECT_EQ(byName.at("fixtureStray").alias, nullptr);
    // A comment's "one with" joins the bytes' groups.
    EXPECT_STREQ(byName.at("fixtureFlagPair").alias, "fixtureFlags");
    EXPECT_STREQ(byName.at("fixtureFlagHigh").alias, "fixtureFlags");
}

TEST(GuestCells, EachCellIsAlignedToItsElementAndWholeElementsLong) {
    for (const Cell& c : kRegistry) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(c.element, 0u);
        EXPECT_EQ(c.address % c.element, 0u) << hex(c.address);
        EXPECT_EQ(c.size % c.element, 0u) << c.size;
    }
}

TEST(GuestCells, AliasesNameTheSameBytesAndTheBlocksHoldTheirCells) {
    // The two names of each rumble check byte.
    EXPECT_EQ(game::rumblePromptState, game::rumbleCheckPromptPhaseMailbox);
    EXPECT_EQ(game::rumblePromptMessage, game::rumbleCheckPromptMessage);
    EXPECT_EQ(game::rumblePromptAllReady, game::rumbleCheckPromptAfterFadeIn);
    EXPECT_EQ(game::rumblePromptChoice, game::rumbleCheckPromptChoice);
    // The race record save's four widget words are the first four of the five.
    EXPECT_EQ(game::raceRecordSaveWidgets, game::menuWidgetTasks);
    EXPECT_EQ(game::menuWidgetTasks + 20, game::menuRepeatCounters) << "five widget words, then the hold counters";
    // Each screen's block ends with its last cell.
    EXPECT_EQ(game::boardModelTransform + 32, game::kScreensGlobalsEnd);
    EXPECT_EQ(game::descriptionGlyphScript + 4, game::kDemosGlobalsEnd);
    EXPECT_EQ(game::saveMenuTransitionTarget + 8, game::kRaceSetupGlobalsEnd);
    EXPECT_EQ(game::courseSelectBackEntryState + 1, game::kShopClearedBlockEnd);
    // Cells at the game's own fixed addresses, which the moves must not touch.
    EXPECT_EQ(game::courseSelectMessage, 0x8010AF44u);
    EXPECT_EQ(game::courseSelectBackEntryState, 0x8010AF46u);
    EXPECT_EQ(game::controllerPakFileStates, 0x8010AF98u);
    EXPECT_EQ(game::controllerPakFreeSpaceInfo, 0x8010B198u);
    EXPECT_EQ(game::settingsOptionBytes, 0x8012482Au);
    EXPECT_EQ(game::hiddenModeFlag, 0x800B3190u);
    EXPECT_EQ(game::controllerPakSaveImage(3) + game::kControllerPakSaveDataSize, 0x8010ADD0u);
}

}  // namespace guest_cells_test
}  // namespace phc::test
