#pragma once
// WebBrowserImageProvider: the script face of one browser provider of the process's registry.
// Every member forwards under the object's recursive lock and does nothing (false, 0, null or the
// empty string) once the provider is gone. Main thread.
#include "core/TMutex.h"
#include "platformplayer/browser/MacBrowserProvider.h"
#include "vm/core/ClassClosure.h"
#include "vm/core/ZvmObject.h"
#include "zvmglue/events/EventDispatcherGlue.h"

class WebBrowserImageProviderObject final : public EventDispatcherObject, public IBrowserProviderOwner {
public:
    WebBrowserImageProviderObject(VTable* vtable, ZvmObject* delegate);
    // The collector's end of the object removes its provider as dispose does.
    ~WebBrowserImageProviderObject() override;

    // The provider of the registry (none without one).
    void Create();
    void Dispose();
    TMutex& lock() { return m_lock; }
    CBrowserProvider* provider() const { return m_provider; }

    void OnBrowserFrame() override;
    void OnBrowserEvent(const std::string& text) override;

private:
    TMutex m_lock;
    CBrowserProvider* m_provider = nullptr;
};

class WebBrowserImageProviderClass final : public ClassClosure {
public:
    explicit WebBrowserImageProviderClass(VTable* cvtable);
    static ClassClosure* create(VTable* cvtable);
    static ZvmObject* createInstanceProc(ClassClosure* cls);
};
