// Matrix3D and Utils3D through script, checked against the same arithmetic in double precision.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "ScriptRunner.h"
#include "zvmglue/geometry/Matrix3DGlue.h"

namespace {

using Matrix = std::array<double, 16>;  // column by column, as rawData

Matrix Identity() {
    Matrix m{};
    m[0] = m[5] = m[10] = m[15] = 1;
    return m;
}

// a x b (b applied first).
Matrix Mul(const Matrix& a, const Matrix& b) {
    Matrix out{};
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            for (int k = 0; k < 4; ++k) out[4 * c + r] += a[4 * k + r] * b[4 * c + k];
    return out;
}

Matrix Rotation(int axis, double angle) {
    Matrix m = Identity();
    const int i = (axis + 1) % 3, j = (axis + 2) % 3;
    m[4 * i + i] = std::cos(angle);
    m[4 * j + j] = std::cos(angle);
    m[4 * i + j] = std::sin(angle);
    m[4 * j + i] = -std::sin(angle);
    return m;
}

Matrix Compose(const double t[3], const double euler[3], const double s[3]) {
    Matrix scale = Identity(), translation = Identity();
    for (int k = 0; k < 3; ++k) {
        scale[5 * k] = s[k];
        translation[12 + k] = t[k];
    }
    const Matrix r = Mul(Rotation(2, euler[2]), Mul(Rotation(1, euler[1]), Rotation(0, euler[0])));
    return Mul(translation, Mul(r, scale));
}

std::vector<double> Numbers(const std::string& line) {
    std::vector<double> out;
    std::string text = line;
    for (char& c : text)
        if (c == ',') c = ' ';
    std::istringstream in(text);
    std::string word;
    while (in >> word) out.push_back(word == "NaN" ? std::nan("") : std::stod(word));
    return out;
}

void ExpectNear(const std::vector<double>& got, const std::vector<double>& want, double tolerance,
                const std::string& what) {
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t k = 0; k < got.size(); ++k) EXPECT_NEAR(got[k], want[k], tolerance) << what << " element " << k;
}

const char* kImports = "import zorvel.geom.Matrix3D;\n"
                       "import zorvel.geom.Vector3D;\n"
                       "import zorvel.geom.Utils3D;\n";

TEST(Matrix3D, RecomposeAndDecomposeMatchTheDoubleReference) {
    struct Case {
        double t[3], euler[3], s[3];
    };
    const Case cases[] = {
        {{10, -20, 30}, {0.3, -0.7, 1.1}, {2, 3, 4}},
        {{0, 0, 0}, {-1.2, 0.4, -2.5}, {0.5, 1, 7}},
        {{-5, 5, 100}, {0, 0, 0}, {1, 1, 1}},
    };
    std::string program = kImports;
    for (const Case& c : cases) {
        std::ostringstream s;
        s.precision(17);
        s << "var m: Matrix3D = new Matrix3D();\n"
          << "var parts: Vector.<Vector3D> = new Vector.<Vector3D>();\n"
          << "parts.push(new Vector3D(" << c.t[0] << ", " << c.t[1] << ", " << c.t[2] << "));\n"
          << "parts.push(new Vector3D(" << c.euler[0] << ", " << c.euler[1] << ", " << c.euler[2] << "));\n"
          << "parts.push(new Vector3D(" << c.s[0] << ", " << c.s[1] << ", " << c.s[2] << "));\n"
          << "trace(m.recompose(parts));\n"
          << "trace(m.rawData);\n"
          << "var d: Vector.<Vector3D> = m.decompose();\n"
          << "trace(d[0].x, d[0].y, d[0].z, d[1].x, d[1].y, d[1].z, d[2].x, d[2].y, d[2].z);\n"
          << "var q: Matrix3D = new Matrix3D();\n"
          << "trace(q.recompose(m.decompose('quaternion'), 'quaternion'), q.rawData);\n"
          << "var a: Matrix3D = new Matrix3D();\n"
          << "trace(a.recompose(m.decompose('axisAngle'), 'axisAngle'), a.rawData);\n";
        program += "(function(): void {\n" + s.str() + "})();\n";
    }
    ScriptRun run = RunScripts({program});
    ASSERT_TRUE(run.booted);
    ASSERT_EQ(run.uncaught, 0);
    ASSERT_EQ(run.lines.size(), 5 * std::size(cases));
    for (size_t k = 0; k < std::size(cases); ++k) {
        const Case& c = cases[k];
        const Matrix want = Compose(c.t, c.euler, c.s);
        const std::vector<double> wantRaw(want.begin(), want.end());
        EXPECT_EQ(run.lines[5 * k], "true");
        ExpectNear(Numbers(run.lines[5 * k + 1]), wantRaw, 1e-4, "recompose");
        ExpectNear(Numbers(run.lines[5 * k + 2]),
                   {c.t[0], c.t[1], c.t[2], c.euler[0], c.euler[1], c.euler[2], c.s[0], c.s[1], c.s[2]}, 1e-4,
                   "decompose");
        std::vector<double> viaQuaternion = Numbers(run.lines[5 * k + 3].substr(5));
        EXPECT_EQ(run.lines[5 * k + 3].substr(0, 4), "true");
        ExpectNear(viaQuaternion, wantRaw, 1e-4, "quaternion round trip");
        std::vector<double> viaAxisAngle = Numbers(run.lines[5 * k + 4].substr(5));
        ExpectNear(viaAxisAngle, wantRaw, 1e-3, "axis-angle round trip");
    }
}

