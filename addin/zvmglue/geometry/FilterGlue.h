#pragma once
// The filter classes' native instances: each holds its native filter, built with the class
// defaults, which the property natives read and write; GetFilter hands it to whoever copies it
// into a display object or a bitmap operation. Glow, bevel and the gradient filters derive
// natively from the drop shadow and carry the inherited drop-shadow filter unused before their
// own.

#include <cstdint>

#include "core/bmpfilters/BlurBitmapFilter.h"
#include "core/bmpfilters/ColorMatrixBitmapFilter.h"
#include "core/bmpfilters/ConvolutionBitmapFilter.h"
#include "core/bmpfilters/DisplacementMapBitmapFilter.h"
#include "core/bmpfilters/ShaderBitmapFilter.h"
#include "core/bmpfilters/ShadowBitmapFilter.h"
#include "vm/core/ClassClosure.h"
#include "vm/core/ZvmObject.h"
#include "vm/memory/RCObject.h"

class BitmapDataStore;

class BitmapFilterObject : public ZvmObject {
public:
    BitmapFilterObject(VTable* vtable, ZvmObject* delegate) : ZvmObject(vtable, delegate) {}
    // The embedded native filter; null for the abstract base.
    virtual BitmapFilter* GetFilter() { return nullptr; }
    virtual int32_t GetFilterKind() { return -1; }
    // Brings the native filter up to date before use (only shader filters do something).
    virtual void PrepareFilter() {}
};

class BlurFilterObject final : public BitmapFilterObject {
public:
    BlurFilterObject(VTable* vtable, ZvmObject* delegate) : BitmapFilterObject(vtable, delegate) {}
    BitmapFilter* GetFilter() override { return &m_filter; }
    int32_t GetFilterKind() override { return BitmapFilter::kBlur; }
    BlurBitmapFilter& filter() { return m_filter; }

private:
    BlurBitmapFilter m_filter;
};

class DropShadowFilterObject : public BitmapFilterObject {
public:
    DropShadowFilterObject(VTable* vtable, ZvmObject* delegate) : BitmapFilterObject(vtable, delegate) {}
    BitmapFilter* GetFilter() override { return &m_dropShadow; }
    int32_t GetFilterKind() override { return BitmapFilter::kDropShadow; }

private:
    DropShadowBitmapFilter m_dropShadow;
};

class GlowFilterObject final : public DropShadowFilterObject {
public:
    GlowFilterObject(VTable* vtable, ZvmObject* delegate) : DropShadowFilterObject(vtable, delegate) {}
    BitmapFilter* GetFilter() override { return &m_glow; }
    int32_t GetFilterKind() override { return BitmapFilter::kGlow; }

private:
    GlowBitmapFilter m_glow;
};

class BevelFilterObject final : public DropShadowFilterObject {
public:
    BevelFilterObject(VTable* vtable, ZvmObject* delegate) : DropShadowFilterObject(vtable, delegate) {}
    BitmapFilter* GetFilter() override { return &m_bevel; }
    int32_t GetFilterKind() override { return BitmapFilter::kBevel; }

private:
    BevelBitmapFilter m_bevel;
};

// The gradient glow and gradient bevel: one instance type, the class giving the bevel flag.
class GradientFilterObject : public DropShadowFilterObject {
public:
    GradientFilterObject(VTable* vtable, ZvmObject* delegate, bool bevel)
        : DropShadowFilterObject(vtable, delegate), m_gradient(bevel) {}
    BitmapFilter* GetFilter() override { return &m_gradient; }
    int32_t GetFilterKind() override { return m_gradient.GetKind(); }
    GradientBitmapFilter& filter() { return m_gradient; }

private:
    GradientBitmapFilter m_gradient;
};

class GradientGlowFilterObject final : public GradientFilterObject {
public:
    GradientGlowFilterObject(VTable* vtable, ZvmObject* delegate) : GradientFilterObject(vtable, delegate, false) {}
};

class GradientBevelFilterObject final : public GradientFilterObject {
public:
    GradientBevelFilterObject(VTable* vtable, ZvmObject* delegate) : GradientFilterObject(vtable, delegate, true) {}
};

