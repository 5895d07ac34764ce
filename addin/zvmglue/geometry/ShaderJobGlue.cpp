// ShaderJob natives and the host's shader job list.
#include "zvmglue/geometry/ShaderJobGlue.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "core/BackgroundThreadPool.h"
#include "core/bmpfilters/BitmapDataStore.h"
#include "core/bmpfilters/PixelCanvas.h"
#include "core/hbc/ByteArrayShaderReader.h"
#include "core/hbc/ShaderProgram.h"
#include "core/ssmir/ShaderJobManager.h"
#include "vm/core/Toplevel.h"
#include "vm/core/builtins/ByteArrayObject.h"
#include "vm/core/builtins/VectorObject.h"
#include "zvmglue/events/ScriptEvents.h"
#include "zvmglue/geometry/GeometryHooks.h"
#include "zvmglue/geometry/ShaderGlue.h"
#include "zvmglue/host/PlayerToplevel.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglueNatives.h"

// One started job: what the workers read (the program and its inputs) and write (the result
// buffer), kept until the job is delivered or the host goes.
struct ShaderJobRecord {
    ShaderJobRecord() = default;
    ~ShaderJobRecord() {
        if (program != nullptr) program->Release();
    }
    ShaderJobRecord(const ShaderJobRecord&) = delete;
    ShaderJobRecord& operator=(const ShaderJobRecord&) = delete;

    ShaderJob job;
    ShaderProgram* program = nullptr;
    ShaderJobObject* object = nullptr;  // null once the script object went first
    ShaderValueKind kind = ShaderValueKind::kNone;
    bool waited = false;  // started with waitForCompletion
    bool dispatch = false;
};

namespace {

int32_t g_workersForTesting = 0;

// A host's manager and jobs. Used on the host's script thread only; the manager calls the
// listener from Poll and Finish on that thread.
struct HostShaderJobs final : ShaderJobListener {
    PlayerZvmCore* host = nullptr;
    std::unique_ptr<ShaderJobManager> manager;
    std::vector<ShaderJobRecord*> records;
    std::deque<ShaderJobRecord*> finished;

    ShaderJobRecord* RecordOf(const ShaderJob& job) const {
        for (ShaderJobRecord* r : records)
            if (&r->job == &job) return r;
        return nullptr;
    }
    // The buffer stays with the job: the result is delivered once the manager's call returned,
    // so that no script runs inside it. The synchronous wait completes every finished job; only
    // the one that waited goes without its event, the others still hear "complete".
    bool JobCompleted(ShaderJob& job, bool dispatch) override {
        if (ShaderJobRecord* r = RecordOf(job)) {
            r->dispatch = dispatch || !r->waited;
            finished.push_back(r);
        }
        return false;
    }
};

// The hosts with a job list; each host's entry is used by its own thread, the list is shared.
std::mutex g_hostsLock;
std::vector<HostShaderJobs*>& Hosts() {
    static std::vector<HostShaderJobs*> value;
    return value;
}

HostShaderJobs* HostJobsOf(PlayerZvmCore* host, bool create) {
    std::lock_guard<std::mutex> hold(g_hostsLock);
    for (HostShaderJobs* entry : Hosts())
        if (entry->host == host) return entry;
    if (!create) return nullptr;
    auto* entry = new HostShaderJobs();
    entry->host = host;
    Hosts().push_back(entry);
    return entry;
}

void RemoveHostJobs(HostShaderJobs* entry) {
    std::lock_guard<std::mutex> hold(g_hostsLock);
    Hosts().erase(std::remove(Hosts().begin(), Hosts().end(), entry), Hosts().end());
}

ShaderJobClass* JobClassOf(PlayerZvmCore* host) {
    return static_cast<ShaderJobClass*>(host->GetPlayerClass(zvmglue::kShaderJobClassId));
}

void ReleaseRecord(HostShaderJobs* entry, ShaderJobRecord* record) {
    entry->records.erase(std::remove(entry->records.begin(), entry->records.end(), record), entry->records.end());
    if (ShaderJobObject* object = record->object) {
        object->setRecord(nullptr);
        if (ShaderJobClass* cls = JobClassOf(entry->host)) cls->Forget(object);
    }
    delete record;
}

// Delivers the jobs the manager completed, in order; a listener may start or complete others.
void DeliverFinished(HostShaderJobs* entry) {
    while (!entry->finished.empty()) {
        ShaderJobRecord* record = entry->finished.front();
        entry->finished.pop_front();
        if (record->object != nullptr) record->object->Deliver(record, record->dispatch);
        ReleaseRecord(entry, record);
    }
}

[[noreturn]] void RaiseProgramError(PlayerToplevel* top, int32_t error) {
    switch (error) {
    case kShaderErrorEndOfFile: top->throwEOFError(error);
    case kShaderErrorOutOfMemory: top->throwError(error);
    default: top->throwArgumentErrorId(error);
    }
}

}  // namespace

