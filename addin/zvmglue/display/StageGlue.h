#pragma once
// Stage: the root of the script-visible display tree, bound to the root node of the player's
// display list (which it does not own). Its settings live with the display list and the player:
// scale mode and alignment in the list's stage mode, the frame rate and background colour with
// the root movie, the quality with the player. invalidate() asks for one "render" broadcast.

#include <cstdint>
#include <memory>
#include <string>

#include "vm/core/ClassClosure.h"
#include "vm/core/Lists.h"
#include "zvmglue/display/ContainerGlue.h"

class DisplayList;
class StageProfile;
class StageVideoObject;
class Stage3DObject;
class Context3DObject;
class View;

class ExecContext;

class StageObject final : public ContainerObject {
public:
    static constexpr double kMinFrameRate = 0.01;
    static constexpr double kMaxFrameRate = 1000;
    static constexpr int32_t kResizeReasonScript = 2;

    // Why the stage-video planes are unavailable.
    static constexpr int32_t kStageVideoNoError = 0;
    static constexpr int32_t kStageVideoWModeIncompatible = 1;
    static constexpr int32_t kStageVideoUserDisabled = 2;

    StageObject(VTable* vtable, ZvmObject* delegate);
    ~StageObject() override;
    bool gcTrace(zvm::GC* gc, size_t cursor) override;

    static StageObject* FromObject(ZvmObject* object);

    // Once, by the host that made the stage; a second binding is refused with an assertion line.
    void BindDisplayList(DisplayList* display);
    DisplayList* GetDisplayList() override { return m_displayList; }
    // The display list goes: the stage leaves its root node.
    void Unbind();

    // The code that asked for a render broadcast since the last one, each code once (null: the
    // content's). A list grown past its room lets the broadcast reach every listener.
    static constexpr int32_t kMaxInvalidators = 64;
    void Invalidate(const ExecContext* code = nullptr);
    int32_t renderRequests() const { return m_invalidatorCount; }
    const ExecContext* invalidator(int32_t index) const { return m_invalidators[index]; }
    bool invalidatorsOverflowed() const { return m_invalidatorsOverflowed; }
    void ClearRenderRequests() {
        m_invalidatorCount = 0;
        m_invalidatorsOverflowed = false;
    }

    // Stage size in pixels: the display list's stage rectangle, else the root movie's frame.
    int32_t StageSize(bool height) const;
    // SecurityError 2070 unless the running code may script the root movie (code whose context
    // or root movie's context is not known yet passes).
    void CheckRootAccess();
    // The product's half of the stage's members, made by the host's profile factory at first use.
    StageProfile* Profile();

    // The stage-video planes of the display list's view: how many there are now, and the
    // StageVideo of one (the view makes one for each plane when their number changes).
    int32_t StageVideoCount() const;
    StageVideoObject* StageVideoAt(int32_t plane);
    // The view drops all its planes: each StageVideo leaves its plane and is released in order
    // and the list emptied (the next read makes new ones).
    void ReleaseStageVideos();
    // The list the view keeps through the script host: its nodes, a new one at its end, and the
    // release of every node.
    int32_t StageVideoListLength() const;
    StageVideoObject* StageVideoListAt(int32_t index) const;
    StageVideoObject* CreateStageVideo(int32_t plane);
    void DestroyStageVideoList();
    // The Stage3D layer of index 0-3, made on first need and kept; none for another index.
    Stage3DObject* Stage3DAt(int32_t index);
    // The layer if it was made.
    Stage3DObject* ExistingStage3D(int32_t index) const;
    // The idle step: each layer's pending context request, in index order, then the finished
    // uploads of contexts that no layer made.
    void ProcessStage3DRequests();
    // A context made by script, not by a layer, whose asynchronous uploads the idle step completes
    // until none is pending.
    void WatchStandaloneContext(Context3DObject* context);
    // A listener for "stageVideoAvailability" asks for one availability event at the next idle
    // step, however many listeners were added before it.
    void ListenerAdded(String* type) override;
    // The player's idle step: the availability event, when one was asked for.
    void FlushStageVideoAvailability();
    // The availability event with what the stage's view offers now.
    void RaiseStageVideoAvailability();
    static int32_t GetStageVideoUnavailableReason(View* view, bool available);
    static std::string GetStageVideoDriverInfo(View* view, bool available);
    void DispatchStageVideoAvailability(bool available, int32_t reason, const std::string& driver);

private:
    View* StageView() const;

    DisplayList* m_displayList = nullptr;
    // Code contexts live as long as the engine; the list is emptied by every render broadcast.
    const ExecContext* m_invalidators[kMaxInvalidators] = {};
    int32_t m_invalidatorCount = 0;
    bool m_invalidatorsOverflowed = false;
    bool m_stageVideoEventPending = false;
    // The trace said once why the StageVideo list is empty.
    mutable bool m_toldStageVideoVersion = false;
    RCList<StageVideoObject> m_stageVideos;
    std::unique_ptr<StageProfile> m_profile;
    RCList<Stage3DObject> m_stage3Ds;
    RCList<Context3DObject> m_standaloneContexts;
};

class StageClass final : public ClassClosure {
public:
    explicit StageClass(VTable* cvtable);
    static ClassClosure* create(VTable* cvtable);
    static ZvmObject* createInstanceProc(ClassClosure* cls);
};
