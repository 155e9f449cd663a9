// automaton.cpp: building and walking the escape automaton, and the parsing helpers its
// decoders use. What the patterns are and what their decoders do lives in in.cpp.
#include "automaton.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "internal.h"
#include "logging.h"

namespace {

constexpr uint32_t POOL_INITIAL = 512;
constexpr unsigned TABLE_SIZE = 128;  // one transition per 7-bit byte
constexpr unsigned char BEL = 0x07;
constexpr unsigned char ESC = 0x1b;

esctrie* node(automaton* a, uint32_t idx) { return &a->nodepool[idx - 1]; }

bool is_drain(automaton* a, uint32_t idx) { return idx && node(a, idx)->kleene == idx; }

bool printable(unsigned c) { return c >= 0x20 && c <= 0x7e; }

bool is_digit(unsigned c) { return c >= '0' && c <= '9'; }

// A new zeroed node, with a zeroed transition table when asked; its 1-based index, or 0
// when memory runs out (the pool's size and count stay consistent).
[[nodiscard]] uint32_t new_node(automaton* a, bool withtable) {
  if (fault_at(FAULT_AUTOMATON_NODE)) {
    return 0;
  }
  if (a->poolused == a->poolsize) {
    const uint32_t size = a->poolsize ? a->poolsize * 2 : POOL_INITIAL;
    if (size <= a->poolsize) {
      return 0;
    }
    auto* tmp = static_cast<esctrie*>(realloc(a->nodepool, sizeof(esctrie) * size));
    if (tmp == nullptr) {
      return 0;
    }
    a->nodepool = tmp;
    a->poolsize = size;
  }
  uint32_t* table = nullptr;
  if (withtable) {
    table = static_cast<uint32_t*>(calloc(TABLE_SIZE, sizeof(*table)));
    if (table == nullptr) {
      return 0;
    }
  }
  esctrie* e = &a->nodepool[a->poolused];
  *e = esctrie{};
  e->trie = table;
  return ++a->poolused;
}

// A plain node reached from e on the literal byte c, made when needed. A transition into a
// drain is replaced (the literal path is more specific); one into a number node is
// replaced by a plain copy of it, so the literal path still accepts what the number did.
[[nodiscard]] uint32_t add_literal(automaton* a, uint32_t e, unsigned char c) {
  if (c >= TABLE_SIZE) {
    logerror("eight-bit char %u in pattern", c);
    return 0;
  }
  if (node(a, e)->trie == nullptr) {
    logerror("can't add %c to node type %d", c, node(a, e)->ntype);
    return 0;
  }
  const uint32_t child = node(a, e)->trie[c];
  if (child && !is_drain(a, child) && node(a, child)->ntype != NODE_NUMERIC) {
    return child;
  }
  const uint32_t n = new_node(a, true);
  if (n == 0) {
    return 0;
  }
  if (child && node(a, child)->ntype == NODE_NUMERIC) {
    memcpy(node(a, n)->trie, node(a, child)->trie, TABLE_SIZE * sizeof(uint32_t));
  }
  node(a, e)->trie[c] = n;
  logtrace("added fixed %c %u as %u", c, e, n);
  return n;
}

// What to do at each node a pattern's prefix can reach.
struct prefixend {
  virtual void at(automaton* a, uint32_t n) = 0;
  virtual ~prefixend() = default;
};

void walk_prefix(automaton* a, uint32_t n, const char* p, const char* pend, prefixend& end);

// Nodes a number can reach from n: n itself (the empty number) and its digit descendants,
// number nodes included, self-loops and drains excluded.
void number_reach(automaton* a, uint32_t n, std::vector<uint32_t>& out, std::vector<bool>& seen) {
  if (seen[n - 1]) {
    return;
  }
  seen[n - 1] = true;
  out.push_back(n);
  const uint32_t* t = node(a, n)->trie;
  if (t == nullptr) {
    return;
  }
  for (unsigned d = '0'; d <= '9'; ++d) {
    const uint32_t c = t[d];
    if (c && c != n && !is_drain(a, c) && node(a, c)->trie &&
        (node(a, c)->ntype == NODE_SPECIAL || node(a, c)->ntype == NODE_NUMERIC)) {
      number_reach(a, c, out, seen);
    }
  }
}

// Walks the prefix text [p, pend) of a pattern from node n along every path it can take,
// running end.at() where it ends. A \N in the prefix continues through every number the
// trie holds there; a byte without a transition abandons that path.
void walk_prefix(automaton* a, uint32_t n, const char* p, const char* pend, prefixend& end) {
  if (p >= pend) {
    end.at(a, n);
    return;
  }
  const uint32_t* t = node(a, n)->trie;
  if (t == nullptr) {
    return;
  }
  if (*p == '\\') {
    if (pend - p < 3 || p[1] != 'N') {
      logerror("illegal wildcard in prefix %c", p + 1 < pend ? p[1] : '?');
      return;
    }
    const auto follow = static_cast<unsigned char>(p[2]);
    // an empty digit transition joins the number node already there, if any
    uint32_t phi = 0;
    for (unsigned d = '0'; d <= '9' && phi == 0; ++d) {
      if (t[d] && node(a, t[d])->ntype == NODE_NUMERIC) {
        phi = t[d];
      }
    }
    if (phi) {
      for (unsigned d = '0'; d <= '9'; ++d) {
        if (node(a, n)->trie[d] == 0) {
          node(a, n)->trie[d] = phi;
        }
      }
    }
    if (fault_at(FAULT_AUTOMATON_GROWTH)) {
      throw std::bad_alloc();  // as the vectors below do when they cannot grow
    }
    std::vector<uint32_t> reach;
    std::vector<bool> seen(a->poolused);
    number_reach(a, n, reach, seen);
    for (const uint32_t r : reach) {
      const uint32_t* rt = node(a, r)->trie;
      if (rt && follow < TABLE_SIZE && rt[follow]) {
        walk_prefix(a, rt[follow], p + 3, pend, end);
      }
    }
    return;
  }
  const auto c = static_cast<unsigned char>(*p);
  if (c < TABLE_SIZE && t[c]) {
    walk_prefix(a, t[c], p + 1, pend, end);
  }
}

// Links a number wildcard into a node where its prefix ends: empty digits lead to the
// number node, an empty follow byte to the node after the number (the number may be
// empty), and plain digit children are treated the same, so that fixed escapes sharing
// the prefix ("\e[1;5A" beside "[\N;\Nu") keep accepting the wildcard.
struct numberlink final : prefixend {
  uint32_t phi;
  uint32_t eta;
  unsigned char follow;
  std::vector<bool> seen;
  numberlink(automaton* a, uint32_t p, uint32_t e, unsigned char f)
      : phi(p), eta(e), follow(f), seen(a->poolused) {}
  void at(automaton* a, uint32_t n) override {
    if (seen[n - 1] || node(a, n)->trie == nullptr || node(a, n)->ntype != NODE_SPECIAL) {
      return;
    }
    seen[n - 1] = true;
    for (unsigned d = '0'; d <= '9'; ++d) {
      const uint32_t c = node(a, n)->trie[d];
      if (c == 0) {
        node(a, n)->trie[d] = phi;
      } else if (c != n && !is_drain(a, c) && node(a, c)->ntype == NODE_SPECIAL) {
        at(a, c);
      }
    }
    if (node(a, n)->trie[follow] == 0) {
      node(a, n)->trie[follow] = eta;
    }
  }
};

// \N f at node e: returns the node after the number, or 0.
[[nodiscard]] uint32_t add_numeric(automaton* a, uint32_t e, const char* seq, const char* wild,
                                   unsigned char follow) {
  if (node(a, e)->trie == nullptr) {
    logerror("can't make node type %d numeric", node(a, e)->ntype);
    return 0;
  }
  if (follow >= TABLE_SIZE) {
    logerror("illegal numeric terminator");
    return 0;
  }
  logtrace("adding numeric with follow %c following %*.*s", follow, static_cast<int>(wild - seq),
           static_cast<int>(wild - seq), seq);
  uint32_t phi = 0;
  unsigned links = 0;
  for (unsigned d = '0'; d <= '9'; ++d) {
    const uint32_t c = node(a, e)->trie[d];
    if (c) {
      ++links;
      if (phi == 0 && node(a, c)->ntype == NODE_NUMERIC) {
        phi = c;
        logtrace("found existing phi node %u[%c]->%u", e, d, phi);
      }
    }
  }
  if (phi == 0) {
    if (links == 10) {
      logerror("ten non-phi links from %u", e);
      return 0;
    }
    phi = new_node(a, true);
    if (phi == 0) {
      return 0;
    }
    node(a, phi)->ntype = NODE_NUMERIC;
    for (unsigned d = '0'; d <= '9'; ++d) {
      node(a, phi)->trie[d] = phi;
    }
    logtrace("phi node: %u->%u", e, phi);
  }
  uint32_t eta = node(a, phi)->trie[follow];
  if (eta == 0) {
    eta = new_node(a, true);
    if (eta == 0) {
      return 0;
    }
    node(a, phi)->trie[follow] = eta;
  }
  logtrace("eta node: %u philink[%c]: %u", eta, follow, node(a, phi)->trie[follow]);
  numberlink link(a, phi, eta, follow);
  walk_prefix(a, a->escapes, seq, wild, link);
  link.at(a, e);
  return eta;
}

// \S at node e: printable bytes lead into a string node that loops on itself; BEL, or ESC
// then '\', ends it at a terminal node without table, which is returned (or 0).
[[nodiscard]] uint32_t add_string(automaton* a, uint32_t e) {
  if (node(a, e)->ntype == NODE_STRING) {
    logerror("repeated string node");
    return 0;
  }
  if (node(a, e)->ntype != NODE_SPECIAL || node(a, e)->trie == nullptr) {
    logerror("can't make node type %d string", node(a, e)->ntype);
    return 0;
  }
  for (unsigned c = 0; c < TABLE_SIZE; ++c) {
    if (printable(c) && node(a, e)->trie[c]) {
      logerror("can't make %c-followed string", c);
      return 0;
    }
  }
  const uint32_t s = new_node(a, true);
  if (s == 0) {
    return 0;
  }
  const uint32_t term = new_node(a, false);
  if (term == 0) {
    return 0;
  }
  const uint32_t st = new_node(a, true);
  if (st == 0) {
    return 0;
  }
  node(a, s)->ntype = NODE_STRING;
  for (unsigned c = 0; c < TABLE_SIZE; ++c) {
    if (printable(c)) {
      node(a, e)->trie[c] = s;
      node(a, s)->trie[c] = s;
    }
  }
  node(a, s)->trie[BEL] = term;
  node(a, s)->trie[ESC] = st;
  node(a, st)->trie[static_cast<unsigned char>('\\')] = term;
  logdebug("made string: %u", term);
  return term;
}

// Spreads a drain over a node where the drain's prefix ends and over the plain nodes
// below it: what no pattern expects there is swallowed up to the terminator. Replies that
// share a prefix with fixed patterns ("\e[?1;2;4c" beside "[?1;2c") thus still end.
struct drainlink final : prefixend {
  uint32_t kleene;
  uint32_t target;
  unsigned char term;
  std::vector<bool> seen;
  drainlink(automaton* a, uint32_t k, uint32_t t, unsigned char te)
      : kleene(k), target(t), term(te), seen(a->poolused) {
    seen[k - 1] = true;
    seen[t - 1] = true;
  }
  void at(automaton* a, uint32_t n) override {
    if (seen[n - 1] || node(a, n)->trie == nullptr || node(a, n)->ntype != NODE_SPECIAL ||
        is_drain(a, n)) {
      return;
    }
    seen[n - 1] = true;
    for (unsigned b = 0; b < TABLE_SIZE; ++b) {
      const uint32_t c = node(a, n)->trie[b];
      if (b == term) {
        if (c == 0) {
          node(a, n)->trie[b] = target;
        }
      } else if (c == 0) {
        node(a, n)->trie[b] = kleene;
      } else if (c != n) {
        at(a, c);
      }
    }
  }
};

// \D t at node e: returns the node after the terminator, or 0.
[[nodiscard]] uint32_t add_kleene(automaton* a, uint32_t e, const char* seq, const char* wild,
                                  unsigned char term) {
  if (is_drain(a, e)) {
    return e + 1;  // the drain's target is made right after it
  }
  if (node(a, e)->trie == nullptr || term >= TABLE_SIZE) {
    logerror("can't make node type %d kleene", node(a, e)->ntype);
    return 0;
  }
  if (node(a, e)->trie[term]) {
    logerror("drain terminator already registered");
    return 0;
  }
  const uint32_t k = new_node(a, true);
  if (k == 0) {
    return 0;
  }
  const uint32_t t = new_node(a, true);
  if (t == 0) {
    return 0;
  }
  node(a, k)->kleene = k;
  for (unsigned b = 0; b < TABLE_SIZE; ++b) {
    node(a, k)->trie[b] = b == term ? t : k;
  }
  node(a, e)->trie[term] = t;
  drainlink link(a, k, t, term);
  link.at(a, e);
  walk_prefix(a, a->escapes, seq, wild, link);
  return t;
}

}  // namespace

