#pragma once
// Stage: the root of the script-visible display tree, bound to the root node of the player's
// display list (which it does not own). Its settings live with the display list and the player:
// scale mode and alignment in the list's stage mode, the frame rate and background colour with
// the root movie, the quality with the player. invalidate() asks for one "render" broadcast.

#include <cstdint>

#include "vm/core/ClassClosure.h"
#include "zvmglue/ContainerGlue.h"

class DisplayList;

class StageObject final : public ContainerObject {
public:
    static constexpr double kMinFrameRate = 0.01;
    static constexpr double kMaxFrameRate = 1000;
    static constexpr int32_t kResizeReasonScript = 2;

    StageObject(VTable* vtable, ZvmObject* delegate);
    ~StageObject() override;

    static StageObject* FromObject(ZvmObject* object);

    // Once, by the host that made the stage; a second binding is refused with an assertion line.
    void BindDisplayList(DisplayList* display);
    DisplayList* GetDisplayList() override { return m_displayList; }
    // The display list goes: the stage leaves its root node.
    void Unbind();

    // The render requests since the last render broadcast (one content context for now: a count).
    void Invalidate() { ++m_renderRequests; }
    int32_t renderRequests() const { return m_renderRequests; }
    void ClearRenderRequests() { m_renderRequests = 0; }

    // Stage size in pixels: the display list's stage rectangle, else the root movie's frame.
    int32_t StageSize(bool height) const;
    // SecurityError 2070 unless the running code may script the root movie (code whose context
    // or root movie's context is not known yet passes).
    void CheckRootAccess();

private:
    DisplayList* m_displayList = nullptr;
    int32_t m_renderRequests = 0;
};

class StageClass final : public ClassClosure {
public:
    explicit StageClass(VTable* cvtable);
    static ClassClosure* create(VTable* cvtable);
    static ZvmObject* createInstanceProc(ClassClosure* cls);
};
