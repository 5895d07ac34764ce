#include "vm/jit/HelperDescriptorTable.h"

#include "vm/core/ZvmCore.h"
#include "vm/exec/RuntimeHelpers.h"
#include "vm/jit/InlineCache.h"
#include "vm/jit/JitEarlyCallHelpers.h"
#include "vm/jit/JitElementHelpers.h"
#include "vm/jit/JitHelpers.h"

#include <vector>

namespace {

const HelperDescriptorRow kRows[] = {
    HELPER_ROW(JitHelperCalls::doubleToAtom, jitDoubleToAtom),
    HELPER_ROW(JitHelperCalls::boxByTag, jitBoxByTag),
    HELPER_ROW(JitHelperCalls::number, jitNumber),
    HELPER_ROW(JitHelperCalls::integer, jitInteger),
    HELPER_ROW(JitHelperCalls::boolean, jitBoolean),
    HELPER_ROW(JitHelperCalls::doubleToBoolean, jitNumberToBoolean),
    HELPER_ROW(JitHelperCalls::atomToUint, jitAtomToUint),
    HELPER_ROW(JitHelperCalls::atomToNumberFast, jitAtomToNumberFast),
    HELPER_ROW(JitHelperCalls::atomToIntFast, jitAtomToIntFast),
    HELPER_ROW(JitHelperCalls::atomToUintFast, jitAtomToUintFast),
    HELPER_ROW(JitHelperCalls::doubleToInt32, jitDoubleToInt32),
    HELPER_ROW(JitHelperCalls::string, jitString),
    HELPER_ROW(JitHelperCalls::coerceString, jitCoerceString),
    HELPER_ROW(JitHelperCalls::intToString, jitIntToString),
    HELPER_ROW(JitHelperCalls::uintToString, jitUintToString),
    HELPER_ROW(JitHelperCalls::doubleToString, jitDoubleToString),
    HELPER_ROW(JitHelperCalls::concatStrings, jitConcatStrings),
    HELPER_ROW(JitHelperCalls::typeOf, jitTypeOf),
    HELPER_ROW(JitHelperCalls::escapeXmlElement, jitEscapeXmlElement),
    HELPER_ROW(JitHelperCalls::escapeXmlAttribute, jitEscapeXmlAttribute),
    HELPER_ROW(JitHelperCalls::modulo, jitFmod),
    HELPER_ROW(JitHelperCalls::equals, jitEquals),
    HELPER_ROW(JitHelperCalls::strictEquals, jitStrictEquals),
    HELPER_ROW(JitHelperCalls::stringEquals, jitStringEquals),
    HELPER_ROW(JitHelperCalls::lessThan, jitLessThan),
    HELPER_ROW(JitHelperCalls::lessEquals, jitLessEquals),
    HELPER_ROW(JitHelperCalls::opAdd, ::opAdd),
    HELPER_ROW(JitHelperCalls::addIntAtom, opAddIntAtom),
    HELPER_ROW(JitHelperCalls::addAtomInt, opAddAtomInt),
    HELPER_ROW(JitHelperCalls::addDoubleAtom, opAddDoubleAtom),
    HELPER_ROW(JitHelperCalls::addAtomDouble, opAddAtomDouble),
    HELPER_ROW(JitHelperCalls::handleInterrupt, jitHandleInterrupt),
    HELPER_ROW(JitHelperCalls::newObject, jitNewObject),
    HELPER_ROW(JitHelperCalls::newArray, jitNewArray),
    HELPER_ROW(JitHelperCalls::applyType, jitApplyType),
    HELPER_ROW(JitHelperCalls::checkFilter, jitCheckFilter),
    HELPER_ROW(JitHelperCalls::throwNull, jitThrowNull),
    HELPER_ROW(JitHelperCalls::throwUndefined, jitThrowUndefined),
    HELPER_ROW(JitHelperCalls::coerceObjectPointer, ::coerceObjectPointer),
    HELPER_ROW(JitHelperCalls::coerceObjectAtom, ::coerceObjectAtom),
    HELPER_ROW(JitHelperCalls::isType, jitIsType),
    HELPER_ROW(JitHelperCalls::asType, jitAsType),
    HELPER_ROW(JitHelperCalls::hasProperty, hasPropertyHelper),
    HELPER_ROW(JitHelperCalls::hasIntProperty, ::hasIntProperty),
    HELPER_ROW(JitHelperCalls::hasUintProperty, ::hasUintProperty),
    HELPER_ROW(JitHelperCalls::hasNext, jitHasNext),
    HELPER_ROW(JitHelperCalls::nextName, jitNextName),
    HELPER_ROW(JitHelperCalls::nextValue, jitNextValue),
    HELPER_ROW(JitHelperCalls::hasNext2, jitHasNext2),
    HELPER_ROW(JitHelperCalls::createRest, jitCreateRest),
    HELPER_ROW(JitHelperCalls::createArguments, jitCreateArguments),
    HELPER_ROW(JitHelperCalls::newFunction, jitNewFunction),
    HELPER_ROW(JitHelperCalls::callValue, jitCallValue),
    HELPER_ROW(JitHelperCalls::construct, jitConstructValue),
    HELPER_ROW(JitHelperCalls::throwValue, jitThrow),
    HELPER_ROW(JitHelperCalls::outerScope, jitOuterScope),
    HELPER_ROW(JitHelperCalls::getPropertyLate, jitGetPropertyLate),
    HELPER_ROW(JitHelperCalls::setPropertyLate, jitSetPropertyLate),
    HELPER_ROW(JitHelperCalls::initPropertyLate, jitInitPropertyLate),
    HELPER_ROW(JitHelperCalls::callPropertyLate, jitCallPropertyLate),
    HELPER_ROW(JitHelperCalls::callPropLexLate, jitCallPropLexLate),
    HELPER_ROW(JitHelperCalls::findPropertyLate, jitFindPropertyLate),
    HELPER_ROW(JitHelperCalls::findDef, jitFindDef),
    HELPER_ROW(JitHelperCalls::initSlots, jitInitSlots),
    HELPER_ROW(JitHelperCalls::writeSlotAtom, jitWriteSlotAtom),
    HELPER_ROW(JitHelperCalls::writeSlotReference, jitWriteSlotReference),
    HELPER_ROW(JitCallHelpers::virtualBinding, jitVirtualBinding),
    HELPER_ROW(JitCallHelpers::staticBinding, jitStaticBinding),
    HELPER_ROW(JitCallHelpers::superBinding, jitSuperBinding),
    HELPER_ROW(JitCallHelpers::callBinding, jitCallBinding),
    HELPER_ROW(JitCallHelpers::callBindingI32, jitCallBindingI32),
    HELPER_ROW(JitCallHelpers::callBindingDouble, jitCallBindingDouble),
    HELPER_ROW(JitCallHelpers::constructSuper, jitConstructSuper),
    HELPER_ROW(JitCallHelpers::callInterface, jitCallInterface),
    HELPER_ROW(JitCallHelpers::callSuperLate, jitCallSuperLate),
    HELPER_ROW(JitCallHelpers::getSuperLate, jitGetSuperLate),
    HELPER_ROW(JitCallHelpers::setSuperLate, jitSetSuperLate),
    HELPER_ROW(JitCallHelpers::constructPropLate, jitConstructPropertyLate),
    HELPER_ROW(JitCallHelpers::mathAcos, jitAcos),
    HELPER_ROW(JitCallHelpers::mathAsin, jitAsin),
    HELPER_ROW(JitCallHelpers::mathAtan, jitAtan),
    HELPER_ROW(JitCallHelpers::mathCeil, jitCeil),
    HELPER_ROW(JitCallHelpers::mathCos, jitCos),
    HELPER_ROW(JitCallHelpers::mathExp, jitExp),
    HELPER_ROW(JitCallHelpers::mathFloor, jitFloor),
    HELPER_ROW(JitCallHelpers::mathLog, jitLog),
    HELPER_ROW(JitCallHelpers::mathRound, jitRound),
    HELPER_ROW(JitCallHelpers::mathSin, jitSin),
    HELPER_ROW(JitCallHelpers::mathSqrt, jitSqrt),
    HELPER_ROW(JitCallHelpers::mathTan, jitTan),
    HELPER_ROW(JitCallHelpers::mathAbs, jitAbs),
    HELPER_ROW(JitCallHelpers::mathAtan2, jitAtan2),
    HELPER_ROW(JitCallHelpers::mathPow, jitMathPow),
    HELPER_ROW(JitCallHelpers::charCodeAtInt, jitCharCodeAtInt),
    HELPER_ROW(JitCallHelpers::charCodeAtUint, jitCharCodeAtUint),
    HELPER_ROW(JitCallHelpers::charCodeAtNumber, jitCharCodeAtNumber),
    HELPER_ROW(JitCallHelpers::charCodeAtUintToInt, jitCharCodeAtUintToInt),
    HELPER_ROW(JitCallHelpers::charCodeAtNumberToInt, jitCharCodeAtNumberToInt),
    HELPER_ROW(JitCallHelpers::charAtInt, jitCharAtInt),
    HELPER_ROW(JitCallHelpers::charAtUint, jitCharAtUint),
    HELPER_ROW(JitCallHelpers::charAtNumber, jitCharAtNumber),
    HELPER_ROW(JitCallHelpers::fromCharCode, jitFromCharCode),
    HELPER_ROW(JitCallHelpers::stringLength, jitStringLength),
    HELPER_ROW(JitCallHelpers::vectorLength, jitVectorLength),
    HELPER_ROW(JitElementCalls::fillRuntimeName, jitFillRuntimeName),
    HELPER_ROW(JitElementCalls::getByName, jitGetByName),
    HELPER_ROW(JitElementCalls::setByName, jitSetByName),
    HELPER_ROW(JitElementCalls::initByName, jitInitByName),
    HELPER_ROW(JitElementCalls::deleteByName, jitDeleteByName),
    HELPER_ROW(JitElementCalls::getByInt, jitGetByInt),
    HELPER_ROW(JitElementCalls::getByUint, jitGetByUint),
    HELPER_ROW(JitElementCalls::getByNumber, jitGetByNumber),
    HELPER_ROW(JitElementCalls::setByInt, jitSetByInt),
    HELPER_ROW(JitElementCalls::setByUint, jitSetByUint),
    HELPER_ROW(JitElementCalls::setByNumber, jitSetByNumber),
    HELPER_ROW(JitElementCalls::objectVectorSetUint, jitObjectVectorSetUint),
    HELPER_ROW(JitElementCalls::objectVectorSetInt, jitObjectVectorSetInt),
    HELPER_ROW(JitElementCalls::objectVectorSetNumber, jitObjectVectorSetNumber),
    HELPER_ROW(JitElementCalls::deleteProperty, jitDeleteProperty),
    HELPER_ROW(JitElementCalls::getDescendants, jitGetDescendants),
    HELPER_ROW(JitElementCalls::getSuper, jitGetSuper),
    HELPER_ROW(JitElementCalls::setSuper, jitSetSuper),
    HELPER_ROW(JitElementCalls::domainEnv, jitDomainEnv),
    HELPER_ROW(JitElementCalls::throwDomainMemoryRange, jitThrowDomainMemoryRange),
    INDIRECT_HELPER_ROW(InlineCacheCalls::call,
                        Atom (*)(void*, PropertyCallCache*, Atom, int32_t, Atom*, MethodBinding*)),
    INDIRECT_HELPER_ROW(InlineCacheCalls::get, Atom (*)(void*, PropertyGetCache*, MethodBinding*, Atom)),
    INDIRECT_HELPER_ROW(InlineCacheCalls::set, void (*)(void*, PropertySetCache*, Atom, Atom, MethodBinding*)),
    // Typed interface calls and early construction.
    HELPER_ROW(JitEarlyCalls::interfaceBinding, jitInterfaceBinding),
    HELPER_ROW(JitEarlyCalls::createInstance, jitCreateInstance),
    HELPER_ROW(JitEarlyCalls::initBinding, jitInitBinding),
    INDIRECT_HELPER_ROW(JitEarlyCalls::enterWord, uint64_t (*)(void*, MethodBinding*, int32_t, uint64_t*)),
    INDIRECT_HELPER_ROW(JitEarlyCalls::enterI32, int32_t (*)(void*, MethodBinding*, int32_t, uint64_t*)),
    INDIRECT_HELPER_ROW(JitEarlyCalls::enterDouble, double (*)(void*, MethodBinding*, int32_t, uint64_t*)),
};

std::vector<HelperDescriptorRow> allRows() {
    std::vector<HelperDescriptorRow> rows(std::begin(kRows), std::end(kRows));
    for (auto part : {handlerHelperRows(), osrHelperRows(), typeTestHelperRows(), invokerHelperRows(),
                      xmlNamespaceHelperRows(), entryCheckHelperRows(), lateCallHelperRows()}) {
        rows.insert(rows.end(), part.begin(), part.end());
    }
    return rows;
}

}  // namespace

std::span<const HelperDescriptorRow> helperDescriptorTable() {
    static const std::vector<HelperDescriptorRow> rows = allRows();
    return rows;
}

const HelperDescriptorRow* helperDescriptorRow(const HelperSignature* descriptor) {
    for (const HelperDescriptorRow& row : helperDescriptorTable()) {
        if (row.descriptor == descriptor) return &row;
    }
    return nullptr;
}
