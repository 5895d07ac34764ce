#include "core/sdoactions/NativePrintJob.h"

#include <string>

#include "core/CorePlayer/CorePlayer.h"
#include "core/GeomMatrix.h"
#include "core/PlayerHost/View.h"
#include "core/player/PlatformPrinter.h"
#include "core/sdoactions/ActionInterpreter.h"
#include "core/sdoactions/ActionPlayer.h"
#include "core/sdoactions/LegacyNatives.h"
#include "core/sobject/DisplayList.h"
#include "core/sobject/SObject.h"
#include "core/splay/ScriptPlayer.h"
#include "core/splay/ScriptThread.h"
#include "platform/PlayerTrace.h"

namespace {

enum PrintJobMethod : int64_t {
    kConstructor = 0,
    kGetPaperHeight = 1,
    kGetPaperWidth = 3,
    kGetPageHeight = 5,
    kGetPageWidth = 7,
    kGetOrientation = 9,
    kLastAccessor = 10,
    kStart = 100,
    kAddPage = 101,
    kSend = 102,
};

// From this version members of a PrintJob that owns no job answer false instead of undefined.
constexpr int32_t kFalseAnswerVersion = 9;
constexpr int32_t kPointsPerInch = 72;
constexpr int32_t kTwipsPerPixel = 20;
// The root's version from which a main timeline's frame rectangle is taken through its matrix.
constexpr int32_t kTransformedFrameVersion = 31;
constexpr const char kAccessorNames[] = "paperHeight\0paperWidth\0pageHeight\0pageWidth\0orientation\0";

// Ends a bridged job that was started and then left alone.
class BridgedJobWatch : public PlayerIdleClient {
public:
    explicit BridgedJobWatch(ActionPlayer* player) : m_player(player) {}
    bool Service() override {
        const PrintJobRecord* record = m_player->printJob;
        if (record == nullptr || m_player->printing || record->state != PrintJobRecord::kStarted) return false;
        // In unsigned arithmetic the millisecond clock may wrap.
        const uint32_t quiet =
            static_cast<uint32_t>(m_player->GetTime()) - static_cast<uint32_t>(record->lastActivityTime);
        if (quiet <= static_cast<uint32_t>(kBridgedJobIdleMs)) return false;
        PlayerTrace("Cleanup unfinished AS3 PrintJob\n");
        // This watch goes with the record: nothing of it is touched after this call.
        PrintJobComplete(m_player, false);
        return false;
    }

private:
    ActionPlayer* m_player;
};

ActionPlayer* PlayerOf(ActionInterpreter* in) { return dynamic_cast<ActionPlayer*>(in->Player()); }

int32_t Points(uint32_t deviceUnits, int32_t resolution) {
    if (resolution <= 0) return 0;
    return static_cast<int32_t>(static_cast<double>(deviceUnits) * kPointsPerInch / resolution + 0.5);
}

void AddAccessors(ActionInterpreter* in, ScriptObject* self) {
    ScriptObject* proto = self->GetProto();
    if (proto == nullptr || in->HasMember(proto, "paperHeight")) return;
    int32_t id = kGetPaperHeight;
    for (const char* name = kAccessorNames; *name != 0; name += std::char_traits<char>::length(name) + 1, id += 2) {
        ScriptVariable* v = proto->Add(in->Intern(name), ScriptAtom::Undefined(), kVarDontEnum | kVarDontDelete);
        v->getter = in->NewFunction(&PrintJobDispatchProc, id);
        v->setter = in->NewFunction(&PrintJobDispatchProc, id + 1);
    }
}

void Construct(ActionInterpreter* in, ScriptObject* self) {
    if (self->m_type != kObjectPlain || self->m_isFunction) return;
    PlayerTrace("Constructing PrintJob.\n");
    AddAccessors(in, self);
    ActionPlayer* player = PlayerOf(in);
    if (player == nullptr) return;
    if (player->printJob != nullptr) {
        PlayerTrace("Print job NOT created -- one already exists!\n");
        return;
    }
    player->printJob = new PrintJobRecord;
    player->printJob->object.Reset(self, in->NativeHolds());
    self->m_type = kObjectPrintJob;
}

void SizeGetter(ActionInterpreter* in, NativeCallInfo* call, PrintJobRecord* record) {
    static const char* const kNames[] = {"PaperHeight", "PaperWidth", "PageHeight", "PageWidth"};
    const char* name = kNames[(call->methodId - 1) / 2];
    PrintJob* job = record->job;
    int32_t points = 0;
    if (job != nullptr) {
        switch (call->methodId) {
        case kGetPaperHeight: points = Points(job->PaperHeight(), job->ResolutionY()); break;
        case kGetPaperWidth: points = Points(job->PaperWidth(), job->ResolutionX()); break;
        case kGetPageHeight: points = Points(job->PageHeight(), job->ResolutionY()); break;
        default: points = Points(job->PageWidth(), job->ResolutionX()); break;
        }
    }
    PlayerTrace("kGet%s() = %d\n", name, points);
    call->result = in->NewNumber(points);
}

void Orientation(ActionInterpreter* in, NativeCallInfo* call, PrintJobRecord* record) {
    if (record->job == nullptr) {
        PlayerTrace("kGetPageOrientation() = 0\n");
        call->result = in->NewNumber(0);
        return;
    }
    const int32_t orientation = record->job->Orientation();
    PlayerTrace("kGetOrientation() = %d\n", orientation);
    if (orientation == PrintJob::kLandscape) call->result = in->NewString("landscape");
    if (orientation == PrintJob::kPortrait) call->result = in->NewString("portrait");
}

bool Start(ActionPlayer* player, PrintJobRecord* record) {
    PlayerTrace("kStart() called\n");
    if (record->state != PrintJobRecord::kNotStarted || player->printer == nullptr) return false;
    delete record->context;
    record->context = new PlatformPrintInfo;
    record->savedModal = player->modal;
    player->modal = true;
    player->printing = true;
    player->PauseFrameTimer();
    record->busy = true;
    const bool confirmed = player->printer->RunPrintDialog(record->context);
    record->busy = false;
    player->ResumeFrameTimer();
    // Completed while the dialogs ran: the record is gone and nothing of it may be touched.
    if (player->printJob != record) return false;
    player->modal = record->savedModal;
    if (record->bridgeMark) player->printing = false;
    if (!confirmed) return false;
    record->job = player->printer->CreateJob(record->context);
    if (record->job == nullptr || record->job->Failed()) return false;
    record->state = PrintJobRecord::kStarted;
    record->lastActivityTime = player->GetTime();
    return true;
}

// The print area of an addPage argument in twips; false when the object gives none.
bool PrintArea(ActionInterpreter* in, ScriptAtom area, SRECT* out) {
    if (!area.IsObject()) return false;
    double v[4];
    const char* const kNames[] = {"xMin", "xMax", "yMin", "yMax"};
    for (int i = 0; i < 4; ++i) {
        ScriptAtom a = in->GetMember(area, kNames[i]);
        if (!a.IsNumber()) return false;
        v[i] = in->ToNumber(a);
    }
    if (v[1] < v[0] || v[3] < v[2]) return false;
    out->xmin = static_cast<int32_t>(v[0]) * kTwipsPerPixel;
    out->xmax = static_cast<int32_t>(v[1]) * kTwipsPerPixel;
    out->ymin = static_cast<int32_t>(v[2]) * kTwipsPerPixel;
    out->ymax = static_cast<int32_t>(v[3]) * kTwipsPerPixel;
    return true;
}

// One page of a display object: the area (twips in the object's space) or its bounds; a hidden
// object prints all the same.
bool PrintObjectPage(ActionPlayer* player, PrintJob* job, SObject* node, const SRECT* area, bool asBitmap) {
    SRECT page;
    if (area != nullptr) {
        GeomMatrix::TransformRect(node->m_matrix, *area, &page);
    } else {
        node->CalcBounds(&page, false);
    }
    if (SRECT::IsEmpty(page)) return false;
    SRECT paper;
    if (!job->BeginPage(&paper)) return false;
    const uint32_t visible = node->m_flags & SObject::kVisible;
    node->m_flags |= SObject::kVisible;
    if (asBitmap)
        player->PrintObjectAsBitmap(node, job, page, paper);
    else
        player->PrintObjectAsVector(node, job, page, paper);
    node->m_flags = (node->m_flags & ~SObject::kVisible) | visible;
    job->EndPage();
    return !job->Failed();
}

// The display object a script VM PrintJob's page names: a clip's reference, or the bridged object
// of a sprite that has no timeline of its own; null for other targets.
SObject* BridgedPageTarget(ActionInterpreter* in, ScriptAtom target) {
    if (target.IsClip()) {
        ScriptThread* clip = in->ResolveClip(target);
        return clip != nullptr ? clip->RootObject() : nullptr;
    }
    if (target.IsObject() && ActionInterpreter::s_hooks.bridgedDisplayObject != nullptr)
        return ActionInterpreter::s_hooks.bridgedDisplayObject(in, target.GetObject());
    return nullptr;
}

// A page of a script VM PrintJob: the display object, its area in the object's pixels, its frame
// 1-based (a clip prints that frame when it is positive, then shows its own again). An area that
// cannot be read or is inverted refuses the page.
bool AddBridgedPage(ActionInterpreter* in, NativeCallInfo* call, ActionPlayer* player, PrintJobRecord* record,
                    SObject* node) {
    auto arg = [&](int32_t i) { return i < call->argc ? call->args[i] : ScriptAtom::Undefined(); };
    SRECT area{};
    const bool hasArea = PrintArea(in, arg(1), &area);
    if (arg(1).IsObject() && !hasArea) return false;
    const bool asBitmap = arg(2).IsObject() && in->ToBoolean(in->GetMember(arg(2), "printAsBitmap"));
    constexpr double kFrameLimit = 2147483647.0;
    const double asked = arg(3).IsNumber() ? in->ToNumber(arg(3)) : -1;
    const int32_t frame = asked > 0 && asked <= kFrameLimit ? static_cast<int32_t>(asked) : -1;
    // Only a clip's own timeline has frames to choose from.
    ScriptThread* timeline =
        node->m_thread != nullptr && node->m_thread->RootObject() == node ? node->m_thread : nullptr;
    const int32_t shown = timeline != nullptr ? timeline->CurrentFrame() : -1;
    const bool moves = timeline != nullptr && frame > 0 && shown >= 0 && frame - 1 != shown;
    if (moves) timeline->GotoFrame(frame - 1);
    const bool printed = PrintObjectPage(player, record->job, node, hasArea ? &area : nullptr, asBitmap);
    // Script goes on with the frame it chose.
    if (moves && timeline->CurrentFrame() != shown) timeline->GotoFrame(shown);
    if (!printed) return false;
    ++record->pageCount;
    record->lastActivityTime = player->GetTime();
    return true;
}

bool AddPage(ActionInterpreter* in, NativeCallInfo* call, ActionPlayer* player, PrintJobRecord* record) {
    PlayerTrace("kAddPage() called\n");
    PrintJob* job = record->job;
    if (record->state != PrintJobRecord::kStarted || record->context == nullptr || job == nullptr || job->Failed())
        return false;
    if (record->bridgeMark && call->argc > 0) {
        if (SObject* node = BridgedPageTarget(in, call->args[0])) return AddBridgedPage(in, call, player, record, node);
    }
    auto arg = [&](int32_t i) { return i < call->argc ? call->args[i] : ScriptAtom::Undefined(); };
    ScriptThread* timeline = nullptr;
    const ScriptAtom target = arg(0);
    if (target.IsClip()) {
        timeline = in->ResolveClip(target);
    } else {
        const std::string path =
            target.IsNumber() ? "_level" + std::to_string(AtomToUInt32(in, target)) : in->ToString(target);
        timeline = in->FindTarget(in->CallingTimeline(), path);
    }
    if (timeline == nullptr) return false;
    SRECT area{};
    const bool hasArea = PrintArea(in, arg(1), &area);
    const bool asBitmap = arg(2).IsObject() && in->ToBoolean(in->GetMember(arg(2), "printAsBitmap"));
    if (asBitmap) PlayerTrace("Author has requested printAsBitmap.\n");
    int32_t frame = -1;
    if (call->argc >= 4 && arg(3).IsNumber()) {
        const int64_t n = AtomToUInt32(in, arg(3));
        frame = static_cast<int32_t>(n > 0 ? n - 1 : n);
    }
    if (frame < 0) frame = timeline->CurrentFrame();
    if (record->pageCount == 0) {
        record->context->timeline = timeline;
        // The job holds its timeline by a counted handle: the clip may be removed before send.
        ScriptThreadHandle* held = timeline->GetHandle();
        if (record->printed != nullptr) record->printed->Release();
        record->printed = held;
        record->savedFrame = timeline->CurrentFrame();
    }
    SObject* root = timeline->RootObject();
    if (root == nullptr) return false;
    SRECT page;
    if (hasArea) {
        GeomMatrix::TransformRect(root->m_matrix, area, &page);
    } else {
        timeline->GotoFrame(frame);
        ScriptPlayer* movie = timeline->GetScriptPlayer();
        if (movie != nullptr && timeline == movie) {
            page = movie->FrameRect();
            if (movie->GetDwzVersion() >= kTransformedFrameVersion) {
                const SRECT frameRect = page;
                GeomMatrix::TransformRect(root->m_matrix, frameRect, &page);
            }
        } else {
            root->CalcBounds(&page, false);
        }
    }
    PlayerTrace("frameArea in screen pixels is xmin=%d, xmax=%d, ymin=%d, ymax=%d\n", page.xmin / kTwipsPerPixel,
                page.xmax / kTwipsPerPixel, page.ymin / kTwipsPerPixel, page.ymax / kTwipsPerPixel);
    SRECT paper;
    if (!job->BeginPage(&paper)) return false;
    timeline->DrawFrame(frame, true);
    const uint32_t visible = root->m_flags & SObject::kVisible;
    root->m_flags |= SObject::kVisible;
    PlayerTrace(asBitmap ? "Sending as bits.\n" : "Sending as vectors.\n");
    if (asBitmap)
        player->PrintPageAsBitmap(timeline, job, page, paper);
    else
        player->PrintPageAsVector(timeline, job, page, paper);
    root->m_flags = (root->m_flags & ~SObject::kVisible) | visible;
    job->EndPage();
    // The screen shows the current state again after the page.
    if (DisplayList* list = timeline->GetDisplayList();
        player->GetCurrentDwzVersion() >= kFalseAnswerVersion && list != nullptr && record->context != nullptr) {
        if (View* view = list->GetView()) view->UpdateBuffer(true);
        player->ResizeView(list, 2);
    }
    if (job->Failed()) return false;
    ++record->pageCount;
    record->lastActivityTime = player->GetTime();
    return true;
}

}  // namespace

