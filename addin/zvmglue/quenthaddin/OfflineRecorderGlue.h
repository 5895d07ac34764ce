#pragma once
// OfflineRecorder: the script face of the process's offline recorder. Each object obtains the
// recorder as it is made (the first object made gets its events); when one of them is collected
// the recorder it obtained is shut down and deleted, and an object that outlives its recorder
// acts as an object without one.

#include <cstdint>

#include "vm/core/ClassClosure.h"
#include "vm/core/ZvmObject.h"
#include "zvmglue/events/EventDispatcherGlue.h"

class MacOfflineRecorder;
class RecorderEventSink;

class OfflineRecorderObject final : public EventDispatcherObject {
public:
    OfflineRecorderObject(VTable* vtable, ZvmObject* delegate) : EventDispatcherObject(vtable, delegate) {}
    ~OfflineRecorderObject() override;

    void Obtain();
    // The recorder this object obtained while it still exists; null otherwise.
    MacOfflineRecorder* recorder() const;

    // The recorder's events, dispatched on this object (the player's idle pass reports them).
    void DispatchProgress(int64_t bytesLoaded, int64_t bytesTotal);
    void DispatchComplete();
    void DispatchError(const char* text);

private:
    RecorderEventSink* m_sink = nullptr;
    uint64_t m_generation = 0;  // of the recorder obtained; 0: none
};

class OfflineRecorderClass final : public ClassClosure {
public:
    explicit OfflineRecorderClass(VTable* cvtable);
    static ClassClosure* create(VTable* cvtable);
    static ZvmObject* createInstanceProc(ClassClosure* cls);
};

// The H.264 names of setH264Settings: the profile ("baseline" 0, "main" 1) and the level as its
// level_idc ("1b" 16); -1 for a name outside the table.
int32_t H264ProfileByName(const char* name);
int32_t H264LevelByName(const char* name);
