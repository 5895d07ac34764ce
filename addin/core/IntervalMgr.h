#pragma once

#include <cstdint>

#include "core/HashTable.h"
#include "core/IntervalRecord.h"

// What the interval manager needs of its player.
class IntervalHost {
public:
    virtual ~IntervalHost() = default;
    // The root movie's frame interval in milliseconds.
    virtual double FrameInterval() const = 0;
    virtual bool TickMode60Hz() const = 0;
    // Set for the duration of a pass; the player defers a shutdown meanwhile.
    virtual void SetRunningIntervals(bool running) = 0;
    // Lets the player carry out a shutdown that script requested during the pass.
    virtual void ActOnRequestedShutdown() = 0;
};

// The legacy script engine's table that names every registered interval by its decimal id.
class IntervalNameTable {
public:
    virtual ~IntervalNameTable() = default;
    virtual void Add(const char* name, IntervalRecord* record) = 0;
    // False when no variable of that name exists.
    virtual bool Remove(const char* name) = 0;
};

// The intervals and timers of one player, fired from its frame loop. All calls come from the
// player's thread under the player's lock.
class IntervalMgr {
public:
    static constexpr double kNoDeadline = 4294967295.0;
    static constexpr double kTickInterval = 16.666666666666668;

    IntervalMgr(IntervalHost* host, IntervalNameTable* names);
    ~IntervalMgr();
    IntervalMgr(const IntervalMgr&) = delete;
    IntervalMgr& operator=(const IntervalMgr&) = delete;

    // Takes the record, gives it the next id and stamps it with the current round; the id.
    int32_t Register(IntervalRecord* record);
    IntervalRecord* Find(int32_t id) const;

    void DoIntervals();
    void DoFastIntervals();
    double GetNextDeadline();
    void CancelOwnedBy(const ScriptPlayer* movie);
    // Every record, whoever owns it (the player resets); during a pass they go at its end.
    void CancelAll();
    void RemoveCancelled();

    int32_t count() const { return m_table.count(); }
    int32_t round() const { return m_round; }
    bool firing() const { return m_firing; }

private:
    class RecordTable : public HashTable {
    public:
        RecordTable() : HashTable(kInitialBuckets) {}
        ~RecordTable() override;

    private:
        static constexpr int32_t kInitialBuckets = 16;
        void ReleaseEntry(const void* key, void* value) override;
    };

    double EffectivePeriod(const IntervalRecord& record) const;
    bool IsFast(const IntervalRecord& record) const;
    int32_t FastIntervalCount();
    // The records in the table's iteration order (the table is left alone while they fire).
    template <class Function>
    void ForEachRecord(Function&& function);
    void FireAll(IntervalRecord::FireMode mode);
    // Marks the records the predicate picks cancelled (each told first); they go now unless a
    // pass is firing.
    template <class Predicate>
    void CancelIf(Predicate&& cancels);

    IntervalHost* m_host;
    IntervalNameTable* m_names;
    RecordTable m_table;
    double m_nextId = 1;
    int32_t m_fastCount = 0;
    double m_fastCountFrameInterval = 0;
    bool m_busy = false;
    int32_t m_round = 0;
    bool m_firing = false;
};
