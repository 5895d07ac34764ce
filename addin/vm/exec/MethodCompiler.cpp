#include "vm/exec/MethodCompiler.h"

MethodTranslator::~MethodTranslator() = default;

MethodCompiler::~MethodCompiler() = default;
