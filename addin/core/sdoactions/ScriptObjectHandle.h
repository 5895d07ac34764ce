#pragma once

#include <string>

class ScriptObject;
class ScriptThread;
struct ScriptThreadHandle;

// What a movie-clip reference points at: a counted weak reference to the clip's timeline and the
// clip's dot-syntax target path, so that a reference outlives its clip safely and finds a clip of
// the same path again. One per clip script object, which owns it.
class ScriptObjectHandle {
public:
    // Takes one reference on the timeline's handle (null: a handle that never resolves).
    ScriptObjectHandle(ScriptThreadHandle* thread, std::string path, ScriptObject* object);
    ~ScriptObjectHandle();
    ScriptObjectHandle(const ScriptObjectHandle&) = delete;
    ScriptObjectHandle& operator=(const ScriptObjectHandle&) = delete;

    // The timeline while it lives, else null.
    ScriptThread* Live() const;
    const std::string& Path() const { return m_path; }
    void SetPath(std::string path) { m_path = std::move(path); }
    ScriptObject* Object() const { return m_object; }
    ScriptThreadHandle* ThreadHandle() const { return m_thread; }
    // Points the handle at another timeline (the root movie after a reset).
    void Rebind(ScriptThreadHandle* thread);

private:
    ScriptThreadHandle* m_thread;
    std::string m_path;
    ScriptObject* m_object;
};
