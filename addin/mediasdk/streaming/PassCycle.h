#pragma once

#include <atomic>
#include <cstdint>

#include "mediasdk/engine/MediaTime.h"

namespace mediasdk {

class SampleBatch;

// Switch reasons carried by profile markers.
enum SwitchReason : int32_t { kSwitchNone = 0, kSwitchDecision = 1, kSwitchFailover = 4, kSwitchForced = 5 };

// What a download cycle carries through its pass and over to the next cycle: the batch the
// demuxers' samples go into, the flush that ends a pass early, the tracks the next cycle advances
// or holds, the pending bitrate decisions with the reason the next profile marker gives, the
// pass's error and, while a seek is applied, where the download landed in its set. The worker's;
// only the flush is also written by other threads (stop, seek requests).
class PassCycle {
public:
    // How a flush ends the pass: not at all, by abandoning it, or by keeping what it has so far
    // (a splice that reached its cut).
    enum Flush : int32_t { kNoFlush = 0, kFlushAbort = 1, kFlushKeep = 2 };

    // Where the demuxers' samples go; null between downloads.
    SampleBatch* activeBatch() const { return m_activeBatch; }
    void setActiveBatch(SampleBatch* batch) { m_activeBatch = batch; }

    void requestFlush(Flush kind) { m_flushRequested = kind; }
    void clearFlush() { m_flushRequested = kNoFlush; }
    bool aborting() const { return m_flushRequested == kFlushAbort; }
    bool keeping() const { return m_flushRequested == kFlushKeep; }
    bool flushing() const { return m_flushRequested != kNoFlush; }
    // The result of a step that the flush may have ended: a kept pass succeeded, an abandoned
    // one was aborted. The flush is spent.
    int32_t settleFlush(int32_t result);
    // A pass that kept what it had stopped itself (a splice at its cut): true once, and the
    // flush is spent; any other flush stays.
    bool takeKeep() {
        int32_t keep = kFlushKeep;
        return m_flushRequested.compare_exchange_strong(keep, kNoFlush);
    }

    // The tracks the next cycle moves past their segment (advance) or holds; -1 is every track.
    int32_t advanceMask() const { return m_nextAdvanceMask; }
    int32_t holdMask() const { return m_nextHoldMask; }
    bool stepsPending() const { return m_nextAdvanceMask != 0 || m_nextHoldMask != 0; }
    void clearSteps() { m_nextAdvanceMask = m_nextHoldMask = 0; }
    void advanceAll() { m_nextAdvanceMask = -1; }
    // Every track moves past the segment it is on, none is held.
    void skipAll() {
        m_nextAdvanceMask = -1;
        m_nextHoldMask = 0;
    }
    void addSteps(uint32_t done, uint32_t held) {
        m_nextAdvanceMask |= int32_t(done);
        m_nextHoldMask |= int32_t(held);
    }

    // The sink refused the profile's video: the next hold switches away from it.
    void requestProfileSwitch() { m_profileSwitchPending = true; }
    // True once after a request.
    bool takeProfileSwitch() {
        const bool was = m_profileSwitchPending;
        m_profileSwitchPending = false;
        return was;
    }
    bool profileSwitchRequested() const { return m_profileSwitchPending; }
    // The bitrate switcher decides before the next cycle's download.
    bool bitrateCheckDue() const { return m_abrCheckPending; }
    void setBitrateCheck(bool due) { m_abrCheckPending = due; }

    // Why the profile changed (SwitchReason), for the next profile marker. A decision keeps a
    // reason already given.
    int32_t switchReason() const { return m_switchReason; }
    void setSwitchReason(int32_t reason) { m_switchReason = reason; }
    void noteDecision(int32_t reason) {
        if (m_switchReason == kSwitchNone) m_switchReason = reason;
    }
    // The reason for the marker being sent; none is left.
    int32_t takeSwitchReason() {
        const int32_t reason = m_switchReason;
        m_switchReason = kSwitchNone;
        return reason;
    }

    // What a demuxer reported, or the pass's own failure; 0 while none.
    int32_t error() const { return m_stateError; }
    void setError(int32_t code) { m_stateError = code; }

    // Every segment downloaded whole, not block by block (a splice's step).
    bool wholeSegments() const { return m_wholeSegments; }
    void setWholeSegments(bool whole) { m_wholeSegments = whole; }

    // How far past the set's start the earliest track's demuxer reads from while a seek is
    // applied (kNoTime: none placed); the send positions move by it.
    int64_t landing() const { return m_landing; }
    // Keeps the earliest of the tracks' landings.
    void noteLanding(int64_t offset) { m_landing = offset < m_landing ? offset : m_landing; }
    // The batch itself begins at the landing (a whole file read on from the landing sample's
    // bytes) rather than at the set's start.
    void setReadsOn() { m_readsOn = true; }
    void clearLanding() {
        m_landing = kNoTime;
        m_readsOn = false;
    }
    // Where on the timeline the batch's first sample belongs, for a set starting at setStart.
    int64_t batchStart(int64_t setStart) const {
        return m_readsOn && m_landing != kNoTime ? setStart + m_landing : setStart;
    }

    // What a new presentation starts from: no steps, error, landing or reason, a bitrate check
    // due. The batch and the flush are the load's to set.
    void reset();

private:
    SampleBatch* m_activeBatch = nullptr;
    std::atomic<int32_t> m_flushRequested{kNoFlush};
    int32_t m_nextAdvanceMask = 0;
    int32_t m_nextHoldMask = 0;
    bool m_profileSwitchPending = false;
    bool m_abrCheckPending = true;
    int32_t m_switchReason = kSwitchNone;
    int32_t m_stateError = 0;
    bool m_wholeSegments = false;
    int64_t m_landing = kNoTime;
    bool m_readsOn = false;
};

}  // namespace mediasdk
