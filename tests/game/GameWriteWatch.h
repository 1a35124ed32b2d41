#pragma once
// The write watch of the game's harnesses: over the window the cell registry
// maps (GuestCellRegistry.h) a store must land in a registered cell, or be the
// clear of a whole block; in the callback task pool in a record's header
// fields, or in the user area of a task in use (laid out field by field for
// the kinds described below); in the four racer records in a field of the
// race's memory map, or over a whole record or its part past the set-up bytes
// (a snapshot restored, a racer set up). The rest of guest memory is not
// mapped cell by cell yet and is declared writable in the spans around those
// three. A stray store fails the test that drives the harness when the harness
// ends, with its address, its width and the nearest named cell.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "execution/guest/GuestWriteWatch.h"
#include "game/frame/GameFunctionIds.h"
#include "game/kernel/CallbackTasks.h"
#include "game/kernel/KernelMemoryMap.h"
#include "game/race/RaceMemoryMap.h"
#include "game/screens/pak/RumbleCheckPrompt.h"
#include "tests/game/GuestCellRegistry.h"

namespace phc::test {

class GameWriteWatch {
public:
    explicit GameWriteWatch(const uint8_t* rdram) : watch_(rdram) {
        declare_registry();
        declare_task_pool();
        declare_racer_records();
        declare_unmapped();
        describe_task_kinds();
        install_.emplace(watch_);
    }
    ~GameWriteWatch() {
        install_.reset();
        for (const guest::WatchedStore& store : watch_.stray_stores()) {
            ADD_FAILURE() << store.message;
        }
        if (watch_.stray_store_count() > watch_.stray_stores().size()) {
            ADD_FAILURE() << watch_.stray_store_count() << " stray guest stores in all";
        }
    }
    GameWriteWatch(const GameWriteWatch&) = delete;
    GameWriteWatch& operator=(const GameWriteWatch&) = delete;

    guest::WriteWatch& watch() { return watch_; }

    // After a test put the whole memory back (a snapshot taken earlier): the
    // tasks in use are the snapshot's, each user area declared by the
    // callback the record holds now.
    void memory_replaced(const uint8_t* rdram) {
        for (uint32_t i = 0; i < game::kCallbackTaskCount; ++i) {
            const uint32_t task = game::callbackTaskRecord(i);
            watch_.revoke(task + game::callback_task::userArea, game::kCallbackTaskUserAreaSize);
            if (guest::load_as<uint16_t>(rdram, task + game::callback_task::inUse) != 0) {
                watch_.allow_record(task, game::callback_task::userArea, game::kCallbackTaskUserAreaSize,
                                    guest::load(rdram, task + game::callback_task::callback), "callbackTask.userArea");
            }
        }
    }

    static constexpr uint32_t kTaskPoolEnd =
        game::callbackTaskPool + game::kCallbackTaskCount * game::kCallbackTaskSize;

private:
    void declare_registry() {
        for (const guest_cells::Cell& cell : guest_cells::kRegistry) {
            if (cell.kind == guest_cells::Kind::written) {
                watch_.allow(cell.address, cell.size, cell.name);
            } else if (cell.kind == guest_cells::Kind::block) {
                watch_.allow_whole(cell.address, cell.size, cell.name);
            }
        }
        // The entry clears the zero-initialised data, the window with it, in
        // one store.
        watch_.allow_whole(game::zeroInitialisedData, game::zeroInitialisedDataSize, "zeroInitialisedData");
    }

    // Every record's header is the scheduler's, in use or free (its passes
    // and its initialisation write the free records' marks); the user area
    // is the task's while it is in use (CallbackTasks.cpp declares it).
    void declare_task_pool() {
        for (uint32_t i = 0; i < game::kCallbackTaskCount; ++i) {
            watch_.allow(game::callbackTaskRecord(i), game::callback_task::userArea,
                         "callbackTask[" + std::to_string(i) + "] header");
        }
    }

    void declare_racer_records() {
        for (uint32_t i = 0; i < game::kRacePlayerCount; ++i) {
            const uint32_t record = game::racePlayerRecord(i);
            const std::string name = "racePlayer[" + std::to_string(i) + "].";
            for (const game::RecordField& field : game::race_player::kFields) {
                watch_.allow(record + field.offset, uint32_t{field.width} * field.count, name + field.name);
            }
            watch_.allow_whole(record, game::kRacePlayerSize, name + "whole");
            watch_.allow_whole(record + game::kRacePlayerSetUpSize, game::kRacePlayerSize - game::kRacePlayerSetUpSize,
                               name + "pastSetUp");
        }
    }

    // Guest memory outside the registry's window, the task pool and the racer
    // records.
    void declare_unmapped() {
        watch_.allow(guest::kRdramBase, guest_cells::kMappedWindowStart - guest::kRdramBase,
                     "memory below the mapped window (not mapped cell by cell)");
        watch_.allow(guest_cells::kMappedWindowEnd, game::callbackTaskPool - guest_cells::kMappedWindowEnd,
                     "kernel records between the mapped window and the task pool (not mapped cell by cell)");
        static_assert(kTaskPoolEnd <= game::racePlayers);
        watch_.allow(kTaskPoolEnd, game::racePlayers - kTaskPoolEnd,
                     "memory between the task pool and the racer records (not mapped cell by cell)");
        watch_.allow(game::racePlayersEnd, guest::kRdramBase + guest::kUsableSize - game::racePlayersEnd,
                     "memory above the racer records (not mapped cell by cell)");
    }

    // The task kinds whose user area is laid out field by field, by the
    // first callback they are made with.
    void describe_task_kinds() {
        namespace p = game::rumble_check_prompt;
        watch_.describe_kind(game::addr::initControllerPakRumbleCheckPrompt, "rumbleCheckPrompt",
                             {{"panelX", p::panelX, 2},
                              {"panelY", p::panelY, 2},
                              {"panelAlpha", p::panelAlpha, 2},
                              {"cursorAlpha", p::cursorAlpha, 2},
                              {"frameCounter", p::frameCounter, 2},
                              {"phase", p::phase, 1},
                              {"messageIndex", p::messageIndex, 2},
                              {"labelScript", p::labelScript, 10}});
    }

    guest::WriteWatch watch_;
    std::optional<guest::WriteWatchInstall> install_;
};

}  // namespace phc::test
