#include "vm/builtin/testing/VmWorkerWorlds.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "vm/core/String.h"
#include "vm/core/StringUtf8Buffer.h"
#include "vm/core/ZvmCore.h"
#include "vm/core/workers/Aggregate.h"
#include "vm/core/workers/Isolate.h"
#include "vm/core/workers/ToplevelWorkerHost.h"
#include "vm/memory/GCHeap.h"

namespace {

// The names shared so far; the values themselves are the primordial isolate's shared properties.
struct Board {
    Isolate* primordial = nullptr;
    std::mutex lock;
    std::condition_variable changed;
    std::set<std::string> names;  // guarded by lock
};

constexpr size_t kLongestName = 64;

class WorkerBinding : public VmWorldHost {
public:
    WorkerBinding(Board& board, Isolate* isolate) : m_board(board), m_isolate(isolate) {}

    void attach(ZvmCore* core) override { m_isolate->aggregate()->setIsolateCore(core, m_isolate); }
    void detach(ZvmCore*) override { m_isolate->aggregate()->detachCore(m_isolate); }
    int32_t functionCount() const override { return 2; }

    // No object with a destructor lives across the calls that can throw a script error.
    Atom call(ZvmCore* core, Toplevel* toplevel, int32_t index, int32_t argc, Atom* argv) override {
        char name[kLongestName];
        uint32_t length = 0;
        {
            StringUtf8Buffer text(core->string(argc >= 1 ? argv[1] : kUndefinedAtom));
            length = static_cast<uint32_t>(std::min<size_t>(static_cast<size_t>(text.length()), kLongestName));
            std::memcpy(name, text.c_str(), length);
        }
        WorkerHost& host = workerHostOf(toplevel);
        if (index == 0) {
            ChannelItem* item = m_isolate->makeChannelItem(host, argc >= 2 ? argv[2] : kUndefinedAtom);
            m_board.primordial->setSharedProperty(name, length, item);
            {
                std::lock_guard<std::mutex> hold(m_board.lock);
                m_board.names.insert(std::string(name, length));
            }
            m_board.changed.notify_all();
            return kUndefinedAtom;
        }
        {
            std::unique_lock<std::mutex> hold(m_board.lock);
            const std::string key(name, length);
            m_board.changed.wait(hold, [&] { return m_board.names.count(key) != 0; });
        }
        return m_board.primordial->getSharedProperty(name, length, host);
    }

private:
    Board& m_board;
    Isolate* m_isolate;
};

// A worker that runs one program in a world of its own on its thread.
class ProgramIsolate : public Isolate {
public:
    ProgramIsolate(int32_t id, int32_t parentId, Aggregate* aggregate) : Isolate(id, parentId, aggregate) {}

    static Isolate* make(int32_t id, int32_t parentId, Aggregate* aggregate) {
        return new ProgramIsolate(id, parentId, aggregate);
    }

    // The programs make no Worker objects.
    Atom newWorkerObject(WorkerHost&) override { return kNullAtom; }

    void doRun() override {
        if (program != nullptr) {
            WorkerBinding binding(*board, this);
            *result = VmProgramWorld::runInHeap(*program, &binding);
        }
        aggregate()->isolateExited(this);
    }

    Board* board = nullptr;
    const std::vector<uint8_t>* program = nullptr;
    VmRun* result = nullptr;
};

}  // namespace

std::vector<VmRun> VmWorkerWorlds::run(const std::vector<std::vector<uint8_t>>& programs) {
    std::vector<VmRun> results(programs.size());
    zvm::GCHeapConfig heapConfig;
    heapConfig.initialSize = 0;
    zvm::GCHeap::init(heapConfig);
    {
        Board board;
        FixedHeapRef<Aggregate> aggregate(new Aggregate(&ProgramIsolate::make));
        FixedHeapRef<Isolate> primordial(aggregate->newIsolate(nullptr));
        aggregate->stateTransition(primordial.get(), Isolate::kRunning);
        board.primordial = primordial.get();
        std::vector<FixedHeapRef<Isolate>> workers;
        for (size_t i = 0; i < programs.size(); ++i) {
            auto* isolate = static_cast<ProgramIsolate*>(aggregate->newIsolate(primordial.get()));
            workers.emplace_back(isolate);
            isolate->board = &board;
            isolate->program = &programs[i];
            isolate->result = &results[i];
            if (!aggregate->spawnIsolateThread(isolate)) results[i].fault = "the worker's thread did not start";
        }
        for (FixedHeapRef<Isolate>& worker : workers) aggregate->joinIsolateThread(worker.get());
        aggregate->isolateExited(primordial.get());
        aggregate->beginShutdown();
        aggregate->waitForAllIsolates();
        workers.clear();
        primordial.clear();
        aggregate.clear();
    }
    zvm::GCHeap::destroy();
    return results;
}
