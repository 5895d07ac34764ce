#pragma once
// The player's toplevel: the VM's toplevel with the player library's class table, the time it
// was made (getTimer counts from it), the movies whose scripts run in it, and the argument checks
// and enumeration conversions that the natives share. Errors are raised through the VM with the
// class and id alone. Used only on its engine's thread.

#include <cstdint>
#include <vector>

#include "vm/core/Atom.h"
#include "vm/core/Toplevel.h"

class ClassClosure;
struct ColorTransformRecord;
struct GeomMatrix;
class ClassTable;
class DataInput;
class DomainEnv;
class DataOutput;
class IntervalMgr;
class PlayerZvmCore;
class ScriptBinding;
class ScriptObject;
class ScriptPlayer;
class String;
class Traits;

// A row of an enumeration table: text and value; a table ends with a null text.
struct EnumEntry {
    const char* text;
    int32_t value;
};

class PlayerToplevel : public Toplevel {
public:
    static constexpr int32_t kMaxMovies = 128;
    // Error ids of the shared checks.
    static constexpr int32_t kNullArgumentError = 2007;
    static constexpr int32_t kInvalidEnumError = 2008;
    static constexpr int32_t kNegativeArgumentError = 2027;
    static constexpr int32_t kArgumentCountError = 2001;
    static constexpr int32_t kNoRunningCodeError = 2000;
    static constexpr int32_t kNotAnArrayError = 2005;
    static constexpr int32_t kEOFError = 2030;
    static constexpr int32_t kNestedTooDeepError = 2130;
    static constexpr int32_t kMemoryError = 1000;

    explicit PlayerToplevel(AbcScope* builtinEnv);
    ~PlayerToplevel() override;
    bool gcTrace(zvm::GC* gc, size_t cursor) override;

    PlayerZvmCore* playerCore() const;
    // The player library's classes, by class id; set once the library script exists.
    void SetPlayerClasses(ClassTable* table);
    ClassTable* playerClasses() const { return m_playerClasses; }
    ClassClosure* GetPlayerClass(uint32_t classId);
    // The instance traits of a player class, kept once found (the classes keep them alive): the
    // natives' checks of an object's class ask here. Null for a class the library does not
    // define, and for an id past the table (traced as an assertion).
    Traits* GetClassTraits(uint32_t classId);
    // Wall-clock milliseconds when the toplevel was made.
    double startTime() const { return m_startTime; }
    // Milliseconds since startTime as a 32-bit signed integer (getTimer).
    int32_t GetTimer() const;

    // The movies that run here (weakly held by the movie's own lifetime: the loader removes a
    // movie before it goes). False when present already or the list is full.
    bool AddMovie(ScriptPlayer* movie);
    void RemoveMovie(ScriptPlayer* movie);
    bool HasMovie(const ScriptPlayer* movie) const;
    // Whether a movie still runs here (the loader removes each before it goes).
    bool HasLiveMovie() const { return m_movieCount > 0; }
    // Cancels the intervals of every movie that runs here: none of them fires once the script
    // host is gone.
    void ClearMovieIntervals(IntervalMgr* intervals);
    int32_t movieCount() const { return m_movieCount; }
    // The running code's movie; for code of no movie (or none running: the player builds
    // timeline objects outside script), the first movie that runs here; else null.
    ScriptPlayer* GetScriptPlayer() const;

    // The Devices object script made last (held until the next one replaces it).
    void SetDevices(ZvmObject* devices) { m_devices = devices; }
    ZvmObject* devices() const { return m_devices; }
    // The toplevel's IME object, the last one made here: the player's IME events go to it.
    void SetImeObject(ZvmObject* ime) { m_imeObject = ime; }
    ZvmObject* imeObject() const { return m_imeObject; }

