// Tabbed views: the header and content planes, the ring of tabs and its moves, the header's
// layout, refusals that keep both rings whole, teardown by every road, and a view on the test
// terminal switched by keys.
#include <gtest/gtest.h>

#include <climits>
#include <clocale>
#include <cstdint>
#include <string>
#include <vector>

#include "offline.h"
#include "vtpty.h"

namespace {

// Runs the tabbed view on a context without a terminal, apart from a last test that reads the
// cells of a virtual one. The fixture's View builds a view on a plane of its own and adds each tab
// after the previous one, so the ring follows the list of names. Ring and Find then walk that ring
// from the leftmost tab, and Row turns the cells of a plane back into text for comparison. DrawTab
// reports each content draw to the fixture through the tab's user pointer. The plane count noted
// in SetUp is the yardstick for teardown: a view and all it made must bring it back to that
// number.
uint64_t Pair(uint32_t fg, uint32_t bg) {
  return gxchannels_combine(GXCHANNEL_NOTDEFAULT_BIT | fg, GXCHANNEL_NOTDEFAULT_BIT | bg);
}
// The three pairs differ from each other, so the channels of a header cell tell which role painted
// it. Header names and separators share a background and differ in the foreground alone.
const uint64_t kSel = Pair(0xff0000, 0x000000);
const uint64_t kHdr = Pair(0xffffff, 0x0000ff);
const uint64_t kSep = Pair(0x00ff00, 0x0000ff);

gxtabbed_options Opts(const char* sep = "|", uint64_t flags = 0) {
  gxtabbed_options o{};
  o.selchan = kSel;
  o.hdrchan = kHdr;
  // Without a separator the channel must be zero as well, or gxtabbed_create logs a warning. The
  // test of that warning sets it back by hand.
  o.sepchan = sep ? kSep : 0;
  o.separator = sep;
  o.flags = flags;
  return o;
}

// What the tab callbacks saw.
struct Drawn {
  // The three vectors grow together, one entry for each call of DrawTab, so back() of each
  // describes the same latest call.
  std::vector<std::string> names;
  std::vector<gxplane*> planes;
  std::vector<void*> curries;
};

// Writes the tab's name into the content plane and records the call.
void DrawTab(gxtab* t, gxplane* ncp, void* curry) {
  // A tab drawn by this callback must have been added with a Drawn as its user pointer.
  // AddingPlacesTabs passes null instead, which works because that test never redraws.
  auto* d = static_cast<Drawn*>(curry);
  d->names.emplace_back(gxtab_name(t));
  d->planes.push_back(ncp);
  // This is the pointer read back from the tab, not the curry argument, so the accessor is tested
  // along with the draw.
  d->curries.push_back(gxtab_userptr(t));
  // The content plane is shared by the tabs. Without the erase, "c" drawn after "bb" would leave
  // the second b standing.
  gxplane_erase(ncp);
  (void)gxplane_putstr_yx(ncp, 0, 0, gxtab_name(t));
}

class Tabbed : public OfflineTest {
 protected:
  void SetUp() override {
    OfflineTest::SetUp();
    gx->tcache.caps.utf8 = true;
    // Taken after the base set-up, so the planes made there belong to the baseline and Planes()
    // counts just those a test adds.
    planes = static_cast<int>(gx->stats.s.planes);
  }
  // A null parent means the standard plane. The plane sits at row 2, column 3 of its parent, away
  // from the origin, so a mix-up of relative and absolute positions shows in the tests.
  gxplane* Plane(unsigned rows, unsigned cols, gxplane* parent = nullptr) {
    const gxplane_options o = offline_opts(rows, cols, 2, 3);
    return gxplane_create(parent ? parent : stdn, &o);
  }
  // A view on a rows x cols plane with tabs of the given names, each drawn by DrawTab.
  gxtabbed* View(const std::vector<const char*>& names, unsigned rows = 10, unsigned cols = 40,
                 const gxtabbed_options& o = Opts()) {
    // The view takes the plane over: destroying the view destroys it, and so does a failed
    // creation. Callers therefore keep no pointer to it and reach it through gxtabbed_plane.
    gxtabbed* nt = gxtabbed_create(Plane(rows, cols), &o);
    EXPECT_NE(nt, nullptr);
    gxtab* last = nullptr;
    for (const char* name : names) {
      // Passing the previous tab as the one to come after keeps the order of the list. The first
      // call passes null for both neighbours, which an empty ring accepts. An empty list gives a
      // view without tabs.
      last = gxtabbed_add(nt, last, nullptr, DrawTab, name, &drawn);
      EXPECT_NE(last, nullptr) << name;
    }
    return nt;
  }
  // The names of the ring from the leftmost tab on.
  static std::string Ring(gxtabbed* nt) {
    std::string out;
    gxtab* t = gxtabbed_leftmost(nt);
    // The walk is bounded by the tab count and does not wait to meet the first tab again, so it
    // ends even on a ring that is linked wrongly. With no tabs the null leftmost pointer is never
    // followed.
    for (int i = 0; i < gxtabbed_tabcount(nt); ++i) {
      out += gxtab_name(t);
      // Each link must be matched by the link back.
      if (gxtab_prev(gxtab_next(t)) != t) {
        // The mark spoils the string, so each comparison of a ring's order also checks its back
        // links. A ring "abc" whose link back to b is wrong would read "ab!c".
        out += "!";
      }
      t = gxtab_next(t);
    }
    return out;
  }
  // Gives the first match from the leftmost tab on, or null when no tab has the name. The step to
  // the next tab happens only between rounds, within the count.
  static gxtab* Find(gxtabbed* nt, const std::string& name) {
    gxtab* t = gxtabbed_leftmost(nt);
    for (int i = 0; i < gxtabbed_tabcount(nt); ++i, t = gxtab_next(t)) {
      if (name == gxtab_name(t)) {
        return t;
      }
    }
    return nullptr;
  }
  // The one-row plane bound to the view's plane.
  static gxplane* Header(gxtabbed* nt) {
    // The view binds two planes to its own, so the child that is not the content plane is the
    // header. When the content plane has been destroyed its pointer is null and the first child is
    // taken. A further child bound to the view's plane would make the answer depend on the order
    // of the list.
    for (gxplane* c = gxtabbed_plane(nt)->blist; c != nullptr; c = c->bnext) {
      if (c != gxtabbed_content_plane(nt)) {
        return c;
      }
    }
    return nullptr;
  }
  static std::string Row(const gxplane* n, unsigned y = 0) {
    std::string out;
    for (unsigned x = 0; x < n->lenx; ++x) {
      const gxcell* c = plane_cell(n, y, x);
      // A cell without a glyph reads as a space, so gaps between glyphs keep their width in the
      // text.
      out += c->gcluster == 0 ? " " : offline_text(n, y, x);
      x += c->width > 1 ? c->width - 1 : 0;  // a wide glyph's continuation cells
    }
    // Trailing blanks are cut so that expected texts need not be padded to the plane's width. An
    // erased row reads as the empty string.
    while (!out.empty() && out.back() == ' ') {
      out.pop_back();
    }
    return out;
  }
  // The count is unsigned, so it is cast before subtracting: one plane destroyed too many gives -1
  // and not a huge number.
  int Planes() const { return static_cast<int>(gx->stats.s.planes) - planes; }
  int planes = 0;
  Drawn drawn;
};

TEST_F(Tabbed, HeaderAndContentPlanes) {
  struct Case {
    const char* name;
    uint64_t flags;
    int header_row, content_row;
  };
  const Case cases[] = {
      {"header on top", 0, 0, 1},
      {"header at the bottom", GXTABBED_OPTION_BOTTOM, 9, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gxtabbed* nt = View({"a"}, 10, 40, Opts("|", c.flags));
    ASSERT_NE(nt, nullptr);
    gxplane* hp = Header(nt);
    gxplane* p = gxtabbed_content_plane(nt);
    ASSERT_NE(hp, nullptr);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(gxplane_parent(p), gxtabbed_plane(nt));
    // Rows are relative to the view's plane, which itself lies at row 2 of the standard plane. Of
    // its 10 rows the header takes one, row 0 or row 9, and the content the other nine.
    EXPECT_EQ(gxplane_y(hp), c.header_row);
    EXPECT_EQ(gxplane_y(p), c.content_row);
    EXPECT_EQ(gxplane_dim_y(hp), 1u);
    EXPECT_EQ(gxplane_dim_x(hp), 40u);
    EXPECT_EQ(gxplane_dim_y(p), 9u);
    EXPECT_EQ(gxplane_dim_x(p), 40u);
    // The view's own plane, the header and the content.
    EXPECT_EQ(Planes(), 3);
    gxtabbed_destroy(nt);
    EXPECT_EQ(Planes(), 0);
  }
}

TEST_F(Tabbed, HeaderShowsNamesAndSeparators) {
  gxtabbed* nt = View({"a", "bb", "c"});
  ASSERT_NE(nt, nullptr);
  // gxtabbed_select returns the tab that was selected before, here the first one added. The
  // leftmost tab stays as it was, which is why the header still starts with "a".
  ASSERT_EQ(gxtabbed_select(nt, Find(nt, "bb")), Find(nt, "a"));
  gxtabbed_redraw(nt);
  gxplane* hp = Header(nt);
  ASSERT_EQ(Row(hp), "a|bb|c");
  // Unselected names in hdrchan, separators in sepchan, the selected name in selchan.
  const uint64_t want[] = {kHdr, kSep, kSel, kSel, kSep, kHdr};
  for (unsigned x = 0; x < 6; ++x) {
    SCOPED_TRACE(x);
    EXPECT_EQ(plane_cell(hp, 0, x)->channels, want[x]);
  }
  EXPECT_EQ(plane_cell(hp, 0, 6)->gcluster, 0u);  // the rest of the row is erased
  // The content came from the selected tab's callback, on the content plane.
  ASSERT_FALSE(drawn.names.empty());
  EXPECT_EQ(drawn.names.back(), "bb");
  EXPECT_EQ(drawn.planes.back(), gxtabbed_content_plane(nt));
  EXPECT_EQ(drawn.curries.back(), &drawn);
  EXPECT_EQ(Row(gxtabbed_content_plane(nt)), "bb");
  gxtabbed_destroy(nt);
}

TEST_F(Tabbed, HeaderLayouts) {
  struct Case {
    const char* name;
    unsigned cols;
    const char* sep;
    std::vector<const char*> tabs;
    int rotate;
    const char* want;
  };
  // In the narrow case "abc" and the separator take 4 of the 5 columns, so only the d of "def"
  // fits and "ghi" is not reached. An empty name takes no columns but still gets its separator,
  // hence "|x".
  const Case cases[] = {
      {"no separator", 40, nullptr, {"a", "bb", "c"}, 0, "abbc"},
      {"a wider separator", 40, " | ", {"a", "bb"}, 0, "a | bb"},
      {"too narrow: stops at the edge, no wrap", 5, "|", {"abc", "def", "ghi"}, 0, "abc|d"},
      {"the leftmost tab comes first", 40, "|", {"a", "bb", "c"}, 1, "c|a|bb"},
      {"wide names", 40, "|", {"\u4e2d\u6587", "x"}, 0, "\u4e2d\u6587|x"},
      {"an empty name", 40, "|", {"", "x"}, 0, "|x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gxtabbed* nt = View(c.tabs, 3, c.cols, Opts(c.sep));
    ASSERT_NE(nt, nullptr);
    // Rotating by 1 brings the last tab to the front, so a, bb, c is drawn as c, a, bb. The other
    // cases pass 0, which changes nothing.
    gxtabbed_rotate(nt, c.rotate);
    gxtabbed_redraw(nt);
    gxplane* hp = Header(nt);
    EXPECT_EQ(Row(hp), c.want);
    // A name cut off at the edge must not make the header plane grow by a row.
    EXPECT_EQ(hp->leny, 1u);
    gxtabbed_destroy(nt);
  }
}

TEST_F(Tabbed, NextAndPrevCycle) {
  gxtabbed* nt = View({"a", "b", "c"});
  ASSERT_NE(nt, nullptr);
  // The string starts with the selected tab and each call adds the one it newly selects: a, then
  // b, c and a again. Three steps on three tabs must end where they began.
  std::string seen = gxtab_name(gxtabbed_selected(nt));
  for (int i = 0; i < 3; ++i) {
    seen += gxtab_name(gxtabbed_next(nt));
  }
  EXPECT_EQ(seen, "abca");
  seen.clear();
  // The selection is back on a, so the first step backwards already crosses the seam of the ring
  // to c.
  for (int i = 0; i < 3; ++i) {
    seen += gxtab_name(gxtabbed_prev(nt));
  }
  EXPECT_EQ(seen, "cba");
  gxtabbed_destroy(nt);
  // A view without tabs is valid. Its queries and moves of the selection answer null.
  gxtabbed* empty = View({});
  EXPECT_EQ(gxtabbed_next(empty), nullptr);
  EXPECT_EQ(gxtabbed_prev(empty), nullptr);
  EXPECT_EQ(gxtabbed_selected(empty), nullptr);
  EXPECT_EQ(gxtabbed_leftmost(empty), nullptr);
  gxtabbed_destroy(empty);
}

TEST_F(Tabbed, AddingPlacesTabs) {
  gxtabbed* nt = View({"a", "c"});
  ASSERT_NE(nt, nullptr);
  gxtab* a = Find(nt, "a");
  gxtab* c = Find(nt, "c");
  EXPECT_EQ(gxtabbed_selected(nt), a);  // the first tab is selected and leftmost
  EXPECT_EQ(gxtabbed_leftmost(nt), a);
  // When both neighbours are given they must stand next to each other in that order, as a and c do
  // here.
  ASSERT_NE(gxtabbed_add(nt, a, c, DrawTab, "b", nullptr), nullptr);
  EXPECT_EQ(Ring(nt), "abc");
  // The ring is closed, so the place before a is also the place after c. The leftmost tab stays a,
  // and z therefore reads last.
  ASSERT_NE(gxtabbed_add(nt, nullptr, a, DrawTab, "z", nullptr), nullptr);  // before a
  EXPECT_EQ(Ring(nt), "abcz");
  ASSERT_NE(gxtabbed_add(nt, nullptr, nullptr, DrawTab, "s", nullptr), nullptr);  // after sel.
  EXPECT_EQ(Ring(nt), "asbcz");
  EXPECT_EQ(gxtabbed_tabcount(nt), 5);
  // Neighbours that are not.
  {
    LogCapture log(GXLOGLEVEL_ERROR);
    // By now s and b stand between a and c, so the pair that was accepted above is refused.
    EXPECT_EQ(gxtabbed_add(nt, a, c, DrawTab, "x", nullptr), nullptr);
    EXPECT_NE(log.text().find("bad before ("), std::string::npos);
  }
  // Invalid names.
  for (const char* bad : {"\xff", "ok\xc3", static_cast<const char*>(nullptr)}) {
    LogCapture log(GXLOGLEVEL_ERROR);
    EXPECT_EQ(gxtabbed_add(nt, nullptr, nullptr, DrawTab, bad, nullptr), nullptr);
    EXPECT_NE(log.text().find("Tab name contains illegal characters"), std::string::npos);
  }
  // A refused tab must leave no trace in the links or in the count.
  EXPECT_EQ(Ring(nt), "asbcz");
  EXPECT_EQ(gxtabbed_tabcount(nt), 5);
  EXPECT_EQ(gxtabbed_add(nullptr, nullptr, nullptr, DrawTab, "x", nullptr), nullptr);
  gxtabbed_destroy(nt);
}

TEST_F(Tabbed, DeletingPassesRolesOn) {
  gxtabbed* nt = View({"a", "b", "c"});
  ASSERT_NE(nt, nullptr);
  // Both roles pass to the next tab, b. Were either left on the deleted tab, the view would hold a
  // dangling pointer.
  ASSERT_EQ(gxtabbed_del(nt, Find(nt, "a")), 0);  // selected and leftmost
  EXPECT_EQ(gxtab_name(gxtabbed_selected(nt)), std::string("b"));
  EXPECT_EQ(gxtab_name(gxtabbed_leftmost(nt)), std::string("b"));
  EXPECT_EQ(Ring(nt), "bc");
  ASSERT_EQ(gxtabbed_del(nt, Find(nt, "c")), 0);
  EXPECT_EQ(Ring(nt), "b");
  {
    LogCapture log(GXLOGLEVEL_ERROR);
    EXPECT_EQ(gxtabbed_del(nt, nullptr), -1);
    EXPECT_NE(log.text().find("Provided NULL gxtab"), std::string::npos);
  }
  // The last tab is its own neighbour on both sides, so there is no tab to inherit the roles and
  // both must become null.
  ASSERT_EQ(gxtabbed_del(nt, Find(nt, "b")), 0);
  EXPECT_EQ(gxtabbed_selected(nt), nullptr);
  EXPECT_EQ(gxtabbed_leftmost(nt), nullptr);
  EXPECT_EQ(gxtabbed_tabcount(nt), 0);
  // Without tabs the redraw only erases the header.
  gxtabbed_redraw(nt);
  EXPECT_EQ(Row(Header(nt)), "");
  gxtabbed_destroy(nt);
}

TEST_F(Tabbed, Rotating) {
  struct Case {
    int amt;
    const char* want;
  };
  // A positive amount brings tabs from the end to the front, a negative one sends them from the
  // front to the back. Only the remainder by the tab count matters: 5 acts as 1 and -9 as -1 with
  // four tabs. INT32_MIN is a multiple of 4, so the ring stays as it is, and its negation does not
  // fit in 32 bits, which rules out simply flipping the sign.
  const Case cases[] = {{0, "abcd"}, {1, "dabc"},  {-1, "bcda"},       {2, "cdab"},
                        {5, "dabc"}, {-9, "bcda"}, {INT32_MIN, "abcd"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.amt);
    gxtabbed* nt = View({"a", "b", "c", "d"});
    gxtabbed_rotate(nt, c.amt);
    EXPECT_EQ(Ring(nt), c.want);
    gxtabbed_destroy(nt);
  }
}

TEST_F(Tabbed, MovingTabs) {
  // Each row: the move, then the ring from the leftmost tab.
  struct Case {
    const char* name;
    const char* t;
    int op;  // 0 gxtab_move after, 1 before, 2 right, 3 left
    const char* other;
    const char* want;
  };
  // gxtab_move leaves the leftmost tab alone: with a moved between b and c the ring is b, a, c,
  // but read from a it is "acb". The moves to the right and left work on what is seen and may
  // change who leads. Moving a to the right of b makes b the leftmost, "bacd", and moving a to the
  // left sends it to the end, "bcda".
  const Case cases[] = {
      {"b after c", "b", 0, "c", "acb"},
      {"a before c: the leftmost stays", "a", 1, "c", "acb"},
      {"c before b", "c", 1, "b", "acb"},
      {"b before a: now last from the leftmost", "b", 1, "a", "acb"},
      {"right of the leftmost", "a", 2, nullptr, "bacd"},
      {"right of a middle one", "b", 2, nullptr, "acbd"},
      {"right of the last: comes round to the front", "d", 2, nullptr, "dabc"},
      {"left of the leftmost: goes round to the back", "a", 3, nullptr, "bcda"},
      {"left of the second: it leads", "b", 3, nullptr, "bacd"},
      {"left of a later one", "c", 3, nullptr, "acbd"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Three tabs have only two cyclic orders, so a step to the right and one to the left would
    // link them alike. With four the two directions give different rings.
    gxtabbed* nt = c.op >= 2 ? View({"a", "b", "c", "d"}) : View({"a", "b", "c"});
    gxtab* t = Find(nt, c.t);
    gxtab* other = c.other ? Find(nt, c.other) : nullptr;
    int r = -1;
    switch (c.op) {
      case 0:
        r = gxtab_move(nt, t, other, nullptr);
        break;
      case 1:
        r = gxtab_move(nt, t, nullptr, other);
        break;
      case 2:
        r = gxtab_move_right(nt, t);
        break;
      default:
        r = gxtab_move_left(nt, t);
        break;
    }
    EXPECT_EQ(r, 0);
    EXPECT_EQ(Ring(nt), c.want);
    EXPECT_EQ(gxtab_name(gxtabbed_selected(nt)), std::string("a"));  // moves never select
    gxtabbed_destroy(nt);
  }
}

TEST_F(Tabbed, MovesThatCannotBe) {
  gxtabbed* nt = View({"a", "b", "c"});
  gxtab* a = Find(nt, "a");
  gxtab* b = Find(nt, "b");
  gxtab* c = Find(nt, "c");
  struct Case {
    const char* name;
    gxtab *t, *after, *before;
    const char* message;
  };
  // In the ring a, b, c the tab after c is a, so c and b are no pair of neighbours. In "between
  // itself and its next" a and b are, so only the check against the moved tab itself can refuse
  // it. "(nil)" is how glibc prints a null pointer.
  const Case cases[] = {
      {"neither neighbour", a, nullptr, nullptr, "bad before ((nil)) / after ((nil)) spec"},
      {"not neighbours", a, c, b, "bad before ("},
      {"after itself", a, a, nullptr, "Cannot move a tab before or after itself."},
      {"between itself and its next", a, a, b, "Cannot move a tab before or after itself."},
      {"no tab", nullptr, a, nullptr, "Provided NULL gxtab"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    LogCapture log(GXLOGLEVEL_ERROR);
    EXPECT_EQ(gxtab_move(nt, k.t, k.after, k.before), -1);
    EXPECT_NE(log.text().find(k.message), std::string::npos) << log.text();
    // Checked after each refusal, since the next case relies on the tabs still standing as a, b,
    // c.
    EXPECT_EQ(Ring(nt), "abc");
  }
  gxtabbed_destroy(nt);
  // One tab cannot move either way.
  gxtabbed* one = View({"a"});
  // Both directions must refuse and say so. The text searched for is the part their messages
  // share.
  for (int (*move)(gxtabbed*, gxtab*) : {gxtab_move_right, gxtab_move_left}) {
    LogCapture log(GXLOGLEVEL_ERROR);
    EXPECT_EQ(move(one, gxtabbed_selected(one)), -1);
    EXPECT_NE(log.text().find("Cannot move"), std::string::npos);
    EXPECT_EQ(Ring(one), "a");
  }
  gxtabbed_destroy(one);
}

TEST_F(Tabbed, TabsOfAnotherViewAreRefused) {
  gxtabbed* mine = View({"a", "b"});
  gxtabbed* theirs = View({"x", "y"});
  gxtab* a = Find(mine, "a");
  gxtab* x = Find(theirs, "x");
  gxtab* y = Find(theirs, "y");
  // Run after each group of refusals on both views: a foreign tab that got through could damage
  // the ring it came from as well as the one it was offered to. The first tab added to each view,
  // a and x, must still be the selected one.
  const auto check = [&](const char* what) {
    SCOPED_TRACE(what);
    EXPECT_EQ(Ring(mine), "ab");
    EXPECT_EQ(Ring(theirs), "xy");
    EXPECT_EQ(gxtabbed_selected(mine), a);
    EXPECT_EQ(gxtabbed_selected(theirs), x);
    EXPECT_EQ(gxtabbed_tabcount(mine), 2);
    EXPECT_EQ(gxtabbed_tabcount(theirs), 2);
  };
  {
    // The foreign tab is offered in each role: as the one to select, delete or move, and as either
    // neighbour. The return values show each refusal, while the message is searched for in the log
    // of the whole group.
    LogCapture log(GXLOGLEVEL_ERROR);
    EXPECT_EQ(gxtabbed_select(mine, y), nullptr);
    EXPECT_EQ(gxtabbed_del(mine, y), -1);
    EXPECT_EQ(gxtab_move(mine, y, a, nullptr), -1);
    EXPECT_EQ(gxtab_move(mine, a, y, nullptr), -1);
    EXPECT_EQ(gxtab_move(mine, a, nullptr, y), -1);
    EXPECT_EQ(gxtab_move_right(mine, y), -1);
    EXPECT_EQ(gxtab_move_left(mine, y), -1);
    EXPECT_EQ(gxtabbed_add(mine, y, nullptr, DrawTab, "q", nullptr), nullptr);
    EXPECT_EQ(gxtabbed_add(mine, nullptr, x, DrawTab, "q", nullptr), nullptr);
    EXPECT_NE(log.text().find("of another gxtabbed"), std::string::npos);
  }
  check("foreign tabs");
  // Selecting no tab would leave the next redraw nothing to draw.
  {
    LogCapture log(GXLOGLEVEL_ERROR);
    EXPECT_EQ(gxtabbed_select(mine, nullptr), nullptr);
    EXPECT_NE(log.text().find("Provided NULL gxtab"), std::string::npos);
  }
  check("no tab");
  // The view must still be able to draw from the selection it kept.
  gxtabbed_redraw(mine);
  EXPECT_EQ(Row(Header(mine)), "a|b");
  gxtabbed_destroy(mine);
  gxtabbed_destroy(theirs);
}

TEST_F(Tabbed, KeepingTheSelectionVisible) {
  struct Case {
    const char* name;
    unsigned cols;
    const char* select;
    const char* leftmost;  // after the call
  };
  // Names of 4 columns and a separator of 1: 5 columns a tab.
  const Case cases[] = {
      {"the leftmost is selected", 12, "aaaa", "aaaa"},
      {"room for what comes before", 12, "bbbb", "aaaa"},
      {"what comes before fits, the selected one begins inside", 12, "cccc", "aaaa"},
      {"one tab too many", 12, "dddd", "bbbb"},
      {"a narrow header", 8, "cccc", "bbbb"},
      {"two too many", 8, "dddd", "cccc"},
      {"a wide header", 40, "dddd", "aaaa"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gxtabbed* nt = View({"aaaa", "bbbb", "cccc", "dddd"}, 3, c.cols);
    // Selecting alone does not scroll the header. The call below moves the leftmost tab, and only
    // as far as needed.
    ASSERT_NE(gxtabbed_select(nt, Find(nt, c.select)), nullptr);
    // With 12 columns "cccc" begins at column 10, which is inside although its end is cut off, so
    // the leftmost tab stays. "dddd" would begin at 15, so one tab is dropped from the front and
    // it begins at 10. With 8 columns it takes two: from "cccc" on, "dddd" begins at 5.
    gxtabbed_ensure_selected_header_visible(nt);
    EXPECT_EQ(gxtab_name(gxtabbed_leftmost(nt)), std::string(c.leftmost));
    gxtabbed_destroy(nt);
  }
}

TEST_F(Tabbed, NamesAndSeparatorsChange) {
  gxtabbed* nt = View({"a", "b"});
  gxtab* a = Find(nt, "a");
  ASSERT_EQ(gxtab_set_name(a, "\u00e9t\u00e9"), 0);
  // The width counts columns, not bytes: the name has five bytes and three columns.
  EXPECT_EQ(gxtab_name_width(a), 3);
  {
    LogCapture log(GXLOGLEVEL_ERROR);
    EXPECT_EQ(gxtab_set_name(a, "bad\xff"), -1);
    EXPECT_NE(log.text().find("New tab name contains illegal characters"), std::string::npos);
  }
  // A refused name must leave the old one in place, so the check has to come before the old string
  // is let go.
  EXPECT_EQ(gxtab_name(a), std::string("\u00e9t\u00e9"));
  ASSERT_EQ(gxtabbed_set_separator(nt, "::"), 0);
  EXPECT_EQ(gxtabbed_separator(nt), std::string("::"));
  EXPECT_EQ(gxtabbed_separator_width(nt), 2);
  {
    LogCapture log(GXLOGLEVEL_ERROR);
    // The lead byte of a two-byte sequence is followed here by a plain character, so the string is
    // refused in the middle and not at its end.
    EXPECT_EQ(gxtabbed_set_separator(nt, "\xc3("), -1);
    EXPECT_NE(log.text().find("New tab separator contains illegal characters"), std::string::npos);
  }
  EXPECT_EQ(gxtabbed_separator(nt), std::string("::"));
  gxtabbed_redraw(nt);
  EXPECT_EQ(Row(Header(nt)), "\u00e9t\u00e9::b");
  ASSERT_EQ(gxtabbed_set_separator(nt, nullptr), 0);  // none
  EXPECT_EQ(gxtabbed_separator(nt), nullptr);
  EXPECT_EQ(gxtabbed_separator_width(nt), 0);
  gxtabbed_redraw(nt);
  EXPECT_EQ(Row(Header(nt)), "\u00e9t\u00e9b");
  // Channels, callbacks and user pointers.
  uint64_t hdr = 0, sel = 0, sep = 0;
  gxtabbed_channels(nt, &hdr, &sel, &sep);
  EXPECT_EQ(hdr, kHdr);
  EXPECT_EQ(sel, kSel);
  EXPECT_EQ(sep, kSep);
  // Three small distinct values show which setter wrote which channel. They are read back in two
  // calls, where a null pointer means that the channel is not wanted.
  gxtabbed_set_hdrchan(nt, 1);
  gxtabbed_set_selchan(nt, 2);
  gxtabbed_set_sepchan(nt, 3);
  gxtabbed_channels(nt, &hdr, nullptr, nullptr);
  gxtabbed_channels(nt, nullptr, &sel, &sep);
  EXPECT_EQ(hdr + sel + sep, 6u);
  // The setters return what they replace. The callback goes first, because DrawTab would take the
  // user pointer set below for a Drawn.
  EXPECT_EQ(gxtab_set_cb(a, nullptr), DrawTab);
  EXPECT_EQ(gxtab_cb(a), nullptr);
  EXPECT_EQ(gxtab_set_userptr(a, &hdr), &drawn);
  EXPECT_EQ(gxtab_userptr(a), &hdr);
  // A tab without a callback draws no content.
  drawn.names.clear();
  gxtabbed_redraw(nt);
  EXPECT_TRUE(drawn.names.empty());
  gxtabbed_destroy(nt);
}

TEST_F(Tabbed, RedrawFollowsTheViewsPlane) {
  // The cast gives both entries the same type, which the braced list needs to deduce one.
  for (uint64_t flags : {0ull, static_cast<unsigned long long>(GXTABBED_OPTION_BOTTOM)}) {
    SCOPED_TRACE(flags);
    gxtabbed* nt = View({"a"}, 10, 40, Opts("|", flags));
    // Only the view's plane is resized. The redraw must fit the other two planes to it: with 6
    // rows the content gets 5, and a header at the bottom moves from row 9 to row 5.
    ASSERT_EQ(gxplane_resize_simple(gxtabbed_plane(nt), 6, 20), 0);
    gxtabbed_redraw(nt);
    gxplane* hp = Header(nt);
    gxplane* p = gxtabbed_content_plane(nt);
    EXPECT_EQ(gxplane_dim_x(hp), 20u);
    EXPECT_EQ(gxplane_dim_y(p), 5u);
    EXPECT_EQ(gxplane_dim_x(p), 20u);
    EXPECT_EQ(gxplane_y(hp), flags ? 5 : 0);
    gxtabbed_destroy(nt);
  }
}

TEST_F(Tabbed, CreationFailuresTakeThePlane) {
  struct Case {
    const char* name;
    unsigned rows;
    const char* sep;
    bool bound;
    const char* message;
  };
  const Case cases[] = {
      {"one row: no room for content", 1, "|", false, "Couldn't create the tab content plane"},
      {"invalid separator", 5, "\xe2\x82", false, "Separator string contains illegal characters"},
      {"a widget already bound", 5, "|", true, "already bound to a widget"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gxplane* n = Plane(c.rows, 20);
    // The bar takes the plane's single widget slot first, so the view finds it occupied.
    // Destroying the plane afterwards has to take the bar with it.
    if (c.bound) {
      ASSERT_NE(gxprogbar_create(n, nullptr), nullptr);
    }
    gxtabbed_options o = Opts(c.sep);
    LogCapture log(GXLOGLEVEL_ERROR);
    EXPECT_EQ(gxtabbed_create(n, &o), nullptr);
    EXPECT_NE(log.text().find(c.message), std::string::npos) << log.text();
    // On failure the plane is destroyed too, so the caller must not touch n any more. For the
    // one-row plane this includes whatever was created before the content plane failed.
    EXPECT_EQ(Planes(), 0);
  }
  EXPECT_EQ(gxtabbed_create(nullptr, nullptr), nullptr);
  // Warnings only: unknown flags, a separator colour without a separator.
  LogCapture log(GXLOGLEVEL_WARNING);
  // Opts leaves the separator's channel at zero when there is no separator, so it is set on the
  // next line to provoke the second warning.
  gxtabbed_options o = Opts(nullptr, 0x2);
  o.sepchan = kSep;
  gxtabbed* nt = gxtabbed_create(Plane(5, 20), &o);
  ASSERT_NE(nt, nullptr);
  const std::string text = log.text();
  EXPECT_NE(text.find("Provided unsupported flags 0x0000000000000002"), std::string::npos);
  EXPECT_NE(text.find("Provided non-zero separator channel when separator is NULL"),
            std::string::npos);
  gxtabbed_destroy(nt);
  nt = gxtabbed_create(Plane(5, 20), nullptr);  // null options: all zero
  ASSERT_NE(nt, nullptr);
  EXPECT_EQ(gxtabbed_separator(nt), nullptr);
  gxtabbed_destroy(nt);
}

TEST_F(Tabbed, EveryRoadOfTeardownTakesAllItsPlanes) {
  struct Case {
    const char* name;
    void (*destroy)(gxtabbed* nt, gxplane* parent);
  };
  const Case cases[] = {
      {"the view", [](gxtabbed* nt, gxplane*) { gxtabbed_destroy(nt); }},
      // The plane's destruction hands its children to its parent: the header and content
      // planes must go with the view all the same.
      {"the view's plane",
       [](gxtabbed* nt, gxplane*) { EXPECT_EQ(gxplane_destroy(gxtabbed_plane(nt)), 0); }},
      // Deepest first: the header and content planes go before the view's plane.
      {"the parent's family",
       [](gxtabbed*, gxplane* parent) { EXPECT_EQ(gxplane_destroy_family(parent), 0); }},
      {"the content plane, then the view",
       [](gxtabbed* nt, gxplane*) {
         EXPECT_EQ(gxplane_destroy(gxtabbed_content_plane(nt)), 0);
         EXPECT_EQ(gxtabbed_content_plane(nt), nullptr);
         gxtabbed_redraw(nt);  // what is left still draws
         gxtabbed_destroy(nt);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The view is bound to a plane of the test's own, so that children handed up by a destroyed
    // plane can be looked for in one known place.
    gxplane* parent = Plane(12, 50);
    const gxplane_options o = offline_opts(10, 40, 1, 1);
    gxtabbed_options to = Opts();
    gxtabbed* nt = gxtabbed_create(gxplane_create(parent, &o), &to);
    ASSERT_NE(nt, nullptr);
    ASSERT_NE(gxtabbed_add(nt, nullptr, nullptr, DrawTab, "a", &drawn), nullptr);
    gxtabbed_redraw(nt);
    c.destroy(nt, parent);
    // Destroying the family takes the parent as well, and its pointer is then dead. The plane
    // count tells whether it still exists before it is touched.
    if (gx->stats.s.planes > static_cast<uint64_t>(planes)) {
      EXPECT_EQ(parent->blist, nullptr);  // nothing rebound to the parent stays
      EXPECT_EQ(gxplane_destroy(parent), 0);
    }
    EXPECT_EQ(Planes(), 0);
  }
}

TEST_F(Tabbed, ARootViewsPlaneDestroyedLeavesNoPiles) {
  // The context has piles of its own, so the count is compared with this one and not with zero.
  const int piles = offline_pile_count(gx);
  const gxplane_options o = offline_opts(10, 40);
  gxtabbed* nt = gxtabbed_create(gxpile_create(gx, &o), nullptr);
  ASSERT_NE(nt, nullptr);
  ASSERT_NE(gxtabbed_add(nt, nullptr, nullptr, DrawTab, "a", &drawn), nullptr);
  // The children of a destroyed root become roots of piles of their own: they go too.
  ASSERT_EQ(gxplane_destroy(gxtabbed_plane(nt)), 0);
  EXPECT_EQ(offline_pile_count(gx), piles);
  EXPECT_EQ(Planes(), 0);
}

TEST_F(Tabbed, ViewsLeftAtTheEndGoWithTheContext) {
  // offline_context_free drops every plane: the views and their tabs go without a trace (the
  // leak check sees it).
  gxtabbed* nt = View({"a", "b"});
  ASSERT_NE(nt, nullptr);
  // The first view hangs below the standard plane, this one is the root of a pile of its own, so
  // both kinds are left for the end.
  const gxplane_options o = offline_opts(5, 20);
  ASSERT_NE(gxtabbed_create(gxpile_create(gx, &o), nullptr), nullptr);
}

// ---- on the test terminal ----

// Each tab writes "content of <name>" in the content plane.
void Content(gxtab* t, gxplane* ncp, void*) {
  // Without the erase, "content of c" after "content of bb" would keep the second b, and the
  // comparison of the whole row would fail.
  gxplane_erase(ncp);
  (void)gxplane_printf_yx(ncp, 1, 2, "content of %s", gxtab_name(t));
}

TEST(TabbedOnScreen, KeysSwitchTabs) {
  ASSERT_NE(setlocale(LC_ALL, "C.UTF-8"), nullptr);
  gxtest::Vt vt({.rows = 12, .cols = 40});
  ASSERT_TRUE(vt.start([] {
    glyphane_options opts{};
    opts.flags = GXOPTION_SUPPRESS_BANNER;
    glyphane* gx = glyphane_core_init(&opts, nullptr);
    if (gx == nullptr) {
      // The result tells the stages apart: 2 when the library did not start, 3 when it did not
      // stop cleanly, 0 otherwise.
      return 2;
    }
    const gxplane_options po = offline_opts(8, 30, 1, 2);
    gxtabbed_options to = Opts();
    gxtabbed* nt = gxtabbed_create(gxplane_create(glyphane_stdplane(gx), &po), &to);
    EXPECT_NE(nt, nullptr);
    gxtab* last = nullptr;
    for (const char* name : {"a", "bb", "c"}) {
      last = gxtabbed_add(nt, last, nullptr, Content, name, nullptr);
      EXPECT_NE(last, nullptr);
    }
    // Computed once, outside the loop, so the ten seconds cover the whole run and not each key.
    const timespec dl = deadline_in_ms(10000);
    for (;;) {
      // Drawing comes before waiting, so the first tab is on the screen before a key is sent, and
      // each key's effect is shown by the next round.
      gxtabbed_redraw(nt);
      EXPECT_EQ(glyphane_render(gx), 0);
      gxinput ni{};
      const uint32_t id = glyphane_get(gx, &dl, &ni);
      if (id == GXKEY_RIGHT) {
        gxtabbed_next(nt);
      } else if (id == GXKEY_LEFT) {
        gxtabbed_prev(nt);
      } else {
        // Whatever is neither arrow ends the loop, so an unexpected result from the wait fails
        // here and does not leave the program running.
        EXPECT_EQ(id, static_cast<uint32_t>('q'));
        break;
      }
    }
    return glyphane_stop(gx) == 0 ? 0 : 3;
  }));
  // The header on row 1 from column 2: the selected name in selchan.
  const auto shows = [&](const char* selected) {
    // The condition is tried again until it holds, as the program draws in its own time. It
    // therefore checks names, content and colours together, and a half-drawn screen just counts as
    // not yet.
    return vt.wait_until(
        [selected](const gxtest::Vt& v) {
          if (v.row_text(1) != "  a|bb|c" ||
              v.row_text(3) != std::string("    content of ") + selected) {
            return false;
          }
          // These are the six cells of "a|bb|c". The plane lies at row 1, column 2. The content
          // starts one row below the header, and its text at row 1, column 2 of that plane, which
          // gives screen row 3 and column 4.
          for (int x = 2; x < 8; ++x) {
            const gxtest::Cell c = v.cell(1, x);
            // A cell holds a single character, so for the tab "bb" each of its two cells has to be
            // compared with "b".
            const bool sel = c.text == selected || (std::string(selected) == "bb" && c.text == "b");
            const gxtest::Rgb want = c.text == "|" ? gxtest::Rgb{0, 255, 0}
                                     : sel         ? gxtest::Rgb{255, 0, 0}
                                                   : gxtest::Rgb{255, 255, 255};
            // Each of the three pairs sets its background explicitly, so a default colour means
            // the cell was not painted by the header.
            if (c.fg_default || c.fg != want || c.bg_default) {
              return false;
            }
          }
          return true;
        },
        std::string("tab ") + selected + " selected");
  };
  ASSERT_TRUE(shows("a"));
  ASSERT_TRUE(vt.key(VTERM_KEY_RIGHT));
  ASSERT_TRUE(shows("bb"));
  ASSERT_TRUE(vt.key(VTERM_KEY_RIGHT));
  ASSERT_TRUE(shows("c"));
  // From the last tab the selection goes round to the first.
  ASSERT_TRUE(vt.key(VTERM_KEY_RIGHT));
  ASSERT_TRUE(shows("a"));
  // And back across the same seam the other way.
  ASSERT_TRUE(vt.key(VTERM_KEY_LEFT));
  ASSERT_TRUE(shows("c"));
  ASSERT_TRUE(vt.send("q"));
  EXPECT_TRUE(vt.finish()) << vt.describe();
}

}  // namespace
