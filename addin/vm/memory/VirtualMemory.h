#pragma once
// Address space is reserved and committed separately; freshly committed pages read as zero.

#include <cstddef>
#include <cstdint>

namespace zvm {

// With a hint the reservation succeeds only when it lands exactly there.
void* vmReserveRegion(void* hint, size_t bytes);
bool vmCommitPages(void* address, size_t bytes);
// Gives the pages back to the system; the range stays reserved.
bool vmDecommitPages(void* address, size_t bytes);
// A decommit the system refuses cannot be provoked on Linux: tests install a predicate that
// fails chosen decommits (null, the default, fails none).
using DecommitFault = bool (*)(void* address, size_t bytes);
void setDecommitFaultForTesting(DecommitFault fault);
void vmReleaseRegion(void* address, size_t bytes);
// Page-aligned memory from the C library, for memory that needs no reservation of its own; null
// when none is left.
void* vmAllocAlignedPages(size_t bytes);
void vmFreeAlignedPages(void* address);
// Private resident pages of the process.
size_t vmPrivateResidentPages();

// A page-aligned placement hint below 2^46 from a small process-wide generator.
void* randomAddressHint();
uint32_t nextRandom();

}  // namespace zvm