// ==== building ====

esctrie* insert_path(automaton* a, const char* seq) {
  if (a->escapes == 0) {
    a->escapes = new_node(a, true);
    if (a->escapes == 0) {
      return nullptr;
    }
  }
  uint32_t e = a->escapes;
  for (const char* s = seq; *s; ++s) {
    if (*s != '\\') {
      e = add_literal(a, e, static_cast<unsigned char>(*s));
    } else {
      const char* wild = s++;
      switch (*s) {
        case '\0':
          logerror("illegal escape at end of line");
          return nullptr;
        case '\\':
          logerror("illegal escape: \\");
          return nullptr;
        case 'N':
          if (s[1] == '\0') {
            logerror("illegal numeric terminator");
            return nullptr;
          }
          ++s;
          e = add_numeric(a, e, seq, wild, static_cast<unsigned char>(*s));
          break;
        case 'D':
          if (s[1] == '\0') {
            logerror("illegal kleene terminator");
            return nullptr;
          }
          ++s;
          e = add_kleene(a, e, seq, wild, static_cast<unsigned char>(*s));
          break;
        case 'S':  // a string ends the pattern
          e = add_string(a, e);
          return e ? node(a, e) : nullptr;
        default:
          logerror("illegal escape: %u", static_cast<unsigned char>(*s));
          return nullptr;
      }
    }
    if (e == 0) {
      return nullptr;
    }
  }
  return node(a, e);
}

