// Owners and safepoints: one entry per execution of game code, parked at its
// safepoints or asleep in a scheduler wait while a cycle runs, and retired by
// throwing out of its barrier wait during a Restore transaction.

#include "execution/quiescence/Barrier.h"

#include <stdexcept>

namespace phc::quiescence {
namespace detail {

// Serials start at 1, so a thread with serial 0 matches no entry and at() throws.
OwnerEntry& current_owner(Barrier& b) { return b.owners.at(current_owner_serial); }

// Returns with the lock held, either because the cycle ended or because this owner must retire. It
// does not say which, so owners call retire_check() next. The conditions are tested again after
// each wakeup, as notify_all() also fires on transitions that release nobody. Device threads have
// serial 0 and skip the owner lookup.
void barrier_wait(Barrier& b, Lock& lock) {
    ++b.waiters;
    const uint64_t serial = current_owner_serial;
    for (;;) {
        if (b.state == State::Idle || b.state == State::Resume) {
            break;
        }
        if (serial != 0) {
            const auto found = b.owners.find(serial);
            if (found != b.owners.end() && found->second.retire_requested) {
                break;
            }
        }
        b.changed.wait(lock);
    }
    --b.waiters;
}

// The entry stays in the map when this throws; owner_leave() erases it. The thrower runs with the
// lock held and must not call functions that take it.
void retire_check(Barrier& b) {
    if (current_owner(b).retire_requested) {
        record(b, "game", "retired-exit", current_owner_serial);
        b.retire_thrower();
        // A thrower that returns would let a retired owner run game code again.
        default_retire_thrower();
    }
}

}  // namespace detail

using namespace detail;

void owner_enter(uint64_t guest_address) {
    Barrier& b = barrier();
    if (!b.enabled.load()) {
        return;
    }
    Lock lock(b.lock);
    if (current_owner_serial != 0) {
        throw std::logic_error("nested P2 execution owner");
    }
    const State state = b.state;
    // ParkGame still admits owners: the new one is active and keeps poll() in that state until it
    // parks. From CloseVI on the game counts as stopped, so a new active owner would break the
    // freeze.
    if (state != State::Idle && state != State::ParkGame && state != State::Resume && state != State::Restore) {
        throw std::logic_error("P2 owner created after game admission closed");
    }
    const uint64_t serial = ++b.owner_serial_counter;
    current_owner_serial = serial;
    OwnerEntry& entry = b.owners[serial];
    entry.guest_address = guest_address;
    record(b, "game", state == State::Restore ? "register-restored" : "register", serial);
    record(b, "game", "guest-address", guest_address);
    // An owner created during Restore starts inactive, but its park kind is still Running, so
    // owners_settled() reports false until it reaches restored_owner_park().
    entry.active = state != State::Restore;
}

// Erasing the entry also lets a cycle in ParkGame proceed if this was the last active owner.
void owner_leave() {
    if (current_owner_serial == 0) {
        return;
    }
    Barrier& b = barrier();
    Lock lock(b.lock);
    record(b, "game", "retire", current_owner_serial);
    b.owners.erase(current_owner_serial);
    current_owner_serial = 0;
}

// A sleeping owner counts as parked, so a cycle need not wait for it to wake. The signalled flag
// is left as it is; a signal that came before the sleep still marks the owner as about to wake.
void owner_sleep() {
    if (current_owner_serial == 0) {
        return;
    }
    Barrier& b = barrier();
    Lock lock(b.lock);
    OwnerEntry& owner = current_owner(b);
    owner.active = false;
    owner.park = ParkKind::SchedulerWait;
    record(b, "game", "scheduler-wait", current_owner_serial);
}

void owner_wake() {
    if (current_owner_serial == 0) {
        return;
    }
    Barrier& b = barrier();
    Lock lock(b.lock);
    current_owner(b).signalled = false;
    // Checked before the state as well as after the wait, so an owner told to retire exits here
    // even when the cycle has already ended.
    retire_check(b);
    // The wake is held back while a cycle runs. The owner remains inactive, so this does not delay
    // poll(), and WakeHeld tells owners_settled() that it has come to rest.
    if (b.state != State::Idle && b.state != State::Resume) {
        current_owner(b).park = ParkKind::WakeHeld;
        barrier_wait(b, lock);
        retire_check(b);
    }
    OwnerEntry& owner = current_owner(b);
    owner.active = true;
    owner.park = ParkKind::Running;
    record(b, "game", "scheduler-wake", current_owner_serial);
}

// Parks the calling owner for the rest of the cycle. Setting active to false is what poll() waits
// for in ParkGame, and it becomes true again only after the barrier opens and the retire check
// passes.
void game_safepoint() {
    if (current_owner_serial == 0) {
        return;
    }
    Barrier& b = barrier();
    Lock lock(b.lock);
    if (b.state == State::Idle || b.state == State::Resume) [[likely]] {
        return;
    }
    OwnerEntry& owner = current_owner(b);
    owner.active = false;
    owner.park = ParkKind::Safepoint;
    record(b, "game", "park-ack", current_owner_serial);
    barrier_wait(b, lock);
    retire_check(b);
    OwnerEntry& resumed = current_owner(b);
    resumed.active = true;
    resumed.park = ParkKind::Running;
    record(b, "game", "same-owner-resumed", current_owner_serial);
}

// Does not test the state first: if the cycle has already ended, barrier_wait() returns at once
// and the owner goes on.
void restored_owner_park() {
    if (current_owner_serial == 0) {
        return;
    }
    Barrier& b = barrier();
    Lock lock(b.lock);
    OwnerEntry& owner = current_owner(b);
    owner.active = false;
    owner.park = ParkKind::RestoredPark;
    record(b, "game", "restored-park", current_owner_serial);
    barrier_wait(b, lock);
    retire_check(b);
    OwnerEntry& released = current_owner(b);
    released.active = true;
    released.park = ParkKind::Running;
    record(b, "game", "restored-owner-released", current_owner_serial);
}

void owner_signal(uint64_t guest_address) {
    Barrier& b = barrier();
    if (!b.enabled.load()) {
        return;
    }
    Lock lock(b.lock);
    for (auto& [serial, owner] : b.owners) {
        // Owners can share a guest address, for instance a retiring one and its restored
        // successor; the retiring one is skipped and every other match is marked.
        if (owner.guest_address == guest_address && !owner.retire_requested) {
            owner.signalled = true;
        }
    }
}

// Tells whether every owner that is not retiring has come to rest. One in SchedulerWait with a
// signal is about to wake and move to WakeHeld, so it counts as unsettled until then. With no
// owners the result is true.
bool owners_settled() {
    Barrier& b = barrier();
    Lock lock(b.lock);
    for (const auto& [serial, owner] : b.owners) {
        if (owner.retire_requested) {
            continue;
        }
        if (owner.active || owner.park == ParkKind::Running ||
            (owner.park == ParkKind::SchedulerWait && owner.signalled)) {
            return false;
        }
    }
    return true;
}

// Marks the owners present now, so it must run before restored owners are created, or they would
// retire too. Returns the number newly marked; a repeated call with no new owners gives 0.
uint64_t retire_owners() {
    Barrier& b = barrier();
    Lock lock(b.lock);
    if (b.state != State::Restore) {
        throw std::logic_error("owners retire only inside a Restore transaction");
    }
    uint64_t count = 0;
    for (auto& [serial, owner] : b.owners) {
        if (!owner.retire_requested) {
            owner.retire_requested = true;
            record(b, "game", "retire-requested", serial);
            ++count;
        }
    }
    // Wakes owners inside barrier_wait(). One asleep in the scheduler is not waiting on this
    // condition and retires at its next owner_wake().
    b.changed.notify_all();
    return count;
}

// Retiring owners are counted until their threads call owner_leave().
uint64_t owner_count() {
    Barrier& b = barrier();
    Lock lock(b.lock);
    return b.owners.size();
}

// Entries come in serial order, which is the order of registration.
std::vector<OwnerStatus> owner_status() {
    Barrier& b = barrier();
    Lock lock(b.lock);
    std::vector<OwnerStatus> result;
    result.reserve(b.owners.size());
    for (const auto& [serial, owner] : b.owners) {
        result.push_back(OwnerStatus{serial, owner.guest_address, static_cast<uint8_t>(owner.active),
                                     static_cast<uint8_t>(owner.park), static_cast<uint8_t>(owner.signalled),
                                     static_cast<uint8_t>(owner.retire_requested)});
    }
    return result;
}

void set_retire_thrower(void (*thrower)()) {
    Barrier& b = barrier();
    Lock lock(b.lock);
    b.retire_thrower = thrower != nullptr ? thrower : default_retire_thrower;
}

}  // namespace phc::quiescence
