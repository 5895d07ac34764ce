#include "platformplayer/window/MacFileDragHandler.h"

#include <cstdint>
#include <limits>

#include "core/CorePlayer/CorePlayer.h"
#include "core/CorePlayer/EnterSecurityContext.h"
#include "core/PlayerHost/View.h"
#include "core/ZorvelString.h"
#include "core/player/MouseEventDispatcher.h"
#include "core/player/StageHitTest.h"
#include "core/sobject/DisplayList.h"
#include "core/sobject/SObject.h"
#include "core/splay/ScriptThread.h"
#include "platformplayer/window/MacWindow.h"
#include "vm/memory/GCHeap.h"

namespace {

constexpr const char kDragFileOver[] = "dragFileOver";
constexpr const char kDragFileOut[] = "dragFileOut";
constexpr const char kDragFileDrop[] = "dragFileDrop";
// The list is one block: its element count, then the strings.
constexpr uint64_t kListHeaderBytes = sizeof(int32_t);

bool HasTimeline(const SObject* object) { return object != nullptr && object->m_thread != nullptr; }

}  // namespace

MacFileDragHandler::~MacFileDragHandler() { ClearDraggedFiles(); }

void MacFileDragHandler::SetDraggedFiles(const FileDragRecord* record) {
    if (record == nullptr || record->files == nullptr) return;
    const std::vector<std::string>& paths = *record->files;
    if (paths.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max()) ||
        kListHeaderBytes + paths.size() * sizeof(ZorvelString) > std::numeric_limits<uint32_t>::max())
        zvm::GCHeap::signalObjectTooLarge();
    const auto count = static_cast<int32_t>(paths.size());
    m_fileCount = count;
    if (count <= 0) return;
    delete[] m_files;
    m_files = new ZorvelString[static_cast<size_t>(count)];
    for (int32_t i = 0; i < count; ++i) m_files[i] = paths[static_cast<size_t>(i)].c_str();
}

void MacFileDragHandler::ClearDraggedFiles() {
    delete[] m_files;
    m_files = nullptr;
    m_fileCount = 0;
}

void MacFileDragHandler::DragOver(const FileDragRecord* record) {
    if (record != nullptr) DispatchDragOver(record->point.x, record->point.y);
}

void MacFileDragHandler::Drop(const FileDragRecord* record) {
    if (record != nullptr) DispatchDrop(record->point.x, record->point.y);
}

SObject* MacFileDragHandler::LiveTarget() {
    View* view = m_window != nullptr ? m_window->GetView() : nullptr;
    DisplayList* display = view != nullptr ? view->GetDisplayList() : nullptr;
    if (m_currentTarget != nullptr &&
        (m_player == nullptr || m_player->hitTest == nullptr || !m_player->hitTest->IsLive(display, m_currentTarget)))
        m_currentTarget = nullptr;
    return m_currentTarget;
}

bool MacFileDragHandler::InputReserved() const { return m_player != nullptr && m_player->HasExclusiveInput(); }

void MacFileDragHandler::DispatchDragOver(int32_t x, int32_t y) {
    if (InputReserved()) return;
    View* view = m_window != nullptr ? m_window->GetView() : nullptr;
    DisplayList* display = view != nullptr ? view->GetDisplayList() : nullptr;
    if (display == nullptr) return;
    SObject* object = display->HitTestPoint(SPOINT{x, y}, 0);
    if (object == nullptr) {
        DispatchDragOut(nullptr, x, y);
        return;
    }
    if (object != LiveTarget()) DispatchDragOut(object, x, y);
    // Once as the pointer enters the object, not on every move over it.
    if (HasTimeline(object) && object != m_currentTarget) {
        Dispatch(object, kDragFileOver, x, y);
        m_currentTarget = object;
    }
}

void MacFileDragHandler::DispatchDragOut(SObject* newTarget, int32_t x, int32_t y) {
    if (InputReserved()) return;
    if (SObject* target = LiveTarget()) Dispatch(target, kDragFileOut, x, y);
    // A new target with a timeline takes the place at once (DispatchDragOver).
    if (!HasTimeline(newTarget)) m_currentTarget = nullptr;
}

void MacFileDragHandler::DispatchDrop(int32_t x, int32_t y) {
    // The target stays too: the drag goes on to the built-in content.
    if (InputReserved()) return;
    // The target the last move found: the drop point is not hit-tested again.
    SObject* target = LiveTarget();
    if (HasTimeline(target)) Dispatch(target, kDragFileDrop, x, y);
    m_currentTarget = nullptr;
}

void MacFileDragHandler::Dispatch(SObject* object, const char* type, int32_t x, int32_t y) {
    MouseEventDispatcher* events = m_player != nullptr ? m_player->mouseDispatcher : nullptr;
    if (events == nullptr) return;
    const void* script = events->GetScriptObject(object);
    if (script == nullptr) return;
    SObject* root = object->m_thread != nullptr ? object->m_thread->RootObject() : nullptr;
    const void* timelineScript = root != nullptr ? events->GetScriptObject(root) : nullptr;
    EnterSecurityContext scope(m_player);
    if (timelineScript != nullptr) scope.Enter(events->GetScriptSecurityContext(timelineScript));
    events->DispatchDragDropEvent(script, type, true, false, m_files, m_fileCount, x, y);
}
