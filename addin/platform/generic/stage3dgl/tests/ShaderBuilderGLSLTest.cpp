// The GLSL written from Pixasm: statements and declarations of the stated cases, and a corpus of program
// pairs over every opcode, register kind and sampler field that glslangValidator must accept.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "core/Bitmap3D/Pixasm.h"
#include "core/Bitmap3D/testing/PixasmAssembler.h"
#include "platform/generic/stage3dgl/ShaderBuilderGLSL.h"

namespace {

constexpr const char* kValidator = "/usr/bin/glslangValidator";

// The validator's first error of a program, as text (empty when it is valid).
class FirstError : public ShaderErrorCore {
public:
    void ThrowShaderError(const ShaderErrorContext& error) override {
        const ShaderErrorArguments a = error.Arguments();
        text = std::to_string(error.id);
        for (int i = 0; i < a.count; ++i) text += std::string(" ") + a.text[i];
    }
    std::string text;
};

std::string Diagnose(const std::string& source, int32_t level = 4) {
    const std::vector<uint8_t> program = AssemblePixasm(source);
    FirstError core;
    ShaderErrorContext errors;
    errors.Init(&core, true);
    Pixasm::Validate(program.data(), program.size(), false, level, errors, "program");
    errors.Raise();
    return core.text;
}

// Translates one program of a builder's pair and returns its text.
std::string Translate(ShaderBuilderGLSL& builder, const std::string& text, bool* ok = nullptr) {
    const std::vector<uint8_t> program = AssemblePixasm(text);
    PixasmSummary summary;
    Pixasm::Summarize(program.data(), program.size(), summary);
    const int32_t kind = program[6];
    const bool translated =
        builder.Translate(kind, program.data(), program.size(), summary, "Mesa", "llvmpipe", false, -1);
    if (ok) *ok = translated;
    EXPECT_EQ(Diagnose(text), "") << text;
    return builder.Source(kind);
}

std::string Body(const std::string& glsl) {
    const size_t start = glsl.find("void main() {\n");
    return start == std::string::npos ? "<no main>" : glsl.substr(start + 14, glsl.size() - start - 15);
}

std::string Declarations(const std::string& glsl) { return glsl.substr(0, glsl.find("void main() {\n")); }

TEST(ShaderBuilderGLSL, VertexMoveAndItsDeclarations) {
    ShaderBuilderGLSL b;
    const std::string v = Translate(b, "vertex\nmov op, va0");
    EXPECT_EQ(Declarations(v), "uniform float yflip;\nattribute vec4 a0;\nvec4 outpos;\n");
    EXPECT_EQ(Body(v), "outpos=vec4(a0);\n"
                       "gl_Position = vec4(outpos.x, yflip*outpos.y, outpos.z*2.0 - outpos.w, outpos.w);\n");
    ASSERT_EQ(b.AttributeBindings().size(), 1u);
    EXPECT_EQ(b.AttributeBindings()[0].name, "a0");
    EXPECT_EQ(b.AttributeBindings()[0].number, 0);
}

TEST(ShaderBuilderGLSL, StatementsOfTheStatedCases) {
    struct Case {
        const char* program;
        const char* statement;
    } cases[] = {
        {"fragment\ntex ft0, v0, fs0 <2d,linear,mipnone,clamp>\nmov oc, ft0", "t0=vec4(texture2D(s0,vec2(v0)));\n"},
        {"fragment\ntex ft0, v0, fs0 <2d,linear,mipnone,clamp,lod=4>\nmov oc, ft0",
         "t0=vec4(texture2D(s0,vec2(v0),float(0.500000)));\n"},
        {"fragment\nmov ft0, v0\ntex ft0.xy, v0, fs0 <cube,linear,mipnone,clamp>\nmov oc, ft0",
         "t0.xy=vec2(textureCube(s0,vec3(v0)).xy);\n"},
        {"fragment\nmov ft0, v0\nmov ft1, v0\nadd ft1.xy, ft0, fc0\nmov oc, ft1", "t1.xy=vec2(t0.xy + fc0.xy);\n"},
        {"fragment 2\nmov ft0, v0\nife ft0.x, fc0.x\nmov ft0, fc1\neif\nmov oc, ft0",
         "if (float(t0.x)==float(fc0.x)) {;\n"},
        {"fragment\nmov ft0, v0\nmov ft1, v0\nmov ft2, v0\nseq ft2.x, ft0, ft1\nmov oc, ft2",
         "t2.x=float(t0.x==t1.x);\n"},
        {"fragment\nmov ft0, v0\nmov ft1, v0\nmov ft2, v0\nseq ft2.xy, ft0, ft1\nmov oc, ft2",
         "t2.xy=vec2(equal(t0.xy,t1.xy));\n"},
        {"fragment\nmov ft0, v0\nmov ft1, v0\ndp3 ft1.x, ft0.zyxw, fc1\nmov oc, ft1",
         "t1.x=float(dot(vec3(t0.zyxw),vec3(fc1)));\n"},
        {"fragment\nmov ft0, v0\nmov ft1, v0\nsat ft1.w, ft0.y\nmov oc, ft1", "t1.w=float(clamp(t0.y,0.0,1.0));\n"},
        {"fragment 2\nmov ft0, v0\nddy ft1, ft0\nmov oc, ft1", "t1=vec4(-yflip*dFdy(t0));\n"},
    };
    for (const Case& c : cases) {
        ShaderBuilderGLSL b;
        const std::string f = Translate(b, c.program);
        EXPECT_NE(Body(f).find(c.statement), std::string::npos) << c.program << "\n---\n" << f;
    }
}

TEST(ShaderBuilderGLSL, SamplerAndOutputDeclarations) {
    ShaderBuilderGLSL b;
    const std::string f = Translate(b, "fragment\ntex ft0, v0, fs2 <2d,linear,mipnone,clamp>\nmov oc, ft0");
    EXPECT_NE(f.find("uniform sampler2D s2;\n"), std::string::npos) << f;
    ASSERT_EQ(b.SamplerBindings().size(), 1u);
    EXPECT_EQ(b.SamplerBindings()[0].number, 2) << "units follow sampler numbers";
    EXPECT_NE(f.find("gl_FragColor=vec4(t0);"), std::string::npos) << f;

    ShaderBuilderGLSL two;
    const std::string m = Translate(two, "fragment 2\nmov oc0, v0\nmov oc1, v0");
    EXPECT_NE(m.find("gl_FragData[0]=vec4(v0);"), std::string::npos) << m;
    EXPECT_NE(m.find("gl_FragData[1]=vec4(v0);"), std::string::npos) << m;
}

TEST(ShaderBuilderGLSL, KillClosesItsBlockByVersion) {
    ShaderBuilderGLSL one;
    const std::string v1 = Translate(one, "fragment\nmov ft0, v0\nkil ft0.x\nkil ft0.y\nmov oc, ft0");
    EXPECT_NE(v1.find("if(float(t0.x)>=0.0) {\n;\n"), std::string::npos) << v1;
    const std::string closing = "} else { discard;}\n";
    const size_t first = v1.find(closing);
    ASSERT_NE(first, std::string::npos) << v1;
    EXPECT_NE(v1.find(closing, first + 1), std::string::npos) << "one closing per kil";

    ShaderBuilderGLSL two;
    const std::string v2 = Translate(two, "fragment 2\nmov ft0, v0\nkil ft0.x\nmov oc, ft0");
    EXPECT_NE(v2.find("if(float(t0.x)<0.0) discard;\n;\n"), std::string::npos) << v2;
    EXPECT_EQ(v2.find("else"), std::string::npos) << v2;
}

TEST(ShaderBuilderGLSL, IndirectReadsAreClampedToTheArray) {
    ShaderBuilderGLSL b;
    const std::string v = Translate(b, "vertex\nmov vt0, va0\nadd op, vc[vt0.y+2], va0\nmov v0, vc5");
    EXPECT_NE(v.find("uniform vec4 vcarrr[250];\n"), std::string::npos) << v;
    EXPECT_NE(v.find("vcarrr[int(clamp(float(int(t0.y)+2),0.0,249.0))]"), std::string::npos) << v;
    EXPECT_NE(v.find("vcarrr[5]"), std::string::npos) << "every constant is an array element";
}

TEST(ShaderBuilderGLSL, MatricesAreExpandedBeforeTranslation) {
    ShaderBuilderGLSL b;
    const std::string v = Translate(b, "vertex\nm44 op, va0, vc0");
    EXPECT_NE(v.find("vec4 intt0;\n"), std::string::npos) << v;
    for (const char* row :
         {"intt0.x=float(dot(vec4(a0),vec4(vc0)));", "intt0.y=float(dot(vec4(a0),vec4(vc1)));",
          "intt0.z=float(dot(vec4(a0),vec4(vc2)));", "intt0.w=float(dot(vec4(a0),vec4(vc3)));", "outpos=vec4(intt0);"})
        EXPECT_NE(v.find(row), std::string::npos) << row << "\n" << v;
}

TEST(ShaderBuilderGLSL, DriverModesAndTheAlphaPlane) {
    auto translate = [](ShaderBuilderGLSL& b, const char* text, const char* vendor, const char* renderer, bool extra) {
        const std::vector<uint8_t> program = AssemblePixasm(text);
        PixasmSummary summary;
        Pixasm::Summarize(program.data(), program.size(), summary);
        EXPECT_TRUE(b.Translate(program[6], program.data(), program.size(), summary, vendor, renderer, extra, -1));
        return b.Source(program[6]);
    };
    ShaderBuilderGLSL tegra;
    const std::string kill =
        translate(tegra, "fragment\nmov ft0, v0\nkil ft0.x\nmov oc, ft0", "NVIDIA Corporation", "NVIDIA Tegra", false);
    EXPECT_NE(kill.find("bool dodiscard=false;\n"), std::string::npos) << kill;
    EXPECT_NE(kill.find("outColor=vec4(t0);"), std::string::npos) << kill;
    EXPECT_NE(kill.find("} else { dodiscard=true;}\n"), std::string::npos) << kill;
    EXPECT_NE(kill.find("gl_FragColor=outColor;\n"), std::string::npos) << kill;

    ShaderBuilderGLSL adreno;
    const std::string nrm =
        translate(adreno, "fragment\nmov ft0, v0\nnrm ft0.xyz, ft0\nmov oc, ft0", "Qualcomm", "Adreno (TM) 320", false);
    EXPECT_NE(nrm.find("highp vec4 ht;\n"), std::string::npos) << nrm;
    EXPECT_NE(nrm.find("normalize((ht.xyz="), std::string::npos) << nrm;

    // A texture whose alpha lives in a second plane samples both, the plane on the next unit.
    ShaderBuilderGLSL plane;
    const std::string f = translate(plane, "fragment\ntex ft0, v0, fs1 <2d,linear,mipnone,clamp,format=2>\nmov oc, ft0",
                                    "Mesa", "llvmpipe", true);
    EXPECT_NE(f.find("uniform sampler2D s1;\nuniform sampler2D w1;\n"), std::string::npos) << f;
    EXPECT_NE(f.find("texture2D(w1,"), std::string::npos) << f;
    EXPECT_NE(f.find("texture2D(s1,"), std::string::npos) << f;
    ASSERT_EQ(plane.SamplerBindings().size(), 2u);
    EXPECT_EQ(plane.SamplerBindings()[0].number, 1);
    EXPECT_EQ(plane.SamplerBindings()[1].number, 2);
}

// Runs glslangValidator on a text as the given stage; the log on failure.
bool Validates(const std::string& text, const char* stage, std::string& log) {
    char path[] = "/tmp/glslXXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) return false;
    close(fd);
    { std::ofstream(path) << text; }
    const std::string command = std::string(kValidator) + " -d -S " + stage + " " + path + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    char buffer[512];
    while (pipe && fgets(buffer, sizeof buffer, pipe)) log += buffer;
    const int status = pipe ? pclose(pipe) : -1;
    unlink(path);
    return status == 0;
}

// Program pairs over the opcodes, register kinds, masks, swizzles, sampler fields, indirect constants,
// kil, depth output and the rewrite's matrices.
struct Pair {
    const char* vertex;
    const char* fragment;
};
const Pair kCorpus[] = {
    {"vertex\nm44 op, va0, vc0\nmov v0, va1", "fragment\nmov oc, v0"},
    {"vertex\nm33 vt0.xyz, va0, vc4\nm43 vt1.xyz, va0, vc8\nmov vt0.w, vc0.x\nmov vt1.w, vc0.y\nmov op, vt0\n"
     "mov v0, vt1",
     "fragment\ntex ft0, v0, fs0 <2d,linear,miplinear,repeat>\ntex ft1, v0.xy, fs1 <cube,nearest,mipnearest,clamp>\n"
     "mul oc, ft0, ft1"},
    {"vertex\nmov vt0, va0\nadd vt1, vt0, vc0\nsub vt1, vt1, vc1\nmul vt1, vt1, vc2\ndiv vt1, vt1, vc3\n"
     "rcp vt2, vt1\nmin vt2, vt2, vt1\nmax vt2, vt2, vc0\nfrc vt3, vt2\nsqt vt3, vt3\nrsq vt3.x, vt3.y\n"
     "pow vt3, vt3, vc1\nlog vt3.z, vt3.w\nexp vt3, vt3\nnrm vt0.xyz, vt3\nsin vt1, vt0\ncos vt1, vt1\n"
     "crs vt2.xyz, vt0, vt1\ndp3 vt2.w, vt0, vt1\ndp4 vt0.x, vt2, vt1\nabs vt0, vt0\nneg vt0, vt0\nsat vt0, vt0\n"
     "sge vt1, vt0, vc0\nslt vt1, vt1, vc0\nseq vt2.x, vt1, vt0\nsne vt2.yz, vt1, vt0\nmov op, va0\nmov v0, vt2",
     "fragment\nmov ft0, v0\nkil ft0.x\nmov oc, ft0"},
    {"vertex 2\nmov vt0, va0\nife vt0.x, vc0.x\nmov v1, vt0\nels\nmov v1, vc1\neif\nine vt0.y, vc0.y\nifg vt0.z, "
     "vc1.z\n"
     "ifl vt0.w, vc2.w\nmov vt0, vc3\neif\neif\neif\nmov op, vc[vt0.x+3].zyxw\nmov v0, vc[vt0.w+0]",
     "fragment 2\nmov ft0, v0\nddx ft1, ft0\nddy ft2, ft0\nadd ft0, ft1, ft2\nkil ft0.w\nmov od.x, ft0.x\n"
     "mov oc0, ft0\nmov oc1, v1\nmov oc2, ft1\nmov oc3, ft2"},
    {"vertex\nmov op, va0\nmov v0, va1\nmov v1, va2.xyzz\nmov v2, va3.x",
     "fragment\ntex ft0, v0, fs0 <2d,anisotropic8x,mipnone,clamp_u_repeat_v,lod=-8>\n"
     "tex ft1, v1, fs1 <2d,nearest,mipnone,repeat_u_clamp_v,special=4>\nadd ft0, ft0, ft1\nadd ft0.xy, ft0, v2.yx\n"
     "mov oc, ft0"},
};

TEST(ShaderBuilderGLSL, TheCorpusPassesGlslangValidator) {
    ASSERT_EQ(access(kValidator, X_OK), 0) << "glslangValidator (glslang-tools) is not installed";
    for (const Pair& pair : kCorpus) {
        ShaderBuilderGLSL b;
        bool vertexOk = false, fragmentOk = false;
        const std::string v = Translate(b, pair.vertex, &vertexOk), f = Translate(b, pair.fragment, &fragmentOk);
        ASSERT_TRUE(vertexOk && fragmentOk) << pair.vertex << "\n" << pair.fragment;
        std::string log;
        EXPECT_TRUE(Validates(v, "vert", log)) << pair.vertex << "\n---\n" << v << "\n---\n" << log;
        log.clear();
        EXPECT_TRUE(Validates(f, "frag", log)) << pair.fragment << "\n---\n" << f << "\n---\n" << log;
    }
}

}  // namespace
