// The display classes of the player library: each object is bound to one display node for its
// whole life (DisplayObjectGlue); containers order their children's nodes (ContainerGlue).
package zorvel.display {

import zorvel.events.EventDispatcher;

[native(cls="DisplayObjectClass", instance="DisplayObject")]
public class DisplayObject extends EventDispatcher {
    public function DisplayObject() {
        super();
        this.ctor();
    }
    private native function ctor(): void;

    public native function get name(): String;
    public native function set name(value: String): void;
    public native function get parent(): DisplayObjectContainer;
}

public class InteractiveObject extends DisplayObject {
    public function InteractiveObject() {
        super();
    }
}

[native(cls="DisplayObjectContainerClass", instance="ContainerObject")]
public class DisplayObjectContainer extends InteractiveObject {
    public function DisplayObjectContainer() {
        super();
    }
    public native function get numChildren(): int;
    public native function addChild(child: DisplayObject): DisplayObject;
    public native function addChildAt(child: DisplayObject, index: int): DisplayObject;
    public native function removeChild(child: DisplayObject): DisplayObject;
    public native function removeChildAt(index: int): DisplayObject;
    public native function getChildAt(index: int): DisplayObject;
    public native function getChildIndex(child: DisplayObject): int;
    public native function getChildByName(name: String): DisplayObject;
    public native function contains(child: DisplayObject): Boolean;
}

public class Sprite extends DisplayObjectContainer {
    public function Sprite() {
        super();
    }
}

public class Shape extends DisplayObject {
    public function Shape() {
        super();
    }
}

}
