// The certificate a secure socket's server presented: each getter asks the socket (the natives in
// SecureSocketGlue), so a certificate of a closed socket answers null.
package zorvel.security {

import zorvel.utils.ByteArray;

[native(cls="X509CertificateClass", instance="X509CertificateObject")]
public class X509Certificate {
    public function X509Certificate() {}
    public native function get version(): uint;
    public native function get serialNumber(): String;
    public native function get signatureAlgorithmOID(): String;
    public native function get signatureAlgorithmParams(): ByteArray;
    public native function get issuer(): X500DistinguishedName;
    public native function get validNotBefore(): Date;
    public native function get validNotAfter(): Date;
    public native function get subject(): X500DistinguishedName;
    public native function get subjectPublicKeyAlgorithmOID(): String;
    public native function get subjectPublicKey(): String;
    public native function get issuerUniqueID(): String;
    public native function get subjectUniqueID(): String;
    public native function get encoded(): ByteArray;
}

[native(cls="X500DistinguishedNameClass", instance="X500DistinguishedNameObject")]
public class X500DistinguishedName {
    public function X500DistinguishedName() {}
    public native function get commonName(): String;
    public native function get organizationName(): String;
    public native function get organizationalUnitName(): String;
    public native function get localityName(): String;
    public native function get stateOrProvinceName(): String;
    public native function get countryName(): String;
    public native function toString(): String;
}

}
