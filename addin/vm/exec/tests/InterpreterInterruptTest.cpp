// An interrupt requested from another thread while interpreted code loops is served at the next
// backward branch: the error the host's handler throws is matched at the branch target, so the
// loop's own handler catches it. The request is made once the method has passed its entry (the
// sampling hook there wakes the requester), so only the branch check can serve it; without that
// check the loop never ends.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "vm/exec/testing/InterpreterWorld.h"

namespace {

// Wakes the requesting thread when the script's method is entered.
class EntryHook : public CoreSamplingHook {
public:
    void sample() override {
        std::lock_guard<std::mutex> lock(mutex);
        entered = true;
        wake.notify_all();
    }
    void waitEntered() {
        std::unique_lock<std::mutex> lock(mutex);
        wake.wait(lock, [this] { return entered; });
    }

    std::mutex mutex;
    std::condition_variable wake;
    bool entered = false;
};

class InterpreterInterruptTest : public InterpreterWorld {};

TEST_F(InterpreterInterruptTest, RequestFromAnotherThreadIsServedAtTheNextBackwardBranch) {
    core()->throwOnInterrupt = true;
    EntryHook hook;
    core()->setSamplingHook(&hook);
    core()->setHookFlag();
    std::thread requester([&] {
        hook.waitEntered();
        core()->requestInterrupt(ZvmCore::kScriptTimeout);
    });
    // The host's handler throws the reason (1) as an integer; the loop's handler returns it.
    std::string result = runTyped(scriptProgram("a:\nL:\nlabel\njump L\nb:\nreturnvoid\nc:\nreturnvalue\n.try a b c"));
    requester.join();
    core()->clearHookFlag();
    core()->setSamplingHook(nullptr);
    EXPECT_EQ(result, "int 1");
    EXPECT_EQ(core()->interrupts, 1);
}

}  // namespace
