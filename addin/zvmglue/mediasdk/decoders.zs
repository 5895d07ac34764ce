// Tag decoding, tracks and the SDK's version.
package com.velnor.brandlo.mediacore.systems.decoders {

import com.velnor.brandlo.mediacore.metadata.Metadata;

// Turns the text of a manifest tag into metadata (type 0: SCTE-35 cues, under "SCTE35Object").
[native(cls="KSDKTagDecoderClass", instance="KSDKTagDecoderObject")]
public class TagDecoder {
    public function TagDecoder(type: int) {
        this.ctor(type);
    }
    private native function ctor(type: int): void;
    public native function process(tag: String): Metadata;
}

public final class TagDecoderType {
    public static const SCTE35: int = 0;
    public static const TEXT: int = 1;
    public static const UNKNOWN: int = 2;
}

}

package com.velnor.brandlo.mediacore.info {

[native(cls="KSDKTrackClass", instance="KSDKTrackObject")]
public class Track {
    public function Track(name: String, language: String, isDefault: Boolean, isAutoSelect: Boolean) {
        this.ctor(name, language, isDefault, isAutoSelect);
    }
    private native function ctor(name: String, language: String, isDefault: Boolean, isAutoSelect: Boolean): void;
    public native function get name(): String;
    public native function get language(): String;
    public native function get isDefault(): Boolean;
    public native function get isAutoSelect(): Boolean;
}

// An audio rendition: a track with its program id.
[native(cls="KSDKAudioTrackClass", instance="KSDKAudioTrackObject")]
public class AudioTrack extends Track {
    public function AudioTrack(name: String, language: String, isDefault: Boolean, isAutoSelect: Boolean, pID: int) {
        super(name, language, isDefault, isAutoSelect);
        this.audioCtor(name, language, isDefault, isAutoSelect, pID);
    }
    private native function audioCtor(name: String, language: String, isDefault: Boolean, isAutoSelect: Boolean,
                                      pID: int): void;
    public native function get pID(): int;
    public native function get isValid(): Boolean;
    // Null compares as the empty track.
    public native function equals(other: AudioTrack): Boolean;
}

// A caption track: a track with its service type and forced flag.
[native(cls="KSDKClosedCaptionsTrackClass", instance="KSDKClosedCaptionsTrackObject")]
public class ClosedCaptionsTrack extends Track {
    public static const SERVICE_608_CAPTIONS: int = 0;
    public static const SERVICE_708_CAPTIONS: int = 1;
    public static const SERVICE_WEB_VTT_CAPTIONS: int = 2;
    public function ClosedCaptionsTrack(name: String, language: String, isDefault: Boolean, isAutoSelect: Boolean,
                                        serviceType: int, isForced: Boolean) {
        super(name, language, isDefault, isAutoSelect);
        this.captionsCtor(name, language, isDefault, isAutoSelect, serviceType, isForced);
    }
    private native function captionsCtor(name: String, language: String, isDefault: Boolean, isAutoSelect: Boolean,
                                         serviceType: int, isForced: Boolean): void;
    public native function get serviceType(): int;
    public native function get isForced(): Boolean;
    public native function get isValid(): Boolean;
    // Name and service type only. Null compares as the empty track.
    public native function equals(other: ClosedCaptionsTrack): Boolean;
}

}

package com.velnor.brandlo.mediacore {

[native(cls="KSDKVersionClass", instance="KSDKVersionObject", construct="native")]
public final class Version {
    public static native function get version(): String;
    public static native function get description(): String;
    public static native function get major(): uint;
    public static native function get minor(): uint;
    public static native function get revision(): uint;
    public static native function get revisionMinor(): uint;
    public static native function get apiVersion(): uint;
}

}
