#pragma once
// ShaderJob: a shader run over a whole output (a BitmapData, a ByteArray or a Vector of Number)
// on the workers of the host's ShaderJobManager, made on the first start and shut down with the
// host. The result reaches the target on the script thread, from the host's idle step (then a
// "complete" ShaderEvent is dispatched) or from start(true) (no event).
//
// Ownership: a started job's program, result buffer and manager record belong to the host's job
// list (ShaderJobGlue.cpp) until the job is completed or the host goes; the script object is held
// by its class's running list for as long, so a worker never writes into memory a finalizer freed.

#include <cstdint>

#include "vm/core/ClassClosure.h"
#include "zvmglue/events/EventDispatcherGlue.h"

class PlayerZvmCore;
struct ShaderJobRecord;

class ShaderJobObject final : public EventDispatcherObject {
public:
    static constexpr int32_t kStartedTwiceError = 2172;
    static constexpr int32_t kNoByteCodeError = 2171;
    static constexpr int32_t kBadTargetError = 2004;
    static constexpr int32_t kOutputTooLargeError = 1000;

    ShaderJobObject(VTable* vtable, ZvmObject* delegate) : EventDispatcherObject(vtable, delegate) {}
    ~ShaderJobObject() override;

    void Start(ZvmObject* shader, Atom target, int32_t width, int32_t height, bool waitForCompletion);
    void Cancel() { m_cancelled = 1; }
    bool cancelled() const { return m_cancelled != 0; }
    double Progress() const;

    // ---- For the host's job list.
    ShaderJobObject* nextRunning() const { return m_nextRunning.get(); }
    void setNextRunning(ShaderJobObject* next) { m_nextRunning = next; }
    ShaderJobRecord* record() const { return m_record; }
    void setRecord(ShaderJobRecord* record) { m_record = record; }
    // The completed job's result in its target; the record is the host's to free afterwards.
    void Deliver(ShaderJobRecord* record, bool dispatch);

private:
#define SHADER_JOB_OBJECT_FIELDS(F)                                                                                    \
    F(zvm::RCMember<ZvmObject>, m_target)                                                                              \
    F(zvm::RCMember<ShaderJobObject>, m_nextRunning)                                                                   \
    F(ShaderJobRecord*, m_record)                                                                                      \
    F(uint8_t, m_cancelled)                                                                                            \
    F(uint8_t, m_running)                                                                                              \
    F(int32_t, m_jobHeight)                                                                                            \
    F(int32_t, m_rowsDone)
    ZVM_GC_FIELDS(EventDispatcherObject, SHADER_JOB_OBJECT_FIELDS)
};

class ShaderJobClass final : public ClassClosure {
public:
    explicit ShaderJobClass(VTable* cvtable);
    static ClassClosure* create(VTable* cvtable);
    static ZvmObject* createInstanceProc(ClassClosure* cls);

    // Running jobs are kept alive here until they are completed.
    void Keep(ShaderJobObject* job);
    void Forget(ShaderJobObject* job);

private:
#define SHADER_JOB_CLASS_FIELDS(F) F(zvm::RCMember<ShaderJobObject>, m_running)
    ZVM_GC_FIELDS(ClassClosure, SHADER_JOB_CLASS_FIELDS)
};

// The host's idle step: finished jobs completed in queue order, their results delivered and
// "complete" dispatched.
void IdleShaderJobs(PlayerZvmCore* host);
// The host goes: the workers are stopped, then every job's program and buffer freed.
void TeardownShaderJobs(PlayerZvmCore* host);
// The physical core count the next manager is made for (0: the machine's); for tests.
void SetShaderJobWorkersForTesting(int32_t workers);