void PrintJobDispatchProc(ActionInterpreter* in, NativeCallInfo* call) {
    PlayerTrace("NativePrintJob::DispatchProc()\n");
    ScriptObject* self = in->ToObject(call->thisAtom);
    ActionPlayer* player = PlayerOf(in);
    if (self == nullptr || player == nullptr) return;
    if (call->methodId == kConstructor) {
        if (call->construct) Construct(in, self);
        return;
    }
    // addPage's options are copied first: reading them may run script.
    if (call->methodId == kAddPage && call->argc >= 3 && call->args[2].IsObject()) {
        // The copy lives only through this call.
        ScriptObject* copy = in->NewObject();
        in->Heap().MakeScriptOnly(copy);
        const ScriptAtom from = call->args[2], to = ScriptAtom::FromObjectPtr(copy);
        const ScriptAtom method = in->GetMember(from, "printMethod");
        if (method.IsString()) in->SetMember(to, "printMethod", method);
        in->SetMember(to, "printAsBitmap",
                      ScriptAtom::FromBoolean(in->ToBoolean(in->GetMember(from, "printAsBitmap"))));
        const ScriptAtom ppi = in->GetMember(from, "pixelsPerInch");
        if (ppi.IsNumber()) in->SetMember(to, "pixelsPerInch", ppi);
        call->args[2] = to;
    }
    PrintJobRecord* record = player->printJob;
    const bool owner = self->m_type == kObjectPrintJob && record != nullptr && self == record->object.get();
    if (!owner) {
        if ((call->methodId == kStart || call->methodId == kAddPage) &&
            player->GetCurrentDwzVersion() >= kFalseAnswerVersion)
            call->result = ScriptAtom::FromBoolean(false);
        return;
    }
    switch (call->methodId) {
    case kGetPaperHeight:
    case kGetPaperWidth:
    case kGetPageHeight:
    case kGetPageWidth: SizeGetter(in, call, record); break;
    case kGetOrientation: Orientation(in, call, record); break;
    case kStart: {
        const bool started = Start(player, record);
        // Completed while the dialogs ran: nothing more to end.
        if (!started && player->printJob == record) PrintJobComplete(player, false);
        call->result = ScriptAtom::FromBoolean(started);
        break;
    }
    case kAddPage: {
        const bool added = AddPage(in, call, player, record);
        if (!added) PrintJobComplete(player, false);
        call->result = ScriptAtom::FromBoolean(added);
        break;
    }
    case kSend:
        PlayerTrace("kSend() called\n");
        PrintJobComplete(player, false);
        break;
    default:
        if (call->methodId > kLastAccessor || call->methodId % 2 != 0)
            PlayerTrace("No match in PrintJobDispatchProc switch!\n");
        break;
    }
}

