// The player's script library: the classes and package functions that movies call, whose natives
// the glue sources of this folder implement. It grows class by class; a class whose natives are
// not built is not declared here.
package zorvel.errors {

// The host's own errors. Instances are the VM's error objects (a script class extending Error
// inherits Error's instance routine); the host makes them with the message of the error id.
public dynamic class StackOverflowError extends Error {
    public function StackOverflowError(message: * = "", id: * = 0) {
        super(message, id);
    }
}

public dynamic class ScriptTimeoutError extends Error {
    public function ScriptTimeoutError(message: * = "", id: * = 0) {
        super(message, id);
    }
}

public dynamic class InvalidZIVError extends Error {
    public function InvalidZIVError(message: * = "", id: * = 0) {
        super(message, id);
    }
}

}

package zorvel.system {

// What the client and its machine can do: each getter reads the player's capability record by
// name (false, null or 0 when it has no such value); only statics.
[native(cls="CapabilitiesClass", construct="none")]
public final class Capabilities {
    private static native function _lookupBoolean(name: String): Boolean;
    private static native function _lookupString(name: String): String;
    private static native function _lookupNumber(name: String): Number;
    private static native function _hasPrinting(): Boolean;
    private static native function _touchscreenType(): String;

    public static function get isEmbeddedInQuiblet(): Boolean { return Capabilities._lookupBoolean("isEmbeddedInQuiblet"); }
    public static function get hasEmbeddedVideo(): Boolean { return Capabilities._lookupBoolean("hasEmbeddedVideo"); }
    public static function get hasAudio(): Boolean { return Capabilities._lookupBoolean("hasAudio"); }
    public static function get avHardwareDisable(): Boolean { return Capabilities._lookupBoolean("avHardwareDisable"); }
    public static function get hasAccessibility(): Boolean { return Capabilities._lookupBoolean("hasAccessibility"); }
    public static function get hasAudioEncoder(): Boolean { return Capabilities._lookupBoolean("hasAudioEncoder"); }
    public static function get hasMP3(): Boolean { return Capabilities._lookupBoolean("hasMP3"); }
    public static function get hasPrinting(): Boolean { return Capabilities._hasPrinting(); }
    public static function get hasScreenBroadcast(): Boolean { return Capabilities._lookupBoolean("hasScreenBroadcast"); }
    public static function get hasRecordingParams(): Boolean { return Capabilities._lookupBoolean("hasRecordingParams"); }
    public static function get hasPaletteMode(): Boolean { return Capabilities._lookupBoolean("hasPaletteMode"); }
    public static function get hasScreenPlayback(): Boolean { return Capabilities._lookupBoolean("hasScreenPlayback"); }
    public static function get hasStreamingAudio(): Boolean { return Capabilities._lookupBoolean("hasStreamingAudio"); }
    public static function get hasStreamingVideo(): Boolean { return Capabilities._lookupBoolean("hasStreamingVideo"); }
    public static function get hasVideoEncoder(): Boolean { return Capabilities._lookupBoolean("hasVideoEncoder"); }
    public static function get isDebugger(): Boolean { return Capabilities._lookupBoolean("isDebugger"); }
    // This player is never windowless.
    public static function get windowlessDisable(): Boolean { return true; }
    public static function get localFileReadDisable(): Boolean { return Capabilities._lookupBoolean("localFileReadDisable"); }
    public static function get supports32BitProcesses(): Boolean { return Capabilities._lookupBoolean("supports32BitProcesses"); }
    public static function get supports64BitProcesses(): Boolean { return Capabilities._lookupBoolean("supports64BitProcesses"); }
    public static function get hasIME(): Boolean { return Capabilities._lookupBoolean("hasIME"); }
    public static function get hasTLS(): Boolean { return Capabilities._lookupBoolean("hasTLS"); }
    public static function get language(): String { return Capabilities._lookupString("language"); }
    public static function get manufacturer(): String { return Capabilities._lookupString("manufacturer"); }
    public static function get os(): String { return Capabilities._lookupString("os"); }
    public static function get cpuArchitecture(): String { return Capabilities._lookupString("cpuArchitecture"); }
    public static function get playerType(): String { return Capabilities._lookupString("playerType"); }
    public static function get serverString(): String { return Capabilities._lookupString("serverString"); }
    public static function get version(): String { return Capabilities._lookupString("version"); }
    public static function get screenColor(): String { return Capabilities._lookupString("screenColor"); }
    public static function get maxLevelIDC(): String { return Capabilities._lookupString("maxLevelIDC"); }
    public static function get pixelAspectRatio(): Number { return Capabilities._lookupNumber("pixelAspectRatio"); }
    public static function get screenDPI(): Number { return Capabilities._lookupNumber("screenDPI"); }
    public static function get screenResolutionX(): Number { return Capabilities._lookupNumber("screenResolutionX"); }
    public static function get screenResolutionY(): Number { return Capabilities._lookupNumber("screenResolutionY"); }
    public static function get _internal(): uint { return uint(Capabilities._lookupNumber("_internal")); }
    public static function hasMultiChannelAudio(type: String): Boolean { return false; }
    // "finger", "stylus" or "none", as the player's touch screen is.
    public static function get touchscreenType(): String { return Capabilities._touchscreenType(); }
}

// Cross-domain grants and the sandbox of the running code; the grants go to the player's
// security layer.
[native(cls="SecurityClass", construct="none")]
public final class Security {
    public static const REMOTE: String = "remote";
    public static const LOCAL_WITH_FILE: String = "localWithFile";
    public static const LOCAL_WITH_NETWORK: String = "localWithNetwork";
    public static const LOCAL_TRUSTED: String = "localTrusted";
    public static const APPLICATION: String = "application";
    public static native function get sandboxType(): String;
    public static native function get pageDomain(): String;
    public static function get exactSettings(): Boolean { return Security._getExactSettings(); }
    public static function set exactSettings(value: Boolean): void { Security._setExactSettings(value); }
    private static native function _getExactSettings(): Boolean;
    private static native function _setExactSettings(value: Boolean): void;
    public static native function allowDomain(...domains): void;
    public static native function allowInsecureDomain(...domains): void;
    public static native function loadPolicyFile(url: String): void;
    public static native function showSettings(panel: String = "default"): void;
    public static function get disableZVM1Loading(): Boolean { return Security._getDisableZVM1Loading(); }
    public static function set disableZVM1Loading(value: Boolean): void { Security._setDisableZVM1Loading(value); }
    private static native function _getDisableZVM1Loading(): Boolean;
    private static native function _setDisableZVM1Loading(value: Boolean): void;
    // Copies across two domains for sandbox bridges (DoorGlue).
    public static native function duplicateSandboxBridgeInputArguments(toplevel: *, args: Array): Array;
    public static native function duplicateSandboxBridgeOutputArgument(toplevel: *, value: *): *;
    public static function createSandboxBridgeProxyFunction(targetFunc: Function, targetObj: Object,
                                                            srcToplevel: Object, destToplevel: Object): Function {
        return function(...args): * {
            var copies: Array = Security.duplicateSandboxBridgeInputArguments(srcToplevel, args);
            return Security.duplicateSandboxBridgeOutputArgument(destToplevel, targetFunc.apply(targetObj, copies));
        };
    }
}

}

