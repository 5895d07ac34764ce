// The SDK's typed dictionary in script: strings and nested dictionaries by key.
package com.velnor.brandlo.mediacore.metadata {

[native(cls="KSDKGlueClass", instance="KSDKGlueObject")]
public class Metadata {
    public function Metadata() {
        this.ctor();
    }
    private native function ctor(): void;
    public native function containsKey(key: String): Boolean;
    public native function clone(): Metadata;
    public native function getValue(key: String): String;
    public native function setValue(key: String, value: String): void;
    public native function getMetadata(key: String): Metadata;
    public native function setMetadata(key: String, value: Metadata): void;
    public native function get isEmpty(): Boolean;
}

}
