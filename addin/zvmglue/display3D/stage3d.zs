// The stage's Stage3D layers: four of them behind the display list, each asking for a Context3D
// that arrives with "context3DCreate" (or an "error" event when none can be made).
package zorvel.display {

import zorvel.display3D.Context3D;
import zorvel.events.EventDispatcher;

// The stage makes them (never script).
[native(cls="Stage3DClass", instance="Stage3DObject")]
public class Stage3D extends EventDispatcher {
    public native function requestContext3D(context3DRenderMode: String = "auto",
                                            profile: String = "baseline"): void;
    public native function requestContext3DMatchingProfiles(profiles: Vector.<String>): void;
    public native function get x(): Number;
    public native function set x(value: Number): void;
    public native function get y(): Number;
    public native function set y(value: Number): void;
    public native function get visible(): Boolean;
    public native function set visible(value: Boolean): void;
    public native function get context3D(): Context3D;
}

}
