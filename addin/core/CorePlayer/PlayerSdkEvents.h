#pragma once
// The player's queue of media SDK events. The script host makes it on the first dispatcher a
// movie asks for; any thread posts into it, the player's idle step flushes it on the main thread
// after its other idle work, and the player's destructor gives up the player's reference.

class PlayerSdkEvents {
public:
    // On the main thread: delivers what was posted before the call, in posting order.
    virtual void FlushOnIdle() = 0;
    // The player's reference, given up once.
    virtual void ReleaseFromPlayer() = 0;

protected:
    ~PlayerSdkEvents() = default;
};
