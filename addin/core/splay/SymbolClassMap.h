#pragma once

#include <unordered_map>

struct SCharacter;
class SymbolClassMap;

// The script host that owns the classes a movie binds to its characters. The map holds them as
// handles it does not understand and gives them back when they are let go.
class SymbolClassOwner {
public:
    virtual ~SymbolClassOwner() = default;
    // A class the map kept is let go (the map took it through SymbolClassMap::Bind).
    virtual void ReleaseSymbolClass(void* cls) = 0;
    // The map goes with its movie, after it let go of every class.
    virtual void SymbolClassMapGone(SymbolClassMap* map) = 0;
};

// The classes one movie binds to its characters, both ways: the character of a class (keyed by
// the class's instance type) and the class of a character. Lives with its movie; a bound
// character carries the has-class flag.
class SymbolClassMap {
public:
    explicit SymbolClassMap(SymbolClassOwner* owner) : m_owner(owner) {}
    // Lets go of every class; does not read the characters (they may have gone before the map).
    ~SymbolClassMap();
    SymbolClassMap(const SymbolClassMap&) = delete;
    SymbolClassMap& operator=(const SymbolClassMap&) = delete;

    // Binds the class (its instance type is classKey) to the character, each keeping its first
    // binding. True when the map keeps the class now: the owner's reference is the map's.
    bool Bind(SCharacter* character, const void* classKey, void* cls);
    // The character's class entry goes and its flag with it; the class's entry goes when it
    // still names this character.
    void Unbind(SCharacter* character, const void* classKey);
    // Unbind without the key: every class entry that names the character goes too.
    void UnbindCharacter(SCharacter* character);
    // The owner goes first: every class is let go, every flag cleared; the map keeps nothing.
    void Detach();
    // A detached map binds for a new owner.
    void Attach(SymbolClassOwner* owner) { m_owner = owner; }
    SymbolClassOwner* owner() const { return m_owner; }

    void* ClassOf(const SCharacter* character) const;
    SCharacter* CharacterOf(const void* classKey) const;
    bool empty() const { return m_classOfCharacter.empty() && m_characterOfClass.empty(); }

private:
    void ReleaseAll(bool clearFlags);

    SymbolClassOwner* m_owner;
    std::unordered_map<const void*, SCharacter*> m_characterOfClass;
    std::unordered_map<const SCharacter*, void*> m_classOfCharacter;
};
