// Loading a movie or an image into a display container (LoaderGlue): the loader, the record of
// what it loaded, the load's context and request, and the HTTP status event of a load.
package zorvel.events {

import zorvel.events.Event;
import zorvel.events.ErrorEvent;

public class HTTPStatusEvent extends Event {
    public static const HTTP_STATUS: String = "httpStatus";
    public static const HTTP_RESPONSE_STATUS: String = "httpResponseStatus";

    private var m_status: int;
    private var m_redirected: Boolean;
    private var m_responseURL: String;
    private var m_responseHeaders: Array = [];

    public function HTTPStatusEvent(type: String, bubbles: Boolean = false, cancelable: Boolean = false,
                                    status: int = 0, redirected: Boolean = false) {
        super(type, bubbles, cancelable);
        this.m_status = status;
        this.m_redirected = redirected;
    }
    public function get status(): int { return this.m_status; }
    // The response came from another address than the one asked (the query aside).
    public function get redirected(): Boolean { return this.m_redirected; }
    public function set redirected(value: Boolean): void { this.m_redirected = value; }
    public function get responseURL(): String { return this.m_responseURL; }
    public function set responseURL(value: String): void { this.m_responseURL = value; }
    public function get responseHeaders(): Array { return this.m_responseHeaders; }
    public function set responseHeaders(value: Array): void { this.m_responseHeaders = value; }

    override public function clone(): Event {
        var copy: HTTPStatusEvent =
            new HTTPStatusEvent(this.type, this.bubbles, this.cancelable, this.m_status, this.m_redirected);
        copy.m_responseURL = this.m_responseURL;
        copy.m_responseHeaders = this.m_responseHeaders;
        return copy;
    }
    override public function toString(): String {
        return this.formatToString("HTTPStatusEvent", "type", "bubbles", "cancelable", "eventPhase", "status",
                                   "redirected", "responseURL");
    }
}

// An error that asynchronous work caught: its message text, its error id and the error object.
public class AsyncErrorEvent extends ErrorEvent {
    public static const ASYNC_ERROR: String = "asyncError";

    private var m_error: Error;

    public function AsyncErrorEvent(type: String, bubbles: Boolean = false, cancelable: Boolean = false,
                                    text: String = "", error: Error = null, id: int = 0) {
        super(type, bubbles, cancelable, text, id);
        this.m_error = error;
    }
    public function get error(): Error { return this.m_error; }
    public function set error(value: Error): void { this.m_error = value; }

    override public function clone(): Event {
        return new AsyncErrorEvent(this.type, this.bubbles, this.cancelable, this.text, this.m_error, this.errorID);
    }
    override public function toString(): String {
        return this.formatToString("AsyncErrorEvent", "type", "bubbles", "cancelable", "eventPhase", "text", "error");
    }
}

}

package zorvel.net {

import velnor.utils.PlayerGlobals;
import velnor.utils.urlRequestParts;

public final class URLRequest {
    private var m_url: String;
    private var m_method: String = "GET";
    private var m_digest: String = null;
    private var m_data: Object = null;
    private var m_contentType: String = null;
    private var m_requestHeaders: Array = [];

    public function URLRequest(url: String = null) {
        this.m_url = url;
    }
    // A String (or an object's text) or a ByteArray: the body of a POST, the query of a GET.
    public function get data(): Object { return this.m_data; }
    public function set data(value: Object): void { this.m_data = value; }
    public function get contentType(): String { return this.m_contentType; }
    public function set contentType(value: String): void { this.m_contentType = value; }
    // URLRequestHeader objects; other entries are not sent.
    public function get requestHeaders(): Array { return this.m_requestHeaders; }
    public function set requestHeaders(value: Array): void { this.m_requestHeaders = value; }
    public function get url(): String { return this.m_url; }
    public function set url(value: String): void { this.m_url = value; }
    public function get method(): String { return this.m_method; }
    public function set method(value: String): void { this.m_method = value; }
    public function get digest(): String { return this.m_digest; }
    public function set digest(value: String): void { this.m_digest = value; }
}

public final class URLRequestHeader {
    public var name: String;
    public var value: String;

    public function URLRequestHeader(name: String = "", value: String = "") {
        this.name = name;
        this.value = value;
    }
}

// Opens the request's page in the browser window of that name (a new one by default).
public function navigateToURL(request: URLRequest, window: String = null): void {
    PlayerGlobals.navigateToURL(request, window, request != null ? urlRequestParts(request) : null);
}

// Sends the request, with its body and headers; its answer is not read.
public function sendToURL(request: URLRequest): void {
    PlayerGlobals.sendToURL(request, request != null ? urlRequestParts(request) : null);
}

}