class ConvolutionFilterObject final : public BitmapFilterObject {
public:
    ConvolutionFilterObject(VTable* vtable, ZvmObject* delegate) : BitmapFilterObject(vtable, delegate) {}
    BitmapFilter* GetFilter() override { return &m_filter; }
    int32_t GetFilterKind() override { return BitmapFilter::kConvolution; }
    ConvolutionBitmapFilter& filter() { return m_filter; }

private:
    ConvolutionBitmapFilter m_filter;
};

// The displacement map's bitmap is held by reference (shared with the BitmapData objects that
// show it); the filter gets a copy of its pixels when it is used, as they are then.
class DisplacementMapFilterObject final : public BitmapFilterObject {
public:
    DisplacementMapFilterObject(VTable* vtable, ZvmObject* delegate) : BitmapFilterObject(vtable, delegate) {}
    ~DisplacementMapFilterObject() override { SetMap(nullptr); }
    BitmapFilter* GetFilter() override { return &m_filter; }
    int32_t GetFilterKind() override { return BitmapFilter::kDisplacementMap; }
    void PrepareFilter() override;
    DisplacementMapBitmapFilter& filter() { return m_filter; }
    BitmapDataStore* map() const { return m_map; }
    void SetMap(BitmapDataStore* store);
    // After the filter was copied from a display object's: the map's pixels become a bitmap of
    // this object's own.
    void TakeMapFromFilter();

private:
    DisplacementMapBitmapFilter m_filter;
    BitmapDataStore* m_map = nullptr;
};

// The shader filter holds its script Shader; PrepareFilter builds a new program from the shader's
// data at every use, so a filter list keeps the program it was given.
class ShaderFilterObject final : public BitmapFilterObject {
public:
    static constexpr int32_t kNoShaderError = 2171;
    static constexpr int32_t kBadProgramError = 2004;

    ShaderFilterObject(VTable* vtable, ZvmObject* delegate) : BitmapFilterObject(vtable, delegate) {}
    BitmapFilter* GetFilter() override { return &m_filter; }
    int32_t GetFilterKind() override { return BitmapFilter::kShader; }
    void PrepareFilter() override;
    ShaderBitmapFilter& filter() { return m_filter; }
    ZvmObject* shader() const { return m_shader.get(); }
    // Null raises TypeError 2007, a Shader without byte code ArgumentError 2171.
    void SetShader(ZvmObject* shader);

private:
    ShaderBitmapFilter m_filter;
#define SHADER_FILTER_OBJECT_FIELDS(F) F(zvm::RCMember<ZvmObject>, m_shader)
    ZVM_GC_FIELDS(BitmapFilterObject, SHADER_FILTER_OBJECT_FIELDS)
};

class ColorMatrixFilterObject final : public BitmapFilterObject {
public:
    ColorMatrixFilterObject(VTable* vtable, ZvmObject* delegate) : BitmapFilterObject(vtable, delegate) {}
    BitmapFilter* GetFilter() override { return &m_filter; }
    int32_t GetFilterKind() override { return BitmapFilter::kColorMatrix; }
    ColorMatrixBitmapFilter& filter() { return m_filter; }

private:
    ColorMatrixBitmapFilter m_filter;
};

// A filter class object: ordinary class construction of its native instance.
#define ZVMGLUE_FILTER_CLASS(Name)                                                                                     \
    class Name final : public ClassClosure {                                                                           \
    public:                                                                                                            \
        explicit Name(VTable* cvtable);                                                                                \
        static ClassClosure* create(VTable* cvtable);                                                                  \
        static ZvmObject* createInstanceProc(ClassClosure* cls);                                                       \
    }

ZVMGLUE_FILTER_CLASS(BitmapFilterClass);
ZVMGLUE_FILTER_CLASS(BlurFilterClass);
ZVMGLUE_FILTER_CLASS(DropShadowFilterClass);
ZVMGLUE_FILTER_CLASS(GlowFilterClass);
ZVMGLUE_FILTER_CLASS(BevelFilterClass);
ZVMGLUE_FILTER_CLASS(GradientGlowFilterClass);
ZVMGLUE_FILTER_CLASS(GradientBevelFilterClass);
ZVMGLUE_FILTER_CLASS(ColorMatrixFilterClass);
ZVMGLUE_FILTER_CLASS(ConvolutionFilterClass);
ZVMGLUE_FILTER_CLASS(DisplacementMapFilterClass);
ZVMGLUE_FILTER_CLASS(ShaderFilterClass);
