// The SDK's typed dictionary in script: strings and nested dictionaries by key.
package com.velnor.brandlo.mediacore.metadata {

import zorvel.utils.ByteArray;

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
    public native function getByteArray(key: String): ByteArray;
    // At most 131,071 bytes: a longer array is KSDKError 10, the stored bytes stay.
    public native function setByteArray(key: String, value: ByteArray): void;
    private native function keyList(): Array;
    public function get keySet(): Vector.<String> {
        var found: Array = this.keyList();
        var result: Vector.<String> = new Vector.<String>();
        for (var i: int = 0; i < found.length; i++) result.push(found[i]);
        return result;
    }
}

// The SDK's advertising settings with a dictionary of their own: every member acts on the SDK
// object only (none of Metadata's script-side keeping).
[native(cls="KSDKGlueClass", instance="KSDKGlueObject")]
public class AdvertisingMetadata extends Metadata {
    public function AdvertisingMetadata() {
        super();
        this.settingsCtor();
    }
    // Private natives carry names of their own: the native table knows members by name.
    private native function settingsCtor(): void;
    override public function containsKey(key: String): Boolean { return this.hasKey(key); }
    private native function hasKey(key: String): Boolean;
    override public function get isEmpty(): Boolean { return this.empty(); }
    private native function empty(): Boolean;
    override public function clone(): Metadata { return this.copy(); }
    private native function copy(): Metadata;
    override public function getValue(key: String): String { return this.value(key); }
    private native function value(key: String): String;
    override public function setValue(key: String, value: String): void { this.storeValue(key, value); }
    private native function storeValue(key: String, value: String): void;
    override public function getMetadata(key: String): Metadata { return this.nested(key); }
    private native function nested(key: String): Metadata;
    override public function setMetadata(key: String, value: Metadata): void { this.storeNested(key, value); }
    private native function storeNested(key: String, value: Metadata): void;
    public native function getObject(key: String): Object;
    public native function setObject(key: String, value: Object): void;
    override public function getByteArray(key: String): ByteArray { return this.bytes(key); }
    private native function bytes(key: String): ByteArray;
    override public function setByteArray(key: String, value: ByteArray): void { this.storeBytes(key, value); }
    private native function storeBytes(key: String, value: ByteArray): void;
    private native function keys(): Array;
    override public function get keySet(): Vector.<String> {
        var found: Array = this.keys();
        var result: Vector.<String> = new Vector.<String>();
        for (var i: int = 0; i < found.length; i++) result.push(found[i]);
        return result;
    }
    public native function get adBreakAsWatched(): int;
    public native function set adBreakAsWatched(value: int): void;
    public native function get hasLivePreroll(): Boolean;
    public native function set livePreroll(value: Boolean): void;
    public native function get hasPreroll(): Boolean;
    public native function set preroll(value: Boolean): void;
    public native function get hasDelayAdLoading(): Boolean;
    public native function set delayAdLoading(value: Boolean): void;
}

public final class AdBreakWatchedPolicy {
    public static const WATCHED_ON_BEGIN: int = 0;
    public static const WATCHED_ON_END: int = 1;
}

}
