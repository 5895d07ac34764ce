package demo {
import demo.utils.Dictionary;
[Meta(key="v")]
public class Point extends Base implements IShape {
    public static const ORIGIN: Point = null;
    private var x_: Number = 0;
    public function Point(x: Number = 0, ...rest) { super(); this.x_ = x; }
    public function get x(): Number { return x_; }
    override public function toString(): String { return "(" + x_ + ")"; }
    native function fast(): void;
}
namespace ns = "urn:ns";
use namespace ns;
interface IShape { function area(): Number; }
}
