#include "dwz/DwzLegacyLibrary.h"

#include <initializer_list>

#include "core/LegacyDateDispatch.h"
#include "core/SRECT.h"
#include "dwz/ActionAssembler.h"
#include "dwz/DwzWriter.h"

namespace {

constexpr uint8_t kLibraryVersion = 8;
constexpr uint16_t kLibraryFrameRate = 12 << 8;
constexpr uint32_t kLibraryBackground = 0xFFFFFF;
constexpr int32_t kHideBits = 3;      // not enumerable, not deletable
constexpr int32_t kConstantBits = 7;  // and read-only

std::string Quote(const std::string& text) { return "\"" + text + "\""; }
std::string Str(const std::string& text) { return "push " + Quote(text) + "\n"; }
std::string Int(int32_t value) { return "push " + std::to_string(value) + "\n"; }
std::string Null() { return "push null\n"; }

// The value of a dotted path of global names and members.
std::string Get(const std::string& path) {
    std::string code;
    size_t at = 0;
    bool first = true;
    while (at <= path.size()) {
        size_t dot = path.find('.', at);
        if (dot == std::string::npos) dot = path.size();
        code += Str(path.substr(at, dot - at)) + (first ? "getVariable\n" : "getMember\n");
        first = false;
        at = dot + 1;
    }
    return code;
}

std::string SetMember(const std::string& object, const std::string& name, const std::string& value) {
    return Get(object) + Str(name) + value + "setMember\n";
}

// The library's timeline is a movie of its own, not the global object: globals go to _global.
std::string SetGlobal(const std::string& name, const std::string& value) { return SetMember("_global", name, value); }

std::string PushArguments(std::initializer_list<std::string> args) {
    std::string code;
    for (auto it = args.end(); it != args.begin();) code += *--it;
    return code + Int(static_cast<int32_t>(args.size()));
}

// A call of a global function; its value stays on the stack.
std::string Call(const std::string& function, std::initializer_list<std::string> args) {
    return PushArguments(args) + Str(function) + "callFunction\n";
}

std::string CallMethod(const std::string& object, const std::string& method, std::initializer_list<std::string> args) {
    return PushArguments(args) + Get(object) + Str(method) + "callMethod\n";
}

std::string New(const std::string& klass, std::initializer_list<std::string> args) {
    return PushArguments(args) + Str(klass) + "newObject\n";
}

std::string Native(int32_t classId, int32_t methodId) { return Call("ASnative", {Int(classId), Int(methodId)}); }
std::string Constructor(int32_t classId, int32_t methodId) {
    return Call("ASconstructor", {Int(classId), Int(methodId)});
}

std::string SetNative(const std::string& target, int32_t classId, const std::string& names, int32_t start) {
    return Call("ASSetNative", {Get(target), Int(classId), Str(names), Int(start)}) + "pop\n";
}

std::string PropFlags(const std::string& target, const std::string& names, int32_t bits) {
    return Call("ASSetPropFlags", {Get(target), names.empty() ? Null() : Str(names), Int(bits)}) + "pop\n";
}

// An anonymous function of the named parameters; the body's code ends at its
// label.
std::string Function(const std::string& label, std::initializer_list<std::string> params, const std::string& body) {
    std::string head = "defineFunction \"\"";
    for (const std::string& p : params) head += " " + Quote(p);
    return head + " " + label + "\n" + body + label + ":\n";
}

// A package object at the dotted path, made unless an earlier block made it; `label` ends the test.
std::string EnsurePackage(const std::string& path, const std::string& label) {
    const size_t dot = path.rfind('.');
    const std::string make = dot == std::string::npos
                                 ? SetGlobal(path, New("Object", {}))
                                 : SetMember(path.substr(0, dot), path.substr(dot + 1), New("Object", {}));
    return Get(path) + "typeOf\npush \"object\"\nequals2\nif " + label + "\n" + make + label + ":\n";
}

// zorvel.filters: BitmapFilter with its clone, and each filter class with a BitmapFilter as its
// prototype and its properties as native accessors from id 1.
std::string Filters(const std::string& makePackage) {
    struct FilterClassRow {
        const char* name;
        int32_t classId;
        int32_t constructorId;
        const char* properties;
    };
    static const FilterClassRow kRows[] = {
        {"DropShadowFilter", 1101, 0, "distance,angle,color,alpha,quality,inner,knockout,blurX,blurY,strength,hideObject"},
        {"BlurFilter", 1102, 0, "blurX,blurY,quality"},
        {"GlowFilter", 1103, 0, "color,alpha,quality,inner,knockout,blurX,blurY,strength"},
        {"BevelFilter", 1107, 0,
         "distance,angle,highlightColor,highlightAlpha,shadowColor,shadowAlpha,quality,strength,knockout,blurX,blurY,"
         "type"},
        {"GradientGlowFilter", 1108, 0, "distance,angle,colors,alphas,ratios,blurX,blurY,quality,strength,knockout,type"},
        {"GradientBevelFilter", 1108, 1000,
         "distance,angle,colors,alphas,ratios,blurX,blurY,quality,strength,knockout,type"},
        {"ConvolutionFilter", 1109, 0, "matrixX,matrixY,matrix,divisor,bias,preserveAlpha,clamp,color,alpha"},
        {"ColorMatrixFilter", 1110, 0, "matrix"},
        {"DisplacementMapFilter", 1111, 0, "mapBitmap,mapPoint,componentX,componentY,scaleX,scaleY,mode,color,alpha"},
    };
    std::string code = makePackage;
    code += SetMember("zorvel.filters", "BitmapFilter", Constructor(1112, 0));
    code += SetNative("zorvel.filters.BitmapFilter.prototype", 1112, "8clone", 1);
    std::string names;
    for (const FilterClassRow& row : kRows) {
        const std::string path = std::string("zorvel.filters.") + row.name;
        code += SetMember("zorvel.filters", row.name, Constructor(row.classId, row.constructorId));
        code += SetMember(path, "prototype", Int(0) + Get("zorvel.filters") + Str("BitmapFilter") + "newMethod\n");
        std::string accessors;
        for (const char* p = row.properties; *p != '\0';) {
            const char* end = p;
            while (*end != '\0' && *end != ',') ++end;
            accessors += (accessors.empty() ? "8" : ",8") + std::string(p, end);
            p = *end == ',' ? end + 1 : end;
        }
        code += Call("ASSetNativeAccessor", {Get(path + ".prototype"), Int(row.classId), Str(accessors), Int(1)}) +
                "pop\n";
        names += (names.empty() ? "" : ",") + std::string(row.name);
    }
    code += PropFlags("zorvel.filters", "BitmapFilter," + names, kHideBits);
    code += PropFlags("zorvel", "filters", kHideBits);
    return code;
}

// Date over class 103; valueOf gives the time, so dates subtract and compare as numbers.
std::string DateClass() {
    std::string code = SetGlobal("Date", Constructor(103, kDateConstructor));
    code += SetNative("Date.prototype", 103, kLegacyDateLocalMethodNames, 0);
    code += SetNative("Date.prototype", 103, kLegacyDateUTCMethodNames, kDateUTCOffset);
    code += SetMember("Date.prototype", "valueOf", Native(103, kDateGetTime));
    code += SetMember("Date", "UTC", Native(103, kDateUTC));
    return code + PropFlags("Date.prototype", "", kHideBits) + PropFlags("Date", "", kHideBits);
}

// The global functions, Math, and the geometry and media classes with their natives.
std::string GlobalsAndMedia() {
    std::string code;
    code += SetNative("_global", 100, "escape,unescape,parseInt,parseFloat,trace", 0);
    code += SetGlobal("updateAfterEvent", Native(9, 0));
    code += SetNative("_global", 200, "isNaN,isFinite", 18);
    code += SetGlobal("Math", New("Object", {}));
    code += SetNative("Math", 200,
                      "abs,min,max,sin,cos,atan2,tan,exp,log,sqrt,round,random,floor,ceil,atan,asin,acos,pow", 0);
    code += SetMember("Math", "E", "push double:2.718281828459045\n");
    code += SetMember("Math", "LN10", "push double:2.302585092994046\n");
    code += SetMember("Math", "LN2", "push double:0.6931471805599453\n");
    code += SetMember("Math", "LOG10E", "push double:0.4342944819032518\n");
    code += SetMember("Math", "LOG2E", "push double:1.4426950408889634\n");
    code += SetMember("Math", "PI", "push double:3.141592653589793\n");
    code += SetMember("Math", "SQRT1_2", "push double:0.7071067811865476\n");
    code += SetMember("Math", "SQRT2", "push double:1.4142135623730951\n");
    code += PropFlags("Math", "", kHideBits);
    code += PropFlags("Math", "E,LN10,LN2,LOG10E,LOG2E,PI,SQRT1_2,SQRT2", kConstantBits);
    code += DateClass();

    // zorvel.geom, made here unless an earlier block made it.
    const auto ensureObject = EnsurePackage;
    code += ensureObject("zorvel", "geomHaveZorvel") + ensureObject("zorvel.geom", "geomHaveGeom");
    code += PropFlags("zorvel", "geom", kHideBits);
    // The value classes the Transform members answer with, when no earlier block defined them:
    // constructors that keep their arguments.
    const auto valueClass = [&](const std::string& name, std::initializer_list<std::string> fields) {
        std::string body;
        for (const std::string& f : fields) body += SetMember("this", f, Get(f));
        const std::string label = "geom" + name;
        return Get("zorvel.geom." + name) + "typeOf\npush \"function\"\nequals2\nif " + label + "Have\n" +
               SetMember("zorvel.geom", name, Function(label + "End", fields, body)) + label + "Have:\n";
    };
    code += valueClass("Matrix", {"a", "b", "c", "d", "tx", "ty"});
    code += valueClass("Rectangle", {"x", "y", "width", "height"});
    code += valueClass("Point", {"x", "y"});

    code += SetMember("zorvel.geom", "ColorTransform", Constructor(1105, 0));
    code += SetNative("zorvel.geom.ColorTransform.prototype", 1105, "8concat", 1);
    code += Call("ASSetNativeAccessor",
                 {Get("zorvel.geom.ColorTransform.prototype"), Int(1105),
                  Str("8alphaMultiplier,8redMultiplier,8greenMultiplier,8blueMultiplier,8alphaOffset,8redOffset,"
                      "8greenOffset,8blueOffset,8rgb"),
                  Int(101)}) +
            "pop\n";
    code += SetMember("zorvel.geom", "Transform", Constructor(1106, 0));
    code +=
        Call("ASSetNativeAccessor",
             {Get("zorvel.geom.Transform.prototype"), Int(1106),
              Str("8matrix,8concatenatedMatrix,8colorTransform,8concatenatedColorTransform,8pixelBounds"), Int(101)}) +
        "pop\n";
    for (const char* name : {"ColorTransform", "Transform"}) {
        code += PropFlags(std::string("zorvel.geom.") + name + ".prototype", "", kHideBits);
        code += PropFlags(std::string("zorvel.geom.") + name, "", kHideBits);
    }
    code += PropFlags("zorvel.geom", "ColorTransform,Transform", kHideBits);
    code += Filters(ensureObject("zorvel.filters", "filtersHavePackage"));

    // zorvel.display.BitmapData: members from 1, loadBitmap (40) on the class, accessors from 100.
    code += ensureObject("zorvel.display", "displayHavePackage");
    code += SetMember("zorvel.display", "BitmapData", Constructor(1100, 0));
    code += SetNative("zorvel.display.BitmapData.prototype", 1100,
                      "8getPixel,8setPixel,8fillRect,8copyPixels,8applyFilter,8scroll,8threshold,8draw,8pixelDissolve,"
                      "8getPixel32,8setPixel32,8floodFill,8getColorBoundsRect,8perlinNoise,8colorTransform,8hitTest,"
                      "8paletteMap,8merge,8noise,8copyChannel,8clone,8dispose,8generateFilterRect,8compare",
                      1);
    code += SetNative("zorvel.display.BitmapData", 1100, "8loadBitmap", 40);
    code += Call("ASSetNativeAccessor", {Get("zorvel.display.BitmapData.prototype"), Int(1100),
                                         Str("8width,8height,8rectangle,8transparent"), Int(100)}) +
            "pop\n";
    code += SetMember("zorvel.display.BitmapData", "RED_CHANNEL", Int(1));
    code += SetMember("zorvel.display.BitmapData", "GREEN_CHANNEL", Int(2));
    code += SetMember("zorvel.display.BitmapData", "BLUE_CHANNEL", Int(4));
    code += SetMember("zorvel.display.BitmapData", "ALPHA_CHANNEL", Int(8));
    code += PropFlags("zorvel.display.BitmapData.prototype", "", kHideBits);
    code += PropFlags("zorvel.display", "BitmapData", kHideBits);
    code += PropFlags("zorvel", "display", kHideBits);

    // Color(target) keeps its target hidden; its members recolour the clip the target names.
    code +=
        SetGlobal("Color", Function("colorCtorEnd", {"target"},
                                    SetMember("this", "target", Get("target")) +
                                        Call("ASSetPropFlags", {Get("this"), Null(), Int(kConstantBits)}) + "pop\n"));
    code += SetNative("Color.prototype", 700, "setRGB,setTransform,getRGB,getTransform", 0);
    code += PropFlags("Color.prototype", "", kConstantBits);

    // The clip members beside geometry and attachment.
    code += SetNative("MovieClip.prototype", 900, "swapDepths", 1);
    code += SetNative("MovieClip.prototype", 900, "hitTest", 4);
    code += SetNative("MovieClip.prototype", 900, "getBytesTotal,getBytesLoaded", 6);
    code += SetNative("MovieClip.prototype", 900, "6attachAudio", 8);
    code += SetNative("MovieClip.prototype", 900,
                      "6attachVideo,6getDepth,6setMask,play,stop,nextFrame,prevFrame,gotoAndPlay,gotoAndStop,"
                      "duplicateMovieClip,removeMovieClip,startDrag,stopDrag,7getNextHighestDepth,"
                      "7getInstanceAtDepth,getDWZVersion",
                      9);
    code += Call("ASSetNativeAccessor", {Get("MovieClip.prototype"), Int(900), Str("tabIndex"), Int(200)}) + "pop\n";
    code += Call("ASSetNativeAccessor", {Get("MovieClip.prototype"), Int(900), Str("_lockroot"), Int(300)}) + "pop\n";
    code += Call("ASSetNativeAccessor", {Get("MovieClip.prototype"), Int(900), Str("8cacheAsBitmap"), Int(401)}) +
            "pop\n";
    code += Call("ASSetNativeAccessor",
                 {Get("MovieClip.prototype"), Int(900), Str("8opaqueBackground,8scrollRect"), Int(403)}) +
            "pop\n";
    code += Call("ASSetNativeAccessor", {Get("MovieClip.prototype"), Int(900), Str("8filters"), Int(417)}) + "pop\n";
    code += Call("ASSetNativeAccessor", {Get("MovieClip.prototype"), Int(900), Str("8transform"), Int(419)}) + "pop\n";
    code += Call("ASSetNativeAccessor", {Get("MovieClip.prototype"), Int(900), Str("8blendMode"), Int(500)}) + "pop\n";
    code += Call("ASSetNativeAccessor", {Get("MovieClip.prototype"), Int(900), Str("8forceSmoothing"), Int(502)}) +
            "pop\n";
    code += SetMember("MovieClip.prototype", "useHandCursor", "push true\n");
    code += SetMember("MovieClip.prototype", "enabled", "push true\n");
    // meth(method): 1 for "get", 2 for "post" in any case, else 0.
    const std::string meth = Str("m") + CallMethod("method", "toLowerCase", {}) + "defineLocal\n" + Get("m") +
                             Str("get") + "equals2\nnot\nif mcMethNotGet\npush 1\nreturn\n" + "mcMethNotGet:\n" +
                             Get("m") + Str("post") +
                             "equals2\nnot\nif mcMethNotPost\npush 2\nreturn\nmcMethNotPost:\npush 0\nreturn\n";
    code += SetMember("MovieClip.prototype", "meth", Function("mcMethEnd", {"method"}, meth));
    // A URL action whose method comes from meth(method): the URL and the window are on the stack.
    const auto urlAction = [](const std::string& label, int32_t flags) {
        const std::string done = label + "Done";
        return Get("m") + Int(1) + "equals2\nnot\nif " + label + "Not1\ngetURL2 " + std::to_string(flags + 1) +
               "\njump " + done + "\n" + label + "Not1:\n" + Get("m") + Int(2) + "equals2\nnot\nif " + label +
               "Not2\ngetURL2 " + std::to_string(flags + 2) + "\njump " + done + "\n" + label + "Not2:\ngetURL2 " +
               std::to_string(flags) + "\n" + done + ":\n";
    };
    const std::string method = Str("m") + CallMethod("this", "meth", {Get("method")}) + "defineLocal\n";
    const std::string getUrl = Get("window") + "typeOf\npush \"undefined\"\nequals2\nnot\nif mcGetUrlWindow\n" +
                               Str("window") + Str("") + "setVariable\nmcGetUrlWindow:\n" + method +
                               Get("this._target") + "setTarget2\n" + Get("url") + Get("window") +
                               urlAction("mcGetUrl", 0) + Str("") + "setTarget2\n";
    code += SetMember("MovieClip.prototype", "getURL", Function("mcGetUrlEnd", {"url", "window", "method"}, getUrl));
    code += SetMember("MovieClip.prototype", "unloadMovie",
                      Function("mcUnloadEnd", {}, Str("") + Get("this._target") + "getURL2 64\n"));
    constexpr int32_t kLoadVariablesFlags = 0xC0;
    constexpr int32_t kLoadMovieFlags = 0x40;
    code +=
        SetMember("MovieClip.prototype", "loadVariables",
                  Function("mcLoadVarsEnd", {"url", "method"},
                           method + Get("url") + Get("this._target") + urlAction("mcLoadVars", kLoadVariablesFlags)));
    code += SetMember("MovieClip.prototype", "loadMovie",
                      Function("mcLoadMovieEnd", {"url", "method"},
                               method + Get("url") + Get("this._target") + urlAction("mcLoadMovie", kLoadMovieFlags)));
    // getTextSnapshot(): a TextSnapshot of the clip's static text.
    code += SetMember("MovieClip.prototype", "getTextSnapshot",
                      Function("mcTextSnapshotEnd", {}, New("TextSnapshot", {Get("this")}) + "return\n"));
    code += PropFlags("MovieClip.prototype", "", kHideBits);

    // Button: the objects of named buttons; tabIndex comes with the first one made.
    code += SetGlobal("Button", Constructor(105, 0));
    code += SetNative("Button.prototype", 105, "getDepth", 3);
    code += Call("ASSetNativeAccessor", {Get("Button.prototype"), Int(105),
                                         Str("8scale9Grid,8filters,8cacheAsBitmap,8blendMode"), Int(4)}) +
            "pop\n";
    code += PropFlags("Button.prototype", "", kHideBits);

    code += SetGlobal("TextSnapshot", Constructor(1067, 0));
    code += SetNative("TextSnapshot.prototype", 1067,
                      "6getCount,6setSelected,6getSelected,6getText,6getSelectedText,6hitTestTextNearPos,6findText,"
                      "6setSelectColor,6getTextRunInfo",
                      1);
    code += PropFlags("TextSnapshot.prototype", "", kHideBits);

    code += SetGlobal("Sound", Constructor(500, 17));
    code += SetNative("Sound.prototype", 500,
                      "getPan,getTransform,getVolume,setPan,setTransform,setVolume,stop,attachSound,start,"
                      "6getDuration,6setDuration,6getPosition,6setPosition,6loadSound,6getBytesLoaded,6getBytesTotal,"
                      "9areSoundsInaccessible",
                      0);
    code += Call("ASSetNativeAccessor", {Get("Sound.prototype"), Int(500), Str("checkPolicyFile"), Int(18)}) + "pop\n";
    code += PropFlags("Sound.prototype", "", kConstantBits);
    // checkPolicyFile stays writable.
    code += Call("ASSetPropFlags", {Get("Sound.prototype"), Str("checkPolicyFile"), Int(kHideBits), Int(4)}) + "pop\n";
    code += PropFlags("Sound", "", kHideBits);
    return code;
}

// Key with its key constants, Mouse and Selection: natives on the broadcasters, every member
// hidden and read-only.
std::string InputObjects() {
    struct KeyConstant {
        const char* name;
        int32_t code;
    };
    static const KeyConstant kKeys[] = {
        {"ALT", 18},     {"ENTER", 13},    {"SPACE", 32}, {"UP", 38},        {"DOWN", 40},      {"LEFT", 37},
        {"RIGHT", 39},   {"PGUP", 33},     {"PGDN", 34},  {"HOME", 36},      {"END", 35},       {"TAB", 9},
        {"CONTROL", 17}, {"SHIFT", 16},    {"ESCAPE", 27}, {"INSERT", 45},   {"DELETEKEY", 46}, {"BACKSPACE", 8},
        {"CAPSLOCK", 20},
    };
    std::string code;
    code += SetNative("Key", 800, "getAscii,getCode,isDown,isToggled,isAccessible", 0);
    for (const KeyConstant& key : kKeys) code += SetMember("Key", key.name, Int(key.code));
    code += SetNative("Mouse", 5, "show,hide,setTrailer,setTrailerPosition,setTrailerMode", 0);
    code += SetNative("Selection", 600, "getBeginIndex,getEndIndex,getCaretIndex,getFocus,setFocus,setSelection", 0);
    for (const char* name : {"Key", "Mouse", "Selection"}) code += PropFlags(name, "", kConstantBits);
    return code;
}

// AsBroadcaster: initialize(o) gives o the broadcaster's members and an empty
// listener array; addListener moves a listener to the end of the array;
// removeListener takes out the last entry equal to it.
std::string Broadcaster() {
    std::string code = SetGlobal("AsBroadcaster", Function("abCtorEnd", {}, ""));
    const std::string initialize =
        SetMember("o", "broadcastMessage", Native(101, 12)) +
        SetMember("o", "addListener", Get("AsBroadcaster.addListener")) +
        SetMember("o", "removeListener", Get("AsBroadcaster.removeListener")) +
        SetMember("o", "_listeners", Int(0) + "initArray\n") +
        Call("ASSetPropFlags", {Get("o"), Str("broadcastMessage,addListener,removeListener,_listeners"), Int(131)}) +
        "pop\n";
    code += SetMember("AsBroadcaster", "broadcastMessage", Native(101, 12));
    code += SetMember("AsBroadcaster", "initialize", Function("abInitEnd", {"o"}, initialize));
    const std::string add = CallMethod("this", "removeListener", {Get("l")}) + "pop\n" +
                            CallMethod("this._listeners", "push", {Get("l")}) + "pop\n" + "push true\nreturn\n";
    code += SetMember("AsBroadcaster", "addListener", Function("abAddEnd", {"l"}, add));
    const std::string remove = Str("a") + Get("this._listeners") + "defineLocal\n" + Str("i") + Get("a.length") +
                               "defineLocal\n"
                               "abRemoveLoop:\n" +
                               Int(0) + Get("i") +
                               "less2\n"
                               "not\n"
                               "if abRemoveNone\n" +
                               Str("i") + Get("i") +
                               "decrement\n"
                               "setVariable\n" +
                               Get("a") + Get("i") + "getMember\n" + Get("l") +
                               "equals2\n"
                               "not\n"
                               "if abRemoveLoop\n" +
                               CallMethod("a", "splice", {Get("i"), Int(1)}) +
                               "pop\n"
                               "push true\n"
                               "return\n"
                               "abRemoveNone:\n"
                               "push false\n"
                               "return\n";
    code += SetMember("AsBroadcaster", "removeListener", Function("abRemoveEnd", {"l"}, remove));
    code += PropFlags("AsBroadcaster", "", kHideBits);
    for (const char* name : {"Key", "Mouse", "Stage", "Selection"}) {
        code += SetGlobal(name, New("Object", {}));
        code += CallMethod("AsBroadcaster", "initialize", {Get(name)}) + "pop\n";
    }
    code += InputObjects();
    code += Call("ASSetNativeAccessor",
                 {Get("Stage"), Int(666), Str("scaleMode,align,width,height,showMenu,displayState"), Int(1)}) +
            "pop\n";
    code += Call("ASSetNativeAccessor",
                 {Get("Stage"), Int(666), Str("9fullScreenSourceRect,9fullScreenHeight,9fullScreenWidth,10wmodeGPU"),
                  Int(100)}) +
            "pop\n";
    return code;
}

std::string Classes() {
    std::string code;
    code += SetNative("Object.prototype", 101,
                      "6watch,6unwatch,6addProperty,valueOf,toString,"
                      "6hasOwnProperty,6isPrototypeOf,"
                      "6isPropertyEnumerable",
                      0);
    code += SetMember("Object", "registerClass", Native(101, 8));
    code += SetMember("Object.prototype", "toLocaleString",
                      Function("toLocaleEnd", {}, CallMethod("this", "toString", {}) + "return\n"));
    code += SetNative("Function.prototype", 101, "6call,6apply", 10);
    code += PropFlags("Object.prototype", "", kHideBits) + PropFlags("Function.prototype", "", kHideBits);
    code += PropFlags("Object", "", kHideBits);

    code += SetGlobal("Number", Constructor(106, 2));
    code += SetNative("Number.prototype", 106, "valueOf,toString", 0);
    code += SetMember("Number", "NaN", Get("NaN"));
    code += SetMember("Number", "POSITIVE_INFINITY", Get("Infinity"));
    code += SetMember("Number", "NEGATIVE_INFINITY", Int(0) + Get("Infinity") + "subtract\n");
    code += SetMember("Number", "MIN_VALUE", "push double:5e-324\n");
    code += SetMember("Number", "MAX_VALUE", "push double:1.7976931348623157e308\n");
    code += PropFlags("Number.prototype", "", kHideBits) + PropFlags("Number", "", kHideBits);
    code += PropFlags("Number", "NaN,POSITIVE_INFINITY,NEGATIVE_INFINITY,MIN_VALUE,MAX_VALUE", kConstantBits);
    code += SetGlobal("Boolean", Constructor(107, 2));
    code += SetNative("Boolean.prototype", 107, "valueOf,toString", 0);
    code += PropFlags("Boolean.prototype", "", kHideBits) + PropFlags("Boolean", "", kHideBits);

    code += SetGlobal("String", Constructor(251, 0));
    code += SetNative("String.prototype", 251,
                      "valueOf,toString,toUpperCase,toLowerCase,charAt,"
                      "charCodeAt,concat,indexOf,lastIndexOf,slice,"
                      "substring,split,substr",
                      1);
    code += SetMember("String", "fromCharCode", Native(251, 14));
    code += PropFlags("String.prototype", "", kHideBits) + PropFlags("String", "", kHideBits);

    code += SetGlobal("Array", Constructor(252, 0));
    code += SetNative("Array.prototype", 252,
                      "push,pop,concat,shift,unshift,slice,join,splice,toString,"
                      "sort,reverse,sortOn",
                      1);
    const char* sortFlags[] = {"CASEINSENSITIVE", "DESCENDING", "UNIQUESORT", "RETURNINDEXEDARRAY", "NUMERIC"};
    for (int32_t i = 0; i < 5; ++i) code += SetMember("Array", sortFlags[i], Int(1 << i));
    code += PropFlags("Array.prototype", "", kHideBits) + PropFlags("Array", "", kHideBits);
    code += PropFlags("Array", "CASEINSENSITIVE,DESCENDING,UNIQUESORT,RETURNINDEXEDARRAY,NUMERIC", kConstantBits);

    code += SetGlobal("XMLNode", Constructor(253, 0));
    code += SetNative("XMLNode.prototype", 253,
                      "cloneNode,removeNode,insertBefore,appendChild,"
                      "hasChildNodes,toString,getNamespaceForPrefix,"
                      "getPrefixForNamespace",
                      1);
    code += SetGlobal("XML", Constructor(253, 9));
    code += SetMember("XML", "prototype", New("XMLNode", {Int(1), Str("")}));
    code += SetMember("XML.prototype", "constructor", Get("XML"));
    code += SetNative("XML.prototype", 253, "createElement,createTextNode,parseXML", 10);
    code += SetNative("XML.prototype", 301, "load,send,sendAndLoad", 0);
    code += SetNative("XML.prototype", 301, "onData", 100);
    code += SetGlobal("LoadVars", Constructor(253, 13));
    code += SetNative("LoadVars.prototype", 301, "load,send,sendAndLoad,decode", 0);
    code += SetNative("LoadVars.prototype", 301, "onData,toString", 101);
    // addRequestHeader(name, value) appends the pair, or every element of an array of pairs, to
    // the object's _customHeaders; clearRequestHeaders drops them.
    const auto addHeader = [](const std::string& l) {
        return Get("this._customHeaders") + "push undefined\nequals2\nnot\nif " + l + "Have\n" +
               SetMember("this", "_customHeaders", New("Array", {})) + l + "Have:\n" + Get("name") +
               "typeOf\npush \"object\"\nequals2\nnot\nif " + l + "Pair\n" +
               SetMember("this", "_customHeaders", CallMethod("this._customHeaders", "concat", {Get("name")})) +
               "push undefined\nreturn\n" + l + "Pair:\n" +
               CallMethod("this._customHeaders", "push", {Get("name"), Get("value")}) + "pop\n";
    };
    const std::string clearHeaders = Get("this") + Str("_customHeaders") + "delete\npop\n";
    for (const std::string name : {"XML", "LoadVars"}) {
        code += SetMember(name + ".prototype", "addRequestHeader",
                          Function(name + "rhAddEnd", {"name", "value"}, addHeader(name + "rh")));
        code += SetMember(name + ".prototype", "clearRequestHeaders", Function(name + "rhClearEnd", {}, clearHeaders));
    }
    for (const char* name : {"XMLNode", "XML", "LoadVars"})
        code += PropFlags(std::string(name) + ".prototype", "", kHideBits) + PropFlags(name, "", kHideBits);

    // The classes display objects are bound to.
    code += SetGlobal("MovieClip", Function("mcCtorEnd", {}, ""));
    code += SetNative("MovieClip.prototype", 900, "attachMovie", 0);
    code += SetNative("MovieClip.prototype", 900, "localToGlobal,globalToLocal", 2);
    code += SetNative("MovieClip.prototype", 900, "getBounds", 5);
    code += SetNative("MovieClip.prototype", 900, "8getRect", 26);
    code += SetNative("MovieClip.prototype", 900, "8attachBitmap", 25);
    code += SetNative("MovieClip.prototype", 901,
                      "6createEmptyMovieClip,6beginFill,6beginGradientFill,6moveTo,6lineTo,6curveTo,6lineStyle,"
                      "6endFill,6clear,8lineGradientStyle,8beginMeshFill",
                      0);
    code += SetNative("MovieClip.prototype", 901, "8beginBitmapFill", 11);
    code += Call("ASSetNativeAccessor", {Get("MovieClip.prototype"), Int(901), Str("8scale9Grid"), Int(12)}) + "pop\n";
    code += PropFlags("MovieClip.prototype", "", kHideBits);
    code += SetGlobal("System", New("Object", {}));
    // The runtime's capabilities, filled once by the player's native (class 11, member 0).
    code += SetMember("System", "capabilities", New("Object", {}));
    code += Get("System.capabilities") + Int(1) + Native(11, 0) + Str("") + "callMethod\npop\n";
    code += PropFlags("System", "capabilities", kHideBits);
    // The settings dialog and the root movie's exactSettings (class 2107; the accessor's getter 1,
    // setter 2).
    constexpr int32_t kSettingsClass = 2107;
    code += SetNative("System", kSettingsClass, "showSettings", 0);
    code += Call("ASSetNativeAccessor", {Get("System"), Int(kSettingsClass), Str("exactSettings"), Int(1)}) + "pop\n";
    code += PropFlags("System", "showSettings,exactSettings", kHideBits);
    code += SetGlobal("Accessibility", New("Object", {}));
    code += SetNative("Accessibility", 1999, "6isActive,6sendEvent,6updateProperties", 0);
    code += PropFlags("Accessibility", "", kHideBits);
    code += SetMember("System", "IME", New("Object", {}));
    code += SetNative("System.IME", 13,
                      "8getEnabled,8setEnabled,8getConversionMode,8setConversionMode,8setCompositionString,"
                      "8doConversion",
                      0);
    const char* modes[] = {"ALPHANUMERIC_FULL",      "ALPHANUMERIC_HALF",      "CHINESE", "JAPANESE_HIRAGANA",
                           "JAPANESE_KATAKANA_FULL", "JAPANESE_KATAKANA_HALF", "KOREAN",  "UNKNOWN"};
    for (const char* mode : modes) code += SetMember("System.IME", mode, Str(mode));
    code += PropFlags("System.IME", "", kHideBits);
    return code;
}


// SharedObject: the instance methods are natives of class 2106; getLocal and getRemote look the
// object up and make a new one when none is open (a failed creation answers null).
std::string SharedObjectClass() {
    constexpr int32_t kClass = 2106;
    std::string code = SetGlobal("SharedObject", Function("soCtorEnd", {}, ""));
    code += SetNative("SharedObject.prototype", kClass, "connect,send,flush,close,getSize,setFps,clear", 0);
    code += PropFlags("SharedObject.prototype", "", kHideBits);
    const std::string callNative = Str("") + "callMethod\n";
    std::string getLocal = Str("so") +
                           PushArguments({Get("name"), Get("localPath"), Get("secure")}) + Native(kClass, 202) +
                           callNative + "defineLocal\n";
    getLocal += Get("so") + Null() + "equals2\nnot\nif soGetLocalHave\n";
    getLocal += Str("so") + New("SharedObject", {}) + "setVariable\n";
    getLocal += PushArguments({Get("so"), Get("name"), Get("localPath"), Get("secure")}) + Native(kClass, 204) +
                callNative + "if soGetLocalHave\n" + Null() + "return\n";
    getLocal += "soGetLocalHave:\n" + Get("so") + "return\n";
    code += SetMember("SharedObject", "getLocal", Function("soGetLocalEnd", {"name", "localPath", "secure"}, getLocal));
    // getRemote the same way over the objects on servers.
    std::string getRemote = Str("so") +
                            PushArguments({Get("name"), Get("uri"), Get("persistence"), Get("secure")}) +
                            Native(kClass, 201) + callNative + "defineLocal\n";
    getRemote += Get("so") + Null() + "equals2\nnot\nif soGetRemoteHave\n";
    getRemote += Str("so") + New("SharedObject", {}) + "setVariable\n";
    getRemote += PushArguments({Get("so"), Get("name"), Get("uri"), Get("persistence"), Get("secure")}) +
                 Native(kClass, 203) + callNative + "if soGetRemoteHave\n" + Null() + "return\n";
    getRemote += "soGetRemoteHave:\n" + Get("so") + "return\n";
    code += SetMember("SharedObject", "getRemote",
                      Function("soGetRemoteEnd", {"name", "uri", "persistence", "secure"}, getRemote));
    code += SetMember("SharedObject", "deleteAll", Native(kClass, 206));
    code += SetMember("SharedObject", "getDiskUsage", Native(kClass, 207));
    code += PropFlags("SharedObject", "getLocal,getRemote,deleteAll,getDiskUsage", kHideBits);
    return code;
}

// LocalConnection: the native constructor and members of class 2200, visible from version 6
// (isPerUser from 10).
std::string LocalConnectionClass() {
    constexpr int32_t kClass = 2200;
    std::string code = SetGlobal("LocalConnection", Constructor(kClass, 6));
    code += SetNative("LocalConnection.prototype", kClass, "6connect,6send,6close,6domain", 0);
    code += Call("ASSetNativeAccessor", {Get("LocalConnection.prototype"), Int(kClass), Str("10isPerUser"), Int(4)}) +
            "pop\n";
    code += PropFlags("LocalConnection.prototype", "", kHideBits);
    return code;
}

// zorvel.external.ExternalInterface: the natives of class 14 and the available getter (100),
// visible from version 8, and the script methods the runtime's callers use. Without a host
// (available false) call answers null and addCallback false.
std::string ExternalInterfaceClass() {
    constexpr int32_t kClass = 14;
    constexpr int32_t kAvailable = 100;
    const std::string self = "zorvel.external.ExternalInterface";
    std::string code = EnsurePackage("zorvel", "eiHaveZorvel") + EnsurePackage("zorvel.external", "eiHavePackage");
    code += SetMember("zorvel.external", "ExternalInterface", Function("eiCtorEnd", {}, ""));
    code += SetNative(self, kClass,
                      "8_initJS,8_objectID,8_addCallback,8_evalJS,8_callOut,8_escapeXML,8_unescapeXML,8_jsQuoteString,"
                      "8_useSetReturnValueHack",
                      0);
    code += Call("ASSetNativeAccessor", {Get(self), Int(kClass), Str("8available"), Int(kAvailable)}) + "pop\n";
    // addCallback(functionName, instance, method): the host calls the method on the instance
    // through a wrapper of the request.
    const std::string wrapper =
        Function("eiWrapEnd", {"request"},
                 CallMethod(self, "_callIn", {Get("instance"), Get("method"), Get("request")}) + "return\n");
    std::string addCallback = Get("method") + "typeOf\n" + Str("undefined") + "equals2\nif eiAddRefused\n";
    addCallback += Get(self + ".available") + "not\nif eiAddRefused\n";
    addCallback += CallMethod(self, "_initJS", {}) + "pop\n";
    addCallback += CallMethod(self, "_addCallback", {Get("functionName"), wrapper}) + "return\n";
    addCallback += "eiAddRefused:\npush false\nreturn\n";
    code += SetMember(self, "addCallback",
                      Function("eiAddCallbackEnd", {"functionName", "instance", "method"}, addCallback));
    // call(functionName, ...arguments): null without a host.
    std::string call = Get(self + ".available") + "not\nif eiCallRefused\n";
    call += CallMethod(self, "_initJS", {}) + "pop\n";
    call += "eiCallRefused:\n" + Null() + "return\n";
    code += SetMember(self, "call", Function("eiCallEnd", {"functionName"}, call));
    code += PropFlags(self, "", kHideBits);
    code += PropFlags("zorvel", "external", kHideBits);
    return code;
}

// NetConnection and NetStream: script constructors that give the new object its native record,
// the members as natives of classes 2100 and 2101, and the stream's commands forwarded to the
// dispatcher's command method (2101, 202) with the stream and the command's name first. Times
// go to the dispatcher in milliseconds.
std::string StreamClasses() {
    constexpr int32_t kConnectionClass = 2100;
    constexpr int32_t kStreamClass = 2101;
    constexpr int32_t kCommand = 202;
    const std::string callNative = Str("") + "callMethod\npop\n";
    std::string code = SetGlobal(
        "NetConnection",
        Function("ncCtorEnd", {}, PushArguments({Get("this")}) + Native(kConnectionClass, 200) + callNative));
    code += SetNative("NetConnection.prototype", kConnectionClass, "connect,close,call", 0);
    code += Call("ASSetNativeAccessor", {Get("NetConnection.prototype"), Int(kConnectionClass), Str("isConnected,uri"),
                                         Int(100)}) +
            "pop\n";
    code += PropFlags("NetConnection.prototype", "", kHideBits);

    code += SetGlobal("NetStream",
                      Function("nsCtorEnd", {"connection", "peerID"},
                               PushArguments({Get("this"), Get("connection"), Get("peerID")}) +
                                   Native(kStreamClass, 200) + callNative));
    code += SetNative("NetStream.prototype", kStreamClass, "close,attachAudio,attachVideo,send,setBufferTime", 0);
    code += Call("ASSetNativeAccessor",
                 {Get("NetStream.prototype"), Int(kStreamClass), Str("checkPolicyFile"), Int(5)}) +
            "pop\n";
    // arguments.unshift(this, name, null), then the dispatcher applied to them.
    auto forward = [&](const std::string& name, const std::string& convert) {
        std::string body = PushArguments({Get("this"), Str(name), Null()}) + Get("arguments") + Str("unshift") +
                           "callMethod\npop\n" + convert;
        body += PushArguments({Null(), Get("arguments")}) + Native(kStreamClass, kCommand) + Str("apply") +
                "callMethod\nreturn\n";
        return SetMember("NetStream.prototype", name, Function("ns_" + name + "End", {}, body));
    };
    // A number at the index (after the three leading values) is seconds: it goes on in milliseconds.
    auto milliseconds = [&](const std::string& label, int32_t index) {
        std::string c = Get("arguments") + Int(index) + "getMember\ntypeOf\n" + Str("number") +
                        "equals2\nnot\nif " + label + "\n";
        c += Get("arguments") + Int(index) + Get("arguments") + Int(index) + "getMember\n" + Int(1000) +
             "multiply\nsetMember\n" + label + ":\n";
        return c;
    };
    code += forward("play", milliseconds("nsPlayStart", 4) + milliseconds("nsPlayLength", 5));
    code += forward("play2", "");
    code += forward("publish", "");
    code += forward("receiveAudio", "");
    code += forward("receiveVideo", "");
    code += forward("seek", milliseconds("nsSeekOffset", 3));
    // pause([flag]): the flag and the stream's time in milliseconds.
    code += SetMember("NetStream.prototype", "pause",
                      Function("nsPauseEnd", {"flag"},
                               PushArguments({Get("this"), Str("pause"), Null(), Get("flag"),
                                              Get("this.time") + Int(1000) + "multiply\n"}) +
                                   Native(kStreamClass, kCommand) + Str("") + "callMethod\nreturn\n"));
    code += PropFlags("NetStream.prototype", "", kHideBits);

    // Video: the script object of a placed video character; its accessors come with the
    // constructor.
    code += SetGlobal("Video", Constructor(667, 0));
    code += SetNative("Video.prototype", 667, "6attachVideo,6clear", 1);
    code += PropFlags("Video.prototype", "", kHideBits);

    // Microphone: objects come from Microphone.get (2104, 200), the device names from the
    // accessor Microphone.names (201); the objects' accessors come with the first one.
    constexpr int32_t kMicrophoneClass = 2104;
    code += SetGlobal("Microphone", Function("micCtorEnd", {}, ""));
    code += SetMember("Microphone", "get", Native(kMicrophoneClass, 200));
    code += Call("ASSetNativeAccessor", {Get("Microphone"), Int(kMicrophoneClass), Str("names"), Int(201)}) + "pop\n";
    code += PropFlags("Microphone", "", kHideBits);

    // Camera: objects come from Camera.get (2102, 200), the device names from the accessor
    // Camera.names (201); the objects' accessors come with the first one.
    constexpr int32_t kCameraClass = 2102;
    code += SetGlobal("Camera", Function("camCtorEnd", {}, ""));
    code += SetMember("Camera", "get", Native(kCameraClass, 200));
    code += Call("ASSetNativeAccessor", {Get("Camera"), Int(kCameraClass), Str("names"), Int(201)}) + "pop\n";
    code += PropFlags("Camera", "", kHideBits);
    code += SetNative("Camera.prototype", kCameraClass,
                      "setMode,setQuality,setKeyFrameInterval,setMotionLevel,setLoopback,setCursor,remoteCommand", 0);
    code += SetNative("Camera.prototype", kCameraClass, "disableCaptureType", 9);
    code += SetNative("Camera.prototype", kCameraClass, "codecAvailable", 116);
    code += PropFlags("Camera.prototype", "", kHideBits);
    return code;
}

// The loading classes: LoadVars' progress readers, MovieClipLoader, System.security's
// PolicyFileResolver and the loopback channel, the clipboard and the asset cache. They stand on
// AsBroadcaster, so they come after it.
std::string LoadClasses() {
    std::string code;
    constexpr int32_t kVersion7MemberBits = 1027;  // hidden, undeletable, from version 7
    for (const std::string name : {"LoadVars", "XML"}) {
        code += SetMember(name + ".prototype", "getBytesLoaded",
                          Function(name + "gblEnd", {}, Get("this._bytesLoaded") + "return\n"));
        code += SetMember(name + ".prototype", "getBytesTotal",
                          Function(name + "gbtEnd", {}, Get("this._bytesTotal") + "return\n"));
        code += PropFlags(name + ".prototype", "getBytesLoaded,getBytesTotal", kHideBits);
    }

    code += SetGlobal("MovieClipLoader", Constructor(112, 0));
    code += SetNative("MovieClipLoader.prototype", 112, "7loadClip,7getProgress,7unloadClip", 100);
    code += CallMethod("AsBroadcaster", "initialize", {Get("MovieClipLoader.prototype")}) + "pop\n";
    code += PropFlags("MovieClipLoader.prototype", "", kVersion7MemberBits);

    code += Get("System.security") + "push undefined\nequals2\nnot\nif sysSecurityHave\n" +
            SetMember("System", "security", New("Object", {})) + "sysSecurityHave:\n";
    code += SetMember("System.security", "PolicyFileResolver", Function("pfrCtorEnd", {}, ""));
    code += SetMember("System.security.PolicyFileResolver.prototype", "resolve", Native(15, 0));
    code += CallMethod("AsBroadcaster", "initialize", {Get("System.security.PolicyFileResolver.prototype")}) + "pop\n";
    code += PropFlags("System.security.PolicyFileResolver.prototype", "", kHideBits);
    code += PropFlags("System.security", "PolicyFileResolver", kHideBits);
    code += SetNative("System.security", 12,
                      "allowDomain,allowInsecureDomain,loadPolicyFile,chooseLocalZivPath,escapeDomain,sandboxType", 0);
    code += PropFlags("System.security", "", kHideBits);
    code += SetMember("System", "setClipboard", Native(1066, 0));
    code += PropFlags("System", "setClipboard", kHideBits);
    code += SetGlobal("PrintJob", Constructor(111, 0));
    code += SetNative("PrintJob.prototype", 111, "7start,7addPage,7send", 100);
    code += PropFlags("PrintJob.prototype", "", kVersion7MemberBits);
    code += SetGlobal("AssetCache", New("Object", {}));
    code += SetNative("AssetCache", 2401, "6purge,6getDiskUsage", 206);
    code += PropFlags("AssetCache", "", 1);
    code += SetGlobal("RemoteLSOUsage", New("Object", {}));
    code += SetMember("RemoteLSOUsage", "getURLPageSupport",
                      Function("lsoPageEnd", {},
                               Int(0) + Call("ASnative", {Int(2198), Int(101)}) + Str("") + "callMethod\nreturn\n"));
    code += PropFlags("RemoteLSOUsage", "", kHideBits);
    code += SharedObjectClass();
    code += LocalConnectionClass();
    code += ExternalInterfaceClass();
    code += StreamClasses();
    return code;
}

// The interval functions: native class 250, whose clearInterval and clearTimeout are one member.
std::string IntervalFunctions() {
    constexpr int32_t kIntervalClass = 250;
    std::string code;
    code += SetGlobal("setInterval", Native(kIntervalClass, 0));
    code += SetGlobal("clearInterval", Native(kIntervalClass, 1));
    code += SetGlobal("setTimeout", Native(kIntervalClass, 2));
    code += SetGlobal("clearTimeout", Native(kIntervalClass, 1));
    return code;
}

// Code that jumps to label unless the value at path is undefined or null.
std::string IfDefined(const std::string& path, const std::string& label) {
    return Get(path) + "push undefined\nequals2\nnot\nif " + label + "\n";
}

// The member object of this made empty unless it is there.
std::string EnsureObject(const std::string& member, const std::string& label) {
    return IfDefined("this." + member, label) + SetMember("this", member, New("Object", {})) + label + ":\n";
}

// for (k in object) { body }: k is a local of the enclosing function.
std::string ForEachName(const std::string& object, const std::string& label, const std::string& body) {
    std::string code = Get(object) + "enumerate2\n" + label + "Next:\n";
    code += "pushDuplicate\npush undefined\nequals2\nif " + label + "Done\n";
    code += Str("k") + "stackSwap\ndefineLocal\n" + body + "jump " + label + "Next\n";
    return code + label + "Done:\npop\n";
}

// The TextFormat property set from a CSS property of o: rule is the code that pushes its value,
// applied only when the property's value is truthy.
std::string WhenTruthy(const std::string& css, const std::string& label, const std::string& format,
                       const std::string& value) {
    return Get("o." + css) + "not\nif " + label + "\n" + SetMember("f", format, value) + label + ":\n";
}

// A CSS property whose two words give a TextFormat flag; other words leave it unset.
std::string FlagWords(const std::string& css, const std::string& format, const std::string& yes,
                      const std::string& no, const std::string& label) {
    std::string code = Get("o." + css) + Str(yes) + "equals2\nnot\nif " + label + "No\n" +
                       SetMember("f", format, "push true\n") + "jump " + label + "End\n";
    code += label + "No:\n" + Get("o." + css) + Str(no) + "equals2\nnot\nif " + label + "End\n" +
            SetMember("f", format, "push false\n");
    return code + label + "End:\n";
}

// The script half of TextField.StyleSheet: _css maps selectors to their CSS properties, _styles
// to the TextFormats that transform makes of them; fields read _styles through the natives.
std::string StyleSheetMethods() {
    const std::string proto = "TextField.StyleSheet.prototype";
    std::string code;
    std::string copy = Get("o") + "typeOf\n" + Str("object") + "equals2\nif ssCopyObject\n" + Null() + "return\n";
    copy += "ssCopyObject:\n" + Str("r") + New("Object", {}) + "defineLocal\n";
    copy += ForEachName("o", "ssCopy", Get("r") + Get("k") + Get("o") + Get("k") + "getMember\nsetMember\n");
    copy += Get("r") + "return\n";
    code += SetMember(proto, "_copy", Function("ssCopyEnd", {"o"}, copy));

    code += SetMember(proto, "getStyle",
                      Function("ssGetStyleEnd", {"n"},
                               CallMethod("this", "_copy", {Get("this._css") + Get("n") + "getMember\n"}) +
                                   "return\n"));

    std::string setStyle = EnsureObject("_css", "ssSetHaveCss") + Str("t") + Get("s") + "typeOf\ndefineLocal\n";
    for (const char* type : {"object", "null", "undefined"})
        setStyle += Get("t") + Str(type) + "equals2\nif ssSetStore\n";
    setStyle += "push undefined\nreturn\nssSetStore:\n";
    setStyle += Get("this._css") + Get("n") + CallMethod("this", "_copy", {Get("s")}) + "setMember\n";
    setStyle += CallMethod("this", "doTransform", {Get("n")}) + "pop\n" + CallMethod("this", "update", {}) + "pop\n";
    code += SetMember(proto, "setStyle", Function("ssSetStyleEnd", {"n", "s"}, setStyle));

    code += SetMember(proto, "clear",
                      Function("ssClearEnd", {},
                               SetMember("this", "_css", New("Object", {})) +
                                   SetMember("this", "_styles", New("Object", {})) +
                                   CallMethod("this", "update", {}) + "pop\n"));

    std::string names = Str("a") + New("Array", {}) + "defineLocal\n";
    names += ForEachName("this._css", "ssNames", CallMethod("a", "push", {Get("k")}) + "pop\n");
    code += SetMember(proto, "getStyleNames", Function("ssNamesEnd", {}, names + Get("a") + "return\n"));

    code += SetMember(proto, "doTransform",
                      Function("ssDoTransformEnd", {"n"},
                               EnsureObject("_styles", "ssHaveStyles") + Get("this._styles") + Get("n") +
                                   CallMethod("this", "transform", {Get("this._css") + Get("n") + "getMember\n"}) +
                                   "setMember\n"));

    const auto parseInt = [](const std::string& css) { return Call("parseInt", {Get("o." + css)}); };
    std::string transform = IfDefined("o", "ssTrHave") + Null() + "return\nssTrHave:\n";
    transform += Str("f") + New("TextFormat", {}) + "defineLocal\n";
    transform += WhenTruthy("textAlign", "ssTrAlign", "align", Get("o.textAlign"));
    transform += Str("v") + parseInt("fontSize") + "defineLocal\n" + Get("v") + Int(0) + "greater\nnot\nif ssTrSize\n" +
                 SetMember("f", "size", Get("v")) + "ssTrSize:\n";
    transform += FlagWords("textDecoration", "underline", "underline", "none", "ssTrUnderline");
    transform += WhenTruthy("marginLeft", "ssTrLeft", "leftMargin", parseInt("marginLeft"));
    transform += WhenTruthy("marginRight", "ssTrRight", "rightMargin", parseInt("marginRight"));
    transform += WhenTruthy("leading", "ssTrLeading", "leading", parseInt("leading"));
    transform += Get("o.kerning") + Str("true") + "equals2\nnot\nif ssTrKernNotTrue\n" +
                 SetMember("f", "kerning", Int(1)) + "jump ssTrKernEnd\nssTrKernNotTrue:\n";
    transform += Get("o.kerning") + Str("false") + "equals2\nnot\nif ssTrKernNumber\n" +
                 SetMember("f", "kerning", Int(0)) + "jump ssTrKernEnd\nssTrKernNumber:\n";
    transform += SetMember("f", "kerning", parseInt("kerning")) + "ssTrKernEnd:\n";
    transform += WhenTruthy("letterSpacing", "ssTrSpacing", "letterSpacing", parseInt("letterSpacing"));
    transform += WhenTruthy("fontFamily", "ssTrFamily", "font",
                            CallMethod("this", "parseCSSFontFamily", {Get("o.fontFamily")}));
    transform += SetMember("f", "display", Get("o.display"));
    transform += FlagWords("fontWeight", "bold", "bold", "normal", "ssTrBold");
    transform += FlagWords("fontStyle", "italic", "italic", "normal", "ssTrItalic");
    transform += WhenTruthy("textIndent", "ssTrIndent", "indent", parseInt("textIndent"));
    transform += Get("o.color") + "not\nif ssTrColor\n" + Str("c") +
                 CallMethod("this", "parseColor", {Get("o.color")}) + "defineLocal\n" + Get("c") + Null() +
                 "strictEquals\nif ssTrColor\n" + SetMember("f", "color", Get("c")) + "ssTrColor:\n";
    code += SetMember(proto, "transform", Function("ssTransformEnd", {"o"}, transform + Get("f") + "return\n"));

    std::string parse = Str("r") + CallMethod("this", "parseCSSInternal", {Get("s")}) + "defineLocal\n";
    parse += Get("r") + "typeOf\n" + Str("null") + "equals2\nnot\nif ssParseOk\npush false\nreturn\nssParseOk:\n";
    parse += EnsureObject("_css", "ssParseHaveCss");
    parse += ForEachName("r", "ssParse",
                         Get("this._css") + Get("k") +
                             CallMethod("this", "_copy", {Get("r") + Get("k") + "getMember\n"}) + "setMember\n" +
                             CallMethod("this", "doTransform", {Get("k")}) + "pop\n");
    parse += CallMethod("this", "update", {}) + "pop\npush true\nreturn\n";
    code += SetMember(proto, "parseCSS", Function("ssParseEnd", {"s"}, parse));
    code += SetMember(proto, "parse", Get(proto + ".parseCSS"));

    code += SetMember(proto, "load", Native(301, 0));
    code += SetMember(proto, "onLoad", Function("ssOnLoadEnd", {"success"}, ""));
    std::string onData = Get("src") + "typeOf\n" + Str("undefined") + "equals2\nnot\nif ssOnDataHave\n" +
                         CallMethod("this", "onLoad", {"push false\n"}) + "pop\npush undefined\nreturn\n";
    onData += "ssOnDataHave:\n" + SetMember("this", "loaded", CallMethod("this", "parse", {Get("src")}));
    onData += CallMethod("this", "onLoad", {Get("this.loaded")}) + "pop\n";
    code += SetMember(proto, "onData", Function("ssOnDataEnd", {"src"}, onData));
    return code;
}

// TextField with its members, createTextField on clips, TextFormat and TextField.StyleSheet.
// TextField's prototype is a broadcaster, so this comes after AsBroadcaster.
std::string TextClasses() {
    constexpr int32_t kTextFieldClass = 104;
    constexpr int32_t kTextFormatClass = 110;
    constexpr int32_t kStyleSheetClass = 113;
    constexpr int32_t kTextMemberBits = 131;  // hidden, undeletable, unseen by version 5 and below
    std::string code;
    code += SetGlobal("TextField", Constructor(kTextFieldClass, 0));
    code += SetNative("TextField.prototype", kTextFieldClass,
                      "6replaceSel,6getTextFormat,6setTextFormat,6removeTextField,6getNewTextFormat,"
                      "6setNewTextFormat,6getDepth,7replaceText",
                      100);
    code += Call("ASSetNativeAccessor", {Get("TextField.prototype"), Int(kTextFieldClass),
                                         Str("8gridFitType,8antiAliasType,8thickness,8sharpness,8filters"), Int(300)}) +
            "pop\n";
    code += SetMember("TextField", "getFontList", Native(kTextFieldClass, 201));
    code += SetMember("MovieClip.prototype", "createTextField", Native(kTextFieldClass, 200));
    code += CallMethod("AsBroadcaster", "initialize", {Get("TextField.prototype")}) + "pop\n";
    code += SetMember("TextField", "StyleSheet", Constructor(kStyleSheetClass, 0));
    code += SetNative("TextField.StyleSheet.prototype", kStyleSheetClass,
                      "7update,7parseCSSInternal,7parseCSSFontFamily,7parseColor", 100);
    code += StyleSheetMethods();
    constexpr int32_t kStyleSheetMemberBits = 1027;  // hidden, undeletable, unseen by version 6 and below
    code += PropFlags("TextField.StyleSheet.prototype", "", kStyleSheetMemberBits);
    code += PropFlags("TextField.prototype", "", kTextMemberBits);
    code += PropFlags("TextField", "", kTextMemberBits);
    code += PropFlags("TextField", "StyleSheet", kStyleSheetMemberBits);
    code += PropFlags("MovieClip.prototype", "createTextField", kHideBits);
    code += SetGlobal("TextFormat", Constructor(kTextFormatClass, 0));
    constexpr int32_t kGetTextExtent = 43;
    code += SetMember("TextFormat.prototype", "getTextExtent", Native(kTextFormatClass, kGetTextExtent));
    code += PropFlags("TextFormat.prototype", "getTextExtent", kHideBits);
    // TextRenderer: the advanced anti-aliasing table and the glyph renderer's display mode.
    constexpr int32_t kTextRendererClass = 2150;
    constexpr int32_t kSetTable = 1, kMaxLevel = 4, kDisplayMode = 10;
    code += SetGlobal("TextRenderer", New("Object", {}));
    code += SetMember("TextRenderer", "setAdvancedAntialiasingTable", Native(kTextRendererClass, kSetTable));
    code += Call("ASSetNativeAccessor",
                 {Get("TextRenderer"), Int(kTextRendererClass), Str("displayMode"), Int(kDisplayMode)}) +
            "pop\n";
    code += Call("ASSetNativeAccessor", {Get("TextRenderer"), Int(kTextRendererClass), Str("maxLevel"), Int(kMaxLevel)}) +
            "pop\n";
    code += PropFlags("TextRenderer", "", kHideBits);
    return code;
}

// this.member = the parameter, or the fallback when it was not given.
std::string MemberOr(const std::string& member, const std::string& param, const std::string& fallback,
                     const std::string& label) {
    return Get(param) + "push undefined\nstrictEquals\nnot\nif " + label + "Given\n" +
           SetMember("this", member, fallback) + "jump " + label + "Done\n" + label + "Given:\n" +
           SetMember("this", member, Get(param)) + label + "Done:\n";
}

// ContextMenu(onSelect): its built-in items all shown and no custom items; hideBuiltInItems
// hides the built-in ones, copy makes a menu of the same choice with copies of the items.
// ContextMenuItem(caption, onSelect, separatorBefore = false, enabled = true, visible = true) and
// its copy. The player reads menus and items by these members when it shows the menu.
std::string ContextMenuClasses() {
    const char* builtIns[] = {"save", "zoom", "quality", "play", "loop", "rewind", "forwardAndBack", "print"};
    const auto setBuiltIns = [&](const std::string& value) {
        std::string code;
        for (const char* name : builtIns) code += SetMember("this.builtInItems", name, value);
        return code;
    };
    std::string ctor = SetMember("this", "onSelect", Get("onSelect")) +
                       SetMember("this", "builtInItems", New("Object", {})) + setBuiltIns("push true\n") +
                       SetMember("this", "customItems", New("Array", {}));
    std::string code = SetGlobal("ContextMenu", Function("cmCtorEnd", {"onSelect"}, ctor));
    code += SetMember("ContextMenu.prototype", "hideBuiltInItems",
                      Function("cmHideEnd", {}, setBuiltIns("push false\n")));
    std::string copy = Str("c") + New("ContextMenu", {Get("this.onSelect")}) + "defineLocal\n";
    for (const char* name : builtIns)
        copy += SetMember("c.builtInItems", name, Get(std::string("this.builtInItems.") + name));
    copy += Str("i") + Int(0) + "defineLocal\n" + "cmCopyLoop:\n" + Get("i") + Get("this.customItems.length") +
            "less2\nnot\nif cmCopyDone\n" +
            CallMethod("c.customItems", "push",
                       {Get("this.customItems") + Get("i") + "getMember\n" + Int(0) + "stackSwap\n" +
                        Str("copy") + "callMethod\n"}) +
            "pop\n" + Str("i") + Get("i") + "increment\nsetVariable\njump cmCopyLoop\ncmCopyDone:\n" + Get("c") +
            "return\n";
    code += SetMember("ContextMenu.prototype", "copy", Function("cmCopyEnd", {}, copy));
    code += PropFlags("ContextMenu.prototype", "", kHideBits);

    std::string item = SetMember("this", "caption", Get("caption")) + SetMember("this", "onSelect", Get("onSelect")) +
                       MemberOr("separatorBefore", "separatorBefore", "push false\n", "cmiSep") +
                       MemberOr("enabled", "enabled", "push true\n", "cmiOn") +
                       MemberOr("visible", "visible", "push true\n", "cmiShown");
    code += SetGlobal("ContextMenuItem", Function("cmiCtorEnd", {"caption", "onSelect", "separatorBefore", "enabled",
                                                                 "visible"},
                                                 item));
    const std::string itemCopy = New("ContextMenuItem", {Get("this.caption"), Get("this.onSelect"),
                                                         Get("this.separatorBefore"), Get("this.enabled"),
                                                         Get("this.visible")}) +
                                 "return\n";
    code += SetMember("ContextMenuItem.prototype", "copy", Function("cmiCopyEnd", {}, itemCopy));
    code += PropFlags("ContextMenuItem.prototype", "", kHideBits);
    return code;
}

// Error(message): the message when one is given, else the prototype's "Error"; its toString is
// the message.
std::string ErrorClass() {
    std::string code = SetGlobal("Error", Function("errCtorEnd", {"message"},
                                                   Get("message") + "push undefined\nstrictEquals\nif errNone\n" +
                                                       SetMember("this", "message", Get("message")) + "errNone:\n"));
    code += SetMember("Error.prototype", "name", Str("Error"));
    code += SetMember("Error.prototype", "message", Str("Error"));
    code += SetMember("Error.prototype", "toString", Function("errTextEnd", {}, Get("this.message") + "return\n"));
    code += PropFlags("Error.prototype", "", kHideBits);
    return code;
}

}  // namespace

std::string LegacyLibraryActions() {
    std::string code;
    code += SetGlobal("ASSetPropFlags", Native(1, 0));
    code += SetGlobal("ASSetNative", Native(4, 0));
    code += SetGlobal("ASSetNativeAccessor", Native(4, 1));
    code += Classes();
    code += Broadcaster();
    code += GlobalsAndMedia();
    code += LoadClasses();
    code += TextClasses();
    code += IntervalFunctions();
    code += ContextMenuClasses();
    code += ErrorClass();
    return code;
}

std::vector<uint8_t> MakeLegacyLibraryMovie(std::string* error) {
    ActionAssembly actions = AssembleActions(LegacyLibraryActions());
    if (!actions.error.empty()) {
        if (error != nullptr) *error = actions.error;
        return {};
    }
    DwzWriter movie(kLibraryVersion, SRECT{0, 0, 0, 0}, kLibraryFrameRate);
    movie.FileAttributes(0);
    movie.SetBackgroundColor(kLibraryBackground);
    movie.DoAction(actions.bytes);
    movie.ShowFrame();
    return movie.Finish(false);
}
