// The SDK's networking options of an item, with its tracing request headers.
package com.velnor.brandlo.mediacore.system {

import com.velnor.brandlo.mediacore.metadata.Metadata;

[native(cls="KSDKNetworkConfigurationClass", instance="KSDKNetworkConfigurationObject")]
public class NetworkConfiguration {
    public function NetworkConfiguration() {
        this.ctor();
    }
    private native function ctor(): void;
    public native function get forceNativeNetworking(): Boolean;
    public native function set forceNativeNetworking(value: Boolean): void;
    public native function get useRedirectedUrl(): Boolean;
    public native function set useRedirectedUrl(value: Boolean): void;
    public native function get readSetCookieHeader(): Boolean;
    public native function set readSetCookieHeader(value: Boolean): void;
    public native function get masterUpdateInterval(): int;
    public native function set masterUpdateInterval(value: int): void;
    public native function get useCookieHeaderForAllRequests(): Boolean;
    public native function set useCookieHeaderForAllRequests(value: Boolean): void;
    public native function get readLimit(): int;
    public native function set readLimit(value: int): void;
    public native function get numFragmentsToTryBeforeError(): int;
    public native function set numFragmentsToTryBeforeError(value: int): void;
    public native function get keepAlive(): Boolean;
    public native function set keepAlive(value: Boolean): void;
    public native function get useParentManifestQueryParameters(): Boolean;
    public native function set useParentManifestQueryParameters(value: Boolean): void;
    public native function get cookieHeaders(): Metadata;
    public native function set cookieHeaders(value: Metadata): void;
    public native function addCustomHeader(name: String, values: Vector.<String>): void;
}

}
