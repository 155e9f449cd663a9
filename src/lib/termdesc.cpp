// termdesc.cpp: the terminal description: its escape table, composed escapes, supported
// styles, the alternate screen, the terminal's restoration, and the interrogation that fills
// the description at start-up. The console's fixed escapes are loaded by windows.cpp.
#include "termdesc.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "fbuf.h"
#include "internal.h"
#include "logging.h"

namespace {

// Added when the terminal needs them (the pair of each row; the first decides presence).
struct escape_pair {
  escape_e first, second;
  const char* ftext;
  const char* stext;
};
constexpr escape_pair APPSYNC_DCS = {ESCAPE_BSUM, ESCAPE_ESUM, "\x1bP=1s\x1b\\", "\x1bP=2s\x1b\\"};
constexpr escape_pair PUSHCOLORS = {ESCAPE_SAVECOLORS, ESCAPE_RESTORECOLORS, "\x1b[#P",
                                    "\x1b[#Q"};  // XTPUSHCOLORS, XTPOPCOLORS
constexpr escape_pair SMULX = {ESCAPE_SMULX, ESCAPE_SMULNOX, "\x1b[4:3m", "\x1b[4:0m"};

[[nodiscard]] int add_escape_pair(tinfo* ti, const escape_pair& p, size_t* tablelen,
                                  size_t* tableused) {
  if (get_escape(ti, p.first)) {
    return 0;
  }
  if (grow_esc_table(ti, p.ftext, p.first, tablelen, tableused) ||
      grow_esc_table(ti, p.stext, p.second, tablelen, tableused)) {
    return -1;
  }
  return 0;
}

// Styles and the no-colour-video bit that forbids each with colour.
struct style_escape {
  unsigned style;
  escape_e esc;
  int ncvbit;
};
constexpr style_escape STYLE_ESCAPES[] = {
    {GXSTYLE_BOLD, ESCAPE_BOLD, 0x200000},
    {GXSTYLE_UNDERLINE, ESCAPE_SMUL, 0x20000},
    {GXSTYLE_ITALIC, ESCAPE_SITM, static_cast<int>(0x80000000u)},
    {GXSTYLE_STRUCK, ESCAPE_SMXX, 0},
    {GXSTYLE_UNDERCURL, ESCAPE_SMULX, 0},
};

// Keyboard modes: the kitty protocol's flags pushed and set to 11 (disambiguate, report
// events, report all keys), or xterm's modifyCursorKeys and modifyOtherKeys at 1.
constexpr char KITTY_KBD_PUSH[] = "\x1b[>u\x1b[=11u";
constexpr char XTMODKEYS_SET[] = "\x1b[>2;1m\x1b[>4;1m";
constexpr char XTMODKEYS_DISABLE[] = "\x1b[>2n\x1b[>4n";

[[nodiscard]] int emit_all(FILE* fp, std::initializer_list<const char*> texts) {
  for (const char* t : texts) {
    if (term_emit(t, fp, false)) {
      return -1;
    }
  }
  return 0;
}

}  // namespace

// ==== escape table ====

int grow_esc_table(tinfo* ti, const char* tstr, escape_e esc, size_t* tablelen,
                   size_t* tableused) {
  // Offsets are 16 bits and 1-based: the last usable start is 65534.
  if (*tableused >= 65535) {
    fprintf(stderr, "Can't add escape %d to full table\n", esc);
    return -1;
  }
  if (ti->escindices[esc]) {
    fprintf(stderr, "Already defined escape %d (%s)\n", esc, get_escape(ti, esc));
    return -1;
  }
  const size_t slen = strlen(tstr) + 1;
  if (*tablelen - *tableused < slen) {
    const size_t newlen = *tablelen + slen + 4020;
    char* tmp = static_cast<char*>(realloc(ti->esctable, newlen));
    if (tmp == nullptr) {
      return -1;
    }
    ti->esctable = tmp;
    *tablelen = newlen;
  }
  memcpy(ti->esctable + *tableused, tstr, slen);
  ti->escindices[esc] = static_cast<uint16_t>(*tableused + 1);
  *tableused += slen;
  return 0;
}

int add_appsync_escapes_dcs(tinfo* ti, size_t* tablelen, size_t* tableused) {
  return add_escape_pair(ti, APPSYNC_DCS, tablelen, tableused);
}

int add_pushcolors_escapes(tinfo* ti, size_t* tablelen, size_t* tableused) {
  return add_escape_pair(ti, PUSHCOLORS, tablelen, tableused);
}

int add_smulx_escapes(tinfo* ti, size_t* tablelen, size_t* tableused) {
  return add_escape_pair(ti, SMULX, tablelen, tableused);
}

void build_supported_styles(tinfo* ti, int ncv) {
  for (const style_escape& s : STYLE_ESCAPES) {
    if (get_escape(ti, s.esc) == nullptr) {
      continue;
    }
    if (ncv > 0 && (ncv & s.ncvbit)) {
      ti->escindices[s.esc] = 0;
    } else {
      ti->supported_styles |= s.style;
    }
  }
}

// ==== description operations ====

