// A legacy movie shown by a loader (made only by the player): ZvmBridgeMovie. No call crosses to
// the legacy engine this way, so call and addCallback refuse with IllegalOperationError 2014.
package zorvel.display {

import zorvel.display.DisplayObject;
import zorvel.errors.IllegalOperationError;

[native(cls="ZVM1MovieClass", instance="DisplayObject", construct="native")]
public class ZVM1Movie extends DisplayObject {
    public function ZVM1Movie() {
        super();
        _setCallAS3(_callAS3);
    }
    private native function get _interopAvailable(): Boolean;
    private native function _callAS2(functionName: *, data: *): *;
    private native function _setCallAS3(closure: *): void;
    // What the legacy side would call; nothing reaches it while interop is unavailable.
    private function _callAS3(functionName: String, data: *): * { return undefined; }

    public function call(functionName: String, ...rest): * {
        if (!_interopAvailable) Error.throwError(IllegalOperationError, 2014);
        return _callAS2(functionName, rest);
    }
    public function addCallback(functionName: String, closure: Function): void {
        if (!_interopAvailable) Error.throwError(IllegalOperationError, 2014);
    }
}

}
