// Media sources and the streams that play them through the media engine onto a StageVideo plane.
package zorvel.media {

import zorvel.events.EventDispatcher;

// What an AVStream plays; its kinds load the media.
[native(cls="AVSourceClass", instance="AVSourceObject")]
public class AVSource extends EventDispatcher {
    public function AVSource() {
        super();
    }
}

// Plays a source; a StageVideo shows it (StageVideo.attachAVStream).
[native(cls="AVStreamClass", instance="AVStreamObject")]
public class AVStream extends EventDispatcher {
    public static const UNDEFINED: String = "undefined";
    public static const HARDWARE: String = "hardware";
    public static const SOFTWARE: String = "software";

    // The stream keeps its source: the native side holds it only weakly, and a source that only
    // its stream names would otherwise be collected under it.
    private var m_source: AVSource;

    public function AVStream(source: AVSource) {
        super();
        this.ctor(source);
        this.m_source = source;
    }

    private native function ctor(source: AVSource): void;
}

}
