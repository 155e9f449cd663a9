// automaton.h: the escape automaton, a trie of key escapes and reply patterns with number,
// string and drain wildcards, walked one byte at a time; the input thread (in.cpp) owns one.
#pragma once

#include <glyphane/gxkeys.h>

#include <cstdint>

struct inputctx;

// The decoder run when a reply pattern completes; its result is the walk's result.
using triefunc = int (*)(inputctx*);

enum ntype_e : int {
  NODE_SPECIAL = 0,   // plain node; may carry a key event
  NODE_NUMERIC = 1,   // the number node of a \N wildcard (digits loop back to it)
  NODE_STRING = 2,    // inside a \S wildcard
  NODE_FUNCTION = 3,  // end of a reply pattern
};

struct esctrie {
  uint32_t* trie = nullptr;  // 128 child indices, 1-based, 0 = no transition; null on
                             // string terminals and function nodes
  ntype_e ntype = NODE_SPECIAL;
  gxinput ni{};            // the key a fixed escape ending here yields; ni.id 0 = none
  triefunc fxn = nullptr;  // function nodes only; null consumes the reply silently
  uint32_t kleene = 0;     // drain nodes: their own index; 0 otherwise
};

struct automaton {
  uint32_t escapes = 0;  // 1-based index of the root (the state after ESC); 0 = no root yet
  int used = 0;          // bytes of the current sequence walked, the ESC included
  int instring = 0;      // non-zero inside a string wildcard
  uint32_t state = 0;    // 1-based index of the current node; 0 = none
  const unsigned char* matchstart = nullptr;  // the ESC of the sequence being matched; the
                                              // decoders parse from here
  const unsigned char* matchend = nullptr;    // one past the last byte walked: the decoders
                                              // never read beyond it
  uint32_t poolsize = 0;                      // nodes allocated
  uint32_t poolused = 0;                      // nodes in use
  esctrie* nodepool = nullptr;  // addressed by 1-based index: the pool moves when it grows
};

// Adds a pattern (bytes after the ESC) and returns its final node, valid until the next
// insertion; null on a malformed pattern or when memory runs out.
[[nodiscard]] esctrie* insert_path(automaton* a, const char* seq);

// Adds a fixed escape (ESC included) yielding the key `special` with the given modifiers.
// The first key stored for a sequence wins. 0, or -1 on a bad escape.
[[nodiscard]] int inputctx_add_input_escape(automaton* a, const char* esc, uint32_t special,
                                            unsigned shift, unsigned ctrl, unsigned alt);

// Adds a reply pattern whose completion runs fxn (null: consumed silently). 0 or -1.
[[nodiscard]] int inputctx_add_cflow(automaton* a, const char* seq, triefunc fxn);

// Advances by one byte. -1: no such sequence; 0: in progress; 1: a key, stored in *ni;
// otherwise the result of the completed pattern's function (2 when it has none).
[[nodiscard]] int walk_automaton(automaton* a, inputctx* ictx, unsigned candidate, gxinput* ni);

[[nodiscard]] uint32_t esctrie_id(const esctrie* e);

// Frees every node and resets the automaton to empty.
void input_free_esctrie(automaton* a);

// Decoders' parsing over matchstart. Each checks that the text begins with `prefix` and
// advances over what it read. The number is saturated at UINT32_MAX; 0 on a mismatch.
[[nodiscard]] unsigned amata_next_numeric(automaton* a, const char* prefix, char follow);
// A copy of the text up to `follow` or the string's terminator (ESC or BEL); null on a
// mismatch or when memory runs out. The caller frees it.
[[nodiscard]] char* amata_next_kleene(automaton* a, const char* prefix, char follow);
[[nodiscard]] char* amata_next_string(automaton* a, const char* prefix);