TEST(Matrix3D, ProjectVectorsDivideByTheHomogeneousComponent) {
    // A perspective matrix (w' = z / 400 + 1) with a translation, and three vertices.
    const Matrix m = {1, 0, 0, 0.0025, 0, 1, 0, 0.0025, 0, 0, 1, 0.0025, 5, -7, 0, 1};
    const double verts[] = {10, 20, 30, -40, 50, 200, 0, 0, -100};
    std::ostringstream s;
    s << kImports << "var raw: Vector.<Number> = new Vector.<Number>();\n";
    for (double v : m) s << "raw.push(" << v << ");\n";
    s << "var m: Matrix3D = new Matrix3D(raw);\n"
      << "var verts: Vector.<Number> = new Vector.<Number>();\n";
    for (double v : verts) s << "verts.push(" << v << ");\n";
    s << "var projected: Vector.<Number> = new Vector.<Number>();\n"
         "var uvts: Vector.<Number> = new Vector.<Number>();\n"
         "Utils3D.projectVectors(m, verts, projected, uvts);\n"
         "trace(projected);\n"
         "trace(uvts);\n"
         "var p: Vector3D = Utils3D.projectVector(m, new Vector3D(10, 20, 30));\n"
         "trace(p.x, p.y, p.z, p.w);\n"
         "var o: Vector3D = Utils3D.projectVector(new Matrix3D(), new Vector3D());\n"
         "trace(o.x, o.y, o.z, o.w);\n"
         "var short: Vector.<Number> = new Vector.<Number>();\n"
         "short.push(1); short.push(2);\n"
         "var none: Vector.<Number> = new Vector.<Number>();\n"
         "Utils3D.projectVectors(m, short, none, uvts);\n"
         "trace(none.length);\n"
         "try { Utils3D.projectVectors(m, null, none, uvts); } catch (e: Error) { trace(e.errorID); }\n";
    ScriptRun run = RunScripts({s.str()});
    ASSERT_TRUE(run.booted);
    ASSERT_EQ(run.uncaught, 0);
    ASSERT_EQ(run.lines.size(), 6u);
    std::vector<double> projected, uvts;
    for (int k = 0; k < 3; ++k) {
        const double x = verts[3 * k], y = verts[3 * k + 1], z = verts[3 * k + 2];
        const double w = m[3] * x + m[7] * y + m[11] * z + m[15];
        projected.push_back((m[0] * x + m[12]) / w);
        projected.push_back((m[5] * y + m[13]) / w);
        uvts.insert(uvts.end(), {0, 0, 1 / w});
    }
    ExpectNear(Numbers(run.lines[0]), projected, 1e-4, "projected");
    ExpectNear(Numbers(run.lines[1]), uvts, 1e-6, "uvts");
    const double w = m[3] * 10 + m[7] * 20 + m[11] * 30 + 1;
    ExpectNear(Numbers(run.lines[2]), {15 / w, 13 / w, 30 / w, w}, 1e-4, "projectVector");
    EXPECT_EQ(run.lines[3], "0 0 0 1");
    EXPECT_EQ(run.lines[4], "0");
    EXPECT_EQ(run.lines[5], "2007");
}

