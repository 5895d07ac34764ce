// The button whose four states are display objects (SimpleButtonGlue): the display list shows the
// up, over or down state as the pointer moves and tests hits against the hit-test state.
package zorvel.display {

import zorvel.display.DisplayObject;
import zorvel.display.InteractiveObject;
import zorvel.media.SoundTransform;

[native(cls="SimpleButtonClass", instance="SimpleButtonObject")]
public class SimpleButton extends InteractiveObject {
    public function SimpleButton(upState: DisplayObject = null, overState: DisplayObject = null,
                                 downState: DisplayObject = null, hitTestState: DisplayObject = null) {
        super();
        this.ctor();
        if (upState) this.upState = upState;
        if (overState) this.overState = overState;
        if (downState) this.downState = downState;
        if (hitTestState) this.hitTestState = hitTestState;
        this._updateButton();
    }
    private native function ctor(): void;
    private native function _updateButton(): void;
    // The states by number: 0 up, 1 over, 2 down, 3 hit test.
    private native function _getState(which: int): DisplayObject;
    private native function _setState(which: int, object: DisplayObject): void;

    public function get upState(): DisplayObject { return this._getState(0); }
    public function set upState(value: DisplayObject): void { this._setState(0, value); }
    public function get overState(): DisplayObject { return this._getState(1); }
    public function set overState(value: DisplayObject): void { this._setState(1, value); }
    public function get downState(): DisplayObject { return this._getState(2); }
    public function set downState(value: DisplayObject): void { this._setState(2, value); }
    public function get hitTestState(): DisplayObject { return this._getState(3); }
    public function set hitTestState(value: DisplayObject): void { this._setState(3, value); }

    public native function get enabled(): Boolean;
    public native function set enabled(value: Boolean): void;
    public native function get useHandCursor(): Boolean;
    public native function set useHandCursor(value: Boolean): void;
    public native function get trackAsMenu(): Boolean;
    public native function set trackAsMenu(value: Boolean): void;

    // One transform for every button of the player.
    public function get soundTransform(): SoundTransform {
        var transform: SoundTransform = new SoundTransform();
        this._readSoundTransform(transform);
        return transform;
    }
    public function set soundTransform(sndTransform: SoundTransform): void {
        if (sndTransform == null) Error.throwError(TypeError, 2007, "sndTransform");
        this._writeSoundTransform(sndTransform);
    }
    private native function _readSoundTransform(into: SoundTransform): void;
    private native function _writeSoundTransform(from: SoundTransform): void;
}

}
