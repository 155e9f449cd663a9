// Random events and plane resizes offered to the five input widgets (reel, menu, selector
// and multiselector, reader, tree) on a context without a terminal; the piles must stay
// consistent and every plane's cells sound after each step, and everything is freed at the
// end.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "fuzzing.h"
#include "offline-check.h"

namespace {

struct Input : fuzzing::Input {
  // Ids near the interesting ones: keys, buttons, characters, surrogates, the edges.
  uint32_t id() {
    static const uint32_t kIds[] = {
        GXKEY_UP,
        GXKEY_DOWN,
        GXKEY_LEFT,
        GXKEY_RIGHT,
        GXKEY_PGUP,
        GXKEY_PGDOWN,
        GXKEY_HOME,
        GXKEY_END,
        GXKEY_BACKSPACE,
        GXKEY_BUTTON1,
        GXKEY_SCROLL_UP,
        GXKEY_SCROLL_DOWN,
        GXKEY_ENTER,
        ' ',
        'a',
        'A',
        'W',
        'b',
        'f',
        0x1b,
        0x4e16,
        0x1f600,
        0xd800,
        0x110000,
        GXKEY_BASE + 501,
        0x301,
        0x200d,
        GXKEY_F01,
    };
    const uint8_t b = byte();
    // The table has 28 entries, so bytes 0 to 55 pick from it, each entry twice: 0 and 28 both
    // give GXKEY_UP. Larger bytes take a whole word as the id, valid or not.
    if (b < 2 * sizeof(kIds) / sizeof(kIds[0])) {
      return kIds[b % (sizeof(kIds) / sizeof(kIds[0]))];
    }
    return word();
  }
  gxinput event() {
    gxinput ni{};
    ni.id = id();
    // One byte carries the modifiers in its low three bits and the event type, 0 to 3, in the next
    // two: 0x0d sets alt and shift and gives type 1.
    const uint8_t m = byte();
    ni.alt = m & 1;
    ni.ctrl = m & 2;
    ni.shift = m & 4;
    ni.evtype = static_cast<gxtype_e>((m >> 3) & 3);
    ni.y = signed_byte() / 4;
    ni.x = signed_byte();
    return ni;
  }
};

// Set by the main loop before each reel operation and read by tablet_cb whenever the reel draws,
// so tablets already added change height too. It ranges from -11 to 11.
int tablet_rows = 1;
int tablet_cb(gxtablet* t, bool) {
  gxplane* p = gxtablet_plane(t);
  if (p != nullptr && tablet_rows > 0) {
    (void)gxplane_putstr_yx(p, 0, 0, "tab\u4e16");
  }
  // The claimed height is returned as it is, whatever the plane's real size, so the reel also
  // meets zero, negative and oversized answers.
  return tablet_rows;
}

int tree_cb(gxplane* n, void* curry, int) {
  if (n == nullptr) {
    return 0;
  }
  // The curry is a small integer stored in a pointer and is never dereferenced. Items 1 to 5 get
  // heights 2, 3, 1, 2 and 3, so neighbouring tree items differ in size.
  const auto h = static_cast<unsigned>(reinterpret_cast<uintptr_t>(curry) % 3 + 1);
  return gxplane_resize_simple(n, h, n->lenx);
}

gxmenu_item kItems[] = {
    {"New", {'n', 0, 0, false, false, true, GXTYPE_UNKNOWN, 0, 0}},
    {nullptr, {}},
    {"\u4e16 Quit", {GXKEY_F01, 0, 0, false, false, false, GXTYPE_UNKNOWN, 0, 0}}};
gxmenu_item kHelp[] = {{"About", {}}, {"A much longer item", {}}};
// The counts must match the arrays they describe: three entries in kItems, two in kHelp. The last
// section shares kHelp with "Help", and the second has neither name nor items.
gxmenu_section kSections[] = {
    {"File", 3, kItems, {'f', 0, 0, true, false, false, GXTYPE_UNKNOWN, 0, 0}},
    {nullptr, 0, nullptr, {}},
    {"Help", 2, kHelp, {}},
    {"\u00dcber", 2, kHelp, {}}};

gxtree_item kSubs[] = {{reinterpret_cast<void*>(3), nullptr, 0},
                       {reinterpret_cast<void*>(4), nullptr, 0}};
gxtree_item kTree[] = {{reinterpret_cast<void*>(1), nullptr, 0},
                       {reinterpret_cast<void*>(2), kSubs, 2},
                       {reinterpret_cast<void*>(5), nullptr, 0}};

gxplane* child(gxplane* parent, Input* in) {
  gxplane_options o{};
  // Rows and columns are at least 1, up to 20 by 60, while the offsets may be negative, so a child
  // can stick out of its parent.
  o.rows = 1 + in->byte() % 20;
  o.cols = 1 + in->byte() % 60;
  o.y = in->signed_byte() / 16;
  o.x = in->signed_byte() / 8;
  return gxplane_create(parent, &o);
}

// Checks the context as a whole first, then the cells of each plane, pile by pile around the ring.
void check_planes(glyphane* gx) {
  fuzzing::check(offline_check(gx).empty());
  const gxpile* sp = gx->stdplane->pile;
  const gxpile* p = sp;
  do {
    for (gxplane* n = p->top; n != nullptr; n = n->below) {
      fuzzing::check_plane_cells(n, true);
    }
    p = p->next;
  } while (p != sp);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  glyphane* gx = offline_context(24, 80);
  fuzzing::check(gx != nullptr);
  FILE* devnull = fopen("/dev/null", "w");
  fuzzing::check(devnull != nullptr);
  // Anything the library writes to its terminal goes to /dev/null; the context keeps this pointer,
  // so the stream has to outlive it.
  gx->ttyfp = devnull;
  fuzzing::check(offline_console_terminal(&gx->tcache) == 0);
  Input in{{data, size}};
  gxplane* stdn = glyphane_stdplane(gx);
  gxplane* host = child(stdn, &in);
  fuzzing::check(host != nullptr);

  // At most one of these six becomes non-null, and the loop below tells by that which widget it is
  // driving. If creation fails, widgetplane stays null and the loop is skipped.
  gxreel* reel = nullptr;
  gxmenu* menu = nullptr;
  gxselector* sel = nullptr;
  gxmultiselector* ms = nullptr;
  gxreader* reader = nullptr;
  gxtree* tree = nullptr;
  gxplane* widgetplane = nullptr;
  switch (in.byte() % 6) {
    case 0:
      reel = gxreel_create(child(host, &in), nullptr);
      widgetplane = reel ? gxreel_plane(reel) : nullptr;
      break;
    case 1: {
      gxmenu_options o{};
      o.sections = kSections;
      o.sectioncount = 4;
      o.flags = in.byte() & 1;
      // The menu is made on the host itself; the other five widgets each get a child plane of
      // their own.
      menu = gxmenu_create(host, &o);
      widgetplane = menu ? gxmenu_plane(menu) : nullptr;
      break;
    }
    case 2: {
      static const gxselector_item items[] = {{"one", "first"},       {"\u4e16two", nullptr},
                                              {"three", "\u00fcber"}, {"four", "4"},
                                              {"five", "5"},          {nullptr, nullptr}};
      gxselector_options o{};
      o.items = in.byte() % 4 ? items : nullptr;
      o.maxdisplay = in.byte() % 5;
      // Runs from 0 to 5 while the list holds five items, so 5 points one past the last; with no
      // items at all, every nonzero index is out of range.
      o.defidx = in.byte() % 6;
      o.title = in.byte() & 1 ? "title" : nullptr;
      o.footer = "foot";
      sel = gxselector_create(child(host, &in), &o);
      widgetplane = sel ? gxselector_plane(sel) : nullptr;
      break;
    }
    case 3: {
      static const gxmselector_item items[] = {{"one", "first", true},
                                               {"two", nullptr, false},
                                               {"three", "x", false},
                                               {nullptr, nullptr, false}};
      gxmultiselector_options o{};
      o.items = items;
      o.maxdisplay = in.byte() % 4;
      o.title = in.byte() & 1 ? "title" : nullptr;
      ms = gxmultiselector_create(child(host, &in), &o);
      widgetplane = ms ? gxmultiselector_plane(ms) : nullptr;
      break;
    }
    case 4: {
      gxreader_options o{};
      o.flags = in.byte() & 0xf;
      reader = gxreader_create(child(host, &in), &o);
      widgetplane = reader ? gxreader_plane(reader) : nullptr;
      break;
    }
    default: {
      gxtree_options o{};
      o.items = kTree;
      o.count = 3;
      o.gxtreecb = tree_cb;
      o.indentcols = in.byte() % 4;
      tree = gxtree_create(child(host, &in), &o);
      widgetplane = tree ? gxtree_plane(tree) : nullptr;
      break;
    }
  }
  check_planes(gx);
  // Tablets added to the reel and not yet deleted, so that a deletion always names one that the
  // reel was given.
  std::vector<gxtablet*> tablets;
  for (int step = 0; step < 300 && in.size > 0 && widgetplane != nullptr; ++step) {
    // The byte chooses the action and its bits are reused for details further down. Below 16 it
    // resizes; from 16 to 63 it works on the reel's tablets if there is a reel; otherwise the
    // widget is offered an event.
    const uint8_t op = in.byte();
    if (op < 16) {  // resize the plane the widget lives on, or its host
      gxplane* target = op & 1 ? host : widgetplane;
      (void)gxplane_resize_simple(target, 1 + in.byte() % 24, 1 + in.byte() % 70);
    } else if (reel != nullptr && op < 64) {
      tablet_rows = in.signed_byte() % 12;
      switch (op % 4) {
        case 0:
          // The cap of 40 keeps the reel small, since up to 300 steps could otherwise each add a
          // tablet.
          if (tablets.size() < 40) {
            gxtablet* t = gxreel_add(reel, nullptr, nullptr, tablet_cb, nullptr);
            if (t != nullptr) {
              tablets.push_back(t);
            }
          }
          break;
        case 1:
          if (!tablets.empty()) {
            const size_t i = in.byte() % tablets.size();
            (void)gxreel_del(reel, tablets[i]);
            // Dropped from the list at once, as the pointer must not be passed to the reel again
            // after the deletion.
            tablets.erase(tablets.begin() + static_cast<long>(i));
          }
          break;
        default:
          (void)gxreel_redraw(reel);
          break;
      }
    } else {
      const gxinput ni = in.event();
      if (reel != nullptr) {
        (void)gxreel_offer_input(reel, &ni);
      } else if (menu != nullptr) {
        (void)gxmenu_offer_input(menu, &ni);
        (void)gxmenu_mouse_selected(menu, &ni, nullptr);
        (void)gxmenu_selected(menu, nullptr);
        // The same byte picks the item and its new state: 21 enables the longer item, 28 enables
        // "About", 35 disables the longer item.
        if (op % 7 == 0) {
          (void)gxmenu_item_set_status(menu, "Help", op & 8 ? "About" : "A much longer item",
                                       op & 16);
        }
      } else if (sel != nullptr) {
        (void)gxselector_offer_input(sel, &ni);
        // Items come and go between events: 27 adds "extra", 19 deletes it and 37 deletes "one".
        // The name may be absent by then, so deletion is also tried on missing items.
        if (op % 9 == 0) {
          static const gxselector_item extra = {"extra", "added"};
          (void)gxselector_additem(sel, &extra);
        } else if (op % 9 == 1) {
          (void)gxselector_delitem(sel, op & 16 ? "extra" : "one");
        }
      } else if (ms != nullptr) {
        (void)gxmultiselector_offer_input(ms, &ni);
      } else if (reader != nullptr) {
        (void)gxreader_offer_input(reader, &ni);
        if (op % 11 == 0) {
          char* text = gxreader_contents(reader);
          // The contents come back as a heap string that belongs to the caller.
          free(text);
        }
      } else if (tree != nullptr) {
        (void)gxtree_offer_input(tree, &ni);
        (void)gxtree_redraw(tree);
      }
    }
    // Checking after each step stops the run at the operation that broke a pile or a cell, before
    // later ones can hide it.
    check_planes(gx);
  }
  // Half the runs destroy the widget directly, the others leave it to the context's end
  // (the tree, which is not bound to its plane, always goes directly).
  const bool direct = in.byte() & 1;
  gxtree_destroy(tree);
  if (direct) {
    gxreel_destroy(reel);
    gxmenu_destroy(menu);
    gxselector_destroy(sel, nullptr);
    gxmultiselector_destroy(ms);
    gxreader_destroy(reader, nullptr);
    // With the widget gone, the host and the standard plane remain and must still form sound
    // piles.
    check_planes(gx);
  }
  // The context goes before the stream, since its ttyfp still refers to it.
  offline_context_free(gx);
  fclose(devnull);
  return 0;
}