    // ---- Argument checks (none returns when it raises).
    void CheckNullArgument(Atom value, const char* name);
    void CheckNonNegative(double value);
    void CheckArgumentCount(int32_t given, int32_t required);
    // The first count elements of an Array as numbers (missing ones 0); ArgumentError 2005 when
    // the value is no Array. Converting an element may run script that throws: then the busy flag
    // (when given) is cleared and the error goes on. Read into doubles, so that a caller writes its
    // floats only once every element converted.
    void ArrayToFloats(ScriptObject* value, uint32_t count, double* out, uint8_t* busy = nullptr);
    // A new Rectangle (x, y, width, height), and one over a rectangle's edges (xmin, ymin,
    // xmax - xmin, ymax - ymin: the differences in doubles, so that edges of any size fit).
    ScriptObject* CreateRectangle(double x, double y, double width, double height);
    ScriptObject* CreateRectangleFromBounds(double xmin, double ymin, double xmax, double ymax);
    // A new Point (x, y) in pixels.
    ScriptObject* CreatePoint(double x, double y);
    // A new Matrix of a native matrix: a, b, c, d as they are, the translation from twips.
    ScriptObject* CreateMatrix(const GeomMatrix& matrix);
    // A new ColorTransform of a native record: the 8.8 multipliers as numbers, then the offsets.
    ScriptObject* CreateColorTransform(const ColorTransformRecord& transform);
    // The string form of a value: XML and XMLList values as their XML text (markup kept), every
    // other value as String() gives it.
    String* ValueToString(Atom value);
    // ---- Enumerations: the row's text for a value, or a row's value for a text (exact).
    String* EnumToString(const EnumEntry* table, int32_t value);
    int32_t StringToEnum(const EnumEntry* table, String* text);
    // The blend mode of a name ("normal" 1 ... "shader" 15); ArgumentError 2008 for any other.
    int32_t GetBlendModeNumber(String* text);
    // The name of a blend mode 0-15.
    String* BlendModeName(int32_t mode);
    // The names a domain defines itself (not its bases'), in its table's order: "uri::name", or
    // "name" in the empty package; a new Array.
    ScriptObject* GetDefinitionNames(const DomainEnv* domain);
    // Splits "pkg::Name" or "pkg.Name" (the last separator) into a package and a local name.
    static void ParseQualifiedName(const char16_t* units, int32_t length, int32_t* packageEnd, int32_t* nameStart);
    // The class a (qualified) name defines in the running code's domain; null for none, for a
    // value that is no class, and when no code runs.
    ClassClosure* FindClassByName(String* name);

    // ---- Character sets, for the multi-byte reads and writes of byte arrays, sockets and
    // streams. The code page of a character-set name as the runtime's charset table knows it
    // (case-insensitive); 0, the system's code page, for a name it lacks.
    uint32_t CodePageOf(String* charsetName) const;
    // length bytes of a code page as a new string; a UTF-16 code page reads whole units only.
    String* DecodeMultiByte(uint32_t codePage, uint32_t length, const uint8_t* bytes);
    // The text in a code page: for UTF-16 two bytes a unit, else the converted bytes up to their
    // NUL; the text's UTF-16 units as they are when the conversion gives nothing.
    void EncodeMultiByte(uint32_t codePage, String* text, DataOutput* output);
    // C text in the system code page as a new string while the player's code-page switch
    // (System.useCodePage) is on; null when it is off or the text does not convert.
    String* LegacyCodePageString(const char* text);

    // ---- Object encoding: AMF0 below encoding 3 (through the package that serves it), else the
    // VM's AMF3.
    Atom ReadObject(uint32_t encoding, DataInput* input);
    void WriteObject(uint32_t encoding, DataOutput* output, Atom value);
    // Whether the running code's sandbox is local-trusted; SecurityError 2000 without running code.
    bool IsLocalTrusted() const;
    // A new ByteArray whose class a movie here binds to a binary-data character starts with a
    // copy of that character's bytes (a copy: the movie may be unloaded while the array lives).
    void InitBinaryData(ZvmObject* byteArray);

    // ---- What the VM asks of its host.
    bool runsTrustedCode() const override { return IsLocalTrusted(); }
    uint32_t codePageForCharset(String* charsetName) const override { return CodePageOf(charsetName); }
    String* decodeWithCodePage(uint32_t codePage, uint32_t count, const uint8_t* input) override {
        return DecodeMultiByte(codePage, count, input);
    }
    void encodeWithCodePage(uint32_t codePage, String* text, void* output) override {
        EncodeMultiByte(codePage, text, static_cast<DataOutput*>(output));
    }
    String* platformString(const char* text) override { return LegacyCodePageString(text); }
    void loadSymbolBytes(ZvmObject* byteArray) override { InitBinaryData(byteArray); }
    Atom readObject(uint32_t encoding, DataInput* input) override { return ReadObject(encoding, input); }
    void writeObject(uint32_t encoding, DataOutput* output, Atom value) override {
        WriteObject(encoding, output, value);
    }
    // The player's Worker class, for the vectors of running workers.
    ClassClosure* workerClass() const override;
    ClassClosure* workerDomainClass() const override;

private:
    zvm::GCMember<ClassTable> m_playerClasses;
    zvm::RCMember<ZvmObject> m_devices;
    zvm::RCMember<ZvmObject> m_imeObject;
    std::vector<Traits*> m_classTraitsCache;  // by class id, filled on demand
    double m_startTime = 0;
    ScriptPlayer* m_movies[kMaxMovies] = {};
    int32_t m_movieCount = 0;
};

inline PlayerToplevel* PlayerToplevelOf(Toplevel* toplevel) { return static_cast<PlayerToplevel*>(toplevel); }
