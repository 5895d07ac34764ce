// A display object's 3D state for script: z, rotations about the three axes and the z scale over
// the node's 3D transform, the Matrix3D bound to it, and points between 3D and the stage.
#include <cmath>

#include "core/CorePlayer/CorePlayer.h"
#include "core/GeomMatrix3D.h"
#include "core/mcbmpcache/ThreeDChain.h"
#include "core/player/PlayerProjection.h"
#include "core/sobject/SObject.h"
#include "zvmglue/display/DisplayObjectGlue.h"
#include "zvmglue/display/TransformGlue.h"
#include "zvmglue/geometry/Matrix3DGlue.h"
#include "zvmglue/host/ScriptHostHooks.h"

namespace {

constexpr double kTwipsPerPixel = 20;
constexpr double kDegreesPerRadian = 57.29577951308232;
constexpr double kRadiansPerDegree = 0.017453292519943295;
// Scales closer to zero than this keep the matrix invertible.
constexpr double kSmallestScale = 1.175494351e-36;

// The record's script view (position in twips, angles in degrees, scales), decomposed from the
// matrix unless it still holds; false when the matrix does not decompose.
bool Decomposed(Transform3DRecord* record) {
    if (record->decomposed) return true;
    GeomVector3D angles;
    if (!GeomMatrix3D::GetEulerAngles(record->matrix, &record->position, &angles, &record->scales)) return false;
    record->angles = {static_cast<float>(angles.x * kDegreesPerRadian),
                      static_cast<float>(angles.y * kDegreesPerRadian),
                      static_cast<float>(angles.z * kDegreesPerRadian), 0};
    record->decomposed = true;
    return true;
}

// Scale first, then about x, y and z, then the position.
void Recompose(Transform3DRecord* record) {
    GeomMatrix3D m;
    GeomMatrix3D::Scale(&m, true, record->scales.x, record->scales.y, record->scales.z);
    const GeomVector3D axes[3] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
    const float angles[3] = {record->angles.x, record->angles.y, record->angles.z};
    for (int k = 0; k < 3; ++k) GeomMatrix3D::AxisAngleRotation(&m, axes[k], false, angles[k] * kRadiansPerDegree);
    GeomMatrix3D::Translation(&m, false, record->position.x, record->position.y, record->position.z);
    record->matrix = m;
}

float* AngleOf(Transform3DRecord* record, int32_t property) {
    switch (property) {
    case DisplayObject::kRotationX: return &record->angles.x;
    case DisplayObject::kRotationY: return &record->angles.y;
    default: return &record->angles.z;
    }
}

float* ScaleOf(Transform3DRecord* record, int32_t property) {
    switch (property) {
    case DisplayObject::kXScale: return &record->scales.x;
    case DisplayObject::kYScale: return &record->scales.y;
    default: return &record->scales.z;
    }
}

// The node's own box (twips), ignoring its matrix.
SRECT OwnBounds(const SObject* node) {
    SRECT r;
    node->CalcBounds(&r, true);
    return r;
}

double Extent(const SRECT& r, bool width) {
    if (SRECT::IsEmpty(r)) return 0;
    return width ? static_cast<double>(r.xmax) - r.xmin : static_cast<double>(r.ymax) - r.ymin;
}

// A matrix script holds bound to an object a drag moved reads the new place.
void PullBoundMatrix(SObject* node) {
    DisplayObject* object = DisplayObject::FromObject(static_cast<ZvmObject*>(node->GetScriptObject()));
    if (auto* bound = object != nullptr ? static_cast<Matrix3DObject*>(object->boundMatrix3D()) : nullptr)
        bound->Pull();
}

}  // namespace

void InstallDragPull() { PlayerProjection::moved = PullBoundMatrix; }