TEST(Matrix3D, PointAtTurnsTheLocalDirectionTowardsTheTarget) {
    ScriptRun run =
        RunScripts({std::string(kImports) + "var m: Matrix3D = new Matrix3D();\n"
                                            "m.appendRotation(30, new Vector3D(1, 1, 0));\n"
                                            "m.appendTranslation(10, 20, 30);\n"
                                            "m.pointAt(new Vector3D(110, -30, 80));\n"
                                            "var at: Vector3D = m.deltaTransformVector(new Vector3D(0, 1, 0));\n"
                                            "trace(at.x, at.y, at.z);\n"
                                            "trace(m.position.x, m.position.y, m.position.z);\n"
                                            "var before: String = m.rawData.toString();\n"
                                            "m.pointAt(new Vector3D(10, 20, 30));\n"
                                            "trace(before == m.rawData.toString());\n"
                                            "var t: Matrix3D = Utils3D.pointTowards(1, m, new Vector3D(10, 20, 130));\n"
                                            "var dir: Vector3D = t.deltaTransformVector(new Vector3D(0, 1, 0));\n"
                                            "trace(dir.x, dir.y, dir.z);\n"});
    ASSERT_TRUE(run.booted);
    ASSERT_EQ(run.uncaught, 0);
    ASSERT_EQ(run.lines.size(), 4u);
    const std::vector<double> at = Numbers(run.lines[0]);
    ASSERT_EQ(at.size(), 3u);
    const double want[3] = {100, -50, 50};
    const double length = std::sqrt(100.0 * 100 + 50 * 50 + 50 * 50);
    const double got = std::sqrt(at[0] * at[0] + at[1] * at[1] + at[2] * at[2]);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(at[k] / got, want[k] / length, 1e-5) << k;
    ExpectNear(Numbers(run.lines[1]), {10, 20, 30}, 1e-5, "position kept");
    EXPECT_EQ(run.lines[2], "true");
    const std::vector<double> dir = Numbers(run.lines[3]);
    ASSERT_EQ(dir.size(), 3u);
    const double dirLength = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2]);
    EXPECT_NEAR(dir[0] / dirLength, 0, 1e-5);
    EXPECT_NEAR(dir[1] / dirLength, 0, 1e-5);
    EXPECT_NEAR(dir[2] / dirLength, 1, 1e-5);
}

// Laplace expansion in double precision.
double Determinant(const Matrix& m, int size, const int* rows, const int* columns) {
    if (size == 1) return m[4 * columns[0] + rows[0]];
    double sum = 0;
    for (int k = 0; k < size; ++k) {
        int sub[4], n = 0;
        for (int j = 0; j < size; ++j)
            if (j != k) sub[n++] = columns[j];
        const double sign = k % 2 == 0 ? 1 : -1;
        sum += sign * m[4 * columns[k] + rows[0]] * Determinant(m, size - 1, rows + 1, sub);
    }
    return sum;
}

TEST(Matrix3D, OlderContentsDeterminantExpandsTheFourthRow) {
    const Matrix cases[] = {
        Identity(),
        {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 5, 6, 7, 1},
        {1, 2, 0, 0.5, 3, -1, 2, 0, 0, 4, 1, 0.25, 7, 0, -2, 2},
        {1, 2, 3, 4, 2, 4, 6, 8, 0, 1, 0, 1, 5, 5, 5, 5},
    };
    const int order[4] = {0, 1, 2, 3};
    for (const Matrix& c : cases) {
        GeomMatrix3D m;
        for (int k = 0; k < 16; ++k) m.m[k] = static_cast<float>(c[k]);
        EXPECT_NEAR(matrix3d::ExpandedDeterminant(m), Determinant(c, 4, order, order), 1e-4);
        EXPECT_NEAR(GeomMatrix3D::Determinant(m), Determinant(c, 4, order, order), 1e-4);
    }
}

