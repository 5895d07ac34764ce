#include "core/PlatformFactory.h"

#include "vm/memory/GC.h"

// A script object is counted: the window holds a reference, so the zero-count reap keeps it.
void PlatformWindow::SetScriptWindow(void* scriptWindow) {
    zvm::GC::GetGC(this)->writeBarrierRC(this, &m_scriptWindow, scriptWindow);
}

void PlatformWindow::PaletteModeChanged(bool paletted) {
    if (m_scriptWindow != nullptr && s_hooks.paletteModeChanged != nullptr)
        s_hooks.paletteModeChanged(m_scriptWindow, paletted);
}
