package zorvel.media {

import zorvel.errors.IllegalOperationError;
import zorvel.geom.Rectangle;
import zorvel.media.Camera;

// The screen as a camera: a Camera bound to the screen device, with the screen codec's and the
// cursor messages' settings of its camera core and the sharing options of the screen device.
// Without a camera core the core's members read their defaults and their setters do nothing;
// without a screen device its members raise TypeError 2501.
[native(cls="ScreenCameraClass", instance="ScreenCameraObject")]
public final class ScreenCamera extends Camera {
    public static const DESKTOP: String = "desktop";
    public static const APPLICATIONS: String = "applications";
    public static const WINDOWS: String = "windows";

    // The core's settings by their native index.
    private static const kZlibLevel: int = 0;
    private static const kBlockLimit: int = 1;
    private static const kColorDepth: int = 2;
    private static const kUsePrime: int = 3;
    private static const kUseShortDiffs: int = 4;
    private static const kCursorVisible: int = 5;
    // The screen device's flags by their native index.
    private static const kSimplified: int = 0;
    private static const kSecureDesktop: int = 1;
    private static const kSharingMenu: int = 2;
    private static const kMinimize: int = 3;
    private static const kPauseMenu: int = 4;
    private static const kPaused: int = 5;
    // The camera manager's flags by their native index.
    private static const kAllowParticipantView: int = 0;
    private static const kChangeParticipantView: int = 1;
    private static const kSuppressDialog: int = 2;

    public function ScreenCamera() {
        super();
    }

    // Every call makes a new object; the newest hears the camera's events.
    public static function getCamera(): ScreenCamera {
        var camera: ScreenCamera = new ScreenCamera();
        if (!camera._bindScreen()) return null;
        return camera;
    }

    public static function isCodecAvailable(codec: String): Boolean {
        return codec == "vp6" || codec == "h264" || codec == "screen" || codec == "screen2";
    }

    public function set accuracy(value: int): void {
        if (this._hasCore()) ScreenCamera._setAccuracy(value);
    }
    public function get zlibLevel(): int { return this._coreInt(ScreenCamera.kZlibLevel, 0); }
    public function set zlibLevel(value: int): void {
        if (!this._hasCore()) return;
        if (uint(value) > 9) Error.throwError(RangeError, 2006);
        this._setCoreInt(ScreenCamera.kZlibLevel, value);
    }
    public function get iBlockLimit(): int { return this._coreInt(ScreenCamera.kBlockLimit, 0); }
    public function set iBlockLimit(value: int): void {
        if (!this._hasCore()) return;
        if (uint(value) > 32) Error.throwError(RangeError, 2006);
        this._setCoreInt(ScreenCamera.kBlockLimit, value);
    }
    public function get usePrime(): Boolean { return this._coreInt(ScreenCamera.kUsePrime, 0) == 1; }
    public function set usePrime(value: Boolean): void { this._setCoreInt(ScreenCamera.kUsePrime, value ? 1 : 0); }
    public function get useShortDiffs(): Boolean { return this._coreInt(ScreenCamera.kUseShortDiffs, 0) == 1; }
    public function set useShortDiffs(value: Boolean): void {
        this._setCoreInt(ScreenCamera.kUseShortDiffs, value ? 1 : 0);
    }
    public function get colorDepth(): int { return this._coreInt(ScreenCamera.kColorDepth, 0); }
    public function set colorDepth(value: int): void {
        if (!this._hasCore()) return;
        if (value != 15 && value != 24) Error.throwError(ArgumentError, 2008, "colorDepth");
        this._setCoreInt(ScreenCamera.kColorDepth, value);
    }
    public function get cursorCapture(): Boolean { return this._coreInt(ScreenCamera.kCursorVisible, 1) == 1; }
    public function set cursorCapture(value: Boolean): void {
        this._setCoreInt(ScreenCamera.kCursorVisible, value ? 1 : 0);
    }
    public native function get adjustedFPS(): Number;
    public native function get cursorDataMessage(): String;
    public native function set cursorDataMessage(value: String): void;
    public native function get cursorDataMessageFrequency(): Number;
    public native function set cursorDataMessageFrequency(value: Number): void;

    public function get pause(): Boolean { return this._hasCore() && ScreenCamera.device(ScreenCamera.kPaused); }
    public function set pause(value: Boolean): void {
        if (this._hasCore() && ScreenCamera._hasDevice()) ScreenCamera._setDeviceFlag(ScreenCamera.kPaused, value);
    }
    public function get simplifiedSharing(): Boolean { return ScreenCamera.device(ScreenCamera.kSimplified); }
    public function set simplifiedSharing(value: Boolean): void { ScreenCamera.setDevice(ScreenCamera.kSimplified, value); }
    public function get secureDesktopSharing(): Boolean { return ScreenCamera.device(ScreenCamera.kSecureDesktop); }
    public function set secureDesktopSharing(value: Boolean): void {
        ScreenCamera.requireDevice();
        ScreenCamera._requireStageOwner();
        ScreenCamera.setDevice(ScreenCamera.kSecureDesktop, value);
    }
    public function get sharingMenuEnabled(): Boolean { return ScreenCamera.device(ScreenCamera.kSharingMenu); }
    public function set sharingMenuEnabled(value: Boolean): void { ScreenCamera.setDevice(ScreenCamera.kSharingMenu, value); }
    public function get minimizeWhenSharing(): Boolean { return ScreenCamera.device(ScreenCamera.kMinimize); }
    public function set minimizeWhenSharing(value: Boolean): void { ScreenCamera.setDevice(ScreenCamera.kMinimize, value); }
    public function get pauseMenuItemEnabled(): Boolean { return ScreenCamera.device(ScreenCamera.kPauseMenu); }
    public function set pauseMenuItemEnabled(value: Boolean): void { ScreenCamera.setDevice(ScreenCamera.kPauseMenu, value); }

    public function get sharedScreen(): int {
        this.requireUnmutedDevice();
        return ScreenCamera._sharedScreen();
    }
    public function get captureType(): String {
        this.requireUnmutedDevice();
        var mode: int = ScreenCamera._captureMode();
        if (mode == 0) return "desktop";
        if (mode == 1) return "windows";
        if (mode == 2) return "applications";
        if (mode == 3) return "secure desktop";
        return null;
    }
    public function get numSharedWindows(): int {
        this.requireUnmutedDevice();
        if (ScreenCamera._captureMode() != 1) Error.throwError(TypeError, 2501);
        return ScreenCamera._sharedWindowCount();
    }

    // The application allow and deny lists of secure desktop sharing; read back in the reverse of
    // the order set, without the elements that were not names.
    public function get applicationWhitelist(): Array { return ScreenCamera.appList(0); }
    public function set applicationWhitelist(names: Array): void { ScreenCamera.setAppList(0, names, "applicationWhitelist"); }
    public function get applicationBlacklist(): Array { return ScreenCamera.appList(1); }
    public function set applicationBlacklist(names: Array): void { ScreenCamera.setAppList(1, names, "applicationBlacklist"); }

    // When set, the cursor data messages of screen sharing also say whether the pointer is over
    // something that takes input.
    public static function get windowInteractivity(): Boolean { return ScreenCamera._windowInteractivity(); }
    public static function set windowInteractivity(value: Boolean): void { ScreenCamera._setWindowInteractivity(value); }

    // The selection dialog and its options, on the camera manager.
    public static function get allowParticipantViewSelection(): Boolean {
        return ScreenCamera._managerFlag(ScreenCamera.kAllowParticipantView);
    }
    public static function set allowParticipantViewSelection(value: Boolean): void {
        ScreenCamera._setManagerFlag(ScreenCamera.kAllowParticipantView, value);
    }
    public function get changeParticipantView(): Boolean {
        return ScreenCamera._managerFlag(ScreenCamera.kChangeParticipantView);
    }
    public function set changeParticipantView(value: Boolean): void {
        ScreenCamera._setManagerFlag(ScreenCamera.kChangeParticipantView, value);
    }
    public function get suppressDialog(): Boolean { return ScreenCamera._managerFlag(ScreenCamera.kSuppressDialog); }
    public function set suppressDialog(value: Boolean): void {
        ScreenCamera._setManagerFlag(ScreenCamera.kSuppressDialog, value);
    }
    // Types only ever join: "desktop" 1, "applications" 2, "windows" 4.
    public function set disabledCaptureType(type: String): void {
        if (type == null) Error.throwError(TypeError, 2007, "disabledType");
        if (type == "desktop") ScreenCamera._disableCaptureType(1);
        else if (type == "applications") ScreenCamera._disableCaptureType(2);
        else if (type == "windows") ScreenCamera._disableCaptureType(4);
        else Error.throwError(ArgumentError, 2008, "disabledType");
    }
    // Rectangles as whole-pixel edges; elements that are not rectangles are skipped.
    public function set playerNonTransparentRectangles(rects: Array): void {
        if (rects == null) Error.throwError(TypeError, 2007, "rectArray");
        ScreenCamera.requireDevice();
        ScreenCamera._clearPlayerRects();
        for (var i: int = 0; i < rects.length; i++) {
            if (rects[i] is Rectangle) ScreenCamera._addPlayerRect(rects[i]);
        }
    }
    public function closeDialog(): void {
        ScreenCamera.requireDevice();
        ScreenCamera._closeDialog();
    }
    // The dialog opens again at the screen camera's next access check.
    public function showDialog(): void {
        ScreenCamera.requireShareAllowed();
        ScreenCamera._askAgain(null);
    }
    public function showDialogType(type: String): void {
        if (type == null) Error.throwError(TypeError, 2007, "dialogtype");
        var stored: String = null;
        if (type == "desktop") stored = "fullScreen";
        else if (type == "applications") stored = "applications";
        else if (type == "windows") stored = "windows";
        else Error.throwError(ArgumentError, 2008, "dialogtype");
        ScreenCamera.requireShareAllowed();
        ScreenCamera._askAgain(stored);
    }
    private static function requireShareAllowed(): void {
        if (!ScreenCamera._shareAllowed()) Error.throwError(IllegalOperationError, 2037);
    }

    private static function appList(which: int): Array {
        var out: Array = [];
        var count: int = ScreenCamera._appListLength(which);
        for (var i: int = 0; i < count; i++) out.push(ScreenCamera._appName(which, i));
        return out;
    }
    private static function setAppList(which: int, names: Array, argument: String): void {
        if (names == null) Error.throwError(TypeError, 2007, argument);
        ScreenCamera.requireDevice();
        ScreenCamera._requireStageOwner();
        ScreenCamera._clearAppList(which);
        for (var i: int = 0; i < names.length; i++) {
            if (names[i] is String) ScreenCamera._addAppName(which, names[i]);
        }
    }

    // What is shared is told only once the participant allowed sharing.
    private function requireUnmutedDevice(): void {
        ScreenCamera.requireDevice();
        if (this._muted()) Error.throwError(TypeError, 2501);
    }
    private static function requireDevice(): void {
        if (!ScreenCamera._hasDevice()) Error.throwError(TypeError, 2501);
    }
    private static function device(which: int): Boolean {
        ScreenCamera.requireDevice();
        return ScreenCamera._deviceFlag(which);
    }
    private static function setDevice(which: int, value: Boolean): void {
        ScreenCamera.requireDevice();
        ScreenCamera._setDeviceFlag(which, value);
    }

    private native function _bindScreen(): Boolean;
    private native function _hasCore(): Boolean;
    private native function _coreInt(which: int, unbound: int): int;
    private native function _setCoreInt(which: int, value: int): void;
    private static native function _setAccuracy(value: int): void;
    private static native function _hasDevice(): Boolean;
    private static native function _deviceFlag(which: int): Boolean;
    private static native function _setDeviceFlag(which: int, value: Boolean): void;
    private static native function _captureMode(): int;
    private static native function _sharedWindowCount(): int;
    private static native function _requireStageOwner(): void;
    private static native function _clearAppList(which: int): void;
    private static native function _addAppName(which: int, name: String): void;
    private static native function _appListLength(which: int): int;
    private static native function _appName(which: int, index: int): String;
    private static native function _windowInteractivity(): Boolean;
    private static native function _setWindowInteractivity(value: Boolean): void;
    private static native function _managerFlag(which: int): Boolean;
    private static native function _setManagerFlag(which: int, value: Boolean): void;
    private static native function _disableCaptureType(bit: int): void;
    private static native function _closeDialog(): void;
    private static native function _clearPlayerRects(): void;
    private static native function _addPlayerRect(rect: Rectangle): void;
    private static native function _shareAllowed(): Boolean;
    private static native function _askAgain(type: String): void;
    private static native function _sharedScreen(): int;
    private native function _muted(): Boolean;
}

}
