// The Stage3D movie: layer 0, placed at (10, 5), asks for a context; once it has one, every frame
// clears its 48 x 40 back buffer to (0.25, 0.5, 0.75), draws a green triangle over the top-left half
// and presents. A blue square of the display list, 45-75 x 25-55, lies over the layer's lower
// right. The programs are "mov op, va0" and "mov oc, fc0" as Pixasm bytes.
package {
import zorvel.display.Sprite;
import zorvel.display.Stage3D;
import zorvel.display3D.Context3D;
import zorvel.display3D.IndexBuffer3D;
import zorvel.display3D.Program3D;
import zorvel.display3D.VertexBuffer3D;
import zorvel.events.ErrorEvent;
import zorvel.events.Event;
import zorvel.utils.ByteArray;

public class Stage3DMovie extends Sprite {
    private var context: Context3D = null;
    private var indices: IndexBuffer3D = null;
    private var frames: int = 0;

    public function Stage3DMovie() {
        super();
        graphics.beginFill(0x0000FF);
        graphics.drawRect(45, 25, 30, 30);
        graphics.endFill();
        addEventListener(Event.ENTER_FRAME, frame);
    }

    private static function code(hex: String): ByteArray {
        var bytes: ByteArray = new ByteArray();
        bytes.endian = "littleEndian";
        for (var i: int = 0; i < hex.length; i += 2) bytes.writeByte(parseInt(hex.substr(i, 2), 16));
        return bytes;
    }

    private function frame(e: Event): void {
        ++frames;
        if (frames == 1) {
            var layer: Stage3D = stage.stage3Ds[0];
            layer.x = 10;
            layer.y = 5;
            layer.addEventListener(Event.CONTEXT3D_CREATE, created);
            layer.addEventListener(ErrorEvent.ERROR, function(e: ErrorEvent): void { trace("stage3d error", e.errorID); });
            layer.requestContext3D();
        }
        if (context == null) return;
        context.clear(0.25, 0.5, 0.75, 1);
        context.drawTriangles(indices);
        context.present();
        trace("stage3d presented");
    }

    private function created(e: Event): void {
        context = stage.stage3Ds[0].context3D;
        trace("stage3d created", context.driverInfo.substr(0, 6));
        context.configureBackBuffer(48, 40, 0, false);
        var program: Program3D = context.createProgram();
        program.upload(code("a001000000a1000000000000000f03000000e4000000000000000000000000"),
                       code("a001000000a1010000000000000f03000000e4010000000000000000000000"));
        var vertices: VertexBuffer3D = context.createVertexBuffer(3, 3);
        vertices.uploadFromVector(Vector.<Number>([-1, 1, 0.5, 1, 1, 0.5, -1, -1, 0.5]), 0, 3);
        indices = context.createIndexBuffer(3);
        var order: Vector.<uint> = new Vector.<uint>();
        order.push(0);
        order.push(1);
        order.push(2);
        indices.uploadFromVector(order, 0, 3);
        context.setProgram(program);
        context.setVertexBufferAt(0, vertices, 0, "float3");
        context.setCulling("none");
        context.setProgramConstantsFromVector("fragment", 0, Vector.<Number>([0, 1, 0, 1]));
    }
}
}
