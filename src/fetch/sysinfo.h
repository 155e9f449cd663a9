// sysinfo.h: gxsysinfo's records: the facts it gathers, the distribution, and the art table
// (generated at build time into gxarts.cpp).
#pragma once

#include <glyphane/glyphane.h>

struct sysinfo_art {
  const char* oskey;  // null ends the table
  const char* gxart;  // lines ending with '\n'; at most 29 lines of 146 columns
};

extern const sysinfo_art gxarts[];

// The art of oskey (any case); null when the table has none.
const char* get_sysinfo_art(const char* oskey);

enum gxsys_kernel_e {
  GXSYS_LINUX = 0,
  GXSYS_FREEBSD = 1,
  GXSYS_DRAGONFLY = 2,
  GXSYS_XNU = 3,
  GXSYS_WINDOWS = 4,
  GXSYS_UNKNOWN = 5,
};

struct distro_info {
  const char* name;      // the art's key
  const char* logofile;  // an image of the logo; null: the art only
};

struct fetched_info {
  char* username = nullptr;  // owned; null when unknown
  char* hostname = nullptr;  // owned; null when unknown
  const distro_info* distro = nullptr;
  char* logo = nullptr;           // owned; never set here
  char* distro_pretty = nullptr;  // owned: PRETTY_NAME, or null
  char* kernel = nullptr;         // owned: the kernel's name
  char* kernver = nullptr;        // owned: major.minor of its release
  const char* desktop = nullptr;  // XDG_CURRENT_DESKTOP or "n/a"
  const char* shell = nullptr;    // SHELL, or null
  char* term = nullptr;           // owned: the terminal's own name, or TERM
  const char* lang = nullptr;     // LANG or "UTF-8"
  char* cpu_model = nullptr;      // owned: the architecture's name
  int core_count = 0;
  const char* syslogo = nullptr;  // the art, or null
};
