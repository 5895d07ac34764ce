#include "core/PlayerHost/AsyncTarget.h"

#include <chrono>
#include <thread>
#include <vector>

#include "core/CorePlayer/CorePlayer.h"
#include "core/PlayerHost/HostPlayerServices.h"
#include "platform/PlayerTrace.h"

namespace {

// Set while this thread's trash emptying frees targets: a target freed anywhere else is a fault
// of its owner's (it may still be linked, or have events on their way).
thread_local bool t_emptyingTrash = false;

}  // namespace

AsyncTarget::AsyncTarget(CorePlayer* player) : m_player(player), m_hasPlayer(player != nullptr) {
    if (player == nullptr) ZORVEL_ASSERT_FAILED();
    AsyncTargetList::Instance().Add(this);
}

AsyncTarget::~AsyncTarget() {
    if (!t_emptyingTrash)
        PlayerTrace("we assume that all nodes are deleted from within EmptyTrash for linked list management\n");
    // The trash unlinked it already; one freed elsewhere is unlinked here, so that the list never
    // holds a freed target.
    AsyncTargetList::Instance().Remove(this);
}

void AsyncTarget::Delete() {
    if (m_deleted.exchange(true)) return;
    OnDelete();
}

void AsyncTarget::PostEvent(AsyncEvent* event, CorePlayer* player) {
    if (event == nullptr) return;
    CorePlayer* into = player != nullptr ? player : this->player();
    if (m_deleted || into == nullptr) {
        event->Release();
        return;
    }
    event->m_targetId = m_id;
    event->m_next = nullptr;
    into->AppendAsyncMessage(event);
}

AsyncTargetList& AsyncTargetList::Instance() {
    // Never destroyed: targets of threads that outlive every player may still reach it.
    static AsyncTargetList* list = [] {
        HostPlayerServices::Install();
        return new AsyncTargetList;
    }();
    return *list;
}

AsyncTarget* AsyncTargetList::Find(uint64_t id) {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    for (AsyncTarget* t = m_head; t != nullptr; t = t->m_next)
        if (t->m_id == id) return t->m_deleted ? nullptr : t;
    return nullptr;
}

AsyncTarget* AsyncTargetList::FindDeleted(uint64_t id) {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    for (AsyncTarget* t = m_head; t != nullptr; t = t->m_next)
        if (t->m_id == id && t->m_deleted) return t;
    return nullptr;
}

void AsyncTargetList::Add(AsyncTarget* target) {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    target->m_id = ++m_lastId;
    target->m_next = m_head;
    m_head = target;
}

void AsyncTargetList::Remove(AsyncTarget* target) {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    for (AsyncTarget** link = &m_head; *link != nullptr; link = &(*link)->m_next)
        if (*link == target) {
            *link = target->m_next;
            target->m_next = nullptr;
            return;
        }
}

void AsyncTargetList::EmptyTrash(CorePlayer* player) {
    std::vector<AsyncTarget*> trash;
    std::vector<AsyncTransfer*> stopping;
    {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        for (AsyncTarget** link = &m_head; *link != nullptr;) {
            AsyncTarget* t = *link;
            CorePlayer* owner = t->player();
            if (t->IsDeletable() && (player == nullptr || owner == nullptr || owner == player)) {
                *link = t->m_next;
                t->m_next = nullptr;
                trash.push_back(t);
            } else {
                // Only the emptying player's own targets: another player's runs on its own thread.
                if (owner != nullptr && owner == player && owner->shuttingDownOrAborted())
                    if (AsyncTransfer* stream = t->GetStream()) stopping.push_back(stream);
                link = &t->m_next;
            }
        }
    }
    // Kept targets are freed only by the trash, on this thread, so their streams are still there.
    for (AsyncTransfer* stream : stopping) stream->StopLoader(kStopDetailNone);
    // Freed outside the lock: a destructor may wait for its thread, which may post meanwhile.
    t_emptyingTrash = true;
    for (AsyncTarget* t : trash) delete t;
    t_emptyingTrash = false;
}

void AsyncTargetList::DeleteAll() {
    std::vector<AsyncTarget*> all;
    {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        for (AsyncTarget* t = m_head; t != nullptr; t = t->m_next) all.push_back(t);
    }
    // Only the trash frees targets, and it runs on this thread, so the ones taken stay.
    for (AsyncTarget* t : all) End(t);
}

