// The SDK's typed dictionary in script: strings and nested dictionaries by key.
package com.velnor.brandlo.mediacore.metadata {

import zorvel.utils.ByteArray;
import zorvel.utils.Dictionary;

[native(cls="KSDKMetadataClass", instance="KSDKMetadataObject")]
public class Metadata {
    public function Metadata() {
        this.ctor();
    }
    private native function ctor(): void;
    // Objects without an SDK counterpart stay here (the dictionary never sees them), and their
    // keys in the order stored, twice when stored twice; nothing is removed. Made with the first
    // such object: a dictionary the SDK handed out is wrapped without running this constructor.
    private var plainObjects: Dictionary;
    private var plainKeys: Vector.<String>;
    private native function dictionaryContainsKey(key: String): Boolean;
    private native function get dictionaryIsEmpty(): Boolean;
    private native function storeSdkObject(key: String, value: *): Boolean;
    private native function sdkObject(key: String): *;
    public function containsKey(key: String): Boolean {
        return this.dictionaryContainsKey(key) || (this.plainObjects != null && key in this.plainObjects);
    }
    public function getObject(key: String): Object {
        if (key != null && this.plainObjects != null && key in this.plainObjects) return this.plainObjects[key];
        return this.sdkObject(key);
    }
    public function setObject(key: String, value: Object): void {
        if (this.storeSdkObject(key, value)) return;
        if (this.plainObjects == null) {
            this.plainObjects = new Dictionary();
            this.plainKeys = new Vector.<String>();
        }
        this.plainObjects[key] = value;
        // The list stops growing at 131,072 keys; the value is still kept.
        if (this.plainKeys.length < 131072) this.plainKeys.push(key);
    }
    public function get isEmpty(): Boolean {
        return this.dictionaryIsEmpty && (this.plainKeys == null || this.plainKeys.length == 0);
    }
    public native function clone(): Metadata;
    public native function getValue(key: String): String;
    public native function setValue(key: String, value: String): void;
    public native function getMetadata(key: String): Metadata;
    public native function setMetadata(key: String, value: Metadata): void;
    public native function getByteArray(key: String): ByteArray;
    // At most 131,071 bytes: a longer array is KSDKError 10, the stored bytes stay.
    public native function setByteArray(key: String, value: ByteArray): void;
    private native function keyList(): Array;
    public function get keySet(): Vector.<String> {
        var found: Array = this.keyList();
        var result: Vector.<String> = new Vector.<String>();
        for (var i: int = 0; i < found.length; i++) result.push(found[i]);
        if (this.plainKeys != null)
            for (var j: int = 0; j < this.plainKeys.length; j++) result.push(this.plainKeys[j]);
        return result;
    }
}

// The SDK's advertising settings with a dictionary of their own: every member acts on the SDK
// object only (none of Metadata's script-side keeping).
[native(cls="KSDKAdvertisingMetadataClass", instance="KSDKAdvertisingMetadataObject")]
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
    override public function getObject(key: String): Object { return this.storedObject(key); }
    private native function storedObject(key: String): Object;
    override public function setObject(key: String, value: Object): void { this.storeObject(key, value); }
    private native function storeObject(key: String, value: Object): void;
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

// The ad-server settings of an item's ad requests: zone and media ids, request domains, targeting
// and custom parameters, creative repackaging and the creative types accepted. Every member acts
// on the SDK settings; the Metadata and AdvertisingMetadata members on the same object.
[native(cls="KSDKZandrelSettingsClass", instance="KSDKZandrelSettingsObject")]
public class ZandrelSettings extends AdvertisingMetadata {
    public function ZandrelSettings() {
        super();
        this.zandrelCtor();
    }
    private native function zandrelCtor(): void;
    public native function get zoneId(): String;
    public native function set zoneId(value: String): void;
    public native function get mediaId(): String;
    public native function set mediaId(value: String): void;
    public native function get defaultMediaId(): String;
    public native function set defaultMediaId(value: String): void;
    public native function get domain(): String;
    public native function set domain(value: String): void;
    public native function get adRequestDomain(): String;
    public native function set adRequestDomain(value: String): void;
    public native function get userAgent(): String;
    public native function set userAgent(value: String): void;
    public native function get targetingInfo(): Metadata;
    public native function set targetingInfo(value: Metadata): void;
    public native function get customParameters(): Metadata;
    public native function set customParameters(value: Metadata): void;
    public native function get creativeRepackagingFormat(): String;
    public native function set creativeRepackagingFormat(value: String): void;
    public native function get creativeRepackagingEnabled(): Boolean;
    public native function set creativeRepackagingEnabled(value: Boolean): void;
    public native function get showStaticBanners(): Boolean;
    public native function set showStaticBanners(value: Boolean): void;
    public native function get fallbackOnInvalidCreative(): Boolean;
    public native function set fallbackOnInvalidCreative(value: Boolean): void;
    public native function get vpaidAdWithLive(): Boolean;
    public native function enableVPAIDAdsOnLive(value: Boolean): void;
    public native function get creativeRepackagingDomain(): String;
    public native function set creativeRepackagingDomain(value: String): void;
    public function get validMimeTypes(): Vector.<String> {
        var found: Array = this.mimeTypeList();
        var result: Vector.<String> = new Vector.<String>();
        for (var i: int = 0; i < found.length; i++) result.push(found[i]);
        return result;
    }
    public function set validMimeTypes(value: Vector.<String>): void {
        this.storeMimeTypes(value);
    }
    private native function mimeTypeList(): Array;
    private native function storeMimeTypes(value: Vector.<String>): void;
}

// The keys under which an application's metadata hands the SDK its ad settings, the signalling
// mode, custom ranges and decoded cues.
public final class MetadataKeys {
    public static const ADVERTISING_METADATA: String = "advertisingMetadata";
    public static const ZANDREL_METADATA_KEY: String = "zandrel_metadata";
    public static const SIGNALING_MODE: String = "signalingMode";
    public static const CUSTOM_RANGE_METADATA_KEY: String = "custom_range_metadata";
    public static const SCTE35_OBJECT: String = "SCTE35Object";
    public static const ZANDREL_TIMELINE_PARAMETERS: String = "zandreltimeline";
    public static const ZANDREL_TL_PARAMS_FROM_CUES: String = "timeline";
}

public final class AdBreakWatchedPolicy {
    public static const WATCHED_ON_BEGIN: int = 0;
    public static const WATCHED_ON_END: int = 1;
}

}
