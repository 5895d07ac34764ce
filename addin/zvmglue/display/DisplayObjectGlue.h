#pragma once
// DisplayObject: a script display object bound to one display node for its whole life. The node
// is the object's own (made with the object, destroyed with it); the node points back at the
// object so that dispatch and the containers can go from nodes to script objects.

#include <cstdint>

#include "vm/core/ClassClosure.h"
#include "zvmglue/events/EventDispatcherGlue.h"

class ContainerObject;
class LoaderObject;
class SObject;
class ShaderInterpreter;
class ShaderProgram;
struct Transform3DRecord;

class DisplayObject : public EventDispatcherObject {
public:
    // Display property numbers, shared with the legacy engine's property table.
    enum DisplayPropertyId : int32_t {
        kX = 0,
        kY = 1,
        kXScale = 2,
        kYScale = 3,
        kAlpha = 6,
        kVisible = 7,
        kWidth = 8,
        kHeight = 9,
        kRotation = 10,
        kZ = 22,
        kRotationX = 23,
        kRotationY = 24,
        kRotationZ = 25,
        kZScale = 26,
    };

    DisplayObject(VTable* vtable, ZvmObject* delegate);
    ~DisplayObject() override;

    // The display object behind a script object, or null when it is none.
    static DisplayObject* FromObject(ZvmObject* object);
    // The object as a container, or null; asks nothing of the host (its nodes' hooks may run
    // while a player goes after its host).
    virtual ContainerObject* AsContainer() { return nullptr; }

    SObject* node() const { return m_node; }
    SObject* DisplayNode() const override { return m_node; }
    String* name() const { return m_name; }
    String* DisplayName() const override { return m_name; }
    // The menu the player shows for an interactive object (any object script stored), or null.
    ZvmObject* contextMenu() const { return m_contextMenu; }
    void SetContextMenu(ZvmObject* menu) { m_contextMenu = menu; }
    void SetName(String* name) { m_name = name; }
    // The container whose child this is, or null.
    DisplayObject* Parent() const;
    DisplayList* GetDisplayList() override;
    // A property as script sees it: pixels, fractions (scales and alpha), degrees; 0 without a node.
    double GetProperty(int32_t property) const;
    // Scales and alpha from fractions to the player's percent; nothing without a node.
    void SetProperty(int32_t property, double value);
    // Whether the property belongs to the object's placement, which a 3D transform holds (alpha
    // and visibility do not).
    static bool IsPlacementProperty(int32_t property) { return property != kAlpha && property != kVisible; }
    // z, the three rotations about axes and the z scale: assigning one turns the object 3D.
    static bool IsThreeDProperty(int32_t property) {
        return property == kZ || property == kRotationX || property == kRotationY || property == kRotationZ ||
               property == kZScale;
    }

    // Input flags of interactive objects.
    static constexpr uint32_t kMouseEnabled = 0x01;
    // A container's children take the pointer.
    static constexpr uint32_t kMouseChildren = 0x02;
    // A timeline placed the node: the instance name is the movie's and may not change.
    static constexpr uint32_t kMadeByTimeline = 0x20;
    static constexpr uint32_t kDoubleClickEnabled = 0x40;
    static constexpr uint32_t kNeedsSoftKeyboard = 0x80;
    // Script set tabEnabled, and to what.
    static constexpr uint32_t kTabEnabledSet = 0x1000;
    static constexpr uint32_t kTabEnabled = 0x2000;
    // Script set a container's tabChildren to false: the tab order passes over its children.
    static constexpr uint32_t kTabChildrenOff = 0x8000;
    // The node is the display list's (the stage's root), not this object's own.
    static constexpr uint32_t kBorrowedNode = 0x200;
    // The node's timeline is the object's own (made for the character its class is bound to).
    static constexpr uint32_t kOwnsTimeline = 0x4000;
    uint32_t GlueFlags() const { return m_glueFlags; }
    void SetGlueFlag(uint32_t flag, bool on) { m_glueFlags = on ? m_glueFlags | flag : m_glueFlags & ~flag; }
    // Sets the flag that turns the pointing hand off over this object (off true); the player
    // forgets the object it read that from, so the cursor follows at once.
    void SetNoHandCursor(uint32_t flag, bool off);

    // The object whose node is the nearest movie root at or above this one's (a movie's main
    // timeline or the stage), or null.
    DisplayObject* MovieRoot() const;
    // The LoaderInfo of the movie this object belongs to: its Loader's for loaded content, else
    // one made for the root on first need (null when that fails).
    ZvmObject* LoaderInfo();
    // The Loader whose content's main timeline places into this object's node, or null.
    LoaderObject* LoaderOfContent() const;
    // The LoaderInfo made for this root object, or null.
    ZvmObject* cachedLoaderInfo() const { return m_loaderInfo; }
    ZvmObject* accessibilityProperties() const { return m_accessibility; }
    void SetAccessibilityProperties(ZvmObject* value) { m_accessibility = value; }
    // What script last gave an interactive object: its accessibility implementation and the
    // rectangle a soft keyboard should leave visible.
    ZvmObject* accessibilityImplementation() const { return m_accessibilityImplementation; }
    void SetAccessibilityImplementation(ZvmObject* value) { m_accessibilityImplementation = value; }
    ZvmObject* softKeyboardArea() const { return m_softKeyboardArea; }
    void SetSoftKeyboardArea(ZvmObject* value) { m_softKeyboardArea = value; }
    ZvmObject* metaData() const { return m_metaData; }
    void SetMetaData(ZvmObject* value) { m_metaData = value; }

