#pragma once
// The small collected object through which a new ABC scope exports its definitions into its
// domain. For now it only knows its engine; the loader gives it its work.

#include "vm/memory/GCObject.h"

class ZvmCore;

class DefinitionExporter : public zvm::GCObject {
public:
    explicit DefinitionExporter(ZvmCore* core) : m_core(core) {}
    ZvmCore* core() const { return m_core; }

private:
    ZvmCore* m_core;
};
