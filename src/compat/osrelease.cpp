// osrelease.cpp: the release file's KEY=value lines (os-release(5)): one assignment a line,
// the value optionally in single or double quotes.
#include "osrelease.h"

#include <cstdio>
#include <cstring>

extern "C" int os_release_value(const char* path, const char* key, char* out, size_t outlen) {
  if (outlen == 0) {
    return 0;
  }
  FILE* fp = fopen(path, "re");
  if (fp == nullptr) {
    return 0;
  }
  const size_t keylen = strlen(key);
  char line[512];
  int found = 0;
  while (!found && fgets(line, sizeof(line), fp)) {
    // The '=' must come straight after the key, so ID does not match ID_LIKE=. A matching prefix
    // proves the line holds keylen characters, which keeps the index within the buffer.
    if (strncmp(line, key, keylen) || line[keylen] != '=') {
      continue;
    }
    char* val = line + keylen + 1;
    val[strcspn(val, "\r\n")] = '\0';
    size_t len = strlen(val);
    // A lone quote has length 1 and stays; a quoted empty value shrinks to length 0, leaves found
    // at 0 and lets the scan go on.
    if (len >= 2 && (val[0] == '"' || val[0] == '\'') && val[len - 1] == val[0]) {
      val[len - 1] = '\0';
      ++val;
      len -= 2;
    }
    if (len) {
      found = snprintf(out, outlen, "%s", val) > 0;
    }
  }
  fclose(fp);
  return found;
}

extern "C" int os_release_lookup(const char* key, char* out, size_t outlen) {
  return os_release_value("/etc/os-release", key, out, outlen) ||
         os_release_value("/usr/lib/os-release", key, out, outlen);
}
