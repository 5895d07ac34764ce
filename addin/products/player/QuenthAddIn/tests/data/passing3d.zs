// The 2.5D movie of the add-in: a red rectangle swung towards the viewer until its right side
// passes the eye; the part in front of the near plane shows, widening to the stage's right edge.
package {
import zorvel.display.Sprite;
public class Passing3D extends Sprite {
    public function Passing3D() {
        super();
        var s: Sprite = new Sprite();
        s.graphics.beginFill(0xE02020);
        s.graphics.drawRect(0, 0, 100, 30);
        s.x = 10;
        s.y = 25;
        s.z = -20;
        s.rotationY = 40;
        this.addChild(s);
    }
}
}