package velnor.utils {

import zorvel.net.URLRequest;
import zorvel.net.URLRequestHeader;
import zorvel.utils.ByteArray;

// What a request sends besides its address, as the glue reads it:
// [post, data, contentType, name, value, ...].
public function urlRequestParts(request: URLRequest): Array {
    var method: String = request.method;
    var parts: Array = [method != null && method.toUpperCase() == "POST", null, request.contentType];
    var data: Object = request.data;
    if (data is ByteArray) parts[1] = data;
    else if (data != null) parts[1] = String(data);
    var headers: Array = request.requestHeaders;
    if (headers != null) {
        for (var i: int = 0; i < headers.length; i++) {
            var header: URLRequestHeader = headers[i] as URLRequestHeader;
            if (header != null && header.name != null && header.value != null) parts.push(header.name, header.value);
        }
    }
    return parts;
}

}

package zorvel.system {

import zorvel.system.Security;
import zorvel.utils.ByteArray;

public final class ImageDecodingPolicy {
    public static const ON_DEMAND: String = "onDemand";
    public static const ON_LOAD: String = "onLoad";
}

public class LoaderContext {
    public var checkPolicyFile: Boolean = false;
    public var applicationDomain: ApplicationDomain = null;
    public var securityDomain: Object = null;
    public var allowCodeImport: Boolean = false;
    public var requestedContentParent: Object = null;
    public var parameters: Object = null;
    public var imageDecodingPolicy: String = "onDemand";
    public var signed: Boolean = false;
    public var loadAtZero: Boolean = false;

    public function LoaderContext(checkPolicyFile: Boolean = false, applicationDomain: ApplicationDomain = null,
                                  securityDomain: Object = null) {
        this.checkPolicyFile = checkPolicyFile;
        this.applicationDomain = applicationDomain;
        this.securityDomain = securityDomain;
        this.allowCodeImport = Security.sandboxType == Security.APPLICATION;
    }
    public function get allowLoadBytesCodeExecution(): Boolean { return this.allowCodeImport; }
    public function set allowLoadBytesCodeExecution(value: Boolean): void { this.allowCodeImport = value; }
}

public class JPEGLoaderContext extends LoaderContext {
    public var deblockingFilter: Number = 0;

    public function JPEGLoaderContext(deblockingFilter: Number = 0, checkPolicyFile: Boolean = false,
                                      applicationDomain: ApplicationDomain = null, securityDomain: Object = null) {
        super(checkPolicyFile, applicationDomain, securityDomain);
        this.deblockingFilter = deblockingFilter;
    }
}

// A scope of definitions. The script VM's domains are not yet one per load: every handle stands
// for the domain the player's content runs in, and a child handle records its parent.
// Definitions are found in the running code's domain ("pkg::Name" or "pkg.Name").
public final class ApplicationDomain {
    private var m_parent: ApplicationDomain;
    private var m_current: Boolean;

    public function ApplicationDomain(parentDomain: ApplicationDomain = null) {
        this.m_parent = parentDomain;
        this.m_current = false;
    }
    public static function get currentDomain(): ApplicationDomain {
        var domain: ApplicationDomain = new ApplicationDomain(null);
        domain.m_current = true;
        return domain;
    }
    public static function get MIN_DOMAIN_MEMORY_LENGTH(): uint { return 1024; }
    // Handles that script made carry no security context: they find nothing.
    public function getDefinition(name: String): Object {
        if (!this.m_current) return null;
        return ApplicationDomain._getDefinition(name, true);
    }
    public function hasDefinition(name: String): Boolean {
        if (!this.m_current || name == null) return false;
        return ApplicationDomain._getDefinition(name, false) !== undefined;
    }
    private static native function _getDefinition(name: String, raise: Boolean): *;
    // What the running code's domain defines itself, its parents' left out.
    public function getQualifiedDefinitionNames(): Vector.<String> {
        if (!this.m_current) return null;
        var names: Vector.<String> = new Vector.<String>();
        for each (var name: String in ApplicationDomain._definitionNames()) names.push(name);
        return names;
    }
    private static native function _definitionNames(): Array;
    public function get parentDomain(): ApplicationDomain {
        if (this.m_current) return null;
        return this.m_parent;
    }
    // The memory of the running code's domain; script-made handles have none and ignore writes.
    public function get domainMemory(): ByteArray {
        if (!this.m_current) return null;
        return ApplicationDomain._getDomainMemory();
    }
    public function set domainMemory(memory: ByteArray): void {
        if (this.m_current) ApplicationDomain._setDomainMemory(memory);
    }
    private static native function _getDomainMemory(): ByteArray;
    private static native function _setDomainMemory(memory: ByteArray): void;
}

}

