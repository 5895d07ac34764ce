// Shaders: the bytecode loaded into a ShaderData (one ShaderInput or ShaderParameter property per
// input and parameter the bytecode declares), the Shader that blend modes, fills, filters and jobs
// take, and ShaderJob, which runs a shader over a whole output in the background (ShaderGlue,
// ShaderJobGlue).
package zorvel.display {

import zorvel.events.EventDispatcher;
import zorvel.utils.ByteArray;

[native(cls="ShaderDataClass", instance="ShaderDataObject")]
public dynamic class ShaderData {
    public function ShaderData(byteCode: ByteArray) { this._setByteCode(byteCode); }
    private native function _setByteCode(byteCode: ByteArray): void;
}

[native(cls="ShaderInputClass", instance="ShaderInputObject")]
public dynamic class ShaderInput {
    public function ShaderInput() {}
    public native function get input(): Object;
    public native function set input(value: Object): void;
    public native function get width(): int;
    public native function set width(value: int): void;
    public native function get height(): int;
    public native function set height(value: int): void;
    public native function get channels(): int;
    public native function get index(): int;
}

[native(cls="ShaderParameterClass", instance="ShaderParameterObject")]
public dynamic class ShaderParameter {
    public function ShaderParameter() {}
    public native function get value(): Array;
    public native function set value(v: Array): void;
    public native function get type(): String;
    public native function get index(): int;
}

[native(cls="ShaderClass", instance="ShaderObject")]
public class Shader {
    public function Shader(code: ByteArray = null) {
        if (code != null) this.data = new ShaderData(code);
    }
    public native function get data(): ShaderData;
    public native function set data(value: ShaderData): void;
    public native function get precisionHint(): String;
    public native function set precisionHint(value: String): void;
}

[native(cls="ShaderJobClass", instance="ShaderJobObject")]
public class ShaderJob extends EventDispatcher {
    public var shader: Shader;
    public var target: * = null;
    public var width: int = 0;
    public var height: int = 0;

    public function ShaderJob(shader: Shader = null, target: Object = null, width: int = 0, height: int = 0) {
        super();
        this.shader = shader;
        this.target = target;
        this.width = width;
        this.height = height;
    }

    public function start(waitForCompletion: Boolean = false): void {
        this._start(this.shader, this.target, this.width, this.height, waitForCompletion);
    }
    public native function cancel(): void;
    public native function get progress(): Number;

    private native function _start(shader: Shader, target: *, width: int, height: int,
                                   waitForCompletion: Boolean): void;
}

}
