// The system classes that need the event classes: System and the input method it hands out.
package zorvel.system {

import zorvel.events.EventDispatcher;
import zorvel.system.Devices;

// The input method of the player's main view. Only the main player changes it; a worker's
// player reads it as off.
[native(cls="IMEClass", instance="IMEObject", construct="native")]
public final class IME extends EventDispatcher {
    public function IME() {
        super();
    }
    public static function get isSupported(): Boolean { return IME._checkSupported(); }
    public static native function _checkSupported(): Boolean;
    public static function get enabled(): Boolean { return IME._getEnabled(); }
    public static function set enabled(value: Boolean): void { IME._setEnabled(value); }
    public static function get conversionMode(): String { return IME._getConversionMode(); }
    public static function set conversionMode(mode: String): void { IME._setConversionMode(mode); }
    private static native function _getEnabled(): Boolean;
    private static native function _setEnabled(value: Boolean): void;
    private static native function _getConversionMode(): String;
    private static native function _setConversionMode(mode: String): void;
    public static native function setCompositionString(composition: String): void;
    public static native function doConversion(): void;
    public static native function compositionSelectionChanged(start: int, end: int): void;
    public static native function compositionAbandoned(): void;
}

[native(cls="SystemClass", construct="none")]
public final class System {
    public static native function get totalMemory(): uint;
    public static native function get totalMemoryNumber(): Number;
    public static native function get freeMemory(): Number;
    public static native function get privateMemory(): Number;
    public static function get useCodePage(): Boolean { return System._getUseCodePage(); }
    public static function set useCodePage(value: Boolean): void { System._setUseCodePage(value); }
    private static native function _getUseCodePage(): Boolean;
    private static native function _setUseCodePage(value: Boolean): void;
    public static native function get vmVersion(): String;
    public static native function exit(code: uint): void;
    public static native function setClipboard(string: String): void;
    public static function gc(): void {}
    public static function pause(): void {}
    public static function resume(): void {}
    public static function get crashHandlingURL(): String { return null; }
    public static function set crashHandlingURL(value: String): void {}
    // A full collection now when the collector's budget is used up past the fraction (0.25 to 1).
    public static function pauseForGCIfCollectionImminent(imminence: Number = 0.75): void {
        System._collectIfImminent(isNaN(imminence) ? 0.75 : imminence);
    }
    private static native function _collectIfImminent(imminence: Number): void;
    // The process's processor time, for privileged content only (0 for any other).
    public static native function get processCPUUsage(): Number;
    // Made on first read and kept; a worker's player has no input method.
    public static function get ime(): IME {
        if (!System._isMainPlayer()) return null;
        if (System.s_ime == null) System.s_ime = System._makeIme();
        return System.s_ime;
    }
    public static function get devices(): Devices {
        if (System.s_devices == null) System.s_devices = new Devices();
        return System.s_devices;
    }
    private static var s_ime: IME = null;
    private static var s_devices: Devices = null;
    private static native function _isMainPlayer(): Boolean;
    private static native function _makeIme(): IME;
    // Cuts the node's tree apart at once instead of waiting for the collector.
    public static function disposeXML(node: XML): void {
        if (node != null) System._disposeXML(node);
    }
    private static native function _disposeXML(node: XML): void;
    public static function get throttling(): Boolean { return System._getThrottling(); }
    public static function set throttling(value: Boolean): void { System._setThrottling(value); }
    private static native function _getThrottling(): Boolean;
    private static native function _setThrottling(value: Boolean): void;
}

}
