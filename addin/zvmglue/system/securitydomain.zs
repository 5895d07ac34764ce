// The script view of a security domain: one object per domain, made only by currentDomain
// (SecurityDomainGlue).
package zorvel.system {

[native(cls="SecurityDomainClass", instance="SecurityDomainObject")]
public final class SecurityDomain {
    public function SecurityDomain() { this.ctor_impl(); }
    public static native function get currentDomain(): SecurityDomain;
    public native function get domainID(): String;
    private native function ctor_impl(): void;
}

}
