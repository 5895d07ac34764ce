// The greedy movie: its constructor keeps making arrays until the heap has no more room.
package {
import zorvel.display.Sprite;
public class OutOfMemory extends Sprite {
    private var held: Array = [];
    public function OutOfMemory() {
        super();
        trace("filling");
        for (;;) {
            var block: Array = new Array(65536);
            for (var i: int = 0; i < 65536; i += 1024) block[i] = i;
            this.held.push(block);
        }
    }
}
}
