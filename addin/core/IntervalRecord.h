#pragma once

#include <cstdint>

class ScriptPlayer;

// One registered interval or timer, as the interval manager sees it; the script glue derives its
// records from it and decides in Fire whether a record is due.
class IntervalRecord {
public:
    enum FireMode : int { kFireAll = 0, kFireFastOnly = 1 };

    virtual ~IntervalRecord() = default;
    // Fires the record when it is due (fast-only: a record slower than the frame does nothing).
    virtual void Fire(FireMode mode) = 0;
    // Told when the owner movie goes, before the record is marked cancelled.
    virtual void OnCancel() {}

    double period = 0;                    // milliseconds
    const ScriptPlayer* owner = nullptr;  // not kept alive by the record
    double lastFiring = 0;                // the player's clock, milliseconds
    bool cancelled = false;
    double nextAlignedDue = 0;
    bool aligned = false;
    int32_t round = 0;  // the manager's pass in which the record was registered
    int32_t id = 0;
};
