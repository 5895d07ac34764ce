// URL streams (URLStreamGlue, AVURLStreamGlue): the bytes of one HTTP(S) load as they arrive, the
// loader that collects them as text or bytes, and the variants whose transfer runs on the media
// engine's network session. Every check of the request is the player's, before a byte is sent.
package zorvel.events {

import zorvel.events.Event;

// The status, final address and headers of a response the media engine's network received.
public class AVHTTPStatusEvent extends Event {
    public static const AV_HTTP_RESPONSE_STATUS: String = "avHttpResponseStatus";

    private var m_status: int;
    private var m_responseURL: String;
    private var m_responseHeaders: Array;

    public function AVHTTPStatusEvent(type: String, bubbles: Boolean = false, cancelable: Boolean = false,
                                      status: int = 0, responseURL: String = null, responseHeaders: Array = null) {
        super(type, bubbles, cancelable);
        this.m_status = status;
        this.m_responseURL = responseURL;
        this.m_responseHeaders = responseHeaders;
    }
    public function get status(): int { return this.m_status; }
    public function get responseURL(): String { return this.m_responseURL; }
    public function get responseHeaders(): Array { return this.m_responseHeaders; }

    override public function clone(): Event {
        return new AVHTTPStatusEvent(this.type, this.bubbles, this.cancelable, this.m_status, this.m_responseURL,
                                     this.m_responseHeaders);
    }
    override public function toString(): String {
        return this.formatToString("AVHTTPStatusEvent", "type", "bubbles", "cancelable", "eventPhase", "status",
                                   "responseURL");
    }
}

}

package zorvel.net {

import zorvel.events.Event;
import zorvel.events.EventDispatcher;
import zorvel.events.ProgressEvent;
import zorvel.utils.ByteArray;
import velnor.utils.urlRequestParts;

// Events: "open", "progress" (the total once known, then after every block), then
// "httpStatus" and "complete", or "httpStatus" and "ioError" 2032; a refused request is
// "securityError" (2048, 2170 for its headers).
[native(cls="URLStreamClass", instance="URLStreamObject")]
public class URLStream extends EventDispatcher {
    public function URLStream() {
        super();
    }
    public function load(request: URLRequest): void {
        this._load(request, request != null ? request.url : null, request != null ? urlRequestParts(request) : null,
                   false, request != null ? request.digest : null);
    }
    // engine: the transfer runs on the media engine's network session. A request with a digest
    // (a signed library) is verified there; the player's own transfer refuses it.
    protected native function _load(request: URLRequest, url: String, parts: Array, engine: Boolean,
                                    digest: String): void;
    public native function close(): void;
    public native function get connected(): Boolean;
    public native function get bytesAvailable(): uint;
    public native function readBytes(bytes: ByteArray, offset: uint = 0, length: uint = 0): void;
    public native function readUTFBytes(length: uint): String;
}

// A URLStream's whole answer as data: text, or with dataFormat "binary" a ByteArray.
public class URLLoader extends EventDispatcher {
    public var data: *;
    public var dataFormat: String = "text";
    public var bytesLoaded: uint = 0;
    public var bytesTotal: uint = 0;
    private var m_stream: URLStream;

    public function URLLoader(request: URLRequest = null) {
        super();
        if (request != null) this.load(request);
    }
    public function load(request: URLRequest): void {
        if (m_stream == null) {
            m_stream = new URLStream();
            this.listenTo(m_stream);
        }
        this.bytesLoaded = 0;
        this.bytesTotal = 0;
        m_stream.load(request);
    }
    public function close(): void {
        if (m_stream != null) m_stream.close();
    }
    protected function listenTo(stream: URLStream): void {
        stream.addEventListener("open", this.passOn);
        stream.addEventListener("ioError", this.finish);
        stream.addEventListener("securityError", this.passOn);
        stream.addEventListener("httpStatus", this.passOn);
        stream.addEventListener("progress", this.progress);
        stream.addEventListener("complete", this.finish);
    }
    protected function passOn(event: Event): void {
        this.dispatchEvent(event);
    }
    protected function progress(event: ProgressEvent): void {
        this.bytesLoaded = event.bytesLoaded;
        this.bytesTotal = event.bytesTotal;
        this.dispatchEvent(event);
    }
    // Also on "ioError": what the failed load brought (an error page) is the data.
    protected function finish(event: Event): void {
        this.takeData(event.target as URLStream);
        this.dispatchEvent(event);
    }
    protected function takeData(stream: URLStream): void {
        var bytes: ByteArray = new ByteArray();
        if (stream.bytesAvailable > 0) stream.readBytes(bytes, 0, stream.bytesAvailable);
        bytes.position = 0;
        if (this.dataFormat == "binary") this.data = bytes;
        else this.data = bytes.readUTFBytes(bytes.length);
    }
}

}

package zorvel.media {

import zorvel.events.Event;
import zorvel.events.ProgressEvent;
import zorvel.net.URLLoader;
import zorvel.net.URLRequest;
import zorvel.net.URLStream;
import velnor.utils.urlRequestParts;

// A URLStream whose transfer runs on the media engine's network session; a redirect also
// reports "avHttpResponseStatus" with the response's status, address and Set-Cookie header.
[native(cls="AVURLStreamClass", instance="AVURLStreamObject")]
public class AVURLStream extends URLStream {
    public function AVURLStream() {
        super();
    }
    override public function load(request: URLRequest): void {
        this._load(request, request != null ? request.url : null, request != null ? urlRequestParts(request) : null,
                   true, request != null ? request.digest : null);
    }
    // The Cookie header of the next load; null sends none.
    public native function set cookieHeader(value: String): void;
}

// A URLLoader over an AVURLStream.
public class AVURLLoader extends URLLoader {
    public var stream: AVURLStream;

    public function AVURLLoader(request: URLRequest = null) {
        super();
        this.stream = new AVURLStream();
        this.stream.addEventListener("open", this.redirectEvent);
        this.stream.addEventListener("ioError", this.onComplete);
        this.stream.addEventListener("securityError", this.redirectEvent);
        this.stream.addEventListener("httpStatus", this.redirectEvent);
        this.stream.addEventListener("progress", this.onProgress);
        this.stream.addEventListener("complete", this.onComplete);
        if (request != null) this.load(request);
    }
    override public function addEventListener(type: String, listener: Function, useCapture: Boolean = false,
                                              priority: int = 0, useWeakReference: Boolean = false): void {
        super.addEventListener(type, listener, useCapture, priority, useWeakReference);
        if (type == "httpResponseStatus" || type == "avHttpResponseStatus")
            this.stream.addEventListener(type, this.redirectEvent);
    }
    override public function load(request: URLRequest): void {
        this.stream.load(request);
    }
    override public function close(): void {
        this.stream.close();
    }
    public function set cookieHeader(value: String): void {
        this.stream.cookieHeader = value;
    }
    public function redirectEvent(event: Event): void {
        this.dispatchEvent(event);
    }
    public function onProgress(event: ProgressEvent): void {
        this.progress(event);
    }
    public function onComplete(event: Event): void {
        this.finish(event);
    }
}

}
