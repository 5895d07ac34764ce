// The SDK's typed dictionary in script; here the class and its wrapping only.
package com.velnor.brandlo.mediacore.metadata {

[native(cls="KSDKGlueClass", instance="KSDKGlueObject", construct="native")]
public class Metadata {
}

}
