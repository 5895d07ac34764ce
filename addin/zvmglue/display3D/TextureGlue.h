#pragma once
// Texture, CubeTexture and RectangleTexture: script objects over one counted core texture each.
// The core texture knows its context (none once the context went); the object knows its kind.
// Script thread only; every argument is checked before pixels move.

#include <cstdint>

#include "core/Bitmap3D/Context3DResource.h"
#include "vm/core/ClassClosure.h"
#include "zvmglue/events/EventDispatcherGlue.h"

class TextureBaseObject : public EventDispatcherObject {
public:
    TextureBaseObject(VTable* vtable, ZvmObject* delegate) : EventDispatcherObject(vtable, delegate) {}
    ~TextureBaseObject() override;

    // Takes the texture's one reference of this object.
    void Attach(Context3DTextureBase* texture);
    // Waits until the render thread is done with the texture and drops the reference.
    void Drop(bool wait);
    Context3DTextureBase* resource() const { return m_resource; }

private:
    Context3DTextureBase* m_resource = nullptr;
};

class Texture3DObject final : public TextureBaseObject {
public:
    using TextureBaseObject::TextureBaseObject;
};
class TextureCube3DObject final : public TextureBaseObject {
public:
    using TextureBaseObject::TextureBaseObject;
};
class TextureRectangle3DObject final : public TextureBaseObject {
public:
    using TextureBaseObject::TextureBaseObject;
};

template <class Object>
class Texture3DClass final : public ClassClosure {
public:
    explicit Texture3DClass(VTable* cvtable) : ClassClosure(cvtable, &createInstanceProc) { createPrototypeObject(); }
    static ClassClosure* create(VTable* cvtable) { return createNative<Texture3DClass>(cvtable); }
    static ZvmObject* createInstanceProc(ClassClosure* cls) { return newNativeInstance<Object>(cls); }
};
using TextureBaseClass = Texture3DClass<TextureBaseObject>;
using TextureClass = Texture3DClass<Texture3DObject>;
using CubeTextureClass = Texture3DClass<TextureCube3DObject>;
using RectangleTextureClass = Texture3DClass<TextureRectangle3DObject>;
