// The events a clip's timeline sends it: the enter frame of every frame step and the unload
// before the clip leaves the display list. The clip's handler comes first, then its blocks.
#include "core/ClipEvents.h"
#include "core/CorePlayer/PlayerNames.h"
#include "core/sdoactions/ActionInterpreter.h"
#include "core/splay/ScriptThread.h"

namespace {

constexpr uint32_t Bit(int32_t index) { return 1u << index; }

}  // namespace

void ActionInterpreter::ClipTimelineEvent(ScriptThread* clip, int32_t eventKind) {
    if (clip == nullptr || eventKind < 0 || eventKind >= PlayerNames::kEventNameCount || m_scriptStop || m_aborted)
        return;
    // Only a clip whose mask names the event has a handler to look for.
    bool hasHandler = TakesClipEventHandler(ClipObject(clip), eventKind);
    if (hasHandler) {
        ScriptAtom handler = GetMember(ClipAtom(clip), PlayerNames::kEventNames[eventKind]);
        hasHandler = handler.IsObject() && handler.GetObject()->m_isFunction;
    }
    if (eventKind != kEventUnload) {
        // A record per clip only when there is a handler to call: a movie of many clips keeps
        // room in the action list for its frame actions.
        if (hasHandler) QueueEventHandler(clip, eventKind);
        (void)clip->SendEvent(Bit(eventKind), 0);
        return;
    }
    // The clip is about to go, with the bytes of its blocks: its handler and blocks run now.
    std::vector<ActionRecord> blocks;
    std::deque<ActionRecord>* outerInto = m_queueInto;
    std::vector<ActionRecord>* outerCalled = m_called;
    m_queueInto = nullptr;
    m_called = &blocks;
    (void)clip->SendEvent(Bit(eventKind), 0);
    m_called = outerCalled;
    m_queueInto = outerInto;
    ScriptThreadHandle* handle = clip->GetHandle();
    if (hasHandler) CallEventHandler(clip, eventKind, nullptr);
    for (ActionRecord& record : blocks) {
        if (handle->thread != nullptr && record.thread->thread != nullptr && !m_scriptStop && !m_aborted) {
            if (!m_running) {
                RunBlock(record.code, record.length, record.version, record.thread->thread);
            } else if (RunTimeline(record.code, record.length, record.version, record.thread->thread) == kThrow) {
                m_thrown = ScriptAtom::Undefined();
            }
        }
        record.thread->Release();
    }
    handle->Release();
}
