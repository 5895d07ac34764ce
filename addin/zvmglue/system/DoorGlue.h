#pragma once
// Doors: what script of one security domain receives for a bridge object that script of another
// domain offers (LoaderInfo's sandbox bridges). A door reads, calls and enumerates its target in
// the owner's domain and hands back copies made in the receiving domain; writes and deletes do
// nothing. Values cross as one AMF3 stream, so objects two values share stay shared in the
// copies; functions cross as proxy functions (Security.createSandboxBridgeProxyFunction) that
// copy their arguments in and their result out.
//
// Stand-in: every script of the player runs under one toplevel, so the owner's and the
// receiving domain's toplevel are the same one and a domain's global object is its Security
// class object. The copies and the rules above are the same as with two toplevels.

#include <cstdint>

#include "vm/core/Atom.h"
#include "vm/core/ClassClosure.h"
#include "vm/core/ZvmObject.h"

class PlayerZvmCore;
class Toplevel;

class DoorObject final : public ZvmObject {
public:
    DoorObject(VTable* vtable, ZvmObject* delegate) : ZvmObject(vtable, delegate) {}

    // A new door over target for script of the receiving toplevel.
    static DoorObject* Create(Toplevel* receiving, ZvmObject* target);
    ZvmObject* target() const { return m_target; }

    Atom callProperty(const Multiname* name, int32_t argc, Atom* argv) override;
    Atom getAtomProperty(Atom name) override;
    void setAtomProperty(Atom name, Atom value) override;
    bool deleteAtomProperty(Atom name) override;
    bool hasAtomProperty(Atom name) override;
    Atom getMultinameProperty(const Multiname* name) override;
    void setMultinameProperty(const Multiname* name, Atom value) override;
    bool deleteMultinameProperty(const Multiname* name) override;
    bool hasMultinameProperty(const Multiname* name) override;
    Atom getUintProperty(uint32_t index) override;
    void setUintProperty(uint32_t index, Atom value) override;
    bool delUintProperty(uint32_t index) override;
    bool hasUintProperty(uint32_t index) override;
    Atom nextName(int32_t index) override;
    Atom nextValue(int32_t index) override;
    int32_t nextNameIndex(int32_t index) override;

private:
    // A value of the owner's domain as the receiving domain gets it.
    Atom Received(Atom value);

#define DOOR_OBJECT_FIELDS(F) F(zvm::RCMember<ZvmObject>, m_target)
    ZVM_GC_FIELDS(ZvmObject, DOOR_OBJECT_FIELDS)
};

class DoorClass final : public ClassClosure {
public:
    explicit DoorClass(VTable* cvtable);
    static ClassClosure* create(VTable* cvtable);
    static ZvmObject* createInstanceProc(ClassClosure* cls);
};

// Copies count values of the source domain into the destination domain, in order: functions as
// proxy functions over thisObject (null when there is none), the rest read back from one AMF3
// stream. values and out may be the same storage.
void DuplicateAcrossDomains(int32_t count, const Atom* values, Toplevel* source, Toplevel* destination, Atom thisObject,
                            Atom* out);
