#pragma once
// The filter classes' native instances: each holds its native filter, built with the class
// defaults, which the property natives read and write; GetFilter hands it to whoever copies it
// into a display object or a bitmap operation. Glow derives natively from the drop shadow and
// carries the inherited drop-shadow filter unused before its own.

#include <cstdint>

#include "core/bmpfilters/BlurBitmapFilter.h"
#include "core/bmpfilters/ColorMatrixBitmapFilter.h"
#include "core/bmpfilters/ShadowBitmapFilter.h"
#include "vm/core/ClassClosure.h"
#include "vm/core/ZvmObject.h"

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

class ColorMatrixFilterObject final : public BitmapFilterObject {
public:
    ColorMatrixFilterObject(VTable* vtable, ZvmObject* delegate) : BitmapFilterObject(vtable, delegate) {}
    BitmapFilter* GetFilter() override { return &m_filter; }
    int32_t GetFilterKind() override { return BitmapFilter::kColorMatrix; }
    ColorMatrixBitmapFilter& filter() { return m_filter; }

private:
    ColorMatrixBitmapFilter m_filter;
};

class ColorMatrixFilterClass final : public ClassClosure {
public:
    explicit ColorMatrixFilterClass(VTable* cvtable);
    static ClassClosure* create(VTable* cvtable);
    static ZvmObject* createInstanceProc(ClassClosure* cls);
};

class BitmapFilterClass final : public ClassClosure {
public:
    explicit BitmapFilterClass(VTable* cvtable);
    static ClassClosure* create(VTable* cvtable);
    static ZvmObject* createInstanceProc(ClassClosure* cls);
};

class BlurFilterClass final : public ClassClosure {
public:
    explicit BlurFilterClass(VTable* cvtable);
    static ClassClosure* create(VTable* cvtable);
    static ZvmObject* createInstanceProc(ClassClosure* cls);
};

class DropShadowFilterClass final : public ClassClosure {
public:
    explicit DropShadowFilterClass(VTable* cvtable);
    static ClassClosure* create(VTable* cvtable);
    static ZvmObject* createInstanceProc(ClassClosure* cls);
};

class GlowFilterClass final : public ClassClosure {
public:
    explicit GlowFilterClass(VTable* cvtable);
    static ClassClosure* create(VTable* cvtable);
    static ZvmObject* createInstanceProc(ClassClosure* cls);
};
