// PrintJob's natives: the job on the player's printer, pages printed from sprites.
#include "zvmglue/system/PrintJobClassGlue.h"

#include <map>

#include "core/CorePlayer/CorePlayer.h"
#include "core/GeomMatrix.h"
#include "core/player/PlatformPrinter.h"
#include "core/sobject/SObject.h"
#include "core/splay/ScriptThread.h"
#include "vm/core/Toplevel.h"
#include "zvmglue/host/PlayerToplevel.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglue/system/PrintJobLegacy.h"
#include "zvmglueNatives.h"

namespace {

enum PrintJobCode : uint32_t {
    kGetPaperHeight = 1,
    kGetPaperWidth = 3,
    kGetPageHeight = 5,
    kGetPageWidth = 7,
    kGetOrientation = 9,
    kStart = 100,
    kSend = 102,
};

constexpr int32_t kPointsPerInch = 72;

// The job each player has now, used on the script thread only.
std::map<CorePlayer*, PrintJobObject*>& Jobs() {
    static std::map<CorePlayer*, PrintJobObject*> value;
    return value;
}

int32_t Points(uint32_t deviceUnits, int32_t resolution) {
    if (resolution <= 0) return 0;
    return static_cast<int32_t>(static_cast<double>(deviceUnits) * kPointsPerInch / resolution + 0.5);
}

PrintJobObject* JobOf(ScriptObject* self) { return reinterpret_cast<PrintJobObject*>(self); }

}  // namespace

bool UnsentPrintJobWatch::Service() {
    // Ending the job deletes this watch: nothing of it is touched after.
    m_job->EndIfLeft();
    return false;
}

PrintJobObject::~PrintJobObject() { Complete(); }

bool PrintJobObject::EndIfLeft() {
    if (!m_started || m_player == nullptr || m_player->printing) return false;
    // In unsigned arithmetic the millisecond clock may wrap.
    const uint32_t quiet = static_cast<uint32_t>(m_player->GetTime()) - static_cast<uint32_t>(m_lastActivity);
    if (quiet < static_cast<uint32_t>(kUnsentJobMs)) return false;
    Complete();
    return true;
}

bool PrintJobObject::Claim(CorePlayer* player) {
    if (player == nullptr) return true;
    // A job of the legacy engine holds the player's record too.
    if (Jobs().count(player) != 0 || LegacyPrintJobActive(player)) return false;
    Jobs()[player] = this;
    m_player = player;
    return true;
}

int32_t PrintJobObject::PointsOf(uint32_t code) const {
    if (m_job == nullptr) return 0;
    switch (code) {
    case kGetPaperHeight: return Points(m_job->PaperHeight(), m_job->ResolutionY());
    case kGetPaperWidth: return Points(m_job->PaperWidth(), m_job->ResolutionX());
    case kGetPageHeight: return Points(m_job->PageHeight(), m_job->ResolutionY());
    default: return Points(m_job->PageWidth(), m_job->ResolutionX());
    }
}

int32_t PrintJobObject::Orientation() const { return m_job != nullptr ? m_job->Orientation() : -1; }

bool PrintJobObject::Start() {
    if (m_player == nullptr || m_started || m_player->printer == nullptr) return false;
    m_info = std::make_unique<PlatformPrintInfo>();
    // The movie waits while the user chooses.
    const bool savedModal = m_player->modal;
    m_player->modal = true;
    m_player->PauseFrameTimer();
    const bool confirmed = m_player->printer->RunPrintDialog(m_info.get());
    m_player->ResumeFrameTimer();
    m_player->modal = savedModal;
    if (!confirmed) return false;
    m_job.reset(m_player->printer->CreateJob(m_info.get()));
    if (m_job == nullptr || m_job->Failed()) {
        m_job.reset();
        return false;
    }
    m_started = true;
    m_lastActivity = m_player->GetTime();
    m_watch = std::make_unique<UnsentPrintJobWatch>(this);
    m_player->AddIdleClient(m_watch.get());
    return true;
}

bool PrintJobObject::AddPage(SObject* node, const int32_t* area, bool asBitmap, int32_t frame) {
    if (!m_started || m_job == nullptr || m_job->Failed() || node == nullptr) return false;
    // Only a clip's own timeline has frames to choose from.
    ScriptThread* timeline =
        node->m_thread != nullptr && node->m_thread->RootObject() == node ? node->m_thread : nullptr;
    const int32_t shown = timeline != nullptr ? timeline->CurrentFrame() : -1;
    const bool moves = timeline != nullptr && frame > 0 && shown >= 0 && frame - 1 != shown;
    if (moves) timeline->GotoFrame(frame - 1);
    const bool printed = PrintPage(node, area, asBitmap);
    // Script goes on with the frame it chose.
    if (moves && timeline->CurrentFrame() != shown) timeline->GotoFrame(shown);
    return printed;
}