// ---- The object.

ShaderJobObject::~ShaderJobObject() {
    if (m_record != nullptr) m_record->object = nullptr;
}

double ShaderJobObject::Progress() const {
    if (!m_running || m_jobHeight <= 0) return std::nan("");
    return static_cast<double>(m_rowsDone) / static_cast<double>(m_jobHeight);
}

void ShaderJobObject::Start(ZvmObject* shaderObject, Atom target, int32_t width, int32_t height,
                            bool waitForCompletion) {
    PlayerZvmCore* host = PlayerCoreOf(core());
    PlayerToplevel* top = host->toplevel();
    if (m_running) top->throwArgumentErrorId(kStartedTwiceError);
    top->CheckNullArgument(shaderObject != nullptr ? shaderObject->toAtom() : kNullAtom, "shader");
    auto* shader = static_cast<ShaderObject*>(shaderObject);
    auto* data = static_cast<ShaderDataObject*>(shader->data());
    if (data == nullptr || !data->HasByteCode()) top->throwArgumentErrorId(kNoByteCodeError);
    if (atomIsNull(target)) top->throwTypeErrorNamed(PlayerToplevel::kNullArgumentError, "target");
    const ShaderValueKind kind = ShaderValueKindOf(host, target);
    if (kind != ShaderValueKind::kBitmap && kind != ShaderValueKind::kBytes && kind != ShaderValueKind::kNumbers)
        top->throwArgumentErrorId(kBadTargetError);
    const bool bitmapOutput = kind == ShaderValueKind::kBitmap;
    data->CheckForJob(bitmapOutput);

    int32_t jobWidth = width, jobHeight = height, bitmapStride = 0;
    if (bitmapOutput) {
        BitmapDataStore* store = nullptr;
        GeometryHooks::s_hooks.bitmapData(static_cast<ZvmObject*>(atomPtr(target)), &store);
        PixelCanvas* canvas = store != nullptr && store->HasContent() ? store->Canvas() : nullptr;
        if (canvas == nullptr || !canvas->PreparePixels() || canvas->RowBytes() <= 0)
            top->throwArgumentErrorId(kBadTargetError);
        jobWidth = canvas->CanvasWidth();
        jobHeight = canvas->CanvasHeight();
        bitmapStride = canvas->RowBytes();
    } else if (jobWidth <= 0 || jobHeight <= 0) {
        top->throwArgumentErrorId(kBadTargetError);
    }
    int32_t error = 0;
    ShaderProgram* program = data->CreateProgram(bitmapOutput, shader->precision(), &error);
    if (program == nullptr) RaiseProgramError(top, error != 0 ? error : kBadTargetError);
    program->AddRef();

    auto* record = new ShaderJobRecord();
    record->program = program;
    record->object = this;
    record->kind = kind;
    ShaderJob& job = record->job;
    job.program = program->Records();
    job.inputTable = program->Inputs();
    job.target = bitmapOutput                      ? ShaderJobTarget::kBitmap
                 : kind == ShaderValueKind::kBytes ? ShaderJobTarget::kBytes
                                                   : ShaderJobTarget::kNumbers;
    job.width = jobWidth;
    job.height = jobHeight;
    if (!job.AllocateResult(bitmapStride)) {
        delete record;
        top->throwError(kOutputTooLargeError);
    }

    HostShaderJobs* entry = HostJobsOf(host, true);
    if (!entry->manager) {
        const int32_t cores = g_workersForTesting > 0 ? g_workersForTesting : GetPhysicalCoreCount();
        entry->manager = std::make_unique<ShaderJobManager>(std::max(cores, 1));
    }
    job.listener = entry;
    entry->records.push_back(record);
    m_record = record;
    m_target = static_cast<ZvmObject*>(atomPtr(target));
    m_jobHeight = jobHeight;
    m_rowsDone = 0;
    m_running = 1;
    JobClassOf(host)->Keep(this);
    entry->manager->AddJob(&job);
    if (waitForCompletion) {
        record->waited = true;
        entry->manager->Finish();
        DeliverFinished(entry);
    }
}

