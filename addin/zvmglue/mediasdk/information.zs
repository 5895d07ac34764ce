// What the SDK reports and takes besides its events: downloads, cues in the stream, failure
// reports, and the buffering and caption settings of a player.
package com.velnor.brandlo.mediacore.qos {

import com.velnor.brandlo.mediacore.MediaPlayer;
import com.velnor.brandlo.mediacore.MediaPlayerItemLoader;
import com.velnor.brandlo.mediacore.qos.DeviceInformation;

public final class LoadInformationType {
    public static const FRAGMENT: int = 0;
    public static const TRACK: int = 1;
    public static const MANIFEST: int = 2;
}

// The identifiers of the hosting application, as the SDK root holds them.
[native(cls="KSDKApplicationInformationClass", instance="KSDKApplicationInformationObject", construct="native")]
public class ApplicationInformation {
    public native function get publisherId(): String;
    public native function get visitorId(): String;
}

// One download the engine told of, a copy owned by the object; one made by script holds none.
[native(cls="KSDKLoadInformationClass", instance="KSDKLoadInformationObject")]
public class LoadInformation {
    public native function get type(): int;
    public native function get url(): String;
    public native function get periodIndex(): int;
    public native function get size(): int;
    public native function get mediaDuration(): Number;
    public native function get downloadDuration(): Number;
    public native function get trackName(): String;
    public native function get trackType(): String;
    public native function get trackIndex(): int;
}

// A snapshot of the quality-of-service figures, held by value; the frame rate is kept in single
// precision.
[native(cls="KSDKPlaybackInformationClass", instance="KSDKPlaybackInformationObject")]
public class PlaybackInformation {
    public function PlaybackInformation(timeToFirstByte: Number, timeToLoad: Number, timeToPrepare: Number,
                                        timeToStart: Number, timeToFail: Number, totalSecondsPlayed: int,
                                        totalSecondsSpent: int, frameRate: Number, droppedFrameCount: int,
                                        perceivedBandwidth: int, bitRate: int, bufferTime: Number, bufferLength: int,
                                        emptyBufferCount: int, bufferingTime: Number) {
        this.ctor(timeToFirstByte, timeToLoad, timeToPrepare, timeToStart, timeToFail, totalSecondsPlayed,
                  totalSecondsSpent, frameRate, droppedFrameCount, perceivedBandwidth, bitRate, bufferTime,
                  bufferLength, emptyBufferCount, bufferingTime);
    }
    private native function ctor(timeToFirstByte: Number, timeToLoad: Number, timeToPrepare: Number,
                                 timeToStart: Number, timeToFail: Number, totalSecondsPlayed: int,
                                 totalSecondsSpent: int, frameRate: Number, droppedFrameCount: int,
                                 perceivedBandwidth: int, bitRate: int, bufferTime: Number, bufferLength: int,
                                 emptyBufferCount: int, bufferingTime: Number): void;
    public native function get timeToFirstByte(): Number;
    public native function get timeToLoad(): Number;
    public native function get timeToPrepare(): Number;
    public native function get timeToStart(): Number;
    public native function get timeToFail(): Number;
    public native function get totalSecondsPlayed(): int;
    public native function get totalSecondsSpent(): int;
    public native function get frameRate(): Number;
    public native function get droppedFrameCount(): int;
    public native function get perceivedBandwidth(): int;
    public native function get bitRate(): int;
    public native function get bufferTime(): Number;
    public native function get bufferLength(): int;
    public native function get emptyBufferCount(): int;
    public native function get bufferingTime(): Number;
}

// Observes one player or one item loader and reports the device and the playback so far.
[native(cls="KSDKQOSProviderClass", instance="KSDKQOSProviderObject")]
public class QOSProvider {
    public function QOSProvider() {
        this.ctor();
    }
    private native function ctor(): void;
    public native function attachMediaPlayer(player: MediaPlayer): void;
    public native function detachMediaPlayer(): void;
    public native function attachMediaPlayerItemLoader(loader: MediaPlayerItemLoader): void;
    public native function detachMediaPlayerItemLoader(): void;
    public native function get deviceInformation(): DeviceInformation;
    public native function get playbackInformation(): PlaybackInformation;
}

}