int inputctx_add_input_escape(automaton* a, const char* esc, uint32_t special, unsigned shift,
                              unsigned ctrl, unsigned alt) {
  if (esc[0] != ESC || esc[1] == '\0') {
    logerror("not an escape (0x%x)", special);
    return -1;
  }
  esctrie* e = insert_path(a, esc + 1);
  if (e == nullptr) {
    return -1;
  }
  if (e->ntype != NODE_SPECIAL) {
    logerror("can't add key to node type %d", e->ntype);
    return -1;
  }
  if (e->ni.id == 0) {
    e->ni = gxinput{};
    e->ni.id = special;
    e->ni.shift = shift;
    e->ni.ctrl = ctrl;
    e->ni.alt = alt;
    logdebug("added 0x%08x to %u", special, static_cast<unsigned>(e - a->nodepool + 1));
  } else if (e->ni.id != special) {
    logwarn("already added escape (got 0x%x, wanted 0x%x)", e->ni.id, special);
  }
  return 0;
}

int inputctx_add_cflow(automaton* a, const char* seq, triefunc fxn) {
  esctrie* e = insert_path(a, seq);
  if (e == nullptr) {
    return -1;
  }
  if (e->ntype != NODE_SPECIAL) {
    logerror("can't make node type %d function", e->ntype);
    return -1;
  }
  free(e->trie);
  e->trie = nullptr;
  e->ntype = NODE_FUNCTION;
  e->fxn = fxn;
  return 0;
}