void PrintJobComplete(ActionPlayer* player, bool onlyIfIdle) {
    if (player == nullptr) return;
    PrintJobRecord* record = player->printJob;
    if (record == nullptr) return;
    if (onlyIfIdle && record->busy) return;
    PlayerTrace("PrintJobComplete() called\n");
    ScriptThread* timeline = record->printed != nullptr ? record->printed->thread : nullptr;
    if (record->context != nullptr) record->context->timeline = timeline;
    if (record->job != nullptr && record->state == PrintJobRecord::kStarted) {
        PlayerTrace("Calling PlatformPrinter::EndPrint()\n");
        record->job->EndDocument();
        record->state = PrintJobRecord::kEnded;
        if (!onlyIfIdle && !player->Quitting()) {
            PlayerTrace("Playing movie back to original frame and stuff...\n");
            DisplayList* list = timeline != nullptr ? timeline->GetDisplayList() : nullptr;
            if (list != nullptr && list->GetView() != nullptr) {
                list->InvalidateStage();
                player->ResizeView(list, 2);
            }
            if (timeline != nullptr) {
                const bool playing = (timeline->Flags() & ScriptThread::kPlaying) != 0;
                timeline->GotoFrame(record->savedFrame);
                if (playing) timeline->Play();
            }
        }
        if (record->context != nullptr) player->PrintFinished(record->context);
    } else if (record->state == PrintJobRecord::kEnded) {
        ZORVEL_ASSERT_FAILED();
    }
    player->printing = false;
    if (record->idleWatch != nullptr) player->RemoveIdleClient(record->idleWatch.get());
    delete record->job;
    delete record->context;
    if (record->printed != nullptr) record->printed->Release();
    delete record;
    player->printJob = nullptr;
    player->UpdateViewBuffer();
}

bool MarkPrintJobBridged(ActionPlayer* player) {
    PrintJobRecord* record = player != nullptr ? player->printJob : nullptr;
    if (record == nullptr) return false;
    record->bridgeMark = true;
    if (record->idleWatch == nullptr) {
        record->idleWatch = std::make_unique<BridgedJobWatch>(player);
        player->AddIdleClient(record->idleWatch.get());
    }
    return true;
}
