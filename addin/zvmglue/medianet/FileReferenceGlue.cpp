#include "zvmglue/medianet/FileReferenceGlue.h"

#include <cstring>

#include "core/ZorvelString.h"
#include "vm/core/Toplevel.h"
#include "vm/core/builtins/ArrayObject.h"
#include "zvmglue/host/PlayerToplevel.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglue/host/ScriptHostHooks.h"
#include "zvmglueNatives.h"

namespace {

// What follows the path's last separator: the whole path when it has none.
const char* LastComponent(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash != nullptr ? slash + 1 : path;
}

ZvmObject* Construct(PlayerZvmCore* host, ZvmObject* owner, uint32_t classId) {
    ClassClosure* cls =
        owner != nullptr ? PlayerToplevelOf(owner->toplevel())->GetPlayerClass(classId) : host->GetPlayerClass(classId);
    if (cls == nullptr) return nullptr;
    Atom argv[1] = {cls->toAtom()};
    const Atom made = cls->construct(0, argv);
    if (atomKind(made) != kObjectType || atomIsNull(made)) return nullptr;
    return static_cast<ZvmObject*>(atomPtr(made));
}

}  // namespace

void FileReferenceObject::SetPath(const char* path) {
    m_path = path != nullptr ? path : "";
    m_name = LastComponent(m_path.c_str());
}

FileReferenceClass::FileReferenceClass(VTable* cvtable) : ClassClosure(cvtable, &createInstanceProc) {
    createPrototypeObject();
}

ClassClosure* FileReferenceClass::create(VTable* cvtable) { return createNative<FileReferenceClass>(cvtable); }

ZvmObject* FileReferenceClass::createInstanceProc(ClassClosure* cls) {
    return newNativeInstance<FileReferenceObject>(cls);
}

ArrayObject* FileReferenceListObject::fileList() const { return static_cast<ArrayObject*>(m_fileList.get()); }

void FileReferenceListObject::AddFile(const char* path) {
    PlayerZvmCore* vmHost = host();
    auto* file = static_cast<FileReferenceObject*>(Construct(vmHost, this, zvmglue::kFileReferenceClassId));
    if (file == nullptr) return;
    file->SetPath(path);
    if (m_fileList == nullptr)
        m_fileList = ArrayClass::newArray(toplevel()->getBuiltinClass(Toplevel::kArrayClassIndex), 0);
    fileList()->push(file->toAtom());
}

FileReferenceListObject* FileReferenceListObject::Create(PlayerZvmCore* host, ZvmObject* owner,
                                                         const ZorvelString* paths, int32_t count) {
    auto* list = static_cast<FileReferenceListObject*>(Construct(host, owner, zvmglue::kFileReferenceListClassId));
    if (list == nullptr) return nullptr;
    for (int32_t i = 0; i < count; ++i) list->AddFile(paths[i].c_str());
    return list;
}

FileReferenceListClass::FileReferenceListClass(VTable* cvtable) : ClassClosure(cvtable, &createInstanceProc) {
    createPrototypeObject();
}

ClassClosure* FileReferenceListClass::create(VTable* cvtable) { return createNative<FileReferenceListClass>(cvtable); }

ZvmObject* FileReferenceListClass::createInstanceProc(ClassClosure* cls) {
    return newNativeInstance<FileReferenceListObject>(cls);
}

namespace zvmglue {

String* FileReference_getName(ZvmCore* core, ScriptObject* self) {
    const auto* file = reinterpret_cast<FileReferenceObject*>(self);
    return core->newStringUTF8(file->name().c_str(), static_cast<int32_t>(file->name().size()));
}

ScriptObject* FileReferenceList_getFileList(ZvmCore*, ScriptObject* self) {
    ArrayObject* files = reinterpret_cast<FileReferenceListObject*>(self)->fileList();
    return files != nullptr ? reinterpret_cast<ScriptObject*>(static_cast<ZvmObject*>(files)) : nullptr;
}

}  // namespace zvmglue

void InstallDroppedFileLists() {
    EventDispatcherObject::s_hooks.droppedFiles = [](PlayerZvmCore* host, ZvmObject* owner, const ZorvelString* paths,
                                                     int32_t count) -> ZvmObject* {
        return FileReferenceListObject::Create(host, owner, paths, count);
    };
}
