// art.cpp: looking up gxsysinfo's art by key; the table itself is generated (gxarts.cpp).
#include <strings.h>

#include "sysinfo.h"

const char* get_sysinfo_art(const char* oskey) {
  if (oskey == nullptr) {
    return nullptr;
  }
  for (const sysinfo_art* a = gxarts; a->oskey; ++a) {
    if (strcasecmp(a->oskey, oskey) == 0) {
      return a->gxart;
    }
  }
  return nullptr;
}
