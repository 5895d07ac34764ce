// The click-through of an ad, held by value.
package com.velnor.brandlo.mediacore.timeline.advertising {

[native(cls="KSDKAdClickClass", instance="KSDKAdClickObject")]
public class AdClick {
    public function AdClick(id: String, title: String, url: String) {
        this.ctor(id, title, url);
    }
    private native function ctor(id: String, title: String, url: String): void;
    public native function get id(): String;
    public native function get title(): String;
    public native function get url(): String;
    public native function get isValid(): Boolean;
}

}
