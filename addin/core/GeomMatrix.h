#pragma once

#include <cstdint>

#include "core/GeomPointF.h"
#include "core/SPOINT.h"
#include "core/SRECT.h"

struct GeomMatrix3D;

// What the matrix code asks of the player: whether its content runs under DWZ 8 rules
// (version 8 or later), which makes new matrices float.
class GeomMatrixRules {
public:
    virtual ~GeomMatrixRules() = default;
    virtual bool UsesDwz8Rules() const = 0;
};

// The 2-D affine transform: (x, y) -> (a x + c y + tx, b x + d y + ty). a to d hold either 16.16
// fixed values or float bit patterns, by kind; the translation is always an integer.
struct GeomMatrix {
    enum Kind : int32_t {
        kFixed = 0,
        kFloat = 1,
        kFixedPending = 2,  // fixed, while Invert has not finished its output
    };

    int32_t a = 0;
    int32_t b = 0;
    int32_t c = 0;
    int32_t d = 0;
    int32_t tx = 0;
    int32_t ty = 0;
    int32_t kind = kFixed;

    bool IsFloat() const { return (kind & kFloat) != 0; }
    // Raw access to a float coefficient's bits.
    static float BitsToFloat(int32_t bits);
    static int32_t FloatToBits(float value);

    void Set(double na, double nb, double nc, double nd, int32_t ntx, int32_t nty);
    double GetA() const;
    double GetB() const;
    double GetC() const;
    double GetD() const;
    void SetA(double value);
    void SetB(double value);
    void SetC(double value);
    void SetD(double value);
    void ToFloat();
    void ToFixed();

    static void SetIdentity(GeomMatrix* out, const GeomMatrixRules* player);
    static void SetTranslation(int32_t ntx, int32_t nty, GeomMatrix* out, const GeomMatrixRules* player);
    static void SetScaleFixed(int32_t sx, int32_t sy, GeomMatrix* out);
    static void SetScaleFloat(GeomMatrix* out, float sx, float sy);
    static void SetRotationFixed(int32_t angle, GeomMatrix* out);
    static void SetRotationFloat(GeomMatrix* out, float degrees);
    static void SetRectToRect(const SRECT& src, const SRECT& dst, GeomMatrix* out, const GeomMatrixRules* player);

    static void TransformPoint(const GeomMatrix& m, const SPOINT& in, SPOINT* out);
    static void TransformPointF(const GeomMatrix& m, const GeomPointF& in, GeomPointF* out);
    static void TransformVector(const GeomMatrix& m, const SPOINT& in, SPOINT* out);
    static void TransformRect(const GeomMatrix& m, const SRECT& in, SRECT* out);
    static int32_t TransformLength(const GeomMatrix& m, int32_t length);

    // first, then second. A fixed operand meeting a float one is converted to float in place.
    static void Concat(GeomMatrix* first, GeomMatrix* second, GeomMatrix* out);
    // Float product on copies; each translation is rounded once.
    static void ConcatFloat(const GeomMatrix& first, const GeomMatrix& second, GeomMatrix* out, bool roundHalfUp);
    // False and an identity when m is singular.
    static bool Invert(const GeomMatrix& m, GeomMatrix* out, const GeomMatrixRules* player);

    bool IsIdentity() const;
    bool IsPositiveAxisAligned() const;
    bool IsNearIdentity() const;
    bool IsRotatedOrSkewed() const;

    static bool EqualsFixed(const GeomMatrix& m1, const GeomMatrix& m2, int32_t tolerance);
    static bool EqualsFloat(const GeomMatrix& m1, const GeomMatrix& m2, float tolerance);
    // tolerance in 16.16; m2 is converted in place to m1's representation.
    static bool Equals(const GeomMatrix& m1, GeomMatrix* m2, int32_t tolerance);
    // Both are converted in place to the player's representation; translation is ignored.
    static bool LinearPartEquals(GeomMatrix* m1, GeomMatrix* m2, double tolerance, const GeomMatrixRules* player);

    // Scales (16.16), rotation of the x axis (16.16 degrees) and, when hasSkew is given, whether
    // scale-then-rotate fails to rebuild m.
    static void Decompose(const GeomMatrix& m, SPOINT* scales, int32_t* rotation, bool* hasSkew, int dwzVersion);

    // The 4x4 form: columns (a, b, 0, 0), (c, d, 0, 0), (0, 0, zScale, 0), (tx, ty, 0, 1). A matrix
    // of an unknown kind leaves out unwritten.
    static void ToFloatMatrix(GeomMatrix3D* out, const GeomMatrix& m, float zScale);
    static void ToMatrix3D(GeomMatrix3D* out, const GeomMatrix& m) { ToFloatMatrix(out, m, 1.0f); }

    // Field-wise (bit) equality.
    friend bool operator==(const GeomMatrix&, const GeomMatrix&) = default;
};
