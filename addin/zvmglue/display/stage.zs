// The stage: the root of the display tree that scripts see, made by the player (never by
// script) over its display list.
package zorvel.display {

import zorvel.geom.Rectangle;
import zorvel.display.DisplayObject;
import zorvel.display.DisplayObjectContainer;
import zorvel.display.InteractiveObject;
import zorvel.display.Window;
import zorvel.display.Stage3D;
import zorvel.media.StageVideo;

[native(cls="StageClass", instance="StageObject", construct="native")]
public class Stage extends DisplayObjectContainer {
    // The main player's stage is shown in its window; a worker's has none.
    private var m_window: Window;
    public function Stage() {
        super();
        if (Stage._isMainPlayer()) {
            this.m_window = new Window();
            this.m_window._attachStage(this);
        }
    }
    public function get window(): Window { return this.m_window; }
    // Null: no content here is privileged (nothing marks an embedding or a movie so).
    public function get displayContextInfo(): String { return null; }
    private static native function _isMainPlayer(): Boolean;
    public native function get frameRate(): Number;
    public native function set frameRate(value: Number): void;
    // The part of the stage that full screen shows (whole pixels); null while the whole stage does.
    public native function get fullScreenSourceRect(): Rectangle;
    public native function set fullScreenSourceRect(value: Rectangle): void;
    public native function invalidate(): void;
    public native function get scaleMode(): String;
    public native function set scaleMode(value: String): void;
    public native function get align(): String;
    public native function set align(value: String): void;
    public native function get stageWidth(): int;
    public native function set stageWidth(value: int): void;
    public native function get stageHeight(): int;
    public native function set stageHeight(value: int): void;
    public native function get color(): uint;
    public native function set color(value: uint): void;
    public native function get quality(): String;
    public native function set quality(value: String): void;
    public native function get stageFocusRect(): Boolean;
    public native function set stageFocusRect(on: Boolean): void;
    public native function get showDefaultContextMenu(): Boolean;
    public native function set showDefaultContextMenu(on: Boolean): void;
    public native function get focus(): InteractiveObject;
    public native function set focus(object: InteractiveObject): void;
    public native function get contentsScaleFactor(): Number;
    public native function get browserZoomFactor(): Number;
    public native function get displayState(): String;
    public native function set displayState(value: String): void;
    public native function get allowsFullScreen(): Boolean;
    public native function get allowsFullScreenInteractive(): Boolean;
    public native function get fullScreenWidth(): uint;
    public native function get fullScreenHeight(): uint;
    public native function get fullScreenEnabled(): Boolean;
    public native function set fullScreenEnabled(on: Boolean): void;
    public native function get colorCorrection(): String;
    public native function set colorCorrection(value: String): void;
    public native function get colorCorrectionSupport(): String;
    // The stage's children may come from content the running code may not reach.
    override public function removeChildAt(index: int): DisplayObject {
        this._checkChildAccess(index, "Stage.removeChildAt");
        return super.removeChildAt(index);
    }
    override public function swapChildrenAt(index1: int, index2: int): void {
        this._checkChildAccess(index1, "Stage.swapChildrenAt");
        this._checkChildAccess(index2, "Stage.swapChildrenAt");
        super.swapChildrenAt(index1, index2);
    }
    private native function _checkChildAccess(index: int, member: String): void;
    public native function get mouseLock(): Boolean;
    public native function set mouseLock(value: Boolean): void;
    public native function isFocusInaccessible(): Boolean;
    // One StageVideo for each of the view's video planes; a plane keeps its object.
    private var m_stageVideos: Vector.<StageVideo> = null;
    public function get stageVideos(): Vector.<StageVideo> {
        this._checkListAccess();
        var count: int = this._stageVideoCount();
        if (this.m_stageVideos == null || this.m_stageVideos.length != count)
            this.m_stageVideos = new Vector.<StageVideo>(count);
        for (var i: int = 0; i < count; i++) this.m_stageVideos[i] = this._stageVideoAt(i);
        return this.m_stageVideos;
    }
    // Code of a domain the owner does not allow gets neither list (SecurityError 2070).
    private native function _checkListAccess(): void;
    private native function _stageVideoCount(): int;
    private native function _stageVideoAt(plane: int): StageVideo;
    // The four Stage3D layers, made once.
    private var m_stage3Ds: Vector.<Stage3D> = null;
    public function get stage3Ds(): Vector.<Stage3D> {
        this._checkListAccess();
        if (this.m_stage3Ds == null) {
            var layers: Vector.<Stage3D> = new Vector.<Stage3D>(4);
            for (var i: int = 0; i < 4; i++) layers[i] = this._stage3DAt(i);
            layers.fixed = true;
            this.m_stage3Ds = layers;
        }
        return this.m_stage3Ds;
    }
    private native function _stage3DAt(index: int): Stage3D;
    public native function requireOwnerPermissions(): void;
    // Whether the view renders through the GPU.
    public native function get wmodeGPU(): Boolean;
    // No soft keyboard here: one empty rectangle, made once.
    private var keyboardRect: Rectangle = new Rectangle(0, 0, 0, 0);
    public function get softKeyboardRect(): Rectangle {
        return this.keyboardRect;
    }
}

}
