// The clipboard of script: its format names, transfer modes and the script half of Clipboard (the
// argument checks, the mapping of the text formats onto natives and the reference/clone scheme of
// custom formats). The native side (ClipboardGlue) works on the platform's clipboard.
package zorvel.desktop {

import zorvel.errors.IllegalOperationError;
import zorvel.utils.ByteArray;
import zorvel.utils.Dictionary;

public final class ClipboardFormats {
    internal static const ZORVEL_PREFIX: String = "zorvel:";
    internal static const VEX_PREFIX: String = "vex:";
    internal static const REFERENCE_PREFIX: String = "vex:reference:";
    internal static const SERIALIZATION_PREFIX: String = "vex:serialization:";
    public static const TEXT_FORMAT: String = "vex:text";
    public static const HTML_FORMAT: String = "vex:html";
    public static const RICH_TEXT_FORMAT: String = "vex:rtf";
    public static const URL_FORMAT: String = "vex:url";
    public static const FILE_LIST_FORMAT: String = "vex:file list";
    public static const BITMAP_FORMAT: String = "vex:bitmap";
    public static const FILE_PROMISE_LIST_FORMAT: String = "vex:file promise list";
}

public final class ClipboardTransferMode {
    public static const ORIGINAL_PREFERRED: String = "originalPreferred";
    public static const ORIGINAL_ONLY: String = "originalOnly";
    public static const CLONE_PREFERRED: String = "clonePreferred";
    public static const CLONE_ONLY: String = "cloneOnly";
}

[native(cls="ClipboardClass", instance="ClipboardObject")]
public class Clipboard {
    private static const LIFETIME_ERROR: String = "Attempt to access a dead clipboard";
    private static const READ_ACCESS_ERROR: String = "Reading from clipboard not permitted in this context";
    private static const WRITE_ACCESS_ERROR: String = "Writing to clipboard not permitted in this context";
    private static var _fromZorvel: Dictionary;
    private static var _toZorvel: Dictionary;
    private static var _wasFormatMapInitialized: Boolean = false;

    public function Clipboard() { Clipboard.initFormatMap(); }

    public static native function get generalClipboard(): Clipboard;
    public native function get formats(): Array;
    public native function clear(): void;
    public native function clearData(format: String): void;

    private native function get alive(): Boolean;
    private native function get canReadContents(): Boolean;
    private native function get canWriteContents(): Boolean;
    private native function get dwzVersion(): int;
    private native function getObjectReference(format: String): *;
    private native function putObjectReference(format: String, value: *): void;
    private native function getString(): String;
    private native function putString(text: String): void;
    private native function getHTML(): String;
    private native function putHTML(text: String): void;
    private native function getRTF(): ByteArray;
    private native function putRTF(bytes: ByteArray): void;
    private native function getByteArray(format: String): ByteArray;
    private native function putByteArray(format: String, bytes: ByteArray): void;
    private native function nativeSetHandler(format: String, handler: Function): void;
    private native function setHandlerStoringData(flag: Boolean): void;

    private static function initFormatMap(): void {
        if (Clipboard._wasFormatMapInitialized) return;
        Clipboard._fromZorvel = new Dictionary();
        Clipboard._toZorvel = new Dictionary();
        Clipboard.addFormatMapping(ClipboardFormats.TEXT_FORMAT, function(c: Clipboard, d: *): void { c.putString(String(d)); },
                         function(c: Clipboard): * { return c.getString(); });
        Clipboard.addFormatMapping(ClipboardFormats.HTML_FORMAT, function(c: Clipboard, d: *): void { c.putHTML(String(d)); },
                         function(c: Clipboard): * { return c.getHTML(); });
        Clipboard.addFormatMapping(ClipboardFormats.RICH_TEXT_FORMAT,
                         function(c: Clipboard, d: *): void { c.putRTF(d as ByteArray); },
                         function(c: Clipboard): * { return c.getRTF(); });
        Clipboard._wasFormatMapInitialized = true;
    }

    private static function addFormatMapping(format: String, writer: Function, reader: Function): void {
        Clipboard._fromZorvel[format] = writer;
        Clipboard._toZorvel[format] = reader;
    }

    private static function isSystemFormat(format: String): Boolean {
        return format.indexOf(ClipboardFormats.ZORVEL_PREFIX) == 0 || format.indexOf(ClipboardFormats.VEX_PREFIX) == 0;
    }

    private static function isUnwritable(format: String): Boolean {
        return format == ClipboardFormats.URL_FORMAT || format == ClipboardFormats.FILE_LIST_FORMAT ||
               format == ClipboardFormats.BITMAP_FORMAT || format == ClipboardFormats.FILE_PROMISE_LIST_FORMAT;
    }

    private function checkAccess(read: Boolean, write: Boolean): void {
        if (!this.alive) throw new IllegalOperationError(Clipboard.LIFETIME_ERROR);
        if (read && !this.canReadContents) throw new SecurityError(Clipboard.READ_ACCESS_ERROR);
        if (write && !this.canWriteContents) throw new SecurityError(Clipboard.WRITE_ACCESS_ERROR);
    }

    public function setData(format: String, data: Object, serializable: Boolean = true): Boolean {
        if (format == null || data == null) {
            if (this.dwzVersion >= 10) Error.throwError(TypeError, 2007, format == null ? "format" : "data");
            if (format == null) return false;
        }
        if (Clipboard.isUnwritable(format)) return false;
        this.checkAccess(false, true);
        return this.convertZorvelFormat(format, data, serializable);
    }

    public function setDataHandler(format: String, handler: Function, serializable: Boolean = true): Boolean {
        if (this.dwzVersion >= 10) {
            if (format == null) Error.throwError(TypeError, 2007, "format");
            if (handler == null) Error.throwError(TypeError, 2007, "handler");
        }
        if (Clipboard.isUnwritable(format)) return false;
        this.checkAccess(false, true);
        var self: Clipboard = this;
        var wrapper: Function = function(): void {
            var result: * = handler();
            var data: Object = result is Object ? result : null;
            self.setHandlerStoringData(true);
            self.setData(format, data, serializable);
            self.setHandlerStoringData(false);
        };
        if (Clipboard.isSystemFormat(format)) {
            if (Clipboard._fromZorvel[format] == null) return false;
            this.nativeSetHandler(format, wrapper);
        } else {
            this.nativeSetHandler(ClipboardFormats.REFERENCE_PREFIX + format, wrapper);
            if (serializable) this.nativeSetHandler(ClipboardFormats.SERIALIZATION_PREFIX + format, wrapper);
        }
        return true;
    }

    public function getData(format: String, transferMode: String = "originalPreferred"): Object {
        this.checkAccess(true, false);
        var r: * = this.convertNativeFormat(format);
        if (r) return r;
        if (transferMode == ClipboardTransferMode.ORIGINAL_PREFERRED) {
            r = this.getOriginal(format);
            if (r == null) r = this.getClone(format);
        } else if (transferMode == ClipboardTransferMode.ORIGINAL_ONLY) {
            r = this.getOriginal(format);
        } else if (transferMode == ClipboardTransferMode.CLONE_PREFERRED) {
            r = this.getClone(format);
            if (r == null) r = this.getOriginal(format);
        } else if (transferMode == ClipboardTransferMode.CLONE_ONLY) {
            r = this.getClone(format);
        } else {
            throw new Error("Illegal value for transferMode: " + transferMode);
        }
        return r;
    }

    public function hasFormat(format: String): Boolean {
        this.checkAccess(false, false);
        var list: Array = this.formats;
        return list != null && list.indexOf(format) >= 0;
    }

    private function getOriginal(format: String): Object {
        return this.convertNativeFormat(ClipboardFormats.REFERENCE_PREFIX + format);
    }

    private function getClone(format: String): Object {
        return this.convertNativeFormat(ClipboardFormats.SERIALIZATION_PREFIX + format);
    }

    private function convertNativeFormat(format: String): * {
        var reader: Function = Clipboard._toZorvel[format] as Function;
        if (reader != null) return reader(this);
        if (format.indexOf(ClipboardFormats.REFERENCE_PREFIX) == 0) return this.getObjectReference(format);
        if (format.indexOf(ClipboardFormats.SERIALIZATION_PREFIX) == 0) return this.getDeserialization(format);
        return undefined;
    }

    private function getDeserialization(format: String): Object {
        var bytes: ByteArray = this.getByteArray(format);
        if (bytes == null) return null;
        return bytes.readObject();
    }

    private function putSerialization(format: String, value: *): void {
        var bytes: ByteArray = new ByteArray();
        bytes.writeObject(value);
        this.putByteArray(format, bytes);
    }

    private function convertZorvelFormat(format: String, data: *, serializable: Boolean): Boolean {
        if (Clipboard.isSystemFormat(format)) {
            var writer: Function = Clipboard._fromZorvel[format] as Function;
            if (writer == null) return false;
            writer(this, data);
            return true;
        }
        this.putObjectReference(ClipboardFormats.REFERENCE_PREFIX + format, data);
        if (serializable) this.putSerialization(ClipboardFormats.SERIALIZATION_PREFIX + format, data);
        return true;
    }
}
}
