#include "core/sdisplay/Scale9Slices.h"

#include <algorithm>
#include <cmath>

#include "core/sdisplay/DisplayBounds.h"
#include "core/sdisplay/DrawingCommandList.h"
#include "core/sdisplay/SObjectAuxiliaryData.h"
#include "core/sobject/SCharacter.h"
#include "core/sobject/SObject.h"

namespace {

double Slice(const double from[4], const double to[4], double v) {
    const int32_t i = v < from[1] ? 0 : v < from[2] ? 1 : 2;
    return to[i] + (v - from[i]) * (to[i + 1] - to[i]) / (from[i + 1] - from[i]);
}

int32_t Whole(double v) {
    return std::isfinite(v) ? static_cast<int32_t>(std::clamp(std::nearbyint(v), -2147483647.0, 2147483647.0)) : 0;
}

}  // namespace

bool Scale9Slices::Make(const SObject* owner, const GeomMatrix& ownerMatrix, Scale9Slices* out) {
    const SRECT& grid = SObjectAuxiliaryData::Read(owner).scale9Grid;
    if (SRECT::IsEmpty(grid)) return false;
    GeomMatrix identity;
    GeomMatrix::SetIdentity(&identity, nullptr);
    SRECT bounds;
    DisplayBounds::CalcBoundsInSpace(owner, identity, &bounds, true, false);
    if (SRECT::IsEmpty(bounds) || !(grid.xmin > bounds.xmin && grid.xmax < bounds.xmax && grid.ymin > bounds.ymin &&
                                    grid.ymax < bounds.ymax && grid.xmin < grid.xmax && grid.ymin < grid.ymax))
        return false;
    // The owner's own scale on each axis; its parents' scales apply to every cell alike.
    const GeomMatrix& own = owner->m_matrix;
    const double scale[2] = {std::hypot(own.GetA(), own.GetB()), std::hypot(own.GetC(), own.GetD())};
    const int32_t edges[2][4] = {{bounds.xmin, grid.xmin, grid.xmax, bounds.xmax},
                                 {bounds.ymin, grid.ymin, grid.ymax, bounds.ymax}};
    Scale9Slices s;
    for (int32_t axis = 0; axis < 2; ++axis) {
        const int32_t* e = edges[axis];
        for (int32_t k = 0; k < 4; ++k) s.from[axis][k] = e[k];
        if (!(scale[axis] > 1e-9)) return false;
        const double width = static_cast<double>(e[3]) - e[0];
        double left = (static_cast<double>(e[1]) - e[0]) / scale[axis],
               right = (static_cast<double>(e[3]) - e[2]) / scale[axis];
        // Shrunk below its corners, the object shows its corners shrunk alike and no middle.
        if (left + right > width) {
            const double k = width / (left + right);
            left *= k, right *= k;
        }
        s.to[axis][0] = e[0], s.to[axis][1] = e[0] + left, s.to[axis][2] = e[3] - right, s.to[axis][3] = e[3];
    }
    GeomMatrix::SetIdentity(&s.toOwner, nullptr);
    s.ownerMatrix = ownerMatrix;
    *out = s;
    return true;
}

std::optional<Scale9Slices> Scale9Slices::For(const SObject* object, const GeomMatrix& matrix,
                                              const std::optional<Scale9Slices>& parent) {
    Scale9Slices own;
    if (Make(object, matrix, &own)) return own;
    if (!parent.has_value() || !parent->owner) return std::nullopt;
    const SCharacter* ch = object->m_character;
    const DrawingCommandList* drawing = DrawingCommandList::Of(object);
    const bool shape = ch != nullptr ? ch->type == SCharacter::kShape || ch->type == SCharacter::kMorphShape
                                     : drawing != nullptr && drawing->Count() > 0 && object->m_bottomChild == nullptr;
    if (!shape) return std::nullopt;
    GeomMatrix content;
    object->GetContentMatrix(&content);
    return parent->ForChild(content);
}

