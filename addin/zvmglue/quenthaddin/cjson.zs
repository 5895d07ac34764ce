// JSON under the add-in's own package name, for meeting movies: the VM's reader without a reviver
// and its writer without a replacer. Its errors are the VM's.
package zorvel.QuenthAddin {

public final class CJSON {
    public static function parse(text: String): Object { return JSON.parse(text); }
    public static function stringify(value: Object, space: String = ""): String {
        return JSON.stringify(value, null, space);
    }
}

}
