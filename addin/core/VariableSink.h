#pragma once

// What a decoded variable list is set on: a legacy script object's string variables, or a
// script-VM object's string properties. The legacy engine and the VM bindings implement it.
class VariableSink {
public:
    virtual ~VariableSink() = default;
    // False once the object behind a script-object handle is gone.
    virtual bool IsLive() { return true; }
    virtual void SetStringVariable(const char* name, const char* value) = 0;
};
