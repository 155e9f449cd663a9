// compat.h: small portability shims over POSIX: bounded string duplication, descriptor flags,
// child waiting, monotonic condition variables. Shared by the libraries and the programs.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <time.h>

#ifdef __cplusplus
extern "C" {
#endif

#ifdef __cplusplus
}
#endif
