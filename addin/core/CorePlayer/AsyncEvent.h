#pragma once

#include <cstdint>

class AsyncTarget;

// An event of a player's asynchronous queue: run on the player's thread against its target,
// found again by id, so an event for a target that is gone is only released.
class AsyncEvent {
public:
    virtual void Execute(AsyncTarget* target) = 0;
    virtual void Release() { delete this; }
    virtual ~AsyncEvent() = default;

    AsyncEvent* m_next = nullptr;
    uint64_t m_targetId = 0;
};