uint32_t esctrie_id(const esctrie* e) { return e->ni.id; }

void input_free_esctrie(automaton* a) {
  for (uint32_t i = 0; i < a->poolused; ++i) {
    free(a->nodepool[i].trie);
  }
  free(a->nodepool);
  *a = automaton{};
}

// ==== walking ====

int walk_automaton(automaton* a, inputctx* ictx, unsigned candidate, gxinput* ni) {
  if (candidate >= TABLE_SIZE) {
    logerror("eight-bit char %u in control sequence", candidate);
    return -1;
  }
  if (candidate == ESC && !a->instring) {
    a->state = a->escapes;
    return 0;
  }
  if (a->state == 0) {
    return -1;
  }
  esctrie* e = node(a, a->state);
  if (a->instring) {
    if (candidate != BEL && candidate != ESC) {
      return 0;
    }
    a->instring = 0;
    a->state = e->trie ? e->trie[candidate] : 0;
    if (a->state == 0) {
      return -1;
    }
    e = node(a, a->state);
    if (e->ntype == NODE_FUNCTION) {
      return e->fxn ? e->fxn(ictx) : 2;
    }
    return 0;
  }
  const uint32_t next = e->trie ? e->trie[candidate] : 0;
  if (next == 0) {
    if (a->state == a->escapes) {  // ESC and a byte nothing starts with: Alt and that key
      *ni = gxinput{};
      ni->id = candidate;
      ni->alt = true;
      return 1;
    }
    // the byte may be typed text: shown only when tracing
    logtrace("unexpected transition on %u[%u]", a->state, candidate);
    return -1;
  }
  a->state = next;
  e = node(a, next);
  switch (e->ntype) {
    case NODE_STRING:
      a->instring = 1;
      return 0;
    case NODE_FUNCTION:
      return e->fxn ? e->fxn(ictx) : 2;
    default:
      if (e->ni.id) {
        *ni = e->ni;
        return 1;
      }
      return 0;
  }
}

