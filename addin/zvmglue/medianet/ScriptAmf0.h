#pragma once
// Script values as AMF0 values of the shared-object codec (core/sharedobject's SolValue): what a
// shared object of encoding 0 stores and what local connections exchange with listeners and
// senders that speak AMF0. Objects met twice are one value, so the codec writes them once and
// refers to them after.
//
// Neither direction calls script: proxies and other objects whose enumeration runs script code
// are stored as "unsupported", so no script error can unwind through the conversion.

#include <map>
#include <memory>

#include "core/sharedobject/SolValue.h"
#include "vm/core/Atom.h"

class DataInput;
class DataOutput;
class Toplevel;
class ZvmCore;
class ZvmObject;

// One encoding: the values of one section or message, objects shared across them.
class ScriptAmf0Encoder {
public:
    // With `amf3`, every value but null and undefined goes as AMF3 bytes after the AMF3 switch
    // (the shared-object messages of connections of object encoding 3).
    explicit ScriptAmf0Encoder(Toplevel* toplevel, bool amf3 = false);
    // False when the value nests deeper than the codec reads back (or does not write as AMF3).
    bool Encode(Atom value, std::shared_ptr<SolValue>* out);

private:
    bool Encode(Atom value, int depthLeft, std::shared_ptr<SolValue>* out);
    Toplevel* m_toplevel;
    ZvmCore* m_core;
    bool m_amf3;
    std::map<ZvmObject*, std::shared_ptr<SolValue>> m_seen;
};

class ScriptAmf0Decoder {
public:
    explicit ScriptAmf0Decoder(Toplevel* toplevel);
    Atom Decode(const std::shared_ptr<SolValue>& value);

private:
    Toplevel* m_toplevel;
    ZvmCore* m_core;
    std::map<const SolValue*, Atom> m_made;
};

// One value of object encoding 0 from a byte source (readObject): EOFError 2030 when the bytes
// that follow hold no whole AMF0 value (nothing is consumed then).
Atom ReadScriptAmf0Object(Toplevel* toplevel, DataInput* input);
// One value of object encoding 0 to a byte sink (writeObject): Error 2130 when it nests deeper
// than a reader takes back (nothing is written then).
void WriteScriptAmf0Object(Toplevel* toplevel, DataOutput* output, Atom value);
