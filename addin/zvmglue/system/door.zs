// The receiving side's view of another domain's sandbox bridge object (DoorGlue): reads, calls
// and enumeration reach the bridge and give copies; writes and deletes do nothing.
package zorvel.system {

[native(cls="DoorClass", instance="DoorObject")]
internal dynamic class SandboxDoor {
    public function SandboxDoor() {}
}

}
