// The results after the finish: whether the players won or set a record, the
// wait for the players' end-of-race animations (and the victory music), the
// booking of the result into port 0's save image with the result screen of
// the race's kind, the results music until the player confirms that screen,
// and the fade to black that stores a new best time trial run's replay and
// leaves for the ghost replay or the exit. The race frame keeps running in
// every phase, so the racers, effects and cameras stay alive behind the
// result screens.
//
// A race mode or challenge type the set-up would have refused (a savestate or
// a mod can still leave one), which the booking has no screen for, goes to the
// fade-out without booking instead of waiting for ever; a course id past the
// save image's eleven courses books no per-course field, which would land on
// the image's neighbouring fields.

#include <atomic>
#include <cstdio>

#include "game/audio/FunctionIds.h"
#include "game/audio/SoundManager.h"
#include "game/frame/GameFunctions.h"
#include "game/frontend/ScreenFlow.h"
#include "game/kernel/CallbackTasks.h"
#include "game/kernel/GameTasks.h"
#include "game/kernel/KernelMemoryMap.h"
#include "game/race/FunctionIds.h"
#include "game/race/RaceMemoryMap.h"
#include "game/race/flow/FunctionIds.h"
#include "game/race/flow/RaceControl.h"
#include "game/race/flow/RaceReplay.h"
#include "game/race/hud/RaceHudMemoryMap.h"
#include "game/race/results/FunctionIds.h"
#include "game/screens/award/FunctionIds.h"
#include "game/screens/pak/ControllerPakSaveData.h"