package zorvel.display {

import zorvel.display.DisplayObject;
import zorvel.display.DisplayObjectContainer;
import zorvel.events.Event;
import zorvel.events.EventDispatcher;
import zorvel.events.UncaughtErrorEvents;
import velnor.utils.urlRequestParts;
import zorvel.net.URLRequest;
import zorvel.system.ApplicationDomain;
import zorvel.system.LoaderContext;
import zorvel.system.JPEGLoaderContext;
import zorvel.utils.ByteArray;

[native(cls="LoaderClass", instance="LoaderObject")]
public class Loader extends DisplayObjectContainer {
    public function Loader() {
        super();
        this._init();
    }

    public function load(request: URLRequest, context: LoaderContext = null): void {
        context = this._buildLoaderContext(context);
        if (context.imageDecodingPolicy == null) throw new ArgumentError("imageDecodingPolicy");
        var url: String = null;
        var digest: String = null;
        if (request != null) {
            url = request.url;
            digest = request.digest;
        }
        if (context.parameters != null) context.parameters = Loader.cloneParams(context.parameters);
        this._setParameters(context.parameters);
        this._setContentParent(context.requestedContentParent);
        this._setApplicationDomain(context.applicationDomain);
        this._setSecurityDomain(context.securityDomain);
        this._setRequest(request != null ? urlRequestParts(request) : null);
        this._load(request != null, url, digest, context.checkPolicyFile, context.loadAtZero, context.signed,
                   context.imageDecodingPolicy, this._deblocking(context), context.allowCodeImport);
    }
    public function loadBytes(bytes: ByteArray, context: LoaderContext = null): void {
        context = this._buildLoaderContext(context);
        if (context.parameters != null) context.parameters = Loader.cloneParams(context.parameters);
        this._setParameters(context.parameters);
        this._setApplicationDomain(context.applicationDomain);
        this._loadBytes(bytes, context.checkPolicyFile, context.securityDomain != null, context.imageDecodingPolicy,
                        this._deblocking(context), context.allowCodeImport);
    }
    // A new Object with the same enumerable names and values.
    private static function cloneParams(params: Object): Object {
        var copy: Object = new Object();
        for (var name: String in params) copy[name] = params[name];
        return copy;
    }
    private function _buildLoaderContext(context: LoaderContext): LoaderContext {
        if (context == null) context = new LoaderContext();
        if (context.applicationDomain == null) {
            context.applicationDomain = new ApplicationDomain(ApplicationDomain.currentDomain);
        }
        return context;
    }
    private function _deblocking(context: LoaderContext): Number {
        try {
            if (context is JPEGLoaderContext) return Number(JPEGLoaderContext(context).deblockingFilter);
        } catch (e: Error) {
        }
        return 0;
    }
    public function close(): void { this._close(); }
    public function unload(): void { this._unload(false, false); }
    public function unloadAndStop(gc: Boolean = true): void { this._unload(true, gc); }

    override public function addChild(child: DisplayObject): DisplayObject { this._refuseChildren(); return null; }
    override public function addChildAt(child: DisplayObject, index: int): DisplayObject {
        this._refuseChildren();
        return null;
    }
    override public function removeChild(child: DisplayObject): DisplayObject { this._refuseChildren(); return null; }
    override public function removeChildAt(index: int): DisplayObject { this._refuseChildren(); return null; }
    override public function setChildIndex(child: DisplayObject, index: int): void { this._refuseChildren(); }

    public native function get content(): DisplayObject;
    public native function get contentLoaderInfo(): LoaderInfo;
    public function get uncaughtErrorEvents(): UncaughtErrorEvents {
        if (this.m_uncaughtErrorEvents == null) this.m_uncaughtErrorEvents = new UncaughtErrorEvents();
        return this.m_uncaughtErrorEvents;
    }
    private var m_uncaughtErrorEvents: UncaughtErrorEvents;

    private native function _init(): void;
    private native function _load(hasRequest: Boolean, url: String, digest: String, checkPolicyFile: Boolean,
                                  loadAtZero: Boolean, signed: Boolean, imageDecodingPolicy: String,
                                  deblocking: Number, allowCodeImport: Boolean): void;
    private native function _loadBytes(bytes: ByteArray, checkPolicyFile: Boolean, hasSecurityDomain: Boolean,
                                       imageDecodingPolicy: String, deblocking: Number,
                                       allowCodeImport: Boolean): void;
    private native function _setParameters(params: Object): void;
    private native function _setContentParent(parent: Object): void;
    private native function _setApplicationDomain(domain: ApplicationDomain): void;
    private native function _setSecurityDomain(domain: Object): void;
    private native function _setRequest(parts: Array): void;
    private native function _close(): void;
    private native function _unload(stop: Boolean, gc: Boolean): void;
    private native function _refuseChildren(): void;
}

[native(cls="LoaderInfoClass", instance="LoaderInfoObject")]
public class LoaderInfo extends EventDispatcher {
    private var m_sharedEvents: EventDispatcher;
    private var m_uncaughtErrorEvents: UncaughtErrorEvents;

    public function LoaderInfo() {
        super();
    }
    public static function getLoaderInfoByDefinition(object: Object): LoaderInfo { return null; }

    public native function get loaderURL(): String;
    public native function get url(): String;
    public native function get bytesLoaded(): uint;
    public native function get bytesTotal(): uint;
    public native function get contentType(): String;
    public native function get dwzVersion(): uint;
    public native function get scriptVersion(): uint;
    public native function get frameRate(): Number;
    public native function get width(): int;
    public native function get height(): int;
    public native function get sameDomain(): Boolean;
    public native function get childAllowsParent(): Boolean;
    public native function get parentAllowsChild(): Boolean;
    public native function get loader(): Loader;
    public native function get isURLInaccessible(): Boolean;
    public native function get applicationDomain(): ApplicationDomain;
    public native function get bytes(): ByteArray;
    public native function get content(): DisplayObject;
    public function get uncaughtErrorEvents(): UncaughtErrorEvents {
        if (this.m_uncaughtErrorEvents == null) this.m_uncaughtErrorEvents = new UncaughtErrorEvents();
        return this.m_uncaughtErrorEvents;
    }
    public function get sharedEvents(): EventDispatcher {
        if (this.m_sharedEvents == null) this.m_sharedEvents = new EventDispatcher();
        return this.m_sharedEvents;
    }
    public function get parameters(): Object {
        var copy: Object = new Object();
        var args: Object = this._getArgs();
        if (args != null) {
            for (var name: String in args) copy[name] = args[name];
        }
        return copy;
    }
    private native function _getArgs(): Object;
    // The objects the loading and the loaded side offer each other.
    public function get parentSandboxBridge(): Object { return this._getSandboxBridge(true); }
    public function set parentSandboxBridge(door: *): void { this._setSandboxBridge(true, door); }
    public function get childSandboxBridge(): Object { return this._getSandboxBridge(false); }
    public function set childSandboxBridge(door: *): void { this._setSandboxBridge(false, door); }
    private native function _getSandboxBridge(parent: Boolean): *;
    private native function _setSandboxBridge(parent: Boolean, door: *): void;
    override public function dispatchEvent(event: Event): Boolean {
        this._refuseDispatch();
        return false;
    }
    private native function _refuseDispatch(): void;
}

}