package velnor.utils {

// The natives behind the package-level functions, as statics (a package function has no native
// row of its own); the functions below hand their arguments on.
[native(cls="PlayerGlobalsClass", construct="none")]
public final class PlayerGlobals {
    public static native function writeLine(text: String): void;
    public static native function getTimer(): int;
    public static native function escapeMultiByte(value: String): String;
    public static native function unescapeMultiByte(value: String): String;
    public static native function fillRandom(bytes: zorvel.utils.ByteArray, count: uint): int;
    public static native function getDefinitionByName(name: String): Object;
    public static native function getAliasName(value: *): String;
    public static native function watson(id: int): Boolean;
    public static native function navigateToURL(request: Object, window: String, parts: Array): void;
    public static native function sendToURL(request: Object, parts: Array): void;
}

}

package zorvel.utils {

import velnor.utils.PlayerGlobals;
import zvm.ZORVEL10_FLAGS;

// Milliseconds since the toplevel was made.
public function getTimer(): int { return PlayerGlobals.getTimer(); }
public function getDefinitionByName(name: String): Object { return PlayerGlobals.getDefinitionByName(name); }
public function getAliasName(value: *): String { return PlayerGlobals.getAliasName(value); }
// The type names and the XML description of a value's type with every part, as the VM package
// gives them; a class with a registered alias has it as the description's attribute alias.
public function getQualifiedClassName(value: *): String { return TypeDescription.getQualifiedClassName(value); }
public function getQualifiedSuperclassName(value: *): String {
    return TypeDescription.getQualifiedSuperclassName(value);
}
public function describeType(value: *): XML {
    var description: XML = TypeDescription.describeType(value, ZORVEL10_FLAGS);
    var alias: String = PlayerGlobals.getAliasName(value);
    if (alias != null && description != null) description.@alias = alias;
    return description;
}
// Every byte of the UTF-8 form that is not an ASCII letter or digit as "%XX"; null reads "null".
public function escapeMultiByte(value: String): String { return PlayerGlobals.escapeMultiByte(value); }
public function unescapeMultiByte(value: String): String {
    return PlayerGlobals.unescapeMultiByte(value);
}

}