namespace game {

namespace {

namespace save = controller_pak_save;

constexpr uint32_t kSaveImage = controllerPakSaveImage(0);
constexpr uint32_t kNoRecord = kSaveRankCount;
constexpr int32_t kReadyWait = 60;
constexpr int32_t kConfirmFrames = 10;
constexpr int32_t kFadeOutHold = 4;
constexpr int16_t kFadeStep = 16;
constexpr int32_t kVictoryMusicBank = 6;
constexpr int32_t kResultsMusicBank = 7;
constexpr int32_t kLoserMusicStop = 4;
constexpr int32_t kResultsMusicStop = 20;
constexpr uint32_t kConfettiKind = 5;
constexpr uint32_t kBadgeUserId = 169;
constexpr int16_t kMaxWinCount = 99;
constexpr int16_t kCreditsCourse = 8;
constexpr int16_t kTrickUnlockScore = 2000;
constexpr uint8_t kCourse8WinBit = 0x01;
constexpr uint8_t kTrickScoreBit = 0x02;
constexpr uint8_t kReplayNotStored = 0xFF;

std::atomic<bool> reportedKind{false};
std::atomic<bool> reportedCourse{false};

uint32_t raceTask(const uint8_t* rdram) { return load(rdram, currentGameTask); }
int32_t word(const uint8_t* rdram, uint32_t index) { return load_s32(rdram, raceTaskWord(raceTask(rdram), index)); }
void setWord(uint8_t* rdram, uint32_t index, int32_t value) {
    store_s32(rdram, raceTaskWord(raceTask(rdram), index), value);
}
uint8_t sessionByte(const uint8_t* rdram, Field<uint8_t> field) { return load(rdram, raceSession + field); }
void setSessionByte(uint8_t* rdram, Field<uint8_t> field, uint8_t value) { store(rdram, raceSession + field, value); }
uint8_t raceMode(const uint8_t* rdram) { return load(rdram, frontEndSession + front_end_session::gameMode); }
int16_t course(const uint8_t* rdram) { return load(rdram, raceSession + race_session::courseId); }
void orExitCode(uint8_t* rdram, uint32_t bits) {
    store(rdram, screenExitCode, load_as<uint32_t>(rdram, screenExitCode) | bits);
}
void orSaveByte(uint8_t* rdram, Field<uint8_t> offset, uint8_t bits) {
    store(rdram, kSaveImage + offset, static_cast<uint8_t>(load(rdram, kSaveImage + offset) | bits));
}
// The player racers the loops look at: playerCount, never past the four records.
uint32_t playerRacers(const uint8_t* rdram) {
    const uint8_t players = sessionByte(rdram, race_session::playerCount);
    return players < kRaceMaxPlayers ? players : kRaceMaxPlayers;
}
bool courseInSave(int16_t c) { return c >= 0 && c < static_cast<int16_t>(kSaveCourseCount); }

// ---- The four record kinds ----

enum class RecordKind : uint8_t { TimeTrial, TargetTime, ScoreAttack, TrickAttack };

// Where a kind keeps its five records per course, how wide each is (a packed
// time, a u8 or a u16), and whether a lower value is the better one.
struct RecordTable {
    uint32_t records;
    uint32_t holders;
    uint32_t width;
    bool lowerIsBetter;
};
constexpr RecordTable kRecordTables[] = {
    {save::timeTrialTimes, save::timeTrialHolders, 4, true},
    {save::courseRecordTimes, save::courseRecordHolders, 4, true},
    {save::scoreAttackCounts, save::scoreAttackHolders, 1, false},
    {save::trickAttackScores, save::trickAttackHolders, 2, false},
};
const RecordTable& table(RecordKind kind) { return kRecordTables[static_cast<uint32_t>(kind)]; }
uint32_t recordAddress(const RecordTable& t, int16_t c, uint32_t i) {
    return kSaveImage + t.records + t.width * (kSaveRankCount * static_cast<uint32_t>(c) + i);
}
uint32_t holderAddress(const RecordTable& t, int16_t c, uint32_t i) {
    return kSaveImage + t.holders + kSaveRankCount * static_cast<uint32_t>(c) + i;
}

// A packed time (s8 minutes, s8 seconds, s16 fraction) in 1/25,600 s.
int32_t timeValue(const uint8_t* rdram, uint32_t packed) {
    return load(rdram, packed + race_packed_time::minutes) * 1536000 +
           load(rdram, packed + race_packed_time::seconds) * 25600 + load(rdram, packed + race_packed_time::fraction);
}
// The value a record holds, and the run's own: a time, racer 0's hit count or
// its trick score.
int32_t recordValue(const uint8_t* rdram, const RecordTable& t, uint32_t address) {
    if (t.width == 4) {
        return timeValue(rdram, address);
    }
    return t.width == 1 ? load_u8(rdram, address) : load_u16(rdram, address);
}
int32_t runValue(const uint8_t* rdram, RecordKind kind) {
    const uint32_t racer = racePlayerRecord(0);
    if (kind == RecordKind::ScoreAttack) {
        return load(rdram, racer + race_player::ringsHit);
    }
    if (kind == RecordKind::TrickAttack) {
        return load(rdram, racer + race_player::trickScoreCounter);
    }
    return timeValue(rdram, raceSession + race_session::elapsedTime);
}

// The first of the course's five records the run strictly beats, or 5. No
// record on a course the image has no fields for.
uint32_t recordSlot(const uint8_t* rdram, RecordKind kind) {
    const int16_t c = course(rdram);
    if (!courseInSave(c)) {
        if (!reportedCourse.exchange(true)) {
            std::fprintf(stderr, "[race] course %d has no records in the save image: none is booked\n", c);
        }
        return kNoRecord;
    }
    const RecordTable& t = table(kind);
    const int32_t run = runValue(rdram, kind);
    for (uint32_t i = 0; i < kSaveRankCount; ++i) {
        const int32_t record = recordValue(rdram, t, recordAddress(t, c, i));
        if (t.lowerIsBetter ? run < record : record < run) {
            return i;
        }
    }
    return kNoRecord;
}

// The challenge's record kind by challenge type, or false for a type without one.
bool challengeKind(uint8_t type, RecordKind& kind) {
    switch (static_cast<ChallengeType>(type)) {
        case ChallengeType::TargetTime:
            kind = RecordKind::TargetTime;
            return true;
        case ChallengeType::ScoreAttack:
            kind = RecordKind::ScoreAttack;
            return true;
        case ChallengeType::TrickAttack:
            kind = RecordKind::TrickAttack;
            return true;
    }
    return false;
}
uint32_t challengeSlot(const uint8_t* rdram, RecordKind kind) {
    const uint32_t slot = recordSlot(rdram, kind);
    return sessionByte(rdram, race_session::challengeFailed) != 0 ? kNoRecord : slot;
}

// Entries slot..3 move down one (entry 4 is lost), then the run takes the slot
// with racer 0's character and board.
void insertRecord(uint8_t* rdram, RecordKind kind, uint32_t slot) {
    const RecordTable& t = table(kind);
    const int16_t c = course(rdram);
    for (int32_t i = static_cast<int32_t>(kSaveRankCount) - 2; i >= static_cast<int32_t>(slot); --i) {
        const auto from = static_cast<uint32_t>(i);
        copy_guest(rdram, recordAddress(t, c, from + 1), recordAddress(t, c, from), t.width);
        store_u8(rdram, holderAddress(t, c, from + 1), load_u8(rdram, holderAddress(t, c, from)));
    }
    const uint32_t racer = racePlayerRecord(0);
    const uint32_t entry = recordAddress(t, c, slot);
    if (t.width == 4) {
        copy_guest(rdram, entry, raceSession + race_session::elapsedTime, 4);
    } else if (t.width == 2) {
        store_u16(rdram, entry, static_cast<uint16_t>(runValue(rdram, kind)));
    } else {
        store_u8(rdram, entry, static_cast<uint8_t>(runValue(rdram, kind)));
    }
    store_u8(rdram, holderAddress(t, c, slot),
             static_cast<uint8_t>(load(rdram, racer + race_player::characterId) +
                                  8 * load(rdram, racer + race_player::boardId)));
}

// ---- The phases' shared steps ----

// Falling confetti for the winner, one task a frame.
void confettiStep(uint8_t* rdram) {
    const uint8_t winner = sessionByte(rdram, race_session::resultWinner);
    if (winner != 0) {
        createCallbackTaskWithUserId(rdram, addr::initFallingConfetti, kConfettiKind, kRaceWidgetPriority,
                                     static_cast<uint32_t>(winner - 1));
    }
}

void toMusicPhase(uint8_t* rdram) {
    setWord(rdram, 0, kConfirmFrames);
    setCurrentGameTaskCallback(rdram, addr::updateRaceResultsMusicFlow, 0);
}

uint32_t createResultWidget(uint8_t* rdram, uint32_t init) {
    return createCallbackTask(rdram, init, kRaceWidgetKind, kRaceWidgetPriority);
}

void bookSinglePlayerFieldRace(uint8_t* rdram) {
    if (createResultWidget(rdram, addr::initRaceUiPrizePayout) == 0) {
        return;
    }
    const int16_t c = course(rdram);
    const int8_t place = load(rdram, racePlayerRecord(0) + race_player::rank);
    if (place != 3 && courseInSave(c)) {
        const Cell<uint8_t> best = kSaveImage + save::bestPlacings.at(static_cast<uint32_t>(c));
        const auto placed = static_cast<uint8_t>(place + 1);
        if (load(rdram, best) == 0 || load(rdram, best) > placed) {
            store(rdram, best, placed);
        }
        const Cell<int32_t> bestScore = kSaveImage + save::bestScores.at(static_cast<uint32_t>(c));
        const int32_t score = load(rdram, racePlayerRecord(0) + race_player::score);
        if (score > load(rdram, bestScore)) {
            store(rdram, bestScore, score);
        }
    } else if (place != 3 && !reportedCourse.exchange(true)) {
        std::fprintf(stderr, "[race] course %d has no records in the save image: none is booked\n", c);
    }
    if (place == 0 && c == kCreditsCourse) {
        store(rdram, pendingEndingCreditsFlag, 1);
        orSaveByte(rdram, save::extraUnlockMask, kCourse8WinBit);
        orSaveByte(rdram, save::rosterUnlockFlags, kCourse8WinBit);
    }
    toMusicPhase(rdram);
}

void bookMultiplayerFieldRace(uint8_t* rdram) {
    if (createResultWidget(rdram, addr::initRaceUiResultsBanner) == 0) {
        return;
    }
    for (uint32_t i = 0; i < kRaceMaxPlayers; ++i) {
        const uint32_t racer = racePlayerRecord(i);
        if (load(rdram, racer + race_player::rank) == 0) {
            int16_t wins = static_cast<int16_t>(load_as<int16_t>(rdram, racer + race_player::saveField18) + 1);
            if (wins > kMaxWinCount) {
                wins = kMaxWinCount;
            }
            store(rdram, racer + race_player::saveField18, wins);
        }
    }
    toMusicPhase(rdram);
}

// A time trial's or a challenge's record with its result screen; the time
// trial keeps the split of a run that takes the first place, a trick attack
// unlocks at 2,000 points record or not.
void bookRecord(uint8_t* rdram, uint32_t widgetInit, RecordKind kind, bool challenge) {
    const uint32_t widget = createResultWidget(rdram, widgetInit);
    if (widget == 0) {
        return;
    }
    const uint32_t slot = challenge ? challengeSlot(rdram, kind) : recordSlot(rdram, kind);
    store(rdram, widget + callback_task::userId, static_cast<int16_t>(slot));
    if (slot < kNoRecord) {
        insertRecord(rdram, kind, slot);
        if (kind == RecordKind::TimeTrial && slot == 0) {
            copy_guest(rdram, kSaveImage + save::timeTrialSplitTimes + 4 * static_cast<uint32_t>(course(rdram)),
                       raceSession + race_session::splitTime, 4);
        }
    }
    if (kind == RecordKind::TrickAttack &&
        load(rdram, racePlayerRecord(0) + race_player::trickScoreCounter) >= kTrickUnlockScore) {
        orSaveByte(rdram, save::extraUnlockMask, kTrickScoreBit);
    }
    setSessionByte(rdram, race_session::resultState, slot < kNoRecord ? 1 : 2);
    toMusicPhase(rdram);
}

// A race the booking has no result screen for leaves through the fade-out.
void refuseBooking(uint8_t* rdram) {
    if (!reportedKind.exchange(true)) {
        std::fprintf(stderr, "[race] race mode %u, challenge type %u at the results: the race ends unbooked\n",
                     raceMode(rdram), sessionByte(rdram, race_session::challengeType));
    }
    setWord(rdram, 0, kFadeOutHold);
    setCurrentGameTaskCallback(rdram, addr::fadeOutRaceResultsFlow, 0);
}

void book(uint8_t* rdram) {
    const uint8_t mode = raceMode(rdram);
    if (mode == static_cast<uint8_t>(RaceMode::FieldRace)) {
        if (sessionByte(rdram, race_session::playerCount) == 1) {
            bookSinglePlayerFieldRace(rdram);
        } else {
            bookMultiplayerFieldRace(rdram);
        }
        return;
    }
    if (mode == static_cast<uint8_t>(RaceMode::TimeTrial)) {
        bookRecord(rdram, addr::initRaceUiCourseStats, RecordKind::TimeTrial, false);
        return;
    }
    RecordKind kind{};
    if (mode != static_cast<uint8_t>(RaceMode::Challenge) ||
        !challengeKind(sessionByte(rdram, race_session::challengeType), kind)) {
        refuseBooking(rdram);
        return;
    }
    constexpr uint32_t kWidgets[] = {addr::initRaceUiCourseRecordPayout, addr::initRaceUiHitPrizePayout,
                                     addr::initRaceUiTrickPrizePayout};
    bookRecord(rdram, kWidgets[sessionByte(rdram, race_session::challengeType)], kind, true);
}

// Who won or set a record, before anything is booked.
void decideResult(uint8_t* rdram) {
    const uint8_t mode = raceMode(rdram);
    if (mode == static_cast<uint8_t>(RaceMode::FieldRace)) {
        setSessionByte(rdram, race_session::resultState, 1);
        for (uint32_t i = 0; i < playerRacers(rdram); ++i) {
            if (load(rdram, racePlayerRecord(i) + race_player::rank) == 0) {
                setSessionByte(rdram, race_session::resultWinner, static_cast<uint8_t>(i + 1));
            }
        }
        return;
    }
    RecordKind kind{};
    uint32_t slot = kNoRecord;
    if (mode == static_cast<uint8_t>(RaceMode::TimeTrial)) {
        slot = recordSlot(rdram, RecordKind::TimeTrial);
        if (slot == 0) {
            setSessionByte(rdram, race_session::bestTimeState, 1);
        }
    } else if (mode == static_cast<uint8_t>(RaceMode::Challenge) &&
               challengeKind(sessionByte(rdram, race_session::challengeType), kind)) {
        slot = challengeSlot(rdram, kind);
    } else {
        return;
    }
    if (slot < kNoRecord) {
        setSessionByte(rdram, race_session::resultState, 1);
        setSessionByte(rdram, race_session::resultWinner, 1);
    } else {
        setSessionByte(rdram, race_session::resultState, 2);
    }
}

// Every player's end-of-race animation is over (or there is no player).
bool playersReady(const uint8_t* rdram) {
    for (uint32_t i = 0; i < playerRacers(rdram); ++i) {
        if ((load(rdram, racePlayerRecord(i) + race_player::stateFlags) & race_player_flag::finishPoseShown) == 0) {
            return false;
        }
    }
    return true;
}

struct ResultsWait {
    uint32_t ready;
};

}  // namespace

PHC_STEP_FUNCTION(prepareRaceResultsFlow) {
    store(rdram, pendingEndingCreditsFlag, 0);
    store(rdram, renderSkipInterval, 0);
    setSessionByte(rdram, race_session::resultWinner, 0);
    setSessionByte(rdram, race_session::bestTimeState, 0);
    decideResult(rdram);
    setWord(rdram, 1, kReadyWait);
    setCurrentGameTaskCallback(rdram, addr::updateRaceResultsFlow, 0);
    if (sessionByte(rdram, race_session::resultWinner) != 0) {
        requestMusicSequenceBank(rdram, kVictoryMusicBank);
        if (raceMode(rdram) == static_cast<uint8_t>(RaceMode::FieldRace) &&
            sessionByte(rdram, race_session::playerCount) == 1) {
            createCallbackTaskWithUserId(rdram, addr::updateRaceUiResultAwardBadgeDelay, kRaceWidgetKind,
                                         kRaceWidgetPriority, kBadgeUserId);
        }
        confettiStep(rdram);
    }
    PHC_TAIL_CALL(updateRaceFlowFrame);
    PHC_END;
}

PHC_STEP_FUNCTION(updateRaceResultsFlow, ResultsWait) {
    self.ready = playersReady(rdram) ? 1 : 0;
    if (word(rdram, 1) == 0) {
        self.ready = 1;
    } else {
        setWord(rdram, 1, word(rdram, 1) - 1);
    }
    if (sessionByte(rdram, race_session::resultWinner) != 0) {
        PHC_CALL(countActiveMusicSequences);
        if (result(ctx) != 0) {
            self.ready = 0;
        }
    }
    if (self.ready != 0) {
        if (sessionByte(rdram, race_session::resultWinner) == 0) {
            requestMusicSequenceStop(rdram, kLoserMusicStop);
        }
        orExitCode(rdram, race_exit::resultsBooked);
        book(rdram);
    }
    confettiStep(rdram);
    PHC_TAIL_CALL(updateRaceFlowFrame);
    PHC_END;
}

PHC_STEP_FUNCTION(updateRaceResultsMusicFlow) {
    PHC_CALL(countActiveMusicSequences);
    if (result(ctx) == 0) {
        requestMusicSequenceBank(rdram, kResultsMusicBank);
        setWord(rdram, 1, kReadyWait);
        orExitCode(rdram, race_exit::resultsBooked);
    }
    confettiStep(rdram);
    PHC_CALL(updateRaceFlowFrame);
    if ((load_as<uint32_t>(rdram, screenExitCode) & race_exit::resultConfirmed) != 0) {
        setWord(rdram, 0, word(rdram, 0) - 1);
        if (word(rdram, 0) == 0) {
            setWord(rdram, 0, kFadeOutHold);
            setCurrentGameTaskCallback(rdram, addr::fadeOutRaceResultsFlow, 0);
            requestMusicSequenceStop(rdram, kResultsMusicStop);
        }
    }
    PHC_END;
}

PHC_STEP_FUNCTION(fadeOutRaceResultsFlow) {
    store(rdram, renderSkipInterval, 0);
    confettiStep(rdram);
    PHC_CALL(updateRaceFlowFrame);
    store(rdram, rumbleGate, 0);
    store(rdram, menuFadeAlpha, static_cast<int16_t>(load(rdram, menuFadeAlpha) + kFadeStep));
    if (load(rdram, menuFadeAlpha) < 255) {
        PHC_RETURN;
    }
    store(rdram, menuFadeAlpha, 255);
    setWord(rdram, 0, word(rdram, 0) - 1);
    if (word(rdram, 0) != 0) {
        PHC_RETURN;
    }
    PHC_CALL(stopSoundEffects);
    if (raceMode(rdram) != static_cast<uint8_t>(RaceMode::TimeTrial)) {
        store(rdram, renderHold, 1);
        setCurrentGameTaskCallback(rdram, addr::finalizeRaceExitFlow, 0);
        PHC_RETURN;
    }
    {
        // An empty slot 43 (no history was allocated) reads as an inactive one.
        const uint32_t history = raceAssetTable(rdram, kRaceInputHistorySlot);
        if (history != 0 && load(rdram, history + race_input_history::active) != 0 &&
            sessionByte(rdram, race_session::bestTimeState) != 0 && saveRaceRecordReplayData(rdram) != 0) {
            setSessionByte(rdram, race_session::bestTimeState, kReplayNotStored);
        }
    }
    setCurrentGameTaskCallback(rdram, addr::initRaceGhostReplayFlow, 0);
    PHC_END;
}

}  // namespace game
