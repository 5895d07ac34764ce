// Morph shapes, which only the timeline makes, and the authoring tool's class, whose calls have
// no host in the player.
package zorvel.display {

import zorvel.display.DisplayObject;

[native(cls="MorphShapeClass", instance="DisplayObject", construct="native")]
public class MorphShape extends DisplayObject {
    public function MorphShape() { super(); }
}

}

package velnor.utils {

[native(cls="XMLUIClass", construct="none")]
public final class XMLUI {
    public static native function getProperty(name: String): String;
    public static native function setProperty(name: String, value: String): void;
    public static native function accept(): void;
    public static native function cancel(): void;
}

}
