#pragma once

#include <csetjmp>
#include <mutex>

#include "core/CorePlayer/CorePlayer.h"
#include "vm/memory/GCHeap.h"
#include "vm/memory/GCThreadScope.h"
#include "vm/memory/HeapEnterFrame.h"
#include "vm/memory/MemProtectScope.h"

// Every entry into a player from outside passes here: a player that must abort is shut down and
// deleted instead of run; otherwise the entry runs inside the page heap and the player's
// collector. A heap failure during the work jumps back here and the work is abandoned; the frame,
// the protect scope and the collector scope are left on every way out. Returns true when the
// work ran to its end. The player must not be touched after a false return when it may have been
// deleted (ShouldAbort).
class PlayerEntryGuard {
public:
    template <class Work>
    static bool Run(CorePlayer* player, Work&& work) {
        if (player != nullptr && !player->shutDown() && player->ShouldAbort()) {
            player->AbortPlayer();
            return false;
        }
        std::unique_lock<std::mutex> instance(zvm::GCHeap::instanceLock());
        if (zvm::GCHeap::shouldNotEnter()) return false;
        zvm::HeapEnterFrame frame;
        instance.unlock();
        zvm::MemProtectScope::enter();
        if (setjmp(frame.jumpBuffer) != 0) {
            zvm::MemProtectScope::leave();
            return false;
        }
        InCollector(player, work);
        zvm::MemProtectScope::leave();
        return true;
    }

private:
    // Its own frame, so that the jump back leaves nothing with a destructor behind: the
    // collector scope is an abort-unwind object that the heap failure undoes.
    template <class Work>
    static void InCollector(CorePlayer* player, Work& work) {
        zvm::GCThreadScope scope(player != nullptr ? player->gc() : nullptr);
        work();
    }
};