void ShaderJobObject::Deliver(ShaderJobRecord* record, bool dispatch) {
    m_rowsDone = m_jobHeight;
    if (m_cancelled || m_target == nullptr) return;
    PlayerZvmCore* host = PlayerCoreOf(core());
    const ShaderJob& job = record->job;
    ZvmObject* target = m_target.get();
    Atom bitmapAtom = kNullAtom, bytesAtom = kNullAtom, vectorAtom = kNullAtom;
    // The converted results are made here, outside the guarded body, which holds no container.
    std::vector<uint8_t> bytes;
    std::vector<double> numbers;
    if (record->kind == ShaderValueKind::kBitmap) {
        BitmapDataStore* store = nullptr;
        if (target != nullptr) GeometryHooks::s_hooks.bitmapData(target, &store);
        PixelCanvas* canvas = store != nullptr && store->HasContent() ? store->Canvas() : nullptr;
        // A bitmap that lost its pixels meanwhile gets nothing, and no event.
        if (canvas == nullptr || canvas->RowBytes() <= 0 || !canvas->LockBits()) return;
        CopyShaderJobRows(job, canvas->BaseBits(), canvas->RowBytes(), canvas->CanvasHeight(), canvas->IsBottomUp());
        canvas->UnlockBits(true);
        store->InvalidateRect(canvas->Bounds());
        bitmapAtom = target->toAtom();
    } else if (record->kind == ShaderValueKind::kBytes) {
        bytes = ShaderJobBytes(job, !static_cast<ByteArrayObject*>(target)->data().littleEndian());
        bytesAtom = target->toAtom();
    } else {
        numbers = ShaderJobNumbers(job);
        vectorAtom = target->toAtom();
    }
    const std::vector<uint8_t>* byteResult = &bytes;
    const std::vector<double>* numberResult = &numbers;
    PlayerZvmCore::Guarded(
        host,
        [&] {
            if (bytesAtom != kNullAtom) {
                ByteArrayData& data = static_cast<ByteArrayObject*>(target)->data();
                data.setLength(static_cast<uint32_t>(byteResult->size()), false);
                if (!byteResult->empty()) std::memcpy(data.getWritableBuffer(), byteResult->data(), byteResult->size());
                data.setPosition(0);
            } else if (vectorAtom != kNullAtom) {
                auto* vector = static_cast<DoubleVectorObject*>(target);
                const auto n = static_cast<uint32_t>(numberResult->size());
                vector->setLength(n);
                for (uint32_t i = 0; i < n; ++i) vector->setElement(i, host->doubleToAtom((*numberResult)[i]));
            }
            if (!dispatch) return;
            Atom args[6] = {host->internConstantString("complete")->toAtom(),
                            kFalseAtom,
                            kFalseAtom,
                            bitmapAtom,
                            bytesAtom,
                            vectorAtom};
            DispatchScriptEvent(host, this, zvmglue::kShaderEventClassId, 6, args);
        },
        [&](Exception* exception) { host->ReportUncaughtError(exception, host->toplevel()); });
}

// ---- The class object.

ShaderJobClass::ShaderJobClass(VTable* cvtable) : ClassClosure(cvtable, &createInstanceProc) {
    createPrototypeObject();
}
ClassClosure* ShaderJobClass::create(VTable* cvtable) { return createNative<ShaderJobClass>(cvtable); }
ZvmObject* ShaderJobClass::createInstanceProc(ClassClosure* cls) { return newNativeInstance<ShaderJobObject>(cls); }

void ShaderJobClass::Keep(ShaderJobObject* job) {
    job->setNextRunning(m_running.get());
    m_running = job;
}

void ShaderJobClass::Forget(ShaderJobObject* job) {
    if (m_running.get() == job) {
        m_running = job->nextRunning();
        job->setNextRunning(nullptr);
        return;
    }
    for (ShaderJobObject* at = m_running.get(); at != nullptr; at = at->nextRunning()) {
        if (at->nextRunning() != job) continue;
        at->setNextRunning(job->nextRunning());
        job->setNextRunning(nullptr);
        return;
    }
}

// ---- The host's steps.

void IdleShaderJobs(PlayerZvmCore* host) {
    HostShaderJobs* entry = HostJobsOf(host, false);
    if (entry == nullptr || !entry->manager) return;
    entry->manager->Poll();
    DeliverFinished(entry);
}

void TeardownShaderJobs(PlayerZvmCore* host) {
    HostShaderJobs* entry = HostJobsOf(host, false);
    if (entry == nullptr) return;
    RemoveHostJobs(entry);
    // No worker runs once Shutdown returns, so the programs and buffers can go.
    if (entry->manager) entry->manager->Shutdown();
    entry->finished.clear();
    while (!entry->records.empty()) ReleaseRecord(entry, entry->records.back());
    delete entry;
}

void SetShaderJobWorkersForTesting(int32_t workers) { g_workersForTesting = workers; }

// ---- Natives.

namespace zvmglue {

void ShaderJob_start(ZvmCore*, ScriptObject* self, ScriptObject* shader, ThunkAtom target, int32_t width,
                     int32_t height, bool waitForCompletion) {
    reinterpret_cast<ShaderJobObject*>(self)->Start(reinterpret_cast<ZvmObject*>(shader), target, width, height,
                                                    waitForCompletion);
}

void ShaderJob_cancel(ZvmCore*, ScriptObject* self) { reinterpret_cast<ShaderJobObject*>(self)->Cancel(); }

double ShaderJob_progress(ZvmCore*, ScriptObject* self) { return reinterpret_cast<ShaderJobObject*>(self)->Progress(); }

}  // namespace zvmglue
