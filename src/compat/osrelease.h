// osrelease.h: reading the operating system's release file (/etc/os-release, else
// /usr/lib/os-release). Shared by the core's names and gxsysinfo.
#pragma once

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

// The value of KEY= in the release file at path, without its quotes, into out (outlen bytes,
// always terminated). 1 when found and not empty, else 0.
int os_release_value(const char* path, const char* key, char* out, size_t outlen);

// The same from /etc/os-release, or /usr/lib/os-release when the first has no such key.
int os_release_lookup(const char* key, char* out, size_t outlen);

#ifdef __cplusplus
}
#endif
