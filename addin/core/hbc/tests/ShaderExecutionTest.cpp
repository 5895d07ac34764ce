// Every instruction translated and run by the interpreter, against a double-precision evaluation
// of the same program on random inputs.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "core/hbc/ByteArrayShaderReader.h"
#include "core/ssmir/ShaderInterpreter.h"
#include "hbcasm/ShaderAssembler.h"

namespace {

using Vec = std::array<double, 4>;
using Reference = std::function<Vec(const Vec& a, const Vec& b, const Vec& c)>;

enum class Domain { Any, Positive, Unit, NonZero, Integers, Bits, Divisors };

// Inputs a, b, c arrive in f2, f3 and f4; the body writes f1.
const char* kPrefix = "param in float2 f0.xy \"_OutCoord\"\ntexture 0 4 \"a\"\ntexture 1 4 \"b\"\ntexture 2 4 \"c\"\n"
                      "param out float4 f1 \"dst\"\ntexn f2, f0.xy, t0\ntexn f3, f0.xy, t1\ntexn f4, f0.xy, t2\n";

float Draw(std::mt19937& rng, Domain d) {
    std::uniform_real_distribution<float> any(-4, 4), positive(0.05f, 6), unit(-0.99f, 0.99f), big(-1000, 1000),
        bits(-0.49f, 1.49f), divisor(1, 100);
    std::bernoulli_distribution sign;
    switch (d) {
    case Domain::Positive: return positive(rng);
    case Domain::Unit: return unit(rng);
    case Domain::NonZero: return (sign(rng) ? 1 : -1) * positive(rng);
    case Domain::Integers: return big(rng);
    case Domain::Bits: return bits(rng);
    case Domain::Divisors: return (sign(rng) ? 1 : -1) * divisor(rng);
    default: return any(rng);
    }
}

struct Case {
    const char* name;
    std::string body;
    uint8_t check;  // components of f1 compared, bit 3 = x
    Domain a, b;
    Reference reference;
};

// Runs the shader over one row of n pixels (batches of four, then the remainder) and returns f1.
std::vector<Vec> RunShader(const std::string& body, const std::vector<std::array<float, 4>> (&in)[3], int n,
                           std::string& error) {
    std::vector<uint8_t> bytes = hbcasm::AssembleShaderOrThrow(std::string(kPrefix) + body);
    ShaderDeclarations declarations;
    ByteArrayShaderReader reader(bytes.data(), bytes.size(), declarations);
    if (reader.Load() != 0) {
        error = reader.GetError();
        return {};
    }
    ShaderInputDesc table[16] = {};
    for (int t = 0; t < 3; ++t) {
        table[t + 1] = ShaderInputDesc::Make(n, 1, kShaderFormatFloat, 4, n * 16,
                                             reinterpret_cast<uint8_t*>(const_cast<float*>(in[t][0].data())));
    }
    ShaderInterpreter* master = ShaderInterpreter::CreateInstances(reader.GetProgram(), table, 0);
    std::vector<std::array<float, 4>> out(static_cast<size_t>(n), {-9, -9, -9, -9});
    int whole = n / 4 * 4;
    auto runFrom = [&](int x, int width, int lanes) {
        master->inputs[0] = ShaderInputDesc::Make(width, 1, kShaderFormatFloat, 4, width * 16,
                                                  reinterpret_cast<uint8_t*>(out[static_cast<size_t>(x)].data()));
        ShaderSampler& s = master->samplers[0];
        s.dxdi = 1;
        s.dydi = 0;
        s.SetRow(static_cast<float>(x), 0);
        ShaderInterpreter::Run(master, width, 1, lanes);
    };
    runFrom(0, whole, 4);
    if (n > whole) runFrom(whole, n - whole, n - whole);
    ShaderInterpreter::DestroyInstances(master);
    std::vector<Vec> result;
    for (const auto& p : out) result.push_back({p[0], p[1], p[2], p[3]});
    return result;
}

double R(double v) { return std::nearbyint(v); }  // the integer an ftoi gives for these inputs

TEST(ShaderExecution, InstructionsMatchADoublePrecisionEvaluation) {
    auto each = [](double (*f)(double)) {
        return [f](const Vec& a, const Vec&, const Vec&) { return Vec{f(a[0]), f(a[1]), f(a[2]), f(a[3])}; };
    };
    auto pair = [](double (*f)(double, double)) {
        return [f](const Vec& a, const Vec& b, const Vec&) {
            return Vec{f(a[0], b[0]), f(a[1], b[1]), f(a[2], b[2]), f(a[3], b[3])};
        };
    };
    using D = Domain;
    // clang-format off
    const std::vector<Case> cases = {
        {"add", "mov f1, f2\nadd f1, f3\n", 0xF, D::Any, D::Any, pair([](double x, double y) { return x + y; })},
        {"subtract", "mov f1, f2\nsub f1, f3\n", 0xF, D::Any, D::Any, pair([](double x, double y) { return x - y; })},
        {"multiply", "mov f1, f2\nmul f1, f3\n", 0xF, D::Any, D::Any, pair([](double x, double y) { return x * y; })},
        {"divide", "mov f1, f2\ndiv f1, f3\n", 0xF, D::Any, D::NonZero, pair([](double x, double y) { return x / y; })},
        {"reciprocal", "rcp f1, f3\n", 0xF, D::Any, D::NonZero,
         [](const Vec&, const Vec& b, const Vec&) { return Vec{1 / b[0], 1 / b[1], 1 / b[2], 1 / b[3]}; }},
        {"atan2", "mov f1, f2\natan2 f1, f3\n", 0xF, D::Any, D::Any, pair([](double x, double y) { return std::atan2(x, y); })},
        {"pow", "mov f1, f2\npow f1, f3\n", 0xF, D::Positive, D::Any, pair([](double x, double y) { return std::pow(x, y); })},
        {"mod", "mov f1, f2\nmod f1, f3\n", 0xF, D::Any, D::NonZero,
         pair([](double x, double y) { return x - std::floor(x / y) * y; })},
        {"min", "mov f1, f2\nmin f1, f3\n", 0xF, D::Any, D::Any, pair([](double x, double y) { return x < y ? x : y; })},
        {"max", "mov f1, f2\nmax f1, f3\n", 0xF, D::Any, D::Any, pair([](double x, double y) { return x > y ? x : y; })},
        {"step", "mov f1, f2\nstep f1, f3\n", 0xF, D::Any, D::Any, pair([](double x, double y) { return x < y ? 0.0 : 1.0; })},
        {"sin", "sin f1, f2\n", 0xF, D::Any, D::Any, each([](double x) { return std::sin(x); })},
        {"cos", "cos f1, f2\n", 0xF, D::Any, D::Any, each([](double x) { return std::cos(x); })},
        {"tan", "tan f1, f2\n", 0xF, D::Unit, D::Any, each([](double x) { return std::tan(x); })},
        {"asin", "asin f1, f2\n", 0xF, D::Unit, D::Any, each([](double x) { return std::asin(x); })},
        {"acos", "acos f1, f2\n", 0xF, D::Unit, D::Any, each([](double x) { return std::acos(x); })},
        {"atan", "atan f1, f2\n", 0xF, D::Any, D::Any, each([](double x) { return std::atan(x); })},
        {"exp", "exp f1, f2\n", 0xF, D::Any, D::Any, each([](double x) { return std::exp(x); })},
        {"exp2", "exp2 f1, f2\n", 0xF, D::Any, D::Any, each([](double x) { return std::exp2(x); })},
        {"log", "log f1, f2\n", 0xF, D::Positive, D::Any, each([](double x) { return std::log(x); })},
        {"log2", "log2 f1, f2\n", 0xF, D::Positive, D::Any, each([](double x) { return std::log2(x); })},
        {"sqrt", "sqrt f1, f2\n", 0xF, D::Positive, D::Any, each([](double x) { return std::sqrt(x); })},
        {"rsqrt", "rsqrt f1, f2\n", 0xF, D::Positive, D::Any, each([](double x) { return 1 / std::sqrt(x); })},
        {"abs", "abs f1, f2\n", 0xF, D::Any, D::Any, each([](double x) { return std::fabs(x); })},
        {"sign", "sign f1, f2\n", 0xF, D::Any, D::Any, each([](double x) { return x < 0 ? -1.0 : x > 0 ? 1.0 : 0.0; })},
        {"floor", "floor f1, f2\n", 0xF, D::Any, D::Any, each([](double x) { return std::floor(x); })},
        {"ceil", "ceil f1, f2\n", 0xF, D::Any, D::Any, each([](double x) { return std::ceil(x); })},
        {"fract", "fract f1, f2\n", 0xF, D::Any, D::Any, each([](double x) { return x - std::floor(x); })},
        {"swizzled add", "mov f1, f2\nadd f1.xzw, f3.yyx\n", 0xF, D::Any, D::Any,
         [](const Vec& a, const Vec& b, const Vec&) { return Vec{a[0] + b[1], a[1], a[2] + b[1], a[3] + b[0]}; }},
        {"constant", "ldc f1.xy, 0.5\nldc f1.zw, -2.0\nmul f1, f2\n", 0xF, D::Any, D::Any,
         [](const Vec& a, const Vec&, const Vec&) { return Vec{0.5 * a[0], 0.5 * a[1], -2 * a[2], -2 * a[3]}; }},
        {"integer add", "ftoi i1, f2\nftoi i2, f3\nadd i1, i2\nitof f1, i1\n", 0xF, D::Integers, D::Integers,
         pair([](double x, double y) { return R(x) + R(y); })},
        {"integer subtract", "ftoi i1, f2\nftoi i2, f3\nsub i1, i2\nitof f1, i1\n", 0xF, D::Integers, D::Integers,
         pair([](double x, double y) { return R(x) - R(y); })},
        {"integer multiply", "ftoi i1, f2\nftoi i2, f3\nmul i1, i2\nitof f1, i1\n", 0xF, D::Integers, D::Integers,
         pair([](double x, double y) { return R(x) * R(y); })},
        {"integer divide", "ftoi i1, f2\nftoi i2, f3\ndiv i1, i2\nitof f1, i1\n", 0xF, D::Integers, D::Divisors,
         pair([](double x, double y) { return std::trunc(R(x) / R(y)); })},
        {"less than", "lt f2, f3\nitof f1, i0\n", 0xF, D::Any, D::Any, pair([](double x, double y) { return x < y ? 1.0 : 0.0; })},
        {"less or equal, integers", "ftoi i1, f2\nftoi i2, f3\nle i1, i2\nitof f1, i0\n", 0xF, D::Bits, D::Bits,
         pair([](double x, double y) { return R(x) <= R(y) ? 1.0 : 0.0; })},
        {"equal, integers", "ftoi i1, f2\nftoi i2, f3\neq i1.xy, i2.yx\nitof f1.xy, i0.xy\n", 0xC, D::Bits, D::Bits,
         [](const Vec& a, const Vec& b, const Vec&) { return Vec{R(a[0]) == R(b[1]) ? 1.0 : 0.0, R(a[1]) == R(b[0]) ? 1.0 : 0.0, 0, 0}; }},
        {"not equal", "ne f2, f3\nitof f1, i0\n", 0xF, D::Any, D::Any, pair([](double x, double y) { return x != y ? 1.0 : 0.0; })},
        {"all equal", "ftoi i1, f2\nftoi i2, f3\nalleq i1.xy, i2.xy\nitof f1.x, i0.x\n", 0x8, D::Bits, D::Bits,
         [](const Vec& a, const Vec& b, const Vec&) { return Vec{R(a[0]) == R(b[0]) && R(a[1]) == R(b[1]) ? 1.0 : 0.0}; }},
        {"any not equal, 2x2", "ftoi i1, f2\nftoi i2, f3\nitof f5, i1\nitof f6, i2\nanyneq.m2 f5, f6\nitof f1.x, i0.x\n",
         0x8, D::Bits, D::Bits,
         [](const Vec& a, const Vec& b, const Vec&) {
             bool ne = false;
             for (int i = 0; i < 4; ++i) ne = ne || R(a[i]) != R(b[i]);
             return Vec{ne ? 1.0 : 0.0};
         }},
        {"logical", "ftoi i1, f2\nftoi i2, f3\nmov i3, i1\nand i3.x, i2.x\nor i3.y, i2.y\nxor i3.z, i2.z\nnot i3.w, i2.w\nitof f1, i3\n",
         0xF, D::Integers, D::Integers,
         [](const Vec& a, const Vec& b, const Vec&) {
             auto i = [](double v) { return static_cast<int32_t>(R(v)); };
             return Vec{double(i(a[0]) & i(b[0])), double(i(a[1]) | i(b[1])), double(i(a[2]) ^ i(b[2])), double(~i(b[3]))};
         }},
        {"any and all", "ftoi i1, f2\nmov i3, i1\nany i3.xyz, i1.xyz\nmov i4, i1\nall i4.xyz, i1.xyz\nitof f1.x, i3.x\nitof f1.y, i4.x\n",
         0xC, D::Bits, D::Any,
         [](const Vec& a, const Vec&, const Vec&) {
             bool any = R(a[0]) != 0 || R(a[1]) != 0 || R(a[2]) != 0;
             bool all = R(a[0]) != 0 && R(a[1]) != 0 && R(a[2]) != 0;
             return Vec{any ? 1.0 : 0.0, all ? 1.0 : 0.0};
         }},
        {"normalize", "mov f1, f2\nnormalize f1.xyz, f2.xyz\n", 0xE, D::NonZero, D::Any,
         [](const Vec& a, const Vec&, const Vec&) {
             double l = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
             return Vec{a[0] / l, a[1] / l, a[2] / l};
         }},
        {"length", "length f1.x, f2.xyz\n", 0x8, D::Any, D::Any,
         [](const Vec& a, const Vec&, const Vec&) { return Vec{std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2])}; }},
        {"distance", "mov f1, f2\ndistance f1.xyzw, f3.xyzw\n", 0x8, D::Any, D::Any,
         [](const Vec& a, const Vec& b, const Vec&) {
             double s = 0;
             for (int i = 0; i < 4; ++i) s += (a[i] - b[i]) * (a[i] - b[i]);
             return Vec{std::sqrt(s)};
         }},
        {"dot", "mov f1, f2\ndot f1.xyz, f3.zyx\n", 0x8, D::Any, D::Any,
         [](const Vec& a, const Vec& b, const Vec&) { return Vec{a[0] * b[2] + a[1] * b[1] + a[2] * b[0]}; }},
        {"cross", "mov f1, f2\ncross f1.xyz, f3.xyz\n", 0xE, D::Any, D::Any,
         [](const Vec& a, const Vec& b, const Vec&) {
             return Vec{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
         }},
        {"cross with itself as source", "mov f1, f2\ncross f1.xyz, f1.zxy\n", 0xE, D::Any, D::Any,
         [](const Vec& a, const Vec&, const Vec&) {
             Vec b{a[2], a[0], a[1]};
             return Vec{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
         }},
        {"matrix add", "mov f1, f2\nadd.m2 f1, f3\n", 0xF, D::Any, D::Any, pair([](double x, double y) { return x + y; })},
        {"matrix product 2x2", "mov f1, f2\nmmul.m2 f1, f3\n", 0xF, D::Any, D::Any,
         [](const Vec& a, const Vec& b, const Vec&) {
             // Column-major: element (column j, row i) at j * 2 + i of the register.
             Vec r{};
             for (int j = 0; j < 2; ++j)
                 for (int i = 0; i < 2; ++i) r[j * 2 + i] = a[i] * b[j * 2] + a[2 + i] * b[j * 2 + 1];
             return r;
         }},
        {"vector times 2x2", "mov f1, f2\nvmmul.m2 f1.xy, f3\n", 0xC, D::Any, D::Any,
         [](const Vec& a, const Vec& b, const Vec&) {
             return Vec{a[0] * b[0] + a[1] * b[1], a[0] * b[2] + a[1] * b[3]};
         }},
        {"3x3 times vector", "mov f1, f2\nmvmul.m3 f1.xyz, f2\n", 0xE, D::Any, D::Any,
         [](const Vec& a, const Vec& b, const Vec& c) {
             const Vec* m[3] = {&a, &b, &c};
             Vec r{};
             for (int i = 0; i < 3; ++i) r[i] = (*m[0])[i] * a[0] + (*m[1])[i] * a[1] + (*m[2])[i] * a[2];
             return r;
         }},
        {"select", "lt f2.x, f3.x\nmov f1, f2\nselect f1.xy, i0.x, f2.xy, f3.yx\n", 0xC, D::Any, D::Any,
         [](const Vec& a, const Vec& b, const Vec&) {
             return a[0] < b[0] ? Vec{a[0], a[1]} : Vec{b[1], b[0]};
         }},
        {"branch per lane", "lt f2.x, f3.x\nif i0.x\nmov f1, f2\nelse\nmov f1, f3\nendif\n", 0xF, D::Any, D::Any,
         [](const Vec& a, const Vec& b, const Vec&) { return a[0] < b[0] ? a : b; }},
        {"nested branches", "lt f2.xy, f3.xy\nmov i5.xy, i0.xy\nif i5.x\nif i5.y\nmov f1, f2\nelse\nmov f1, f3\nendif\n"
                            "else\nmov f1, f4\nendif\n", 0xF, D::Any, D::Any,
         [](const Vec& a, const Vec& b, const Vec& c) { return a[0] < b[0] ? (a[1] < b[1] ? a : b) : c; }},
    };
    // clang-format on
    constexpr int kPixels = 35;  // eight batches of four and a remainder of three
    std::mt19937 rng(20261229);
    for (const Case& c : cases) {
        std::vector<std::array<float, 4>> in[3];
        for (int t = 0; t < 3; ++t) {
            in[t].resize(kPixels);
            for (auto& p : in[t]) {
                for (float& v : p) v = Draw(rng, t == 0 ? c.a : c.b);
            }
        }
        std::string error;
        std::vector<Vec> got = RunShader(c.body, in, kPixels, error);
        ASSERT_EQ(got.size(), static_cast<size_t>(kPixels)) << c.name << ": " << error;
        for (int x = 0; x < kPixels; ++x) {
            Vec a, b, d;
            for (int i = 0; i < 4; ++i) a[i] = in[0][x][i], b[i] = in[1][x][i], d[i] = in[2][x][i];
            Vec expected = c.reference(a, b, d);
            for (int i = 0; i < 4; ++i) {
                if (!(c.check & (8 >> i))) continue;
                // Equal within single precision: a few units in the last place of the result.
                double tolerance = 4e-6 * std::max(1.0, std::fabs(expected[i]));
                EXPECT_NEAR(got[x][i], expected[i], tolerance) << c.name << " pixel " << x << " component " << i;
            }
        }
    }
}

}  // namespace
