// LocalConnection: calls between players on this machine through the local-connection block
// (the natives in LocalConnectionGlue).
package zorvel.net {

import zorvel.events.EventDispatcher;

[native(cls="LocalConnectionClass", instance="LocalConnectionObject")]
public class LocalConnection extends EventDispatcher {
    public function LocalConnection() {
        super();
    }

    public static function get isSupported(): Boolean { return true; }

    public native function connect(connectionName: String): void;
    public native function send(connectionName: String, methodName: String, ...args): void;
    public native function close(): void;
    public native function get domain(): String;
    public native function get client(): Object;
    public native function set client(value: Object): void;
    public native function get isPerUser(): Boolean;
    public native function set isPerUser(value: Boolean): void;
    public native function allowDomain(...domains): void;
    public native function allowInsecureDomain(...domains): void;
}

}
