#include "vm/core/builtins/ByteArrayMemoryProvider.h"

ByteArrayMemoryProvider::ByteArrayMemoryProvider(ByteArrayObject* byteArray) { array = byteArray; }

bool ByteArrayMemoryProvider::addSubscriber(DomainEnv* env) { return array->data().addMemoryView(env); }

void ByteArrayMemoryProvider::removeSubscriber(DomainEnv* env) { array->data().removeMemoryView(env); }
