// The script face of the player's window: title, size limits, palette mode, always-in-front,
// resizing and closing, forwarded to the platform window the host binds (WindowGlue). Without a
// platform window every member answers null, false or 0 and changes nothing.
package zorvel.display {

import zorvel.display.Stage;
import zorvel.events.EventDispatcher;
import zorvel.geom.Point;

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
}

}
