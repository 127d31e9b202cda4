#pragma once

#include <atomic>

namespace quorvel
{
/** When a product's coefficients must be brought up to date: before the first
    pair, before the first pair after any request, and otherwise once every
    `period` pairs.

    request() may be called from any thread; dueBeforeNextPair() only from the
    audio thread, once per pair. */
class RecalcSchedule final
{
public:
    /** Pairs between two recalculations while nothing is requested. */
    static constexpr int period = 4194303;

    /** Asks for a recalculation before the next pair. */
    void request() noexcept { pending.store (true, std::memory_order_release); }

    /** True while a recalculation is outstanding. */
    bool isPending() const noexcept { return pending.load (std::memory_order_acquire); }

    /** Counts one pair; true when the recalculation must run before it. */
    bool dueBeforeNextPair() noexcept
    {
        counter = (counter + 1) & counterMask;

        if (counter == 0 || pending.load (std::memory_order_acquire))
        {
            // Restarting at 1 makes the period 4194303 pairs, not 4194304.
            counter = 1;
            pending.store (false, std::memory_order_relaxed);
            return true;
        }

        return false;
    }

private:
    static constexpr int counterMask = 0x3fffff; // the counter keeps 22 bits

    int counter = 0;
    std::atomic<bool> pending { true };

    // The audio thread reads the flag on every pair; it must never hide a lock.
    static_assert (std::atomic<bool>::is_always_lock_free);
};
} // namespace quorvel
