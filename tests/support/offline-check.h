// offline-check.h: the structure check of a context's piles, z-orders and binding tree,
// shared by the tests and the fuzzers. Needs no test framework.
#pragma once

#include <string>

#include "internal.h"

// Every inconsistency of the context's piles, z-orders, binding tree and plane count, one
// per line; empty when all is well.
std::string offline_check(const glyphane* gx);

// The number of piles in the context's ring.
int offline_pile_count(const glyphane* gx);