void AsyncTargetList::End(AsyncTarget* target) {
    // A stream's loader goes with its target: nothing it still reads may reach the target.
    if (!target->deleted())
        if (AsyncTransfer* stream = target->GetStream(); stream != nullptr && stream->HasLoader())
            stream->CloseTransfer();
    target->Delete();
}

void AsyncTargetList::ShutdownPlayer(CorePlayer* player) {
    if (player == nullptr) return;
    std::vector<AsyncTarget*> mine;
    {
        // Taking the lock once also waits for every posting thread to leave it.
        AsyncTargetIterator walk(player);
        while (AsyncTarget* t = walk.Next()) mine.push_back(t);
    }
    // The player's targets stay its own, and so are freed by nobody else, until the end below.
    for (AsyncTarget* t : mine)
        if (!t->idle()) t->OnPlayerShutdown();
    player->PurgeAsyncEventQueue();
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        for (AsyncTarget* t : mine)
            if (!t->deleted()) End(t);
        const auto waited =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        if (waited >= kShutdownWaitMs) break;
        bool busy = false;
        for (AsyncTarget* t : mine) {
            if (t->idle()) continue;
            busy = true;
            t->WaitForIdle(static_cast<int32_t>(kShutdownWaitMs - waited), kShutdownWaitMs);
        }
        if (!busy) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(kShutdownPollMs));
    }
    {
        // A target still busy now goes on without a player; the trash frees it once it is idle.
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        for (AsyncTarget* t : mine) t->m_player.store(nullptr, std::memory_order_release);
    }
    EmptyTrash(player);
}

void AsyncTargetList::CloseMovieTransfers(ScriptPlayer* movie, bool includeSockets) {
    if (movie == nullptr) return;
    struct Closing {
        AsyncTransfer* stream;
        AsyncTransfer* socket;
    };
    std::vector<Closing> closing;
    {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        for (AsyncTarget* t = m_head; t != nullptr; t = t->m_next) {
            if (t->m_deleted) continue;
            AsyncTransfer* stream = t->GetStream();
            if (stream != nullptr && (!stream->HasLoader() || stream->LoaderMovie() != movie)) stream = nullptr;
            AsyncTransfer* socket = includeSockets && t->ownerMovie() == movie ? t->GetSocket() : nullptr;
            Closing c{stream, socket};
            if (c.stream != nullptr || c.socket != nullptr) closing.push_back(c);
        }
    }
    for (const Closing& c : closing) {
        if (c.stream != nullptr) {
            PlayerTrace("ScriptPlayer Terminating: destroying stream : %d %s\n", c.stream->TransferNumber(),
                        c.stream->TransferUrl().c_str());
            c.stream->CloseTransfer();
        } else {
            PlayerTrace("ScriptPlayer Terminating: destroying socket : %d\n", c.socket->TransferNumber());
            c.socket->CloseTransfer();
        }
    }
}

void AsyncTargetList::StopPlayerStreams(CorePlayer* player) {
    if (player == nullptr) return;
    std::vector<AsyncTransfer*> streams;
    {
        AsyncTargetIterator walk(player);
        while (AsyncTarget* t = walk.Next())
            if (AsyncTransfer* stream = t->GetStream()) streams.push_back(stream);
    }
    // Asked and stopped outside the lock, as the closes are: a loader's stop may use the list.
    for (AsyncTransfer* stream : streams) {
        int32_t detail = kStopDetailNone;
        if (!stream->LoaderFinished(&detail)) stream->StopLoader(detail);
    }
}

AsyncTargetIterator::AsyncTargetIterator(CorePlayer* player)
    : m_hold(AsyncTargetList::Instance().m_lock), m_player(player), m_at(AsyncTargetList::Instance().m_head) {}

AsyncTargetIterator::~AsyncTargetIterator() = default;

AsyncTarget* AsyncTargetIterator::Next() {
    while (m_at != nullptr) {
        AsyncTarget* t = m_at;
        m_at = t->m_next;
        if (m_player == nullptr || t->player() == m_player) return t;
    }
    return nullptr;
}
