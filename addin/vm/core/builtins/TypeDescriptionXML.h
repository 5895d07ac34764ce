#pragma once
// The XML form of a type description: the type element with its traits children, and a factory
// element describing the instances of a class object. Written as text with escaped attribute
// values and parsed by the XML class, so the result is an ordinary XML value.

#include <cstdint>
#include <string>

#include "vm/core/Atom.h"

class String;
class Toplevel;

class TypeDescriptionXML {
public:
    explicit TypeDescriptionXML(Toplevel* toplevel) : m_toplevel(toplevel) {}

    // The XML of the value under the flags, or null when the value has no type. TypeError 1009
    // when the flags leave out the traits or the bases (the description has no bases to read).
    Atom describe(Atom value, uint32_t flags);
    // The XML text of a type object t and of u, the object of its instances (null for none).
    String* text(Atom t, Atom u);

private:
    Atom get(Atom object, const char* key);
    // The entries of an Array-valued property; 0 when it is null.
    uint32_t length(Atom array);
    void attribute(const char* name, Atom value);
    void text(Atom value);
    void open(const char* name);
    void traitsChildren(Atom traits);
    void parameters(Atom list);
    void metadata(Atom list);

    Toplevel* m_toplevel;
    std::u16string m_out;
};