int enter_alternate_screen(FILE* fp, tinfo* ti, bool flush) {
  if (ti->in_alt_screen) {
    return 0;
  }
  const char* smcup = get_escape(ti, ESCAPE_SMCUP);
  if (smcup == nullptr) {
    logerror("alternate screen is unavailable");
    return -1;
  }
  if (term_emit(smcup, fp, false) ||
      term_emit(ti->kbdlevel ? KITTY_KBD_PUSH : XTMODKEYS_SET, fp, flush)) {
    return -1;
  }
  ti->in_alt_screen = true;
  termdesc_prepare_restore(ti);
  return 0;
}

int leave_alternate_screen(FILE* fp, tinfo* ti) {
  if (!ti->in_alt_screen) {
    return 0;
  }
  const char* rmcup = get_escape(ti, ESCAPE_RMCUP);
  if (rmcup == nullptr) {
    logerror("can't leave alternate screen");
    return -1;
  }
  // The keyboard mode belongs to each screen: undo it on the alternate screen, set it again
  // on the normal one.
  const int r = ti->kbdlevel ? emit_all(fp, {GX_KITTY_KBD_POP, rmcup, KITTY_KBD_PUSH})
                             : emit_all(fp, {XTMODKEYS_DISABLE, rmcup, XTMODKEYS_SET});
  if (r || gxflush(fp)) {
    return -1;
  }
  ti->in_alt_screen = false;
  termdesc_prepare_restore(ti);
  return 0;
}

char* termdesc_longterm(const tinfo* ti) {
  if (ti->termname == nullptr) {
    return nullptr;
  }
  if (ti->termversion == nullptr) {
    return strdup(ti->termname);
  }
  const size_t len = strlen(ti->termname) + 1 + strlen(ti->termversion) + 1;
  char* ret = static_cast<char*>(malloc(len));
  if (ret) {
    snprintf(ret, len, "%s %s", ti->termname, ti->termversion);
  }
  return ret;
}

int compare_versions(const char* first, const char* second) {
  if (first == nullptr) {
    return second ? -1 : 0;
  }
  if (second == nullptr) {
    return 1;
  }
  while (true) {
    char* fend;
    char* send;
    const long f = strtol(first, &fend, 10);
    const long s = strtol(second, &send, 10);
    if (f != s) {
      return f < s ? -1 : 1;
    }
    const bool fmore = *fend == '.';
    const bool smore = *send == '.';
    if (!fmore || !smore) {
      // Equal so far: the version with more components is the greater.
      return fmore - smore;
    }
    first = fend + 1;
    second = send + 1;
  }
}

void free_terminfo_cache(tinfo* ti) {
  free(ti->termversion);
  ti->termversion = nullptr;
  free(ti->esctable);
  ti->esctable = nullptr;
  memset(ti->escindices, 0, sizeof(ti->escindices));
  free(ti->tpreserved);
  ti->tpreserved = nullptr;
}

// ==== restoring the terminal ====

int termdesc_undo_text(const tinfo* ti, fbuf* f) {
  if (ti->mouseproto) {
    char text[MOUSE_CONTROL_TEXT_MAX];
    if (fbuf_putn(f, text, mouse_control_text(ti->mouseproto, false, text)) < 0) {
      return -1;
    }
  }
  // A level, or none known yet (the start-up batch pushed the flags): pop them. No level:
  // the key modifiers were set, put them back to the terminal's defaults.
  if (fbuf_puts(f, ti->kbdlevel ? GX_KITTY_KBD_POP : GX_XTMODKEYS_RESET) < 0) {
    return -1;
  }
  if (ti->in_alt_screen && fbuf_emit(f, get_escape(ti, ESCAPE_RMCUP))) {
    return -1;
  }
  return 0;
}

void termdesc_prepare_restore(const tinfo* ti) {
  fbuf f = {};
  int r = 0;
  for (escape_e e : {ESCAPE_RESTORECOLORS, ESCAPE_OP, ESCAPE_SGR0}) {
    if (const char* esc = get_escape(ti, e)) {
      r |= fbuf_puts(&f, esc) < 0;
    }
  }
  r |= fbuf_puts(&f, GX_CURSOR_KEYS_NORMAL) < 0;
  if (const char* cnorm = get_escape(ti, ESCAPE_CNORM)) {
    r |= fbuf_puts(&f, cnorm) < 0;
  }
  r |= termdesc_undo_text(ti, &f);
  if (r == 0) {
    signal_set_restore(ti->ttyfd, f.buf, f.used);
  } else {
    logerror("couldn't prepare the terminal's restore text");
  }
  fbuf_free(&f);
}

int termdesc_restore_terminal(tinfo* ti) {
  int ret = 0;
  if (ti->ttyfd >= 0) {
    fbuf f = {};
    if (termdesc_undo_text(ti, &f) || blocking_write(ti->ttyfd, f.buf, f.used)) {
      ret = -1;
    }
    fbuf_free(&f);
    ti->mouseproto = 0;
    ti->in_alt_screen = false;
  }
  if (console_restore()) {
    ret = -1;
  }
  termdesc_prepare_restore(ti);
  return ret;
}
