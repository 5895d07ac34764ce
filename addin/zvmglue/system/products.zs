// ProductManager: the maker's installable products and the runtime's update, for privileged
// content (the natives in ProductManagerGlue).
package velnor.utils {

import zorvel.events.EventDispatcher;

[native(cls="ProductManagerClass", instance="ProductManagerObject")]
public class ProductManager extends EventDispatcher {
    private static const kAllowed: String = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ1234567890-_";

    public static native function get isAllowed(): Boolean;

    public function ProductManager(name: String = null, shared: Boolean = false) {
        super();
        this.ctor(name, shared);
    }

    public native function get running(): Boolean;
    public native function get installed(): Boolean;
    public native function launch(args: String = null): Boolean;
    public native function get installedVersion(): String;
    public native function doSelfUpgrade(os: String): Boolean;

    // The path is each segment and then the path, each checked and joined by "/".
    public function download(url: String = null, path: String = null, segments: Array = null): Boolean {
        var built: String = null;
        if (path != null) {
            built = "";
            if (segments != null) {
                for (var i: int = 0; i < segments.length; i++) built += this.validate(segments[i]) + "/";
            }
            built += this.validate(path);
        }
        return this.doDownload(url, built);
    }

    private function validate(s: String): String {
        for (var i: int = 0; i < s.length; i++) {
            if (kAllowed.indexOf(s.charAt(i)) < 0) throw new ArgumentError();
        }
        return s;
    }

    private native function ctor(name: String, shared: Boolean): void;
    private native function doDownload(url: String, path: String): Boolean;
}

}