    // The shader the node's "shader" blend mode runs: its program and the interpreter instances
    // the node's drawing uses (one per paint thread). Raises the shader's script errors.
    void SetBlendShader(ZvmObject* shader);
    // The node draws without the shader; the program and instances go.
    void ClearBlendShader();
    // The Shaders of the shader filters in the object's list (an Array, or null): the native
    // filters name them without holding them, so the object holds them for reading back.
    void KeepFilterShaders(ZvmObject* shaders) { m_filterShaders = shaders; }

    // The node's 3D transform; a 2D node is switched to 3D first (its 2D matrix moves into the
    // record), and create also marks it changed. Null without a node.
    Transform3DRecord* GetTransform3D(bool create);
    // The Matrix3D bound to the node's 3D transform (the same object on every read), or null.
    ZvmObject* boundMatrix3D() const { return m_matrix3D; }
    // Binds matrix (or none), releasing the previous one (its last values pulled first).
    void SetBoundMatrix3D(ZvmObject* matrix);
    // The node goes back to 2D: the bound matrix keeps the last values, the 3D record goes.
    void DropTransform3D();

    // A borrowed node's owner goes: the object lets go of it.
    void ReleaseBorrowedNode();
    // What the object hung on a borrowed node comes off before it lets go of the node.
    virtual void ReleasingNode() {}

    // Frame scripts, which only a movie clip has: whether the timeline's current frame (frame n)
    // has one, running frame n's, and a frame change asked for while one ran.
    virtual bool HasCurrentFrameScript() { return false; }
    virtual bool HasFrameScript(int32_t /*frame*/) { return false; }
    virtual void RunFrameScript(int32_t /*frame*/) {}
    virtual void ExecutePendingGoto() {}
    // tabEnabled when script never set it, for the kinds that have a rule of their own (sprites,
    // text fields); false for the rest.
    virtual bool GetDefaultTabEnabled() const { return false; }
    // A text field takes the pointer as text (selection, links) in the hit test.
    virtual bool IsTextField() const { return false; }

    // Whether the node is one a timeline placed and still keeps.
    bool PlacedByTimeline() const;
    // The timeline lets go of the node it placed (it left the tree, or script places it now): the
    // object owns it from now on.
    void AdoptNode();
    // A timeline removed the node: the former parent's property of the node's name, while it
    // still names this object, is set to null (errors swallowed).
    void ClearNameBinding(DisplayObject* parent);

    // Tests watch the display objects that scripts make; shipped code installs no observer.
    using CreationObserver = void (*)(DisplayObject* object, void* context);
    static void SetCreationObserver(CreationObserver observer, void* context);
    // And each one as it goes (the collector frees it), for tests that keep the ones they saw.
    static void SetDestructionObserver(CreationObserver observer, void* context);

protected:
    // The properties of a node drawn through its 3D transform (read from and written to it).
    double Get3DProperty(int32_t property) const;
    void Set3DProperty(int32_t property, double value);

#define DISPLAY_OBJECT_FIELDS(F)                                                                                       \
    F(zvm::RCMember<ZvmObject>, m_contextMenu)                                                                         \
    F(SObject*, m_node)                                                                                                \
    F(zvm::RCMember<String>, m_name)                                                                                   \
    F(zvm::RCMember<ZvmObject>, m_loaderInfo)                                                                          \
    F(zvm::RCMember<ZvmObject>, m_accessibility)                                                                       \
    F(zvm::RCMember<ZvmObject>, m_accessibilityImplementation)                                                         \
    F(zvm::RCMember<ZvmObject>, m_softKeyboardArea)                                                                    \
    F(zvm::RCMember<ZvmObject>, m_metaData)                                                                            \
    F(zvm::RCMember<ZvmObject>, m_blendShader)                                                                         \
    F(zvm::RCMember<ZvmObject>, m_filterShaders)                                                                       \
    F(zvm::RCMember<ZvmObject>, m_matrix3D)                                                                            \
    F(ShaderProgram*, m_blendProgram)                                                                                  \
    F(ShaderInterpreter*, m_blendInstances)                                                                            \
    F(uint32_t, m_glueFlags)
    ZVM_GC_FIELDS(EventDispatcherObject, DISPLAY_OBJECT_FIELDS)
};

class DisplayObjectClass final : public ClassClosure {
public:
    explicit DisplayObjectClass(VTable* cvtable);
    static ClassClosure* create(VTable* cvtable);
    static ZvmObject* createInstanceProc(ClassClosure* cls);
};

// The legacy-script properties of interactive objects, kept on their display node, where the
// player's button, cursor and focus code read them too.
struct InteractiveObject {
    // The properties by number, and their names.
    enum LegacyBool : int32_t { kUseHandCursor = 0, kEnabled = 1, kTrackAsMenu = 2, kTabEnabled = 3 };
    static const char* LegacyBoolName(int32_t which);
    // Writes the property on the object's node (nothing without one, or for another number);
    // what the pointer is over may answer differently from now on.
    static void SetLegacyBoolProperty(DisplayObject* object, int32_t which, bool value);
};
