// Sound and SoundChannel: playback of a sound through the process-wide mixer (the natives in
// SoundGlue). Generated sounds take their samples from "sampleData" listeners.
package zorvel.media {

import zorvel.events.Event;
import zorvel.events.EventDispatcher;
import zorvel.events.ProgressEvent;
import zorvel.net.URLRequest;
import zorvel.media.SoundTransform;
import zorvel.utils.ByteArray;
import velnor.utils.urlRequestParts;

public class SoundLoaderContext {
    public var bufferTime: Number = 1000;
    public var checkPolicyFile: Boolean = false;

    public function SoundLoaderContext(bufferTime: Number = 1000, checkPolicyFile: Boolean = false) {
        this.bufferTime = bufferTime;
        this.checkPolicyFile = checkPolicyFile;
    }
}

// The ID3 tags of a sound: the named fields, and every version 2 frame under its four-letter id
// (comments collected in COMM).
public dynamic class ID3Info {
    public var songName: String;
    public var artist: String;
    public var album: String;
    public var year: String;
    public var comment: String;
    public var genre: String;
    public var track: String;

    public function ID3Info() {}
}

public final class SoundCodec {
    public static const NELLYMOSER: String = "NellyMoser";
    public static const SPEEX: String = "Speex";
    public static const PCMA: String = "pcma";
    public static const PCMU: String = "pcmu";
}

[native(cls="SoundClass", instance="SoundObject")]
public class Sound extends EventDispatcher {
    public function Sound(stream: URLRequest = null, context: SoundLoaderContext = null) {
        super();
        this.load(stream, context);
    }

    public function load(stream: URLRequest, context: SoundLoaderContext = null): void {
        if (context == null) context = new SoundLoaderContext();
        var url: String = null;
        var digest: String = null;
        if (stream != null) {
            url = stream.url;
            digest = stream.digest;
        }
        this._load(stream != null, url, digest, context.checkPolicyFile, context.bufferTime,
                   stream != null ? urlRequestParts(stream) : null);
    }

    public function play(startTime: Number = 0, loops: int = 0, sndTransform: SoundTransform = null): SoundChannel {
        var bytes: ByteArray = null;
        if (this._needsSampleBytes() && this.hasEventListener("sampleData")) {
            bytes = new ByteArray();
            bytes.endian = "bigEndian";
        }
        var channel: SoundChannel = new SoundChannel();
        if (!this._play(channel, startTime, loops, sndTransform, bytes)) return null;
        return channel;
    }

    // Compressed (MP3) bytes from the array's position, appended in pieces as a loaded stream's
    // would be: "progress" first, "id3" for a version 2 tag at the start and a version 1 block at
    // the end; no "complete".
    // The array cannot be made shareable while it is read, whatever a listener does meanwhile.
    public function loadCompressedDataFromByteArray(bytes: ByteArray, bytesLength: uint): void {
        this._beginCompressed(bytes, bytesLength);
        try {
            this.dispatchEvent(new ProgressEvent("progress", false, false, bytesLength, bytesLength));
            var left: uint = bytesLength;
            while (left > 0) {
                var n: uint = left < 4096 ? left : 4096;
                if (this._appendCompressed(bytes, n)) this.dispatchEvent(new Event("id3"));
                left -= n;
            }
            if (this._completeCompressed()) this.dispatchEvent(new Event("id3"));
        } finally {
            this._endCompressed(bytes);
        }
    }

    public function get id3(): ID3Info {
        var info: ID3Info = new ID3Info();
        var fields: Array = this._id3Fields();
        for (var i: int = 0; i + 1 < fields.length; i += 2) {
            if (fields[i] == "COMM") {
                if (info["COMM"] == undefined) info["COMM"] = [];
                info["COMM"].push(fields[i + 1]);
            } else {
                info[fields[i]] = fields[i + 1];
            }
        }
        return info;
    }

    public native function loadPCMFromByteArray(bytes: ByteArray, samples: uint, format: String = "float",
                                                stereo: Boolean = true, sampleRate: Number = 44100): void;
    public native function close(): void;
    // Decoded frames at 44.1 kHz as float pairs (left, right) into target; the frames written.
    public native function extract(target: ByteArray, length: Number, startPosition: Number = -1): Number;
    public native function get length(): Number;
    public native function get isBuffering(): Boolean;
    public native function get bytesLoaded(): uint;
    public native function get bytesTotal(): int;
    // The address the data came from; only its host's root to code that may not read the data.
    public native function get url(): String;
    public native function get isURLInaccessible(): Boolean;

    // parts: what the request sends besides its address (urlRequestParts).
    private native function _load(hasRequest: Boolean, url: String, digest: String, checkPolicyFile: Boolean,
                                  bufferTime: Number, parts: Array): void;
    private native function _needsSampleBytes(): Boolean;
    private native function _beginCompressed(bytes: ByteArray, bytesLength: uint): void;
    private native function _appendCompressed(bytes: ByteArray, n: uint): Boolean;
    private native function _completeCompressed(): Boolean;
    private native function _endCompressed(bytes: ByteArray): void;
    // Name and value pairs: the version 1 block's fields, then the version 2 frames in order.
    private native function _id3Fields(): Array;
    private native function _play(channel: SoundChannel, startTime: Number, loops: int,
                                  sndTransform: SoundTransform, bytes: ByteArray): Boolean;
}

[native(cls="SoundChannelClass", instance="SoundChannelObject")]
public final class SoundChannel extends EventDispatcher {
    public function SoundChannel() { super(); }

    public native function get position(): Number;
    public native function get leftPeak(): Number;
    public native function get rightPeak(): Number;
    public function get soundTransform(): SoundTransform {
        var transform: SoundTransform = new SoundTransform();
        this._getTransform(transform);
        return transform;
    }
    public function set soundTransform(value: SoundTransform): void { this._setTransform(value); }
    public native function stop(): void;

    private native function _getTransform(transform: SoundTransform): void;
    private native function _setTransform(transform: SoundTransform): void;
}

}