Scale9Slices Scale9Slices::ForChild(const GeomMatrix& childContent) const {
    Scale9Slices s = *this;
    s.toOwner = childContent;
    s.owner = false;
    return s;
}

void Scale9Slices::ToDeviceExact(const SPOINT& p, double* outX, double* outY) const {
    const double x = toOwner.GetA() * p.x + toOwner.GetC() * p.y + toOwner.tx;
    const double y = toOwner.GetB() * p.x + toOwner.GetD() * p.y + toOwner.ty;
    const double sx = Slice(from[0], to[0], x), sy = Slice(from[1], to[1], y);
    const GeomMatrix& m = ownerMatrix;
    *outX = m.GetA() * sx + m.GetC() * sy + m.tx;
    *outY = m.GetB() * sx + m.GetD() * sy + m.ty;
}

SPOINT Scale9Slices::ToDevice(const SPOINT& p) const {
    double x = 0, y = 0;
    ToDeviceExact(p, &x, &y);
    return SPOINT{Whole(x), Whole(y)};
}

namespace {
// The top left cell's linear part into device units: the owner's matrix after the cell's scale
// after the object's own matrix (the far cells have the same scale).
GeomMatrix CornerCell(const Scale9Slices& s) {
    double k[2];
    for (int32_t axis = 0; axis < 2; ++axis) {
        const double span = s.from[axis][1] - s.from[axis][0];
        k[axis] = span > 0 ? (s.to[axis][1] - s.to[axis][0]) / span : 1;
    }
    const GeomMatrix& t = s.toOwner;
    const GeomMatrix& o = s.ownerMatrix;
    const double ka = k[0] * t.GetA(), kb = k[1] * t.GetB(), kc = k[0] * t.GetC(), kd = k[1] * t.GetD();
    GeomMatrix cell;
    cell.kind = GeomMatrix::kFloat;
    cell.Set(o.GetA() * ka + o.GetC() * kb, o.GetB() * ka + o.GetD() * kb, o.GetA() * kc + o.GetC() * kd,
             o.GetB() * kc + o.GetD() * kd, 0, 0);
    return cell;
}
}  // namespace

int32_t Scale9Slices::StrokeWidth(int32_t widthTwips) const {
    return GeomMatrix::TransformLength(CornerCell(*this), widthTwips);
}

double Scale9Slices::StrokeWidthExact(int32_t widthTwips) const {
    // As GeomMatrix::TransformLength measures it: the vector (w, w) through the cell, over root 2.
    const GeomMatrix cell = CornerCell(*this);
    return widthTwips * std::hypot(cell.GetA() + cell.GetC(), cell.GetB() + cell.GetD()) * M_SQRT1_2;
}

SRECT Scale9Slices::DeviceBounds(const SRECT& r) const {
    SRECT inOwner;
    GeomMatrix::TransformRect(toOwner, r, &inOwner);
    if (SRECT::IsEmpty(inOwner)) return inOwner;
    // Each axis maps on its own and in order: the corners' images bound the image.
    SRECT sliced;
    sliced.xmin = Whole(Slice(from[0], to[0], inOwner.xmin));
    sliced.xmax = Whole(Slice(from[0], to[0], inOwner.xmax));
    sliced.ymin = Whole(Slice(from[1], to[1], inOwner.ymin));
    sliced.ymax = Whole(Slice(from[1], to[1], inOwner.ymax));
    SRECT out;
    GeomMatrix::TransformRect(ownerMatrix, sliced, &out);
    return out;
}

bool Scale9Slices::operator==(const Scale9Slices& other) const {
    return toOwner == other.toOwner && ownerMatrix == other.ownerMatrix && owner == other.owner &&
           std::equal(&from[0][0], &from[0][0] + 8, &other.from[0][0]) &&
           std::equal(&to[0][0], &to[0][0] + 8, &other.to[0][0]);
}