Transform3DRecord* DisplayObject::GetTransform3D(bool create) {
    if (m_node == nullptr) return nullptr;
    if (!IsThreeD(m_node)) {
        PromoteToThreeD(m_node);
        m_node->m_flags |= kNodeTransformedByScript;
        // No 2D object may stand between this one and a 3D ancestor.
        LinkThreeDChain(m_node, FindThreeDAncestor(m_node));
    }
    if (create) {
        m_node->Modify(SObject::kChangedDrawing);
        m_node->m_flags |= kNodeTransformedByScript;
    }
    return FindTransform3D(m_node);
}

void DisplayObject::SetBoundMatrix3D(ZvmObject* matrix) {
    if (matrix == m_matrix3D) return;
    if (auto* previous = static_cast<Matrix3DObject*>(m_matrix3D.get())) previous->Bind(nullptr);
    m_matrix3D = matrix;
    if (matrix != nullptr) static_cast<Matrix3DObject*>(matrix)->Bind(this);
}

void DisplayObject::DropTransform3D() {
    SetBoundMatrix3D(nullptr);
    if (m_node != nullptr) RemoveTransform3D(m_node);
}

double DisplayObject::Get3DProperty(int32_t property) const {
    Transform3DRecord* record = FindTransform3D(m_node);
    switch (property) {
    case kX: return record->matrix.m[12] / kTwipsPerPixel;
    case kY: return record->matrix.m[13] / kTwipsPerPixel;
    case kZ: return record->matrix.m[14] / kTwipsPerPixel;
    case kWidth:
    case kHeight: return Extent(OwnBounds(m_node), property == kWidth) / kTwipsPerPixel;
    case kRotation:
    case kRotationX:
    case kRotationY:
    case kRotationZ: return Decomposed(record) ? *AngleOf(record, property) : 0;
    case kXScale:
    case kYScale:
    case kZScale: return Decomposed(record) ? *ScaleOf(record, property) : 1;
    default: return 0;
    }
}

void DisplayObject::Set3DProperty(int32_t property, double value) {
    Transform3DRecord* record = FindTransform3D(m_node);
    if (record == nullptr) record = GetTransform3D(true);
    if (record == nullptr) return;
    const bool scale = property == kXScale || property == kYScale || property == kZScale;
    if (std::isnan(value)) value = 0;
    switch (property) {
    case kX:
    case kY:
    case kZ: {
        const float twips = static_cast<float>(value * kTwipsPerPixel);
        record->matrix.m[12 + (property == kZ ? 2 : property)] = twips;
        // A decomposition kept for the angles follows the move.
        float* kept = property == kX ? &record->position.x : property == kY ? &record->position.y : &record->position.z;
        *kept = twips;
        break;
    }
    case kWidth:
    case kHeight: {
        if (!Decomposed(record)) break;
        const double unscaled = Extent(OwnBounds(m_node), property == kWidth);
        const double s = unscaled == 0 ? 0 : value * kTwipsPerPixel / unscaled;
        if (property == kWidth)
            record->scales.x = static_cast<float>(s);
        else
            record->scales.y = static_cast<float>(s);
        Recompose(record);
        record->decomposed = false;
        break;
    }
    case kRotation:
    case kRotationX:
    case kRotationY:
    case kRotationZ:
        if (!Decomposed(record)) break;
        *AngleOf(record, property) = static_cast<float>(value);
        Recompose(record);
        break;
    default:
        if (scale) {
            if (!Decomposed(record)) break;
            if (value > -kSmallestScale && value < kSmallestScale) value = kSmallestScale;
            *ScaleOf(record, property) = static_cast<float>(value);
            Recompose(record);
            break;
        }
        if (CorePlayer* player = m_node->GetCorePlayer()) player->SetDisplayProperty(m_node, property, value);
        return;
    }
    record->changed = true;
    m_node->Modify(SObject::kChangedDrawing);
    m_node->m_flags |= kNodeTransformedByScript;
    if (auto* bound = static_cast<Matrix3DObject*>(m_matrix3D.get())) bound->Pull();
}
