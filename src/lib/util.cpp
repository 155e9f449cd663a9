// util.cpp: the account, host and operating-system names, the log level taken from the
// environment, and the start-up fault sites' switch for tests. The release file's reader is
// in src/compat/osrelease.cpp.
#include <pwd.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "internal.h"
#include "logging.h"
#include "osrelease.h"
#include "termdesc.h"

// ==== internal ====

int set_loglevel_from_env(int* level) {
  const char* ll = getenv("GLYPHANE_LOGLEVEL");
  if (ll == nullptr) {
    return 0;
  }
  errno = 0;
  const unsigned long l = strtoul(ll, nullptr, 10);
  // strtoul accepts a minus sign and negates: "-1" must not pass as a level.
  const char* first = ll + strspn(ll, " \t\n\v\f\r");
  if (*first == '-' || errno == ERANGE || l > GXLOGLEVEL_TRACE) {
    logpanic("Illegal GLYPHANE_LOGLEVEL: %s", ll);
    return -1;
  }
  *level = static_cast<int>(l);
  loginfo("Got loglevel from environment: %ld", static_cast<long>(l));
  return 0;
}

// ==== exported ====

extern "C" GXAPI char* glyphane_accountname(void) noexcept {
  long bufsize = sysconf(_SC_GETPW_R_SIZE_MAX);
  if (bufsize <= 0) {
    bufsize = 1024;
  }
  std::vector<char> buf;
  struct passwd pw;
  struct passwd* found = nullptr;
  int r;
  do {
    if (!guarded(false, [&] {
          buf.resize(static_cast<size_t>(bufsize));
          return true;
        })) {
      return nullptr;
    }
    r = getpwuid_r(geteuid(), &pw, buf.data(), buf.size(), &found);
    bufsize *= 2;
  } while (r == ERANGE && bufsize <= (1l << 20));
  if (r || found == nullptr) {
    logerror("couldn't get user name");
    return nullptr;
  }
  return strdup(pw.pw_name);
}

extern "C" GXAPI char* glyphane_hostname(void) noexcept {
  char hostname[HOST_NAME_MAX + 1];
  if (gethostname(hostname, sizeof(hostname))) {
    return nullptr;
  }
  hostname[HOST_NAME_MAX] = '\0';  // a truncated name need not be terminated
  return strdup(hostname);
}

extern "C" GXAPI char* glyphane_osversion(void) noexcept {
  char name[256];
  if (os_release_lookup("PRETTY_NAME", name, sizeof(name))) {
    return strdup(name);
  }
  struct utsname uts;
  if (uname(&uts)) {
    return nullptr;
  }
  snprintf(name, sizeof(name), "%s %s", uts.sysname, uts.release);
  return strdup(name);
}

// ==== fault injection ====

std::atomic<int> injected_fault{FAULT_NONE};
std::atomic<int> fault_skips{0};

void inject_fault(fault_site site, int skips) {
  fault_skips.store(skips);
  injected_fault.store(site);
}
