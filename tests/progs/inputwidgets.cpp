// inputwidgets: a test program for whole-terminal widget tests. It starts a context, makes the
// widget its argument names, offers it every input event, renders, and after each event
// (once the terminal has shown the frame) appends the widget's state to the report file. It
// ends on Ctrl+Q or at the end of input.
//
//   inputwidgets REPORT selector|multiselector|menu|reel|tree|reader
//
// Report lines: "ready" once the first frame is shown, then per event
// "<count> 0x<id> <consumed 0/1> <state>", where the state is the widget's:
//   selector       sel=<option> start=<first shown> y=<plane row> x=<plane column>
//   multiselector  cur=<option> start=<first shown> marks=<0/1 per item> y=.. x=..
//   menu           unrolled=<section or -1> sel=<item or -> y=.. x=..
//   reel           focus=<id> tablets=<id>@<row>+<rows>,... y=.. x=..
//   tree           focus=<id> row=<activerow> depth=<depth> y=.. x=..
//   reader         cur=<row>,<column> y=.. x=.. text=<contents>
// y and x give the widget plane's absolute origin.
#include <glyphane/glyphane.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "in.h"
#include "internal.h"
#include "widget.h"

namespace {

constexpr int kItems = 30;
std::vector<std::string> options;
std::vector<std::string> descs;

uint64_t pair(uint32_t fg, uint32_t bg) {
  uint64_t c = 0;
  (void)gxchannels_set_fg_rgb(&c, fg);
  (void)gxchannels_set_bg_rgb(&c, bg);
  return c;
}

// Tablets: id i draws "tablet i" on 1 + i % 3 rows.
int tablet_cb(gxtablet* t, bool) {
  gxplane* p = gxtablet_plane(t);
  const auto id = static_cast<int>(reinterpret_cast<uintptr_t>(gxtablet_userptr(t)));
  const int rows = 1 + id % 3;
  for (int r = 0; p != nullptr && r < rows && r < static_cast<int>(gxplane_dim_y(p)); ++r) {
    (void)gxplane_printf_yx(p, r, 0, "tablet %d.%d", id, r);
  }
  return rows;
}

// Tree items: the curry is the item's id; each is drawn on one row as "node <id>".
int tree_cb(gxplane* n, void* curry, int) {
  if (n == nullptr) {
    return 0;
  }
  if (gxplane_resize_simple(n, 1, gxplane_dim_x(n)) != 0) {
    return -1;
  }
  gxplane_erase(n);
  return gxplane_printf_yx(n, 0, 0, "node %d",
                           static_cast<int>(reinterpret_cast<uintptr_t>(curry))) < 0
             ? -1
             : 0;
}

struct Widgets {
  gxselector* sel = nullptr;
  gxmultiselector* ms = nullptr;
  gxmenu* menu = nullptr;
  gxreel* reel = nullptr;
  gxtree* tree = nullptr;
  gxreader* reader = nullptr;
  std::vector<gxtree_item> top, subs1, subs2;
};

std::string origin(gxplane* n) {
  return " y=" + std::to_string(gxplane_abs_y(n)) + " x=" + std::to_string(gxplane_abs_x(n));
}

// The tree's depth of an item: the test's tree numbers its items so that ids from 100 up
// are children and from 200 up grandchildren.
int tree_depth(uintptr_t id) { return id >= 200 ? 2 : id >= 100 ? 1 : 0; }

std::string state(Widgets* w) {
  if (w->sel != nullptr) {
    return std::string("sel=") + gxselector_selected(w->sel) +
           " start=" + std::to_string(w->sel->startdisp) + origin(gxselector_plane(w->sel));
  }
  if (w->ms != nullptr) {
    bool marks[kItems] = {};
    (void)gxmultiselector_selected(w->ms, marks, kItems);
    std::string m;
    for (bool b : marks) {
      m += b ? '1' : '0';
    }
    return std::string("cur=") + options[w->ms->selected] +
           " start=" + std::to_string(w->ms->startdisp) + " marks=" + m +
           origin(gxmultiselector_plane(w->ms));
  }
  if (w->menu != nullptr) {
    const char* s = gxmenu_selected(w->menu, nullptr);
    return "unrolled=" + std::to_string(w->menu->unrolledsection) + " sel=" + (s ? s : "-") +
           origin(gxmenu_plane(w->menu));
  }
  if (w->reel != nullptr) {
    std::string s = "focus=";
    gxtablet* f = gxreel_focused(w->reel);
    s += std::to_string(reinterpret_cast<uintptr_t>(gxtablet_userptr(f))) + " tablets=";
    gxtablet* t = f;
    for (int i = 0; i < gxreel_tabletcount(w->reel); ++i, t = t->next) {
      if (t->p != nullptr) {
        s += std::to_string(reinterpret_cast<uintptr_t>(t->curry)) + "@" +
             std::to_string(gxplane_y(t->p)) + "+" + std::to_string(gxplane_dim_y(t->p)) + ",";
      }
    }
    return s + origin(gxreel_plane(w->reel));
  }
  if (w->tree != nullptr) {
    const auto id = reinterpret_cast<uintptr_t>(gxtree_focused(w->tree));
    return "focus=" + std::to_string(id) + " row=" + std::to_string(w->tree->activerow) +
           " depth=" + std::to_string(tree_depth(id)) + origin(gxtree_plane(w->tree));
  }
  gxplane* v = gxreader_plane(w->reader);
  unsigned y = 0;
  unsigned x = 0;
  gxplane_cursor_yx(v, &y, &x);
  char* text = gxreader_contents(w->reader);
  std::string s = "cur=" + std::to_string(y) + "," + std::to_string(x) + origin(v) +
                  " text=" + (text ? text : "");
  free(text);
  return s;
}

bool offer(Widgets* w, const gxinput* ni) {
  if (w->sel) return gxselector_offer_input(w->sel, ni);
  if (w->ms) return gxmultiselector_offer_input(w->ms, ni);
  if (w->menu) return gxmenu_offer_input(w->menu, ni);
  if (w->reel) return gxreel_offer_input(w->reel, ni);
  if (w->reader) return gxreader_offer_input(w->reader, ni);
  const bool used = gxtree_offer_input(w->tree, ni);
  (void)gxtree_redraw(w->tree);
  return used;
}

int make(glyphane* gx, const std::string& which, Widgets* w) {
  gxplane* stdn = glyphane_stdplane(gx);
  gxplane_options po{};
  po.y = 2;
  po.x = 3;
  po.rows = 1;
  po.cols = 1;
  if (which == "selector") {
    static std::vector<gxselector_item> items;
    for (int i = 0; i < kItems; ++i) {
      items.push_back(
          {options[static_cast<size_t>(i)].c_str(), descs[static_cast<size_t>(i)].c_str()});
    }
    items.push_back({nullptr, nullptr});
    gxselector_options o{};
    o.items = items.data();
    o.maxdisplay = 8;
    o.title = "Pick one";
    o.footer = "footer";
    o.opchannels = pair(0xffffff, 0x2020a0);
    o.descchannels = pair(0xffff80, 0x2020a0);
    o.boxchannels = pair(0x80ff80, 0);
    w->sel = gxselector_create(gxplane_create(stdn, &po), &o);
    return w->sel ? 0 : -1;
  }
  if (which == "multiselector") {
    static std::vector<gxmselector_item> items;
    for (int i = 0; i < kItems; ++i) {
      items.push_back({options[static_cast<size_t>(i)].c_str(),
                       descs[static_cast<size_t>(i)].c_str(), i % 4 == 0});
    }
    items.push_back({nullptr, nullptr, false});
    gxmultiselector_options o{};
    o.items = items.data();
    o.maxdisplay = 8;
    o.title = "Check";
    o.opchannels = pair(0xffffff, 0x2020a0);
    o.descchannels = pair(0xffff80, 0x2020a0);
    o.boxchannels = pair(0x80ff80, 0);
    w->ms = gxmultiselector_create(gxplane_create(stdn, &po), &o);
    return w->ms ? 0 : -1;
  }
  if (which == "menu") {
    static gxmenu_item file[] = {{"New", {'n', 0, 0, false, false, true, GXTYPE_UNKNOWN, 0, 0}},
                                 {"Open file", {}},
                                 {nullptr, {}},
                                 {"Quit", {'q', 0, 0, true, false, false, GXTYPE_UNKNOWN, 0, 0}}};
    static gxmenu_item help[] = {{"About", {}}, {"Manual", {}}};
    static gxmenu_item tools[] = {{"Options…", {}}, {"Übersicht", {}}};
    static gxmenu_section secs[] = {
        {"File", 4, file, {'f', 0, 0, true, false, false, GXTYPE_UNKNOWN, 0, 0}},
        {"Tools", 2, tools, {'o', 0, 0, true, false, false, GXTYPE_UNKNOWN, 0, 0}},
        {nullptr, 0, nullptr, {}},
        {"Help", 2, help, {'h', 0, 0, true, false, false, GXTYPE_UNKNOWN, 0, 0}}};
    gxmenu_options o{};
    o.sections = secs;
    o.sectioncount = 4;
    o.headerchannels = pair(0xffffff, 0x404040);
    o.sectionchannels = pair(0xffffff, 0x206020);
    w->menu = gxmenu_create(stdn, &o);
    return w->menu ? 0 : -1;
  }
  if (which == "reel") {
    po.rows = 20;
    po.cols = 30;
    gxreel_options o{};
    o.focusedchan = pair(0xff4040, 0);
    o.tabletchan = pair(0x40ff40, 0);
    o.borderchan = pair(0x4040ff, 0);
    w->reel = gxreel_create(gxplane_create(stdn, &po), &o);
    for (uintptr_t i = 1; w->reel != nullptr && i <= 12; ++i) {
      (void)gxreel_add(w->reel, nullptr, nullptr, tablet_cb, reinterpret_cast<void*>(i));
    }
    return w->reel ? 0 : -1;
  }
  if (which == "tree") {
    po.rows = 10;
    po.cols = 30;
    for (uintptr_t i = 0; i < 3; ++i) {
      w->subs2.push_back({reinterpret_cast<void*>(200 + i), nullptr, 0});
    }
    for (uintptr_t i = 0; i < 4; ++i) {
      w->subs1.push_back({reinterpret_cast<void*>(100 + i), nullptr, 0});
    }
    w->subs1[1].subs = w->subs2.data();
    w->subs1[1].subcount = 3;
    for (uintptr_t i = 1; i <= 8; ++i) {
      w->top.push_back({reinterpret_cast<void*>(i), nullptr, 0});
    }
    w->top[2].subs = w->subs1.data();
    w->top[2].subcount = 4;
    gxtree_options o{};
    o.items = w->top.data();
    o.count = static_cast<unsigned>(w->top.size());
    o.gxtreecb = tree_cb;
    o.indentcols = 2;
    w->tree = gxtree_create(gxplane_create(stdn, &po), &o);
    return w->tree ? 0 : -1;
  }
  if (which == "reader") {
    po.rows = 3;
    po.cols = 20;
    gxreader_options o{};
    o.flags = GXREADER_OPTION_HORSCROLL | GXREADER_OPTION_MANAGE_CURSOR;
    o.tchannels = pair(0xffffff, 0x303030);
    w->reader = gxreader_create(gxplane_create(stdn, &po), &o);
    return w->reader ? 0 : -1;
  }
  return -1;
}

// Renders, then waits for the terminal's cursor report: it comes back only once the
// terminal has read the whole frame.
int show(glyphane* gx) {
  if (glyphane_render(gx) != 0) {
    return -1;
  }
  unsigned y = 0;
  unsigned x = 0;
  return locate_cursor(&gx->tcache, &y, &x);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: inputwidgets REPORT WIDGET\n");
    return 64;
  }
  FILE* report = fopen(argv[1], "w");
  if (report == nullptr) {
    perror(argv[1]);
    return 65;
  }
  for (int i = 0; i < kItems; ++i) {
    options.push_back("item" + std::to_string(100 + i).substr(1));
    descs.push_back("description " + std::to_string(i));
  }
  glyphane_options opts{};
  opts.flags = GXOPTION_SUPPRESS_BANNER;
  glyphane* gx = glyphane_core_init(&opts, nullptr);
  if (gx == nullptr) {
    return 2;
  }
  int status = 0;
  Widgets w;
  if (glyphane_mice_enable(gx, GXMICE_BUTTONS) != 0 || make(gx, argv[2], &w) != 0 ||
      show(gx) != 0) {
    status = 3;
  }
  if (status == 0) {
    fprintf(report, "ready %s\n", state(&w).c_str());
    fflush(report);
  }
  for (int count = 1; status == 0; ++count) {
    gxinput ni{};
    const uint32_t id = glyphane_get(gx, nullptr, &ni);
    if (id == GXKEY_EOF || id == static_cast<uint32_t>(-1) ||
        (ni.ctrl && (id == 'q' || id == 'Q'))) {
      break;
    }
    const bool used = offer(&w, &ni);
    if (show(gx) != 0) {
      status = 4;
      break;
    }
    fprintf(report, "%d 0x%x %d %s\n", count, id, used ? 1 : 0, state(&w).c_str());
    fflush(report);
  }
  gxtree_destroy(w.tree);
  if (glyphane_stop(gx) != 0 && status == 0) {
    status = 5;
  }
  fclose(report);
  return status;
}