// ==== parsing for the decoders ====

namespace {

// Checks and skips prefix at matchstart; the first byte past it, or null on a mismatch.
const unsigned char* skip_prefix(automaton* a, const char* prefix, const unsigned char* end,
                                 const char* caller) {
  const unsigned char* p = a->matchstart;
  for (; *prefix; ++prefix, ++p) {
    if (p >= end || *p != static_cast<unsigned char>(*prefix)) {
      GX_LOG_AS(GXLOGLEVEL_ERROR, caller, "matchstart didn't match prefix (%c vs %c)",
                p < end ? *p : '?', *prefix);
      a->matchstart = p < end ? p : end;
      return nullptr;
    }
  }
  return p;
}

}  // namespace

unsigned amata_next_numeric(automaton* a, const char* prefix, char follow) {
  const unsigned char* end = a->matchend;
  const unsigned char* p = skip_prefix(a, prefix, end, __func__);
  if (p == nullptr) {
    return 0;
  }
  unsigned ret = 0;
  bool over = false;
  for (; p < end && is_digit(*p); ++p) {
    const unsigned d = *p - '0';
    if (ret > (UINT_MAX - d) / 10) {
      if (!over) {
        logerror("overflow: %u * 10 + %u > %u", ret, d, UINT_MAX);
      }
      over = true;
      ret = UINT_MAX;
    } else {
      ret = ret * 10 + d;
    }
  }
  if (p >= end || *p != static_cast<unsigned char>(follow)) {
    logerror("didn't see follow (%c vs %c)", p < end ? *p : '?', follow);
    a->matchstart = p;
    return 0;
  }
  a->matchstart = p + 1;
  return ret;
}

char* amata_next_kleene(automaton* a, const char* prefix, char follow) {
  const unsigned char* end = a->matchend;
  const unsigned char* p = skip_prefix(a, prefix, end, __func__);
  if (p == nullptr) {
    return nullptr;
  }
  const unsigned char* q = p;
  while (q < end && *q != static_cast<unsigned char>(follow) && *q != ESC && *q != BEL) {
    ++q;
  }
  const auto len = static_cast<size_t>(q - p);
  auto* ret = static_cast<char*>(malloc(len + 1));
  if (ret == nullptr) {
    return nullptr;
  }
  memcpy(ret, p, len);
  ret[len] = '\0';
  a->matchstart = q < end && *q == static_cast<unsigned char>(follow) ? q + 1 : q;
  return ret;
}

char* amata_next_string(automaton* a, const char* prefix) {
  return amata_next_kleene(a, prefix, static_cast<char>(ESC));
}