package com.velnor.brandlo.mediacore.qos.metrics {

import com.velnor.brandlo.mediacore.utils.TimeRange;

// Where a player stands; update takes a new snapshot.
[native(cls="KSDKPlaybackMetricsClass", instance="KSDKPlaybackMetricsObject", construct="native")]
public class PlaybackMetrics {
    public native function update(): void;
    public native function reset(): void;
    public native function get time(): Number;
    public native function get playbackRange(): TimeRange;
    public native function get bufferedRange(): TimeRange;
    public native function get seekableRange(): TimeRange;
    public native function get frontBufferedRange(): TimeRange;
    public native function get backBufferedRange(): TimeRange;
    public native function get frameRate(): Number;
    public native function get playbackRate(): Number;
    public native function get droppedFramesCount(): int;
    public native function get perceivedBandwidth(): int;
    public native function get bitRate(): int;
    public native function get bufferTime(): Number;
    public native function get bufferLength(): Number;
    public native function get readHead(): Number;
}

}

package com.velnor.brandlo.mediacore {

import com.velnor.brandlo.mediacore.KSDKEvent;
import com.velnor.brandlo.mediacore.KSDKEventTargetInterface;
import com.velnor.brandlo.mediacore.metadata.Metadata;

public final class NotificationType {
    public static const INFO: int = 0;
    public static const WARNING: int = 1;
    public static const ERROR: int = 2;
}

[native(cls="KSDKNotificationClass", instance="KSDKNotificationObject")]
public class Notification {
    public function Notification(type: int, code: int, metadata: Metadata, innerNotification: Notification) {
        this.ctor(type, code, metadata, innerNotification);
    }
    private native function ctor(type: int, code: int, metadata: Metadata, innerNotification: Notification): void;
    public native function get type(): int;
    public native function get code(): int;
    public native function get metadata(): Metadata;
    public native function get innerNotification(): Notification;
    public function toString(): String {
        return "Notification Object { type=" + this.type + " code=" + this.code + " metadata: " + this.metadata + " }";
    }
}

// The event that tells of a failed operation, carrying its notification.
[native(cls="KSDKNotificationEventClass", instance="KSDKNotificationEventObject")]
public class NotificationEvent extends KSDKEvent {
    public static const OPERATION_FAILED: int = 131;
    public function NotificationEvent(type: int, notification: Notification, target: KSDKEventTargetInterface = null) {
        super(type, target);
        this.ctor(type, notification, target);
    }
    private native function ctor(type: int, notification: Notification, target: KSDKEventTargetInterface): void;
    public native function get notification(): Notification;
}

public final class TimedMetadataType {
    public static const TAG: int = 0;
    public static const ID3: int = 1;
}

// A cue found in the stream: a tag or an ID3 frame at its time.
[native(cls="KSDKTimedMetadataClass", instance="KSDKTimedMetadataObject")]
public class TimedMetadata {
    public function TimedMetadata(type: int, time: Number, id: String, name: String, content: String,
                                  metadata: Metadata) {
        this.ctor(type, time, id, name, content, metadata);
    }
    private native function ctor(type: int, time: Number, id: String, name: String, content: String,
                                 metadata: Metadata): void;
    public native function compareTo(other: TimedMetadata): int;
    public native function equals(other: TimedMetadata): Boolean;
    public native function get type(): int;
    public native function get time(): Number;
    public native function get id(): String;
    public native function get name(): String;
    public native function get content(): String;
    public native function get metadata(): Metadata;
}

// How much a player buffers before it starts and while it plays.
[native(cls="KSDKBufferControlParametersClass", instance="KSDKBufferControlParametersObject")]
public class BufferControlParameters {
    public static const DEFAULT_INITIAL_BUFFER_TIME: Number = 2000;
    public static const DEFAULT_PLAY_BUFFER_TIME: Number = 30000;
    public function BufferControlParameters(initialBufferTime: Number, playBufferTime: Number) {
        this.ctor(initialBufferTime, playBufferTime);
    }
    private native function ctor(initialBufferTime: Number, playBufferTime: Number): void;
    public native function get initialBufferTime(): Number;
    public native function set initialBufferTime(value: Number): void;
    public native function get playBufferTime(): Number;
    public native function set playBufferTime(value: Number): void;
}

// The closed-caption style; the values are the indices below, stored as given.
[native(cls="KSDKTextFormatClass", instance="KSDKTextFormatObject")]
public class TextFormat {
    public static const DEFAULT_OPACITY: int = -1;
    public static const FONT_DEFAULT: int = 0;
    public static const MONOSPACED_WITH_SERIFS: int = 1;
    public static const PROPORTIONAL_WITH_SERIFS: int = 2;
    public static const MONOSPACED_WITHOUT_SERIFS: int = 3;
    public static const PROPORTIONAL_WITHOUT_SERIFS: int = 4;
    public static const CASUAL: int = 5;
    public static const CURSIVE: int = 6;
    public static const SMALL_CAPITALS: int = 7;
    public static const COLOR_DEFAULT: int = 0;
    public static const BLACK: int = 1;
    public static const GRAY: int = 2;
    public static const WHITE: int = 3;
    public static const BRIGHT_WHITE: int = 4;
    public static const DARK_RED: int = 5;
    public static const RED: int = 6;
    public static const BRIGHT_RED: int = 7;
    public static const DARK_GREEN: int = 8;
    public static const GREEN: int = 9;
    public static const BRIGHT_GREEN: int = 10;
    public static const DARK_BLUE: int = 11;
    public static const BLUE: int = 12;
    public static const BRIGHT_BLUE: int = 13;
    public static const DARK_YELLOW: int = 14;
    public static const YELLOW: int = 15;
    public static const BRIGHT_YELLOW: int = 16;
    public static const DARK_MAGENTA: int = 17;
    public static const MAGENTA: int = 18;
    public static const BRIGHT_MAGENTA: int = 19;
    public static const DARK_CYAN: int = 20;
    public static const CYAN: int = 21;
    public static const BRIGHT_CYAN: int = 22;
    public static const SIZE_DEFAULT: int = 0;
    public static const SMALL: int = 1;
    public static const MEDIUM: int = 2;
    public static const LARGE: int = 3;
    public static const FONT_EDGE_DEFAULT: int = 0;
    public static const NONE: int = 1;
    public static const RAISED: int = 2;
    public static const DEPRESSED: int = 3;
    public static const UNIFORM: int = 4;
    public static const LEFT_DROP_SHADOW: int = 5;
    public static const RIGHT_DROP_SHADOW: int = 6;
    public function TextFormat(font: int = 0, fontColor: int = 0, edgeColor: int = 0, fontEdge: int = 0,
                               backgroundColor: int = 0, fillColor: int = 0, size: int = 0, fontOpacity: int = -1,
                               backgroundOpacity: int = -1, fillOpacity: int = -1, bottomInset: String = "default",
                               safeArea: String = "default") {
        this.ctor(font, fontColor, edgeColor, fontEdge, backgroundColor, fillColor, size, fontOpacity,
                  backgroundOpacity, fillOpacity, bottomInset, safeArea);
    }
    private native function ctor(font: int, fontColor: int, edgeColor: int, fontEdge: int, backgroundColor: int,
                                 fillColor: int, size: int, fontOpacity: int, backgroundOpacity: int,
                                 fillOpacity: int, bottomInset: String, safeArea: String): void;
    public native function get font(): int;
    public native function set font(value: int): void;
    public native function get size(): int;
    public native function set size(value: int): void;
    public native function get fontEdge(): int;
    public native function set fontEdge(value: int): void;
    public native function get fontColor(): int;
    public native function set fontColor(value: int): void;
    public native function get backgroundColor(): int;
    public native function set backgroundColor(value: int): void;
    public native function get fillColor(): int;
    public native function set fillColor(value: int): void;
    public native function get edgeColor(): int;
    public native function set edgeColor(value: int): void;
    public native function get fontOpacity(): int;
    public native function set fontOpacity(value: int): void;
    public native function get backgroundOpacity(): int;
    public native function set backgroundOpacity(value: int): void;
    public native function get fillOpacity(): int;
    public native function set fillOpacity(value: int): void;
    public native function get bottomInset(): String;
    public native function set bottomInset(value: String): void;
    public native function get safeArea(): String;
    public native function set safeArea(value: String): void;
}

}
