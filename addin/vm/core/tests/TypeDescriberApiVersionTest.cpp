// describeType under the calling code's API version: members that a later API version defines
// are not described for older code, as lookups by that code do not find them either.
#include "ObjectFixture.h"
#include "vm/core/builtins/ArrayObject.h"
#include "vm/core/builtins/TypeDescriber.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The API version (of series 1) that the class file below is loaded with.
constexpr int32_t kFileApi = 12;

class TypeDescriberApiVersionTest : public ObjectFixture {
protected:
    void SetUp() override {
        ObjectFixture::SetUp();
        UserFile f;
        AbcBuilder& abc = f.abc;
        const uint32_t object = abc.publicName("Object");
        f.addClass("Base", object, kInstanceSealed, {AbcTrait::method(abc.publicName("inherited"), f.method())});
        f.addClass("Versioned", abc.publicName("Base"), kInstanceSealed,
                   {AbcTrait::slot(abc.publicName("v")), AbcTrait::constant(abc.publicName("k")),
                    AbcTrait::method(abc.publicName("m"), f.method()),
                    AbcTrait::method(abc.publicName("g"), f.method(), kTraitGetter)});
        f.abc.script(AbcScript{f.init, f.scriptTraits});
        m_file = f.abc.fields().bytes();
        Domain* domain = keep(Domain::newDomain(core(), root));
        AbcPool* pool = keep(
            AbcDecoder::decode(core(), AbcBuffer{m_file.data(), m_file.size()}, toplevel, domain, nullptr, kFileApi));
        ScriptBinding* script = keep(runTestScript(toplevel, pool, manager));
        instance = keepAtom(construct(testClassNamed(script, "Versioned"), {}));
    }

    // The member names the description lists, as "variables:v", "methods:m" ..., described by
    // code of the given API version.
    std::vector<std::string> membersSeenBy(int32_t callerApi) {
        std::vector<std::string> seen;
        CompatFlags flags;
        ExecContext context{&flags, callerApi, nullptr};
        MethodFrame frame;
        frame.envOrContext = reinterpret_cast<uintptr_t>(&context) | MethodFrame::kExplicitContext;
        frame.next = core()->currentMethodFrame();
        core()->setCurrentMethodFrame(&frame);
        EXPECT_EQ(core()->getApiVersionFromCallStack(), callerApi);
        TypeDescriber describer(toplevel);
        const Atom type = keepAtom(describer.describeType(instance, TypeDescriber::ZORVEL10_FLAGS));
        const Atom traits = property(type, "traits");
        for (const char* list : {"variables", "accessors", "methods"}) {
            const Atom members = property(traits, list);
            if (atomIsNull(members)) continue;
            auto* array = static_cast<ArrayObject*>(atomPtr(members));
            for (uint32_t i = 0; i < array->getLength(); ++i) {
                seen.push_back(std::string(list) + ":" + text(core()->string(property(array->get(i), "name"))));
            }
        }
        core()->setCurrentMethodFrame(frame.next);
        std::sort(seen.begin(), seen.end());
        return seen;
    }
    Atom property(Atom object, const char* key) {
        return static_cast<ZvmObject*>(atomPtr(object))->getAtomProperty(name(key)->toAtom());
    }

    Atom instance = kUndefinedAtom;

private:
    std::vector<uint8_t> m_file;
};

TEST_F(TypeDescriberApiVersionTest, MembersOfALaterApiVersionAreHiddenFromOlderCode) {
    const std::vector<std::string> all{"accessors:g", "methods:inherited", "methods:m", "variables:k", "variables:v"};
    const struct {
        int32_t callerApi;
        std::vector<std::string> expected;
    } rows[] = {
        {0, {}},
        {kFileApi - 2, {}},
        {kFileApi, all},
        {66, all},
    };
    for (const auto& row : rows) EXPECT_EQ(membersSeenBy(row.callerApi), row.expected) << "API " << row.callerApi;
}

}  // namespace
