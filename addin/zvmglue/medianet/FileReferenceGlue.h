#pragma once
// The native side of FileReference (one file's local path and the name script reads) and of
// FileReferenceList (the array of its file references), and the drag-drop event built from them.

#include <string>

#include "vm/core/ClassClosure.h"
#include "vm/core/ZvmObject.h"
#include "zvmglue/events/EventDispatcherGlue.h"

class ArrayObject;
class ZorvelString;
class PlayerZvmCore;

class FileReferenceObject final : public EventDispatcherObject {
public:
    FileReferenceObject(VTable* vtable, ZvmObject* delegate) : EventDispatcherObject(vtable, delegate) {}

    const std::string& path() const { return m_path; }
    const std::string& name() const { return m_name; }
    // The file at path (UTF-8), named by the path's last component.
    void SetPath(const char* path);

private:
    std::string m_path;
    std::string m_name;
};

class FileReferenceClass final : public ClassClosure {
public:
    explicit FileReferenceClass(VTable* cvtable);
    static ClassClosure* create(VTable* cvtable);
    static ZvmObject* createInstanceProc(ClassClosure* cls);
};

class FileReferenceListObject final : public EventDispatcherObject {
public:
    FileReferenceListObject(VTable* vtable, ZvmObject* delegate) : EventDispatcherObject(vtable, delegate) {}

    ArrayObject* fileList() const;
    // Appends a file reference for the path, made in the list's own world; the list's array is
    // made with the first.
    void AddFile(const char* path);

    // A new list holding a reference per path, of the host's player library; null when the
    // library has no such class.
    static FileReferenceListObject* Create(PlayerZvmCore* host, ZvmObject* owner, const ZorvelString* paths,
                                           int32_t count);

private:
#define FILE_REFERENCE_LIST_FIELDS(F) F(zvm::RCMember<ZvmObject>, m_fileList)
    ZVM_GC_FIELDS(EventDispatcherObject, FILE_REFERENCE_LIST_FIELDS)
};

class FileReferenceListClass final : public ClassClosure {
public:
    explicit FileReferenceListClass(VTable* cvtable);
    static ClassClosure* create(VTable* cvtable);
    static ZvmObject* createInstanceProc(ClassClosure* cls);
};