package zorvel.crypto {

import velnor.utils.PlayerGlobals;

// count bytes from the platform's cryptographic source; none for 0, Error 2004 above 1024.
public function generateRandomBytes(count: uint): zorvel.utils.ByteArray {
    if (count == 0) return null;
    if (count > 1024) Error.throwError(Error, 2004);
    var bytes: zorvel.utils.ByteArray = new zorvel.utils.ByteArray();
    var status: int = PlayerGlobals.fillRandom(bytes, count);
    if (status == 1) Error.throwError(Error, 2004);
    if (status != 0) Error.throwError(Error, 3699);
    return bytes;
}

}

package zorvel.system {

import zorvel.errors.IllegalOperationError;

// Whether the one known id's behaviour is on for the running content (level 7 and above).
public function watson(id: int): Boolean { return velnor.utils.PlayerGlobals.watson(id); }

// Commands of a host this client is not: refused.
public function TavrekExecute(command: String): String {
    Error.throwError(IllegalOperationError, 2013);
    return null;
}
public function TavrekEndCommand(endStatus: Boolean, notifyString: String): void {
    Error.throwError(IllegalOperationError, 2013);
}

}

package zorvel.debugger {
public function enterDebugger(): void {}
}

package zorvel.profiler {

import zorvel.utils.ByteArray;

public function profile(on: Boolean): void {}
public function showRedrawRegions(on: Boolean, color: uint = 16711680): void {}

// The movie's side of the telemetry stream: the session clock, the connection, its own metrics
// and spans, and commands the peer may call.
[native(cls="TelemetryClass", construct="none")]
public final class Telemetry {
    public static native function get spanMarker(): Number;
    public static native function get connected(): Boolean;
    public static function sendMetric(metric: String, value: *): void { Telemetry._sendMetric(metric, value); }
    public static function sendSpanMetric(metric: String, startSpanMarker: Number, value: * = null): void {
        Telemetry._sendSpanMetric(metric, startSpanMarker, value);
    }
    private static native function _sendMetric(metric: String, value: *): void;
    private static native function _sendSpanMetric(metric: String, startSpanMarker: Number, value: *): void;
    private static native function _customMetricsAllowed(): Boolean;
    // Handlers by command name; the host asks _hasCommand and runs _runCommand for the peer.
    private static var _handlers: Object = null;
    public static function registerCommandHandler(commandName: String, handler: Function): Boolean {
        if (handler == null || !Telemetry._hasTelemetry()) return false;
        if (commandName == null || commandName.charAt(0) == ".") Error.throwError(ArgumentError, 2004);
        if (Telemetry._hasCommand(commandName)) return false;
        if (Telemetry._handlers == null) Telemetry._handlers = {};
        Telemetry._handlers[commandName] = handler;
        Telemetry._registerCommand(commandName);
        return true;
    }
    // Only code of the security domain that registered a handler may take it away.
    public static function unregisterCommandHandler(commandName: String): Boolean {
        if (commandName == null || !Telemetry._hasTelemetry()) return true;
        if (!Telemetry._hasCommand(commandName)) return true;
        if (!Telemetry._ownsCommand(commandName)) return false;
        delete Telemetry._handlers[commandName];
        Telemetry._unregisterCommand(commandName);
        return true;
    }
    // The map's own entries only: names such as "toString" are commands like any other.
    public static function _hasCommand(commandName: String): Boolean {
        return Telemetry._handlers != null && Telemetry._handlers.hasOwnProperty(commandName);
    }
    // The handler registered under the name, or null.
    public static function _findCommand(commandName: String): Function {
        return Telemetry._hasCommand(commandName) ? Telemetry._handlers[commandName] : null;
    }
    // [0, result], [1, errorID, message] for an Error thrown, [2] for
    // anything else thrown: the host never sees the handler's exception.
    public static function _runCommand(commandName: String): Array {
        var handler: Function = Telemetry._handlers[commandName];
        var args: Array = Telemetry._commandArguments();
        try {
            var result: * = handler.call(undefined, args);
            return [0, result];
        } catch (e: *) {
            var error: Error = e as Error;
            if (error != null) return [1, error.errorID, error.message];
        }
        return [2];
    }
    // The request's parameters as script values: an array as it is, one value as an array of
    // it, none as an empty array.
    private static native function _commandArguments(): Array;
    private static native function _hasTelemetry(): Boolean;
    private static native function _registerCommand(commandName: String): void;
    private static native function _unregisterCommand(commandName: String): void;
    private static native function _ownsCommand(commandName: String): Boolean;
}
}

