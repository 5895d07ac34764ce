#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "core/Bitmap3D/Context3DNULL.h"
#include "core/Bitmap3D/Context3DResource.h"
#include "platform/TSafeThread.h"

namespace {

std::atomic<int> g_created{0}, g_deleted{0};

// A buffer whose contents the render thread reads and the script thread rewrites after SyncForWrite.
class CountedBuffer : public Context3DVertexBuffer {
public:
    explicit CountedBuffer(Context3D* owner) : Context3DVertexBuffer(owner) {
        ++g_created;
        m_numVertices = 1;
        m_data32PerVertex = 4;
        owner->RegisterResource(this);
    }
    ~CountedBuffer() override { ++g_deleted; }
    bool UploadBytes(const uint8_t*, int32_t, int32_t, int32_t) override { return true; }
    bool UploadNumbers(const double*, int32_t, int32_t numVertices) override {
        SyncForWrite();
        m_numVertices = numVertices;
        RenewUID();
        return true;
    }
    bool Allocate(int32_t, int32_t) override { return true; }
};

class CountedIndices : public Context3DIndexBuffer {
public:
    explicit CountedIndices(Context3D* owner) : Context3DIndexBuffer(owner) {
        ++g_created;
        m_numIndices = 3;
        owner->RegisterResource(this);
    }
    ~CountedIndices() override { ++g_deleted; }
    bool Upload(const uint16_t*, int32_t, int32_t count) override {
        SyncForWrite();
        m_numIndices = count;
        return true;
    }
    bool UploadFromWords(const uint32_t*, int32_t, int32_t) override { return true; }
    bool Allocate(int32_t) override { return true; }
};

// Executes on the render thread: reads what the state names, as a real back-end would.
class ThreadedContext : public Context3DNULL {
public:
    ThreadedContext() : Context3DNULL(kModeEmpty, 4) {}
    ~ThreadedContext() override { Destroy(); }
    bool ExecuteState() override {
        const Context3DRenderState* s = ExecutingState();
        ++executed;
        if (s->command == kCommandClear) return true;
        int64_t sum = s->numTriangles;
        if (s->indexBuffer) sum += s->indexBuffer->m_numIndices;
        for (const Context3DVertexStream& stream : s->streams)
            if (stream.buffer) sum += stream.buffer->m_numVertices;
        checksum += sum;
        return true;
    }
    int64_t checksum = 0;  // render thread only until joined
    std::atomic<int> executed{0};
};

TEST(Context3DRenderThread, DrawsInterleavedWithUploadsAndDisposes) {
    g_created = g_deleted = 0;
    int64_t expected = 0;
    {
        ThreadedContext context;
        context.StartRenderThread();
        const float scale[3] = {1, 1, 1};
        ASSERT_TRUE(context.ConfigureBackBuffer(64, 64, 0, false, scale));
        auto* indices = new CountedIndices(&context);
        std::vector<CountedBuffer*> live;
        for (int i = 0; i < 4; ++i) live.push_back(new CountedBuffer(&context));
        int submitted = 0;
        for (int draw = 0; draw < 10000; ++draw) {
            int stream = draw % 4;
            if (draw % 7 == 0) {
                // Dispose: the script lets go while queued draws still name it.
                ASSERT_TRUE(context.SetVertexBufferAt(stream, nullptr, 0, 0, nullptr));
                live[stream]->Release();
                live[stream] = new CountedBuffer(&context);
            }
            ASSERT_TRUE(context.SetVertexBufferAt(stream, live[stream], 0, kVertexFloat4, nullptr));
            if (draw % 11 == 0) live[(draw / 11) % 4]->UploadNumbers(nullptr, 0, 1 + draw % 5);
            if (draw % 13 == 0) indices->Upload(nullptr, 0, 3 + draw % 3);
            ASSERT_TRUE(context.DrawTriangles(indices, 1, 0, false));
            ++submitted;
            int64_t sum = 1 + indices->m_numIndices;
            for (int i = 0; i < 4; ++i)
                if (context.RecordingState().streams[i].buffer)
                    sum += context.RecordingState().streams[i].buffer->m_numVertices;
            expected += sum;
            if (draw % 1000 == 999) context.Flush();
            if (draw % 2500 == 0) ASSERT_TRUE(context.Clear(0, kClearColor, true, 0, 0, 0, 1, 1));
        }
        context.Flush();
        EXPECT_EQ(context.executed.load(), submitted + 4);
        for (CountedBuffer* b : live) b->Release();
        indices->Release();
        context.StopRenderThread();
        EXPECT_EQ(context.checksum, expected) << "every draw saw the contents it was recorded with";
    }
    EXPECT_EQ(g_deleted.load(), g_created.load()) << "each resource is freed once";
}

TEST(Context3DRenderThread, StoppingWithStatesQueuedFreesEverything) {
    g_created = g_deleted = 0;
    {
        ThreadedContext context;
        context.StartRenderThread();
        auto* indices = new CountedIndices(&context);
        for (int i = 0; i < 200; ++i) ASSERT_TRUE(context.DrawTriangles(indices, 1, 0, false));
        indices->Release();
        // The context goes with draws still queued: they run, and the ring's references go with it.
    }
    EXPECT_EQ(g_created.load(), 1);
    EXPECT_EQ(g_deleted.load(), 1);
}

// The render thread is one of the runtime's threads: its start reaches the entry hooks (which the
// player uses to run threads inside its heap and to log them) with the render kind and no name,
// and its entry runs through them.
TEST(Context3DRenderThread, RunsAsAnUnnamedRuntimeThreadOfTheRenderKind) {
    static std::atomic<int32_t> startedKind{0}, entriesRun{0};
    static std::string startedName = "unset";
    static const ThreadEntryHooks hooks = {[](TSafeThread::Entry entry, void* argument) {
                                               ++entriesRun;
                                               entry(argument);
                                               return true;
                                           },
                                           [](const TSafeThread* thread) {
                                               startedKind = thread->kind();
                                               startedName = thread->name();
                                           }};
    SetThreadEntryHooks(&hooks);
    {
        ThreadedContext context;
        context.StartRenderThread();
        ASSERT_TRUE(context.RenderThreadRunning());
        context.ConfigureBackBuffer(64, 64, 0, false, nullptr);
        EXPECT_TRUE(context.Clear(0, kClearColor, false, 0, 0, 0, 1, 1));
        context.Flush();
        EXPECT_EQ(context.executed.load(), 1);
        context.StopRenderThread();
        EXPECT_FALSE(context.RenderThreadRunning());
    }
    SetThreadEntryHooks(nullptr);
    EXPECT_EQ(startedKind.load(), 128);
    EXPECT_EQ(startedName, "");
    EXPECT_EQ(entriesRun.load(), 1);
}

}  // namespace
