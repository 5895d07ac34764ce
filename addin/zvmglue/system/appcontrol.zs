// The remote control of a shared screen as the meeting movie drives it, and the devices' event
// target (ApplicationControllerGlue).
package zorvel.system {

import zorvel.events.EventDispatcher;

public class ApplicationController extends EventDispatcher {
    private static var theApplicationController: ApplicationController = null;

    public function ApplicationController() { super(); }

    // The one instance, made on first read.
    public static function get applicationController(): ApplicationController {
        if (ApplicationController.theApplicationController == null)
            ApplicationController.theApplicationController = new ApplicationController();
        return ApplicationController.theApplicationController;
    }
    public static function get controlling(): Boolean { return ApplicationController._getControlling(); }
    public static function set controlling(on: Boolean): void { ApplicationController._setControlling(on); }

    public static native function mouseDown(x: Number, y: Number): void;
    public static native function mouseUp(x: Number, y: Number): void;
    public static native function mouseMove(x: Number, y: Number): void;
    public static native function rightMouseDown(x: Number, y: Number): void;
    public static native function rightMouseUp(x: Number, y: Number): void;
    public static native function centerMouseDown(x: Number, y: Number): void;
    public static native function centerMouseUp(x: Number, y: Number): void;
    public static native function keyDown(keyCode: int): void;
    public static native function keyUp(keyCode: int): void;
    public static native function setControllerName(controllerName: String): void;
    public static native function imeInput(imeInput: String): void;
    public static native function imePosition(x: Number, y: Number): void;
    public static native function imeCaretMessageFrequency(frequency: Number): void;

    private static native function _getControlling(): Boolean;
    private static native function _setControlling(on: Boolean): void;
}

// The machine's devices' event target: the toplevel keeps the one made last (Devices_record).
public class Devices extends EventDispatcher {
    public function Devices() {
        super();
        this._record();
    }
    private native function _record(): void;
}

}