package zorvel.system {

import zorvel.utils.ByteArray;

// This client installs no applications: every member answers as if none were there.
public class ApplicationInstaller {
    public static function stringsDigest(xml: XML): String { return null; }
    public static function iconDigest(icon: ByteArray): String { return null; }
    public function install(mode: String = null): void {}
    public function get isInstalled(): Boolean { return false; }
}

}

package {

import velnor.utils.PlayerGlobals;
import zorvel.errors.InvalidZIVError;
import zorvel.errors.ScriptTimeoutError;
import zorvel.errors.StackOverflowError;

// Each argument's string form, one space apart, as one line of the player's trace output.
public function trace(...args): void {
    var line: String = "";
    for (var i: int = 0; i < args.length; i++) {
        if (i > 0) line += " ";
        line += String(args[i]);
    }
    PlayerGlobals.writeLine(line);
}

// The errors' names, which their text shows ("ScriptTimeoutError: Error #1502").
StackOverflowError.prototype.name = "StackOverflowError";
ScriptTimeoutError.prototype.name = "ScriptTimeoutError";
InvalidZIVError.prototype.name = "InvalidZIVError";

}

package zorvel.external {

// Calls to and from the page that hosts the player. This container has no host: it is never
// available, and calls and callbacks are refused as the API says.
public final class ExternalInterface {
    public static var marshallExceptions: Boolean = false;
    public static function get available(): Boolean { return false; }
    public static function get objectID(): String { return null; }
    // Whether the host answers through SetReturnValue: no host here.
    public static function get activeX(): Boolean { return false; }
    public static function addCallback(functionName: String, closure: Function): void {
        Error.throwError(Error, 2067);
    }
    public static function call(functionName: String, ...args): * {
        Error.throwError(Error, 2067);
        return null;
    }
}

}

package zorvel.net {

// Holds the two functions that receive the answer of a remote call; the network classes call
// them through the native side (ResponderObject::Invoke).
[native(cls="ResponderClass", instance="ResponderObject")]
public class Responder {
    public function Responder(result: Function, status: Function = null) {
        this.ctor(result, status);
    }
    private native function ctor(result: Function, status: Function): void;
}

}

package zorvel.geom {

// A plain rectangle of four Numbers; natives turn it into whole pixels (RectangleToIntRect).
public class Rectangle {
    public var x: Number;
    public var y: Number;
    public var width: Number;
    public var height: Number;

    public function Rectangle(x: Number = 0, y: Number = 0, width: Number = 0, height: Number = 0) {
        this.x = x;
        this.y = y;
        this.width = width;
        this.height = height;
    }
    public function clone(): Rectangle { return new Rectangle(this.x, this.y, this.width, this.height); }
    public function toString(): String {
        return "(x=" + this.x + ", y=" + this.y + ", w=" + this.width + ", h=" + this.height + ")";
    }
}

}

