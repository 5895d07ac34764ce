// The script face of the player's window: title, size limits, palette mode, always-in-front,
// resizing and closing, forwarded to the platform window the host binds (WindowGlue). Without a
// platform window every member answers null, false or 0 and changes nothing.
package zorvel.display {

import zorvel.display.Stage;
import zorvel.events.EventDispatcher;
import zorvel.geom.Point;
import zorvel.geom.Rectangle;

[native(cls="WindowClass", instance="WindowObject")]
public class Window extends EventDispatcher {
    private var m_stage: Stage;
    public function Window() {
        // A worker's player has no window: IllegalOperationError 3731, before anything is made.
        Window._checkPlayer();
        super();
        this._bind();
    }
    public function get stage(): Stage { return this.m_stage; }
    // The stage takes its window as it is made; a window keeps its first stage.
    public function _attachStage(stage: Stage): void {
        if (this.m_stage == null) this.m_stage = stage;
    }

    public native function get title(): String;
    public native function set title(value: String): void;
    public native function close(): void;
    public function globalToScreen(point: Point): Point {
        if (point == null || !this._hasWindow()) return null;
        return new Point(this._screenX(point.x, point.y), this._screenY(point.x, point.y));
    }
    public function get _minSize(): Point {
        if (!this._hasWindow()) return null;
        return new Point(this._minWidth(), this._minHeight());
    }
    public function set _minSize(size: Point): void {
        if (size != null) this._setMinSize(size.x, size.y);
    }
    public function get minSize(): Point { return this._minSize; }
    public function set minSize(size: Point): void {
        if (size == null) throw new ArgumentError("Error #2007: Parameter size must be non-null.", 2007);
        if (isNaN(size.x) || isNaN(size.y)) throw new ArgumentError("Error #2004: One of the parameters is invalid.", 2004);
        this._minSize = size;
    }
    public native function get alwaysInFront(): Boolean;
    public native function set alwaysInFront(value: Boolean): void;
    public native function canStartPalette(): Boolean;
    public native function setPaletteMode(on: Boolean, width: uint = 300, height: uint = 400): void;
    public native function getPaletteMode(): Boolean;
    public native function setPaletteDimension(width: uint = 300, height: uint = 400): void;
    public native function startResize(edges: String = "BR"): void;

    // The frame on the screen in pixels; null without a window. Its sides one by one go through it.
    public function get bounds(): Rectangle {
        if (!this._hasWindow()) return null;
        return new Rectangle(this._bound(0), this._bound(1), this._bound(2), this._bound(3));
    }
    public function set bounds(rect: Rectangle): void {
        if (rect != null) this._setBounds(rect.x, rect.y, rect.width, rect.height);
    }
    public function get x(): Number { return this._hasWindow() ? this.bounds.x : 0; }
    public function set x(value: Number): void { this.changeBounds(0, value); }
    public function get y(): Number { return this._hasWindow() ? this.bounds.y : 0; }
    public function set y(value: Number): void { this.changeBounds(1, value); }
    public function get width(): Number { return this._hasWindow() ? this.bounds.width : 0; }
    public function set width(value: Number): void { this.changeBounds(2, value); }
    public function get height(): Number { return this._hasWindow() ? this.bounds.height : 0; }
    public function set height(value: Number): void { this.changeBounds(3, value); }
    private function changeBounds(side: int, value: Number): void {
        var rect: Rectangle = this.bounds;
        if (rect == null) return;
        if (side == 0) rect.x = value;
        else if (side == 1) rect.y = value;
        else if (side == 2) rect.width = value;
        else rect.height = value;
        this.bounds = rect;
    }

    private static const kDisplayStates: Array = ["normal", "minimized", "maximized", null, "dockedLeft", "dockedRight"];
    // Only for code that may script the main movie (SecurityError 2070); null for an unknown state.
    public function get displayState(): String {
        this._checkAccess();
        var state: int = this._displayState();
        if (state < 0 || state >= Window.kDisplayStates.length) return null;
        return Window.kDisplayStates[state];
    }
    public native function minimize(): void;
    public native function maximize(): void;
    public native function restore(): void;
    public native function get visible(): Boolean;
    public native function set visible(value: Boolean): void;
    public native function startMove(): Boolean;
    public function activate(): void {
        this._checkAccess();
        this._activate();
    }
    // The window takes the keys, as activate does.
    public function focus(): void { this._activate(); }
    public function get transparent(): Boolean {
        this._checkAccess();
        return this._isTransparent();
    }
    public function set transparent(value: Boolean): void {
        this._checkAccess();
        this._setTransparent(value);
    }
    // This window cannot dock to a screen edge.
    public function dockWindow(left: Boolean = true, animate: Boolean = true, margin: uint = 15): Boolean { return false; }
    // The palette follows the pointer from here (the window manager's move); the normal window does not.
    public function startWindowMove(): void {
        if (this.getPaletteMode()) this.startMove();
    }

    // What this window does not show: progress and the task bar's overlay.
    public function get maxProgress(): int { return 0; }
    public function set maxProgress(value: int): void {}
    public function get progress(): int { return 0; }
    public function set progress(value: int): void {}
    public function get progressState(): String { return "none"; }
    public function set progressState(value: String): void {}
    public function get taskbarOverlayIcon(): String { return "none"; }
    public function set taskbarOverlayIcon(value: String): void {}
    public function setTaskbarOverlayText(text: String, size: uint = 15, bold: Boolean = false,
                                          italic: Boolean = false): void {}
    public function set URLToOpenOnClose(url: String): void {}

    private static native function _checkPlayer(): void;
    private native function _bind(): void;
    private native function _hasWindow(): Boolean;
    private native function _screenX(x: Number, y: Number): Number;
    private native function _screenY(x: Number, y: Number): Number;
    private native function _minWidth(): Number;
    private native function _minHeight(): Number;
    private native function _setMinSize(width: Number, height: Number): void;
    // 0 left, 1 top, 2 width, 3 height of the frame.
    private native function _bound(side: int): Number;
    private native function _setBounds(x: Number, y: Number, width: Number, height: Number): void;
    // -1 without a window.
    private native function _displayState(): int;
    private native function _checkAccess(): void;
    private native function _activate(): void;
    private native function _isTransparent(): Boolean;
    private native function _setTransparent(on: Boolean): void;
}

}