bool PrintJobObject::PrintPage(SObject* node, const int32_t* area, bool asBitmap) {
    SRECT page;
    if (area != nullptr) {
        const SRECT local{area[0], area[1], area[2], area[3]};
        GeomMatrix::TransformRect(node->m_matrix, local, &page);
    } else {
        node->CalcBounds(&page, false);
    }
    if (SRECT::IsEmpty(page)) return false;
    SRECT paper;
    if (!m_job->BeginPage(&paper)) return false;
    // A hidden sprite prints all the same.
    const uint32_t visible = node->m_flags & SObject::kVisible;
    node->m_flags |= SObject::kVisible;
    if (asBitmap)
        m_player->PrintObjectAsBitmap(node, m_job.get(), page, paper);
    else
        m_player->PrintObjectAsVector(node, m_job.get(), page, paper);
    node->m_flags = (node->m_flags & ~SObject::kVisible) | visible;
    m_job->EndPage();
    m_lastActivity = m_player->GetTime();
    return !m_job->Failed();
}

void PrintJobObject::Complete() {
    if (m_watch != nullptr && m_player != nullptr) m_player->RemoveIdleClient(m_watch.get());
    if (m_job != nullptr && m_started) m_job->EndDocument();
    m_job.reset();
    m_info.reset();
    m_started = false;
    // Last: this may run inside the watch's own call.
    m_watch.reset();
    if (m_player != nullptr) {
        auto at = Jobs().find(m_player);
        if (at != Jobs().end() && at->second == this) Jobs().erase(at);
        m_player = nullptr;
    }
}

void TeardownPrintJobs(PlayerZvmCore* host) {
    auto at = Jobs().find(host->player());
    if (at != Jobs().end()) at->second->Complete();
}

PrintJobClass::PrintJobClass(VTable* cvtable) : ClassClosure(cvtable, &createInstanceProc) { createPrototypeObject(); }
ClassClosure* PrintJobClass::create(VTable* cvtable) { return createNative<PrintJobClass>(cvtable); }
ZvmObject* PrintJobClass::createInstanceProc(ClassClosure* cls) { return newNativeInstance<PrintJobObject>(cls); }

namespace zvmglue {

// Only the primordial player prints; a worker's does not.
bool PrintJob_checkSupported(ZvmCore* core, ScriptObject*) { return PlayerCoreOf(core)->settings().mainPlayer; }

void PrintJob_refusePage(ZvmCore* core, ScriptObject*) {
    PlayerCoreOf(core)->toplevel()->throwError(PrintJobObject::kPageRefusedError);
}

void PrintJob_construct(ZvmCore* core, ScriptObject* self) {
    PlayerToplevel* top = PlayerCoreOf(core)->toplevel();
    if (!PlayerCoreOf(core)->settings().mainPlayer)
        top->throwIllegalOperationError(PrintJobObject::kNotPrimordialError);
    if (!JobOf(self)->Claim(PlayerCoreOf(core)->player()))
        top->throwIllegalOperationError(PrintJobObject::kJobActiveError);
}

ThunkAtom PrintJob_invoke(ZvmCore* core, ScriptObject* self, uint32_t code) {
    PrintJobObject* job = JobOf(self);
    switch (code) {
    case kGetPaperHeight:
    case kGetPaperWidth:
    case kGetPageHeight:
    case kGetPageWidth: return core->intToAtom(job->PointsOf(code));
    case kGetOrientation:
        switch (job->Orientation()) {
        case PrintJob::kLandscape: return core->newStringLatin1("landscape")->toAtom();
        case PrintJob::kPortrait: return core->newStringLatin1("portrait")->toAtom();
        default: return kNullAtom;
        }
    case kStart: {
        const bool started = job->Start();
        // A job that does not start is over, as a refused page ends it.
        if (!started) job->Complete();
        return started ? kTrueAtom : kFalseAtom;
    }
    case kSend: job->Complete(); return kUndefinedAtom;
    default: return kUndefinedAtom;
    }
}

bool PrintJob_addPage(ZvmCore* core, ScriptObject* self, ScriptObject* sprite, bool hasArea, double xMin, double yMin,
                      double xMax, double yMax, bool asBitmap, int32_t frame) {
    PrintJobObject* job = JobOf(self);
    EventDispatcherObject* object =
        sprite != nullptr ? EventDispatcherObject::DisplayObjectOf(reinterpret_cast<ZvmObject*>(sprite)) : nullptr;
    bool added = false;
    if (object != nullptr) {
        // The area in whole pixels of the sprite's space, as twips; an inverted or unreadable one
        // is refused.
        int32_t area[4] = {};
        const double edges[4] = {xMin, xMax, yMin, yMax};
        bool valid = !hasArea || (xMin <= xMax && yMin <= yMax);
        for (int i = 0; i < 4 && hasArea && valid; ++i) {
            valid = edges[i] > -1e7 && edges[i] < 1e7;
            area[i] = valid ? static_cast<int32_t>(edges[i]) * 20 : 0;
        }
        added = valid && job->AddPage(object->DisplayNode(), hasArea ? area : nullptr, asBitmap, frame);
        // What the clip's own frame placed again has its script objects before script goes on.
        if (frame > 0) PlayerCoreOf(core)->ProcessConstructQueue();
    }
    if (!added) job->Complete();
    return added;
}

}  // namespace zvmglue