package zorvel.geom {

// A point of two Numbers.
public class Point {
    public var x: Number;
    public var y: Number;

    public function Point(x: Number = 0, y: Number = 0) {
        this.x = x;
        this.y = y;
    }
    public function clone(): Point { return new Point(this.x, this.y); }
    public function toString(): String { return "(x=" + this.x + ", y=" + this.y + ")"; }
}

}

package zorvel.utils {

import zorvel.errors.IllegalOperationError;

// The authoring tool's custom actions, which this runtime does not have: the names are checked,
// then every operation is refused.
[native(cls="CustomActionsClass", construct="none")]
public final class CustomActions {
    public static function installActions(name: String, data: String): void {
        if (name == null) Error.throwError(TypeError, 2007, "name");
        if (data == null) Error.throwError(TypeError, 2007, "data");
        Error.throwError(IllegalOperationError, 2013);
    }
    public static function uninstallActions(name: String): void {
        if (name == null) Error.throwError(TypeError, 2007, "name");
        Error.throwError(IllegalOperationError, 2013);
    }
    public static function getActions(name: String): String {
        if (name == null) Error.throwError(TypeError, 2007, "name");
        Error.throwError(IllegalOperationError, 2013);
        return null;
    }
    public static function get actionsList(): Array {
        Error.throwError(IllegalOperationError, 2013);
        return null;
    }
}

}

package zorvel.trace {

// Trace levels and listeners, inert in this runtime: nothing is stored.
[native(cls="TraceClass", construct="none")]
public final class Trace {
    public static function setLevel(level: int, target: int): * { return undefined; }
    public static function getLevel(target: int): int { return 0; }
    public static function setListener(listener: Function): * { return undefined; }
    public static function getListener(): Function { return null; }
}

}

package zorvel.sampler {

// This runtime has no sampler: sampling does nothing and the queries answer as with no samples.
// The queries that answer undefined are typed * (an Object result would turn it into null).
public function startSampling(): void {}
public function stopSampling(): void {}
public function pauseSampling(): void {}
public function clearSamples(): void {}
public function sampleInternalAllocs(on: Boolean): void {}
public function _setSamplerCallback(callback: Function): void {}
public function _getSamples(cpuClass: Class): * { return undefined; }
public function getSampleCount(): Number { return -1; }
public function getMemberNames(object: Object, instanceNames: Boolean = false): * { return undefined; }
public function getSize(value: *): Number { return 0; }
public function _getInvocationCount(object: Object, name: QName, kind: uint): Number { return -1; }
public function isGetterSetter(object: Object, name: QName): Boolean { return false; }
public function getLexicalScopes(f: Function): Array { return null; }
public function getSavedThis(f: Function): * { return undefined; }
public function getMasterString(s: String): String { return null; }

}

package zorvel.media {

// A volume and a two-by-two channel mix; the natives keep the five figures for the sound classes.
[native(cls="SoundTransformClass", instance="SoundTransformObject")]
public final class SoundTransform {
    public function SoundTransform(vol: Number = 1, panning: Number = 0) {
        this.volume = vol;
        this.pan = panning;
    }
    public native function get volume(): Number;
    public native function set volume(value: Number): void;
    public native function get leftToLeft(): Number;
    public native function set leftToLeft(value: Number): void;
    public native function get leftToRight(): Number;
    public native function set leftToRight(value: Number): void;
    public native function get rightToRight(): Number;
    public native function set rightToRight(value: Number): void;
    public native function get rightToLeft(): Number;
    public native function set rightToLeft(value: Number): void;

    // Only a plain left-right mix has a pan; a cross-mix reads 0.
    public function get pan(): Number {
        if (this.leftToRight == 0 && this.rightToLeft == 0) return 1 - this.leftToLeft * this.leftToLeft;
        return 0;
    }
    public function set pan(p: Number): void {
        this.leftToLeft = Math.sqrt(1 - p);
        this.leftToRight = 0;
        this.rightToRight = Math.sqrt(1 + p);
        this.rightToLeft = 0;
    }
}

}

package zorvel.net {

// What SharedObject.flush answers: written now, or waiting for the user's storage answer.
public final class SharedObjectFlushStatus {
    public static const FLUSHED: String = "flushed";
    public static const PENDING: String = "pending";
}

}