TEST(Matrix3D, MembersKeepTheirRulesAndErrors) {
    ScriptRun run = RunScripts(
        {std::string(kImports) +
         "function raw(n: int): Vector.<Number> {\n"
         "    var v: Vector.<Number> = new Vector.<Number>();\n"
         "    for (var i: int = 0; i < n; i++) v.push(i + 2);\n"
         "    return v;\n"
         "}\n"
         "function err(f: Function): String {\n"
         "    try { f(); } catch (e: Error) { return String(e.errorID); }\n"
         "    return 'none';\n"
         "}\n"
         "var m: Matrix3D = new Matrix3D(raw(15));\n"
         "trace(m.rawData);\n"
         "m.rawData = raw(15); trace(m.rawData[0]);\n"
         "var p: Matrix3D = new Matrix3D(raw(16));\n"
         "p.appendTranslation(1, 2, 3); trace(p.rawData);\n"
         "trace(err(function(): void { m.appendScale(0, 1, 1); }),\n"
         "      err(function(): void { m.appendScale(NaN, 1, 1); }),\n"
         "      err(function(): void { m.copyRowTo(4, new Vector3D()); }),\n"
         "      err(function(): void { m.copyRawDataFrom(raw(16), 1); }),\n"
         "      err(function(): void { m.copyRawDataTo(raw(1), 268435456); }),\n"
         "      err(function(): void { m.append(null); }),\n"
         "      err(function(): void { m.decompose('polar'); }),\n"
         "      err(function(): void { m.decompose(null); }));\n"
         "var s: Matrix3D = new Matrix3D();\n"
         "s.appendScale(2, 3, -4);\n"
         "var d: Vector.<Vector3D> = s.decompose();\n"
         "trace(d[2].x, d[2].y, d[2].z, d[1].x, d[1].y, d[1].z);\n"
         "s.identity(); s.appendScale(1.0005, 1, 1);\n"
         "trace(s.decompose()[2].x);\n"
         "function q(w: Number): String {\n"
         "    var parts: Vector.<Vector3D> = new Vector.<Vector3D>();\n"
         "    parts.push(new Vector3D()); parts.push(new Vector3D(0, 0, 0, w));\n"
         "    parts.push(new Vector3D(1, 1, 1));\n"
         "    return err(function(): void { new Matrix3D().recompose(parts, 'quaternion'); });\n"
         "}\n"
         "trace(q(1.0001), q(1.000001));\n"
         "var parts: Vector.<Vector3D> = new Vector.<Vector3D>();\n"
         "parts.push(new Vector3D()); parts.push(new Vector3D(0, 0, 2, Math.PI));\n"
         "parts.push(new Vector3D(1, 1, 1));\n"
         "var z: Matrix3D = new Matrix3D(); z.recompose(parts, 'axisAngle');\n"
         "var x: Vector3D = z.transformVector(new Vector3D(1, 0, 0));\n"
         "trace(Math.round(x.x * 1e6) / 1e6, Math.round(x.y * 1e6) / 1e6);\n"
         "parts.length = 2; trace(z.recompose(parts, 'axisAngle'));\n"
         "var big: Matrix3D = new Matrix3D(); big.appendScale(5, 5, 5);\n"
         "var turned: Matrix3D = new Matrix3D(); turned.appendRotation(90, new Vector3D(0, 0, 1));\n"
         "turned.appendScale(3, 3, 3);\n"
         "big.interpolateTo(turned, 1.5);\n"
         "var bx: Vector3D = big.transformVector(new Vector3D(1, 0, 0));\n"
         "trace(Math.round(bx.x * 1e6) / 1e6, Math.round(bx.y * 1e6) / 1e6);\n"
         "var flat: Matrix3D = new Matrix3D(); flat.appendScale(1, 1, 1);\n"
         "flat.copyRowFrom(2, new Vector3D(0, 0, 0, 0));\n"
         "var before: String = flat.rawData.toString();\n"
         "trace(flat.invert(), before == flat.rawData.toString(), flat.determinant);\n"

         "var t: Matrix3D = new Matrix3D(); t.appendRotation(40, new Vector3D(0, 1, 0));\n"
         "t.appendTranslation(3, 4, 5); var ti: Matrix3D = t.clone();\n"
         "trace(ti.invert()); ti.append(t);\n"
         "var e: Vector.<Number> = ti.rawData; var worst: Number = 0;\n"
         "for (var i: int = 0; i < 16; i++) worst = Math.max(worst, Math.abs(e[i] - (i % 5 == 0 ? 1 : 0)));\n"
         "trace(worst < 1e-5);\n"
         "var vin: Vector.<Number> = new Vector.<Number>();\n"
         "vin.push(1); vin.push(2); vin.push(3); vin.push(4);\n"
         "t.identity(); t.appendTranslation(10, 20, 30);\n"
         "t.transformVectors(vin, vin); trace(vin);\n"
         "var to: Vector.<Number> = new Vector.<Number>();\n"
         "t.copyRawDataTo(to, 2, true); trace(to.length, to[2 + 3], to[2 + 12]);\n"});
    ASSERT_TRUE(run.booted);
    ASSERT_EQ(run.uncaught, 0);
    const std::vector<std::string> want = {
        "1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1",
        "1",
        "2,3,4,5,6,7,8,9,10,11,12,13,15,17,19,17",
        "2183 none 2004 2004 2004 2007 2187 2007",
        "2 3 -4 0 0 0",
        "1",
        "2004 none",
        "0 1",
        "false",
        "0 1",
        "false true 0",
        "true",
        "true",
        "11,22,33,4",
        "18 10 0",
    };
    EXPECT_EQ(run.lines, want);
}

}  // namespace
