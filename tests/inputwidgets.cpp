// The menu, the selectors, the text reader and the tree on an offline context: layouts,
// keys and clicks, the faults their first design had, and destruction every way.
#include <algorithm>
#include <functional>
#include <map>
#include <random>
#include <vector>

#include "widgettest.h"

namespace {

// ---- menu ----

gxmenu_item kFileItems[] = {{"New", {}}, {"Open", {}}, {nullptr, {}}, {"Quit", {}}};
gxmenu_item kHelpItems[] = {{"About", {}}, {"Manual", {}}};
// The last item, 18 characters, sets the box width: 20 columns with both borders, far wider than
// the title "More".
gxmenu_item kMoreItems[] = {{"Licence", {}}, {"Credits", {}}, {"Thanks to everyone", {}}};

// The options only point at secs, so the caller's array must stay alive for as long as they are
// used.
gxmenu_options menu_opts(gxmenu_section* secs, int count, uint64_t flags = 0) {
  gxmenu_options o{};
  o.sections = secs;
  o.sectioncount = count;
  o.flags = flags;
  return o;
}

using Menu = WidgetTest;
using InputWidgets = WidgetTest;

TEST_F(Menu, RightAlignedTitlesEndAtTheEdgeTwoColumnsApart) {
  // The section with a null name is no menu of its own: it separates the titles on the left from
  // those pushed to the right edge.
  gxmenu_section secs[] = {
      {"File", 4, kFileItems, {}},
      {nullptr, 0, nullptr, {}},
      {"Help", 2, kHelpItems, {}},
      {"More", 3, kMoreItems, {}},
  };
  const gxmenu_options o = menu_opts(secs, 4);
  gxmenu* m = gxmenu_create(stdn, &o);
  ASSERT_NE(m, nullptr);
  gxplane* p = gxmenu_plane(m);
  ASSERT_EQ(p->lenx, 80u);
  const std::string header = row_text(p, 0);
  EXPECT_EQ(header.substr(2, 4), "File");
  // "More" fills columns 74 to 77 and "Help" columns 68 to 71, which leaves 72 and 73 blank
  // between them.
  EXPECT_EQ(header.substr(80 - 3 - 3, 4), "More");  // last character in column 77
  EXPECT_EQ(header.substr(80 - 3 - 9, 4), "Help");  // two columns left of More
  // Clicks on each title unroll it under the title; a second click rolls it up.
  const gxinput on_help = click(0, 70);
  // Column 70 lies within "Help" (68 to 71); column 76 below lies within "More" (74 to 77).
  EXPECT_TRUE(gxmenu_offer_input(m, &on_help));
  EXPECT_STREQ(gxmenu_selected(m, nullptr), "About");
  const gxinput on_more = click(0, 76);
  // Help is still unrolled here, so this click has to switch sections and not merely open one.
  EXPECT_TRUE(gxmenu_offer_input(m, &on_more));
  EXPECT_STREQ(gxmenu_selected(m, nullptr), "Licence");
  // The box fits inside the plane, its right edge three columns from the edge.
  EXPECT_EQ(offline_text(p, 1, 80 - 3), "\u256e");
  EXPECT_TRUE(gxmenu_offer_input(m, &on_more));
  // With every section rolled up nothing counts as selected, and the result is null.
  EXPECT_EQ(gxmenu_selected(m, nullptr), nullptr);
  gxmenu_destroy(m);
  // Only the standard plane is left: the menu took its own plane with it.
  EXPECT_EQ(plane_count(gx), 1);
}

TEST_F(Menu, MouseSelectionFindsTheItemUnderTheClick) {
  for (const bool bottom : {false, true}) {
    SCOPED_TRACE(bottom ? "bottom" : "top");
    gxmenu_section secs[] = {{"More", 3, kMoreItems, {}}};
    const gxmenu_options o = menu_opts(secs, 1, bottom ? GXMENU_OPTION_BOTTOM : 0);
    gxmenu* m = gxmenu_create(stdn, &o);
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(gxmenu_unroll(m, 0), 0);
    gxplane* p = gxmenu_plane(m);
    // A box of three items is five rows high with its borders. On a bottom menu it ends just above
    // the title row, so its top border is at leny - 6; on a top menu it is at row 1, under the
    // titles.
    const int boxrow = bottom ? static_cast<int>(p->leny) - 3 - 3 : 1;
    // Clicks are in screen coordinates, so the plane's own position is added. The extra 1 steps
    // over the top border to the first item.
    const int y0 = gxplane_abs_y(p) + boxrow + 1;
    // Item 2 is wider than the title: a click right of the title still selects it.
    const gxinput c2 = click(y0 + 2, 2 + 14);
    EXPECT_STREQ(gxmenu_mouse_selected(m, &c2, nullptr), "Thanks to everyone");
    const gxinput c0 = click(y0, 3);
    EXPECT_STREQ(gxmenu_mouse_selected(m, &c0, nullptr), "Licence");
    const gxinput border = click(y0 - 1, 3);
    // The row just above the first item is the box's border, which belongs to no item.
    EXPECT_EQ(gxmenu_mouse_selected(m, &border, nullptr), nullptr);
    gxmenu_destroy(m);
  }
}

TEST_F(Menu, ShortcutsAreShownAndUnderlinedByColumn) {
  // In the shortcuts the three booleans are alt, shift and ctrl in that order, as the texts
  // expected below show: the first item reads "Ctrl+q" and the last "Alt+Up".
  gxmenu_item items[] = {
      {"\u00dcber \u4e16q", {'q', 0, 0, false, false, true, GXTYPE_UNKNOWN, 0, 0}},
      {"Help", {GXKEY_F01, 0, 0, false, false, false, GXTYPE_UNKNOWN, 0, 0}},
      {"Up", {GXKEY_UP, 0, 0, true, false, false, GXTYPE_UNKNOWN, 0, 0}},
  };
  gxmenu_section secs[] = {
      {"File", 3, items, {'f', 0, 0, true, false, false, GXTYPE_UNKNOWN, 0, 0}}};
  const gxmenu_options o = menu_opts(secs, 1);
  gxmenu* m = gxmenu_create(stdn, &o);
  ASSERT_NE(m, nullptr);
  gxplane* p = gxmenu_plane(m);
  // Alt+f, arriving as a press, matches the shortcut stored with no event type.
  gxinput altf = key('f', false, true);
  EXPECT_TRUE(gxmenu_offer_input(m, &altf));
  // The shortcut is a lower-case 'f' but the title starts with 'F': the letter to underline is
  // found without regard to case.
  EXPECT_EQ(plane_cell(p, 0, 2)->stylemask, GXSTYLE_BOLD | GXSTYLE_UNDERLINE);
  // "Über 世q": the q is in display column 7 (the wide glyph takes two).
  const unsigned x0 = 3;
  // Columns, characters and bytes all differ here. Before the q come 6 characters, 9 bytes and 7
  // columns, so an underline placed by either of the first two counts would miss it.
  EXPECT_EQ(offline_text(p, 2, x0 + 7), "q");
  EXPECT_EQ(plane_cell(p, 2, x0 + 7)->stylemask, GXSTYLE_BOLD | GXSTYLE_UNDERLINE);
  // The first letter of the item must stay plain, which shows that the style went to the
  // shortcut's letter alone.
  EXPECT_EQ(plane_cell(p, 2, x0 + 0)->stylemask, 0);
  // Items start on row 2, below the title row and the border. Each one shows its shortcut spelled
  // out, with a name in place of the character for special keys such as F1.
  EXPECT_NE(row_text(p, 2).find("Ctrl+q"), std::string::npos);
  EXPECT_NE(row_text(p, 3).find("F1"), std::string::npos);
  EXPECT_NE(row_text(p, 4).find("Alt+Up"), std::string::npos);
  gxmenu_destroy(m);
}

TEST_F(Menu, ControlCharacterShortcutsAreRefused) {
  // Escape, delete, a surrogate and the id just below the special keys: none of them has a
  // character or a key name that a menu could display.
  for (uint32_t id : {0x1bu, 0x7fu, 0xd800u, GXKEY_BASE - 1}) {
    SCOPED_TRACE(id);
    gxmenu_item items[] = {{"Quit", {id, 0, 0, false, false, false, GXTYPE_UNKNOWN, 0, 0}}};
    gxmenu_section secs[] = {{"File", 1, items, {}}};
    const gxmenu_options o = menu_opts(secs, 1);
    // A new capture for each id, so that the message found below must come from this attempt.
    LogCapture log(GXLOGLEVEL_ERROR);
    EXPECT_EQ(gxmenu_create(stdn, &o), nullptr);
    EXPECT_NE(log.text().find("Can't show shortcut"), std::string::npos);
  }
  // The refused menus left no plane behind on the standard plane.
  EXPECT_EQ(plane_count(gx), 1);
}

TEST_F(Menu, SteppingStopsWhenNothingQualifies) {
  gxmenu_item items[] = {{"One", {}}, {"Two", {}}};
  gxmenu_section secs[] = {{"A", 2, items, {}}, {"B", 2, items, {}}};
  const gxmenu_options o = menu_opts(secs, 2);
  gxmenu* m = gxmenu_create(stdn, &o);
  // Disables all four items, so a search for the next enabled one can come full circle without
  // finding any.
  for (const char* s : {"A", "B"}) {
    EXPECT_EQ(gxmenu_item_set_status(m, s, "One", false), 0);
    EXPECT_EQ(gxmenu_item_set_status(m, s, "Two", false), 0);
  }
  // Each of the four steps has to give up with -1 after looking at everything once, instead of
  // going round for ever.
  EXPECT_EQ(gxmenu_nextsection(m), -1);
  EXPECT_EQ(gxmenu_prevsection(m), -1);
  EXPECT_EQ(gxmenu_nextitem(m), -1);
  EXPECT_EQ(gxmenu_previtem(m), -1);
  // The title of a section without an enabled item turns grey.
  gxplane* p = gxmenu_plane(m);
  EXPECT_EQ(gxchannels_fg_rgb(plane_cell(p, 0, 2)->channels), 0xddddddu);
  EXPECT_EQ(gxmenu_item_set_status(m, "A", "Two", true), 0);
  // One enabled item is enough for stepping to work again, and the step passes over the disabled
  // "One".
  EXPECT_EQ(gxmenu_nextitem(m), 0);
  EXPECT_STREQ(gxmenu_selected(m, nullptr), "Two");
  EXPECT_EQ(gxmenu_nextitem(m), 0);  // the only enabled item, again
  EXPECT_STREQ(gxmenu_selected(m, nullptr), "Two");
  gxmenu_destroy(m);
}

TEST_F(Menu, NextItemSkipsSeparatorsAndWraps) {
  gxmenu_section secs[] = {{"File", 4, kFileItems, {}}};
  const gxmenu_options o = menu_opts(secs, 1);
  gxmenu* m = gxmenu_create(stdn, &o);
  // The first step, taken while the menu is rolled up, already lands on "Open" and not on "New".
  // The next one skips the separator to reach "Quit", and the one after wraps to the first item.
  const char* want[] = {"Open", "Quit", "New", "Open"};
  for (const char* w : want) {
    EXPECT_EQ(gxmenu_nextitem(m), 0);
    EXPECT_STREQ(gxmenu_selected(m, nullptr), w);
  }
  gxmenu_destroy(m);
}

TEST_F(Menu, NarrowingTheParentKeepsTheBoxOnThePlane) {
  gxplane* parent = child(10, 40);
  gxmenu_section secs[] = {
      {"File", 4, kFileItems, {}}, {nullptr, 0, nullptr, {}}, {"More", 3, kMoreItems, {}}};
  const gxmenu_options o = menu_opts(secs, 3);
  gxmenu* m = gxmenu_create(parent, &o);
  ASSERT_NE(m, nullptr);
  // The separator counts in the index: "More" is section 2, although only two titles are shown.
  ASSERT_EQ(gxmenu_unroll(m, 2), 0);
  // 21 columns: the box (20 wide) would start left of the plane by the usual rule.
  ASSERT_EQ(gxplane_resize_simple(parent, 10, 21), 0);
  // The menu's plane follows its parent's new width without a call to the menu.
  EXPECT_EQ(gxmenu_plane(m)->lenx, 21u);
  // By the usual rule the right edge is three columns in, at 21 - 3 = 18, which would put the left
  // edge of a 20-column box at -1. The corner at column 0 shows that the box was moved back
  // inside.
  EXPECT_EQ(offline_text(gxmenu_plane(m), 1, 0), "\u256d");
  // The section stays unrolled, with its selection, through the resize.
  EXPECT_STREQ(gxmenu_selected(m, nullptr), "Licence");
  EXPECT_EQ(gxplane_destroy(parent), 0);  // the menu plane is rebound, and still works
  EXPECT_EQ(gxmenu_rollup(m), 0);
  gxmenu_destroy(m);
  EXPECT_EQ(plane_count(gx), 1);
}

// ---- selector and multiselector ----

const gxselector_item kTen[] = {{"a0", "zero"},  {"a1", "one"},  {"a2", "two"},     {"a3", "three"},
                                {"a4", "four"},  {"a5", "five"}, {"a6", "six"},     {"a7", "seven"},
                                {"a8", "eight"}, {"a9", "nine"}, {nullptr, nullptr}};

// The rows of the window and the selected option's row, -1 when it is not shown.
int selected_row(gxselector* s) {
  gxplane* p = gxselector_plane(s);
  // A selector without items has a null selection, from which no string can be built: call this
  // only when the list is not empty.
  const std::string want = gxselector_selected(s);
  for (unsigned y = 0; y < p->leny; ++y) {
    const std::string row = row_text(p, y);
    // The spaces on both sides keep the option from matching inside a longer word.
    if (row.find(" " + want + " ") != std::string::npos) {
      return static_cast<int>(y);
    }
  }
  return -1;
}

using Selector = WidgetTest;

TEST_F(Selector, ShortPlanesKeepTheSelectionInTheWindow) {
  // Ten items fit in none of these heights, so the selector has to show a window on the list and
  // move it.
  for (unsigned rows : {3u, 5u, 6u, 8u}) {
    SCOPED_TRACE(rows);
    gxplane* parent = child(rows, 40);
    // The widget resizes the plane it is given to fit its box, so a single cell is enough to start
    // from.
    gxplane* n = child(1, 1, 0, 0, parent);
    gxselector_options o{};
    o.items = kTen;
    gxselector* s = gxselector_create(n, &o);
    ASSERT_NE(s, nullptr);
    EXPECT_LE(gxselector_plane(s)->leny, rows);
    // Single steps and pages in both directions, so the window has to follow the selection up as
    // well as down.
    const uint32_t keys[] = {GXKEY_DOWN, GXKEY_PGDOWN, GXKEY_DOWN,   GXKEY_PGUP,
                             GXKEY_UP,   GXKEY_UP,     GXKEY_PGDOWN, GXKEY_PGDOWN};
    for (uint32_t k : keys) {
      const gxinput ni = key(k);
      EXPECT_TRUE(gxselector_offer_input(s, &ni));
      // Two borders, two arrow rows and one item need five rows. At three rows there is no room
      // for the selected item, and only the keys and the height are checked.
      if (rows >= 5) {
        EXPECT_GE(selected_row(s), 0) << gxselector_selected(s);
      }
    }
    gxselector_destroy(s, nullptr);
    EXPECT_EQ(gxplane_destroy(parent), 0);
  }
}

// The selection must follow the item and not its index: with a5 selected, deleting a2 moves a5
// from index 5 to 4 and it has to stay selected. When the selected item itself goes, the one after
// it takes over, or the one before it if it was the last.
TEST_F(Selector, DeletingKeepsTheSelectionOnItsItem) {
  struct Case {
    const char* name;
    unsigned defidx;
    const char* del;
    const char* want;
  };
  const Case cases[] = {
      {"an earlier item", 5, "a2", "a5"},
      {"a later item", 5, "a7", "a5"},
      {"the selected item", 5, "a5", "a6"},
      {"the selected last item", 9, "a9", "a8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gxplane* n = child(1, 1);
    gxselector_options o{};
    o.items = kTen;
    o.defidx = c.defidx;
    // Four of ten items are shown, so the window has to be corrected after a deletion as well as
    // the index.
    o.maxdisplay = 4;
    gxselector* s = gxselector_create(n, &o);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(gxselector_delitem(s, c.del), 0);
    EXPECT_STREQ(gxselector_selected(s), c.want);
    // The selected item must also still be drawn within the window.
    EXPECT_GE(selected_row(s), 0);
    // A name that is not in the list is refused.
    EXPECT_EQ(gxselector_delitem(s, "nothing"), -1);
    gxselector_destroy(s, nullptr);
  }
}

TEST_F(Selector, WindowAndArrows) {
  const gxselector_item four[] = {
      {"i0", "d0"}, {"i1", "d1"}, {"i2", "d2"}, {"i3", "d3"}, {nullptr, nullptr}};
  gxplane* n = child(1, 1);
  gxselector_options o{};
  o.items = four;
  o.maxdisplay = 2;
  // The last item is the default, so the window has to open on i2 and i3 and not at the top of the
  // list.
  o.defidx = 3;
  o.title = "T";
  gxselector* s = gxselector_create(n, &o);
  ASSERT_NE(s, nullptr);
  gxplane* p = gxselector_plane(s);
  // The title takes row 1 within borders on rows 0 and 2, the arrows rows 3 and 6, the two items
  // rows 4 and 5, and the bottom border row 7: eight rows in all.
  EXPECT_EQ(p->leny, 8u);
  EXPECT_NE(row_text(p, 3).find("\u2191"), std::string::npos);
  EXPECT_NE(row_text(p, 4).find("i2"), std::string::npos);
  EXPECT_NE(row_text(p, 5).find("i3"), std::string::npos);
  EXPECT_NE(row_text(p, 6).find("\u2193"), std::string::npos);
  // Stepping on from i3 wraps to i0. The window moves by a single row, so i3 goes up to row 4 and
  // i0 appears below it.
  EXPECT_STREQ(gxselector_nextitem(s), "i0");
  EXPECT_NE(row_text(p, 4).find("i3"), std::string::npos);
  EXPECT_NE(row_text(p, 5).find("i0"), std::string::npos);
  // A click on the first item row selects it without moving the window.
  const gxinput c = click(4, static_cast<int>(p->lenx) - 3);
  // Row 4 holds i3 at this point, and the click is near the right edge: the whole width of the row
  // counts, not just its text.
  EXPECT_TRUE(gxselector_offer_input(s, &c));
  EXPECT_STREQ(gxselector_selected(s), "i3");
  EXPECT_NE(row_text(p, 5).find("i0"), std::string::npos);
  char* picked = nullptr;
  // Destruction hands the selected option out as a string that the caller must free.
  gxselector_destroy(s, &picked);
  EXPECT_STREQ(picked, "i3");
  free(picked);
}

TEST_F(Selector, EmptyListsAndStandardPlane) {
  gxselector_options o{};
  // The standard plane is refused for a selector, unlike for a menu, which makes a plane of its
  // own.
  EXPECT_EQ(gxselector_create(stdn, &o), nullptr);
  // Null options stand for the defaults, which include an empty list.
  gxselector* s = gxselector_create(child(1, 1), nullptr);
  ASSERT_NE(s, nullptr);
  // With no items there is nothing to step to, yet the keys are still taken and must leave the
  // selection null.
  for (uint32_t k : {GXKEY_DOWN, GXKEY_UP, GXKEY_PGDOWN, GXKEY_PGUP}) {
    const gxinput ni = key(k);
    EXPECT_TRUE(gxselector_offer_input(s, &ni));
  }
  const gxinput c = click(2, 2);
  (void)gxselector_offer_input(s, &c);
  EXPECT_EQ(gxselector_selected(s), nullptr);
  EXPECT_EQ(gxselector_delitem(s, "x"), -1);
  // The byte 0xff never occurs in UTF-8, so the item can't be drawn and is turned away.
  const gxselector_item bad = {"\xff", nullptr};
  EXPECT_EQ(gxselector_additem(s, &bad), -1);
  const gxselector_item good = {"ok", "fine"};
  EXPECT_EQ(gxselector_additem(s, &good), 0);
  // The first item added to an empty list becomes the selection.
  EXPECT_STREQ(gxselector_selected(s), "ok");
  gxselector_destroy(s, nullptr);
}

TEST_F(Selector, MultiselectorTogglesAndReports) {
  const gxmselector_item items[] = {
      {"a", "x", false}, {"b", "y", true}, {"c", nullptr, false}, {nullptr, nullptr, false}};
  gxmultiselector_options o{};
  o.items = items;
  gxmultiselector* ms = gxmultiselector_create(child(1, 1), &o);
  ASSERT_NE(ms, nullptr);
  const gxinput space = key(' ');
  // Space toggles the current item: this turns "a" on, and the one after the step turns "b" off,
  // although it started selected.
  EXPECT_TRUE(gxmultiselector_offer_input(ms, &space));
  EXPECT_STREQ(gxmultiselector_nextitem(ms), "b");
  EXPECT_TRUE(gxmultiselector_offer_input(ms, &space));
  // Each entry starts as the opposite of the value expected below, so one that is not written
  // shows up.
  bool sel[3] = {false, true, true};
  // The count must match the number of items. Two for a list of three is refused, and entry 2
  // keeps its preset value.
  EXPECT_EQ(gxmultiselector_selected(ms, sel, 2), -1);
  EXPECT_TRUE(sel[2]);
  EXPECT_EQ(gxmultiselector_selected(ms, sel, 3), 0);
  EXPECT_TRUE(sel[0]);
  EXPECT_FALSE(sel[1]);
  EXPECT_FALSE(sel[2]);
  gxmultiselector_destroy(ms);
  // Too narrow a parent fails and takes the plane.
  gxplane* narrow = child(10, 4);
  gxplane* n = child(1, 1, 0, 0, narrow);
  const int before = plane_count(gx);
  EXPECT_EQ(gxmultiselector_create(n, &o), nullptr);
  // Only n is gone: its narrow parent, counted before the call as well, stays.
  EXPECT_EQ(plane_count(gx), before - 1);
}

// ---- reader ----

class Reader : public WidgetTest {
 protected:
  // Puts the reader at row 2, column 3 of the standard plane; expect_cursor() adds the same two
  // offsets, so they have to change together. The caller destroys the reader.
  gxreader* make(unsigned rows, unsigned cols, uint64_t flags) {
    gxreader_options o{};
    o.flags = flags;
    return gxreader_create(child(rows, cols, 2, 3), &o);
  }
  // Sends one key for each byte, so the text must be ASCII. The cast keeps a char that is signed
  // from turning into a huge id.
  static void type(gxreader* r, const std::string& s) {
    for (char c : s) {
      const gxinput ni = key(static_cast<unsigned char>(c));
      EXPECT_TRUE(gxreader_offer_input(r, &ni));
    }
  }
  // For keys the reader is expected to take; those it must decline are offered directly by the
  // tests.
  static void press(gxreader* r, uint32_t id, bool ctrl = false, bool alt = false) {
    const gxinput ni = key(id, ctrl, alt);
    EXPECT_TRUE(gxreader_offer_input(r, &ni));
  }
  // The view cursor is where the terminal cursor is, and typing lands on it.
  void expect_cursor(gxreader* r, unsigned y, unsigned x) {
    unsigned cy = 0;
    unsigned cx = 0;
    // Compares two cursors: the one of the reader's plane, relative to that plane, and the one of
    // the context, in screen coordinates.
    gxplane_cursor_yx(gxreader_plane(r), &cy, &cx);
    EXPECT_EQ(cy, y);
    EXPECT_EQ(cx, x);
    EXPECT_EQ(gx->cursory, 2 + static_cast<int>(y));
    EXPECT_EQ(gx->cursorx, 3 + static_cast<int>(x));
  }
};

TEST_F(Reader, TypingAtTheEdgeOverwritesTheLastCell) {
  gxreader* r = make(1, 10, 0);
  type(r, "abcdefghijkl");
  // Without scrolling the cursor stays in column 9 once the row is full: j, k and l are all
  // written there, and the l is what remains.
  EXPECT_EQ(row_text(gxreader_plane(r), 0), "abcdefghil");
  expect_cursor(r, 0, 9);
  gxreader_destroy(r, nullptr);
}

TEST_F(Reader, HorizontalScrollingWidensTheTextAndFollows) {
  gxreader* r = make(1, 10, GXREADER_OPTION_HORSCROLL);
  type(r, "abcdefghijkl");
  // After twelve letters the cursor is in column 12 of the text, and the view of ten columns shows
  // columns 3 to 12: d to l, then the blank under the cursor.
  EXPECT_EQ(row_text(gxreader_plane(r), 0), "defghijkl ");
  expect_cursor(r, 0, 9);
  char* text = nullptr;
  gxreader_destroy(r, &text);
  // The text handed back is what the view shows, without the letters scrolled off at the left or
  // the trailing blank.
  EXPECT_STREQ(text, "defghijkl");
  free(text);
}

TEST_F(Reader, BackspaceAndLeftAcrossRowsKeepBothCursorsTogether) {
  gxreader* r = make(2, 10, GXREADER_OPTION_HORSCROLL);
  type(r, "abcdefghijklmn");  // the text area is now wider than the view
  press(r, GXKEY_DOWN);
  // Ctrl+A goes to the start of the row. It is sent as 'A' here and as 'a' further down, and both
  // have to work.
  press(r, 'A', true);
  expect_cursor(r, 1, 0);
  press(r, GXKEY_LEFT);  // to the end of the row above
  const gxplane* view = gxreader_plane(r);
  unsigned cy = 0;
  unsigned cx = 0;
  gxplane_cursor_yx(view, &cy, &cx);
  // Only the row is checked. Which column the view shows depends on how far it scrolled, so the
  // test types a letter and looks for it just before the cursor instead.
  EXPECT_EQ(cy, 0u);
  type(r, "Z");  // lands where the cursor was shown, which moves on past it
  gxplane_cursor_yx(view, &cy, &cx);
  EXPECT_EQ(offline_text(view, 0, cx - 1), "Z");
  press(r, GXKEY_DOWN);
  press(r, 'a', true);
  // Backspace in the first column has no character to its left on this row, so it goes back to the
  // row above.
  press(r, GXKEY_BACKSPACE);  // from column 0 to the end of row 0
  gxplane_cursor_yx(view, &cy, &cx);
  EXPECT_EQ(cy, 0u);
  EXPECT_EQ(gx->cursorx, 3 + static_cast<int>(cx));  // the terminal cursor came along
  type(r, "Y");
  gxplane_cursor_yx(view, &cy, &cx);
  EXPECT_EQ(offline_text(view, 0, cx - 1), "Y");
  gxreader_destroy(r, nullptr);
}

TEST_F(Reader, OnlyCharactersAreWritten) {
  gxreader* r = make(1, 10, 0);
  // Surrogates, ids past the end of Unicode, ids at the edges of the special keys, and control
  // characters, among them 0x9b, which a terminal can take as the start of a control sequence.
  for (uint32_t id :
       {0xd800u, 0xdfffu, 0x110000u, GXKEY_BASE - 1, GXKEY_BASE + 501, 0x1bu, 0x7fu, 0x9bu, 0x7u}) {
    SCOPED_TRACE(id);
    const gxinput ni = key(id);
    // The reader declines these instead of swallowing them, so a caller can offer them elsewhere.
    EXPECT_FALSE(gxreader_offer_input(r, &ni));
  }
  EXPECT_EQ(row_text(gxreader_plane(r), 0), "          ");
  press(r, 0x4e16);
  // The character takes three bytes in UTF-8, hence the length of the prefix compared.
  EXPECT_EQ(row_text(gxreader_plane(r), 0).substr(0, 3), "\u4e16");
  gxreader_destroy(r, nullptr);
}

TEST_F(Reader, TheFieldShowsTheReadersColoursAndStyles) {
  gxreader_options o{};
  (void)gxchannels_set_fg_rgb(&o.tchannels, 0xffffff);
  (void)gxchannels_set_bg_rgb(&o.tchannels, 0x303030);
  o.tattrword = GXSTYLE_BOLD;
  gxreader* r = gxreader_create(child(1, 10), &o);
  type(r, "ab");
  gxplane* v = gxreader_plane(r);
  // The cell of the 'b' just typed carries both the colours and the style given in the options.
  EXPECT_EQ(plane_cell(v, 0, 1)->channels, o.tchannels);
  EXPECT_EQ(plane_cell(v, 0, 1)->stylemask, GXSTYLE_BOLD);
  EXPECT_EQ(v->basecell.channels, o.tchannels);  // and the cells without text
  gxreader_destroy(r, nullptr);
}

TEST_F(Reader, CtrlWDeletesTheWordBefore) {
  gxreader* r = make(1, 10, 0);
  type(r, "ab cd");
  press(r, 'W', true);
  // The blank between the words goes along with "cd", which leaves the cursor in column 2, right
  // behind "ab".
  EXPECT_EQ(row_text(gxreader_plane(r), 0), "ab        ");
  expect_cursor(r, 0, 2);
  // Alt+b moves back by a word without deleting anything.
  press(r, 'b', false, true);
  expect_cursor(r, 0, 0);
  gxreader_destroy(r, nullptr);
}

// ---- tree ----

struct TreeScript {
  std::mt19937 rng{1};
  // The number of rows tree_cb() gives an item. Items are numbered from 1, so item 1 uses
  // heights[0].
  std::vector<int> heights;                 // per curry index
  std::map<const gxplane*, uintptr_t> ids;  // the item each plane was last drawn for
};
// The tree's callback receives a plane, an item and a distance but nothing of the test, so it
// finds the script here. Set this before creating a tree, and keep the script alive until that
// tree is destroyed.
TreeScript* tree_script = nullptr;

// Draws an item by resizing its plane to the scripted height and noting which item the plane
// stands for. A call without a plane draws nothing and succeeds.
int tree_cb(gxplane* n, void* curry, int distance) {
  (void)distance;
  if (n != nullptr) {
    tree_script->ids[n] = reinterpret_cast<uintptr_t>(curry);
    // The numbers start at 1 because a tree refuses a null curry, so the index is one less.
    const auto idx = static_cast<size_t>(reinterpret_cast<uintptr_t>(curry)) - 1;
    const int h = tree_script->heights[idx];
    if (gxplane_resize_simple(n, static_cast<unsigned>(h), n->lenx) != 0) {
      return -1;
    }
  }
  return 0;
}

// A random hierarchy of count items, numbered in pre-order from 1.
void build_tree(std::mt19937* rng, std::vector<std::vector<gxtree_item>>* store,
                std::vector<gxtree_item>* level, int depth, int* next, int count) {
  // One to four items on a level, each with an even chance of children, down to the third level.
  // The loop also ends once count items have been numbered, so a sublist can turn out empty.
  const int n = 1 + static_cast<int>((*rng)() % 4);
  for (int i = 0; i < n && *next <= count; ++i) {
    gxtree_item it{};
    // The number is taken before descending, so a parent comes before its children and they come
    // before its next sibling: that is pre-order.
    it.curry = reinterpret_cast<void*>(static_cast<uintptr_t>((*next)++));
    level->push_back(it);
    if (depth < 3 && (*rng)() % 2) {
      // subs points at a vector inside the store while the recursion appends more of them, so the
      // store must have reserved room beforehand. The test reserves 200, and 40 items can't need
      // more than 40 lists.
      store->emplace_back();
      store->back().reserve(8);
      std::vector<gxtree_item>* subs = &store->back();
      build_tree(rng, store, subs, depth + 1, next, count);
      // Set after the recursion, when the list is complete and its data no longer moves.
      // level->back() is still the parent, because the children went into subs.
      level->back().subs = subs->data();
      level->back().subcount = static_cast<unsigned>(subs->size());
    }
  }
}

using Tree = WidgetTest;

TEST_F(Tree, VisibleItemsLieInPreOrderWithoutOverlapping) {
  TreeScript ts;
  tree_script = &ts;
  for (uint32_t seed = 1; seed <= 60; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    // Each seed fixes the hierarchy, the heights and the keys, so a failure can be repeated from
    // the seed in the trace.
    std::mt19937 rng(seed);
    std::vector<std::vector<gxtree_item>> store;
    store.reserve(200);
    std::vector<gxtree_item> top;
    top.reserve(8);
    int next = 1;
    build_tree(&rng, &store, &top, 1, &next, 40);
    // next ends one past the last number used, which gives at least one height to every item.
    ts.heights.assign(static_cast<size_t>(next), 1);
    for (int& h : ts.heights) {
      h = 1 + static_cast<int>(rng() % 3);
    }
    gxtree_options o{};
    o.items = top.data();
    o.count = static_cast<unsigned>(top.size());
    o.gxtreecb = tree_cb;
    o.indentcols = 2;
    // Between 8 and 15 rows for items of 1 to 3 rows each, so larger hierarchies don't fit and
    // have to scroll.
    gxplane* tp = child(8 + rng() % 8, 30);
    gxtree* t = gxtree_create(tp, &o);
    ASSERT_NE(t, nullptr);
    for (int step = 0; step < 60; ++step) {
      static const uint32_t keys[] = {GXKEY_UP,   GXKEY_DOWN, GXKEY_DOWN, GXKEY_PGDOWN,
                                      GXKEY_PGUP, GXKEY_HOME, GXKEY_END};
      const gxinput ni = key(keys[rng() % 7]);
      ASSERT_TRUE(gxtree_offer_input(t, &ni));
      // Redraws after each key, so the planes checked below belong to a completed layout.
      ASSERT_EQ(gxtree_redraw(t), 0);
      // Item planes lie inside the tree's plane, never overlap, and show the items in
      // pre-order (their numbers) top to bottom.
      std::vector<std::pair<int, const gxplane*>> planes;
      for (gxplane* c = tp->blist; c != nullptr; c = c->bnext) {
        planes.emplace_back(gxplane_y(c), c);
      }
      // Orders the planes by row, because the list of children does not promise an order from top
      // to bottom.
      std::sort(planes.begin(), planes.end());
      int end = 0;
      uintptr_t last = 0;
      for (const auto& [y, c] : planes) {
        // end is the row after the previous plane and starts at 0, so this also catches a first
        // plane that begins above the tree.
        ASSERT_GE(y, end) << "overlapping item planes";
        end = y + static_cast<int>(c->leny);
        // The numbers must rise strictly. A plane the callback has never seen is looked up as 0
        // and fails here too.
        ASSERT_GT(ts.ids[c], last) << "items out of pre-order";
        last = ts.ids[c];
      }
      // The last plane must not run past the bottom of the tree.
      ASSERT_LE(end, static_cast<int>(tp->leny));
      // The focus is visible at activerow.
      ASSERT_NE(gxtree_focused(t), nullptr);
    }
    gxtree_destroy(t);
    // Destroying the tree also took the plane it was created on.
    EXPECT_EQ(plane_count(gx), 1);
  }
  tree_script = nullptr;
}

TEST_F(Tree, MovesFollowPreOrder) {
  TreeScript ts;
  ts.heights.assign(6, 1);
  tree_script = &ts;
  // Item 1 has the children 2 and 3, and item 4 is its sibling, so the numbers again give the
  // pre-order.
  gxtree_item a_subs[] = {{reinterpret_cast<void*>(2), nullptr, 0},
                          {reinterpret_cast<void*>(3), nullptr, 0}};
  gxtree_item items[] = {{reinterpret_cast<void*>(1), a_subs, 2},
                         {reinterpret_cast<void*>(4), nullptr, 0}};
  gxtree_options o{};
  o.items = items;
  o.count = 2;
  o.gxtreecb = tree_cb;
  gxtree* t = gxtree_create(child(10, 10), &o);
  ASSERT_NE(t, nullptr);
  // Steps don't wrap: going back from the first item stays on it, just as going on from the last
  // one below stays on 4.
  EXPECT_EQ(gxtree_prev(t), reinterpret_cast<void*>(1));
  EXPECT_EQ(gxtree_next(t), reinterpret_cast<void*>(2));
  EXPECT_EQ(gxtree_next(t), reinterpret_cast<void*>(3));
  EXPECT_EQ(gxtree_next(t), reinterpret_cast<void*>(4));
  EXPECT_EQ(gxtree_next(t), reinterpret_cast<void*>(4));
  EXPECT_EQ(gxtree_prev(t), reinterpret_cast<void*>(3));
  const gxinput home = key(GXKEY_HOME);
  EXPECT_TRUE(gxtree_offer_input(t, &home));
  EXPECT_EQ(gxtree_focused(t), reinterpret_cast<void*>(1));
  const gxinput end = key(GXKEY_END);
  EXPECT_TRUE(gxtree_offer_input(t, &end));
  EXPECT_EQ(gxtree_focused(t), reinterpret_cast<void*>(4));
  EXPECT_EQ(gxtree_goto(t, nullptr, nullptr), nullptr);
  gxtree_destroy(t);
  tree_script = nullptr;
}

TEST_F(Tree, RefusalsTakeThePlane) {
  // A null curry can't be told from the null that the tree's calls return for no item, and it is
  // refused.
  gxtree_item bad[] = {{nullptr, nullptr, 0}};
  gxtree_item one[] = {{reinterpret_cast<void*>(1), nullptr, 0}};
  // Each case differs from a valid tree in one respect, and the logged message tells which check
  // refused it.
  struct Case {
    const char* name;
    gxtree_options o;
    const char* message;
  };
  const Case cases[] = {
      {"empty", {one, 0, tree_cb, 0, 0}, "Can't create empty tree"},
      {"no callback", {one, 1, nullptr, 0, 0}, "Can't use NULL callback"},
      {"negative indent", {one, 1, tree_cb, -1, 0}, "Can't indent negative columns"},
      {"NULL curry", {bad, 1, tree_cb, 0, 0}, "Couldn't prepare gxtree"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gxplane* n = child(5, 5);
    LogCapture log(GXLOGLEVEL_ERROR);
    EXPECT_EQ(gxtree_create(n, &c.o), nullptr);
    EXPECT_NE(log.text().find(c.message), std::string::npos);
    // The refused call has destroyed n, so the test must not destroy it again.
    EXPECT_EQ(plane_count(gx), 1);
  }
}

// ---- destruction, every way ----

int noop_tablet(gxtablet* t, bool) {
  (void)t;
  return 1;
}

// Makes one widget on a plane (a child of parent) and returns a destroy of it.
struct Maker {
  const char* name;
  // Builds the widget on n and returns a closure that destroys it, so the table can hold widgets
  // of unrelated types.
  std::function<std::function<void()>(gxplane* n)> make;
  bool bound;  // destroying the plane destroys the widget
};

TEST_F(InputWidgets, DestructionTable) {
  // Static, so that the lambdas below, which capture nothing, can use it by name.
  static gxmenu_section secs[] = {{"File", 4, kFileItems, {}}};
  static TreeScript ts;
  ts.heights.assign(4, 1);
  tree_script = &ts;
  const Maker makers[] = {
      {"reel",
       [](gxplane* n) {
         gxreel* r = gxreel_create(n, nullptr);
         for (int i = 0; i < 5; ++i) {
           (void)gxreel_add(r, nullptr, nullptr, noop_tablet, nullptr);
         }
         return std::function<void()>([r] { gxreel_destroy(r); });
       },
       true},
      {"menu",
       [](gxplane* n) {
         const gxmenu_options o = menu_opts(secs, 1);
         gxmenu* m = gxmenu_create(n, &o);
         (void)gxmenu_unroll(m, 0);
         return std::function<void()>([m] { gxmenu_destroy(m); });
       },
       true},
      {"selector",
       [](gxplane* n) {
         gxselector_options o{};
         o.items = kTen;
         gxselector* s = gxselector_create(n, &o);
         return std::function<void()>([s] { gxselector_destroy(s, nullptr); });
       },
       true},
      {"multiselector",
       [](gxplane* n) {
         const gxmselector_item items[] = {{"a", "b", true}, {nullptr, nullptr, false}};
         gxmultiselector_options o{};
         o.items = items;
         gxmultiselector* s = gxmultiselector_create(n, &o);
         return std::function<void()>([s] { gxmultiselector_destroy(s); });
       },
       true},
      {"reader",
       [](gxplane* n) {
         gxreader* r = gxreader_create(n, nullptr);
         (void)gxreader_write_egc(r, "x");
         return std::function<void()>([r] { gxreader_destroy(r, nullptr); });
       },
       true},
      {"tree",
       [](gxplane* n) {
         // The tree lives on after this lambda returns, and static storage keeps its items valid
         // for that long.
         static gxtree_item items[] = {{reinterpret_cast<void*>(1), nullptr, 0},
                                       {reinterpret_cast<void*>(2), nullptr, 0}};
         gxtree_options o{};
         o.items = items;
         o.count = 2;
         o.gxtreecb = tree_cb;
         gxtree* t = gxtree_create(n, &o);
         return std::function<void()>([t] { gxtree_destroy(t); });
       },
       false},
  };
  // The four ways: the widget's own destroy call, destroying its plane, destroying the parent with
  // everything below it, and leaving the widget to the end of the context.
  enum How { kDirect, kPlane, kParentFamily, kStop };
  for (const Maker& mk : makers) {
    for (How how : {kDirect, kPlane, kParentFamily, kStop}) {
      SCOPED_TRACE(testing::Message() << mk.name << " way " << how);
      // A new context for every pair of widget and way, since ending the context is itself one of
      // the ways.
      glyphane* g = offline_context(24, 80);
      ASSERT_NE(g, nullptr);
      FILE* devnull = fopen("/dev/null", "w");
      // Whatever the context writes to its terminal goes to the null device.
      g->ttyfp = devnull;
      g->tcache.caps.utf8 = true;
      const gxplane_options po = offline_opts(20, 40, 1, 1);
      gxplane* parent = gxplane_create(glyphane_stdplane(g), &po);
      const gxplane_options wo = offline_opts(18, 38, 1, 1);
      gxplane* n = gxplane_create(parent, &wo);
      std::function<void()> destroy = mk.make(n);
      // The menu makes a plane of its own below n, while the other widgets take over n itself.
      gxplane* wp = mk.name == std::string("menu") ? n->blist : n;
      ASSERT_GT(static_cast<int>(g->stats.s.planes), 2);
      switch (how) {
        case kDirect:
          destroy();
          break;
        case kPlane:
          if (mk.bound) {
            EXPECT_EQ(gxplane_destroy(wp), 0);
          } else {
            // Destroying just the plane would leave an unbound tree without one, so it is
            // destroyed through its own call.
            destroy();
          }
          break;
        case kParentFamily:
          if (mk.bound) {
            EXPECT_EQ(gxplane_destroy_family(parent), 0);
            // The parent went with its family, and the count expected below depends on knowing
            // that.
            parent = nullptr;
          } else {
            destroy();
          }
          break;
        case kStop:
          if (!mk.bound) {
            destroy();  // the unbound tree is destroyed directly before the context stops
          }
          break;
      }
      // Checks the context right after the destruction and before it is freed; an empty string
      // means no complaint.
      EXPECT_EQ(offline_check(g), "");
      if (how != kStop) {
        // The standard plane and the parent remain, and the menu's parent plane n: the
        // widget's own planes are all gone.
        const bool menu = mk.name == std::string("menu");
        // For a reel destroyed directly this gives 1 + 1 + 0 = 2. A menu leaves n as well, so 3.
        // When the parent's family is destroyed only the standard plane stays, so 1.
        const int want = 1 + (parent != nullptr ? 1 : 0) + (menu && parent != nullptr ? 1 : 0);
        EXPECT_EQ(static_cast<int>(g->stats.s.planes), want);
      }
      offline_context_free(g);  // drops every plane left, widgets first
      // Closed after the context, which holds the stream as its terminal until it is freed.
      fclose(devnull);
    }
  }
  tree_script = nullptr;
}

// ---- bad input to every widget ----

TEST_F(InputWidgets, EveryKeyAndStrayClickToEveryWidget) {
  static gxmenu_section secs[] = {
      {"File", 4, kFileItems, {}}, {nullptr, 0, nullptr, {}}, {"More", 3, kMoreItems, {}}};
  TreeScript ts;
  // Two rows per item are more than the tree's plane of one row can hold, so the layout is
  // exercised at its tightest too.
  ts.heights.assign(4, 2);
  tree_script = &ts;
  const gxmenu_options mo = menu_opts(secs, 3);
  gxmenu* menu = gxmenu_create(stdn, &mo);
  gxreel* reel = gxreel_create(child(10, 20, 5, 40), nullptr);
  (void)gxreel_add(reel, nullptr, nullptr, noop_tablet, nullptr);
  gxselector_options so{};
  so.items = kTen;
  gxselector* sel = gxselector_create(child(1, 1, 5, 5), &so);
  const gxmselector_item mitems[] = {{"a", "b", true}, {nullptr, nullptr, false}};
  gxmultiselector_options mso{};
  mso.items = mitems;
  gxmultiselector* ms = gxmultiselector_create(child(1, 1, 12, 5), &mso);
  gxreader* reader = gxreader_create(child(1, 1, 20, 0), nullptr);  // a 1x1 reader
  static gxtree_item titems[] = {{reinterpret_cast<void*>(1), nullptr, 0},
                                 {reinterpret_cast<void*>(2), nullptr, 0}};
  gxtree_options to{};
  to.items = titems;
  to.count = 2;
  to.gxtreecb = tree_cb;
  gxtree* tree = gxtree_create(child(1, 1, 22, 70), &to);
  ASSERT_TRUE(menu && reel && sel && ms && reader && tree);
  std::vector<uint32_t> ids;
  // Every id from the base of the special keys up to and including 501 above it, whether or not a
  // key has that id.
  for (uint32_t id = GXKEY_BASE; id <= GXKEY_BASE + 501; ++id) {
    ids.push_back(id);
  }
  // Ids outside that range: control characters, a blank, surrogates, the last code point of
  // Unicode, the first number past it and the largest id there is.
  for (uint32_t id : {0u, 1u, 8u, 0x1bu, 0x20u, 0x7fu, 0x9bu, 0xd800u, 0xdfffu, 0x10ffffu,
                      0x110000u, 0xffffffffu}) {
    ids.push_back(id);
  }
  // 514 ids, three event types and four modifier states make 6168 inputs, each passed to all the
  // widgets. The results are ignored: what counts is that the widgets come through it and the
  // checks after the loop hold.
  for (uint32_t id : ids) {
    for (gxtype_e type : {GXTYPE_UNKNOWN, GXTYPE_PRESS, GXTYPE_RELEASE}) {
      for (int mods = 0; mods < 4; ++mods) {
        gxinput ni{};
        ni.id = id;
        ni.evtype = type;
        // Bit 0 of mods is alt and bit 1 is ctrl, so the four values cover every combination of
        // the two.
        ni.alt = mods & 1;
        ni.ctrl = mods & 2;
        ni.y = id % 3 == 0 ? -7 : 1000;  // mouse reports outside every plane
        ni.x = id % 2 == 0 ? -3 : 5000;
        (void)gxmenu_offer_input(menu, &ni);
        (void)gxmenu_mouse_selected(menu, &ni, nullptr);
        (void)gxreel_offer_input(reel, &ni);
        (void)gxselector_offer_input(sel, &ni);
        (void)gxmultiselector_offer_input(ms, &ni);
        (void)gxreader_offer_input(reader, &ni);
        (void)gxtree_offer_input(tree, &ni);
      }
    }
  }
  EXPECT_EQ(gxtree_redraw(tree), 0);
  EXPECT_EQ(offline_check(gx), "");
  // The tree is not bound to its plane, so it has to be destroyed here, while tree_script still
  // points at a live script.
  gxtree_destroy(tree);
  tree_script = nullptr;
  // The rest go with the context.
}

TEST_F(InputWidgets, InvalidUtf8IsRefused) {
  // 0xc3 opens a sequence of two bytes, but '(' is no continuation byte. The valid "ok" in front
  // means that a check of the first character alone is not enough.
  const char* bad = "ok\xc3(";
  gxmenu_item items[] = {{bad, {}}};
  gxmenu_section secs[] = {{"File", 1, items, {}}};
  const gxmenu_options mo = menu_opts(secs, 1);
  EXPECT_EQ(gxmenu_create(stdn, &mo), nullptr);
  // The items are valid here and only the section's name is not, so the name needs a check of its
  // own.
  gxmenu_section badname[] = {{bad, 4, kFileItems, {}}};
  const gxmenu_options mo2 = menu_opts(badname, 1);
  EXPECT_EQ(gxmenu_create(stdn, &mo2), nullptr);
  // Here the option is valid and its description is not.
  const gxselector_item sitems[] = {{"fine", bad}, {nullptr, nullptr}};
  gxselector_options so{};
  so.items = sitems;
  EXPECT_EQ(gxselector_create(child(1, 1), &so), nullptr);
  // With no items in the list, the title is the only text that can be refused.
  gxselector_options titled{};
  titled.title = bad;
  EXPECT_EQ(gxselector_create(child(1, 1), &titled), nullptr);
  const gxmselector_item mitems[] = {{bad, nullptr, false}, {nullptr, nullptr, false}};
  gxmultiselector_options mso{};
  mso.items = mitems;
  EXPECT_EQ(gxmultiselector_create(child(1, 1), &mso), nullptr);
  gxreader* r = gxreader_create(child(1, 5), nullptr);
  {
    LogCapture log(GXLOGLEVEL_ERROR);
    // Two bytes in, the string starts right at the broken sequence.
    EXPECT_EQ(gxreader_write_egc(r, bad + 2), -1);
    EXPECT_NE(log.text().find("Fed illegal UTF-8"), std::string::npos);
  }
  gxreader_destroy(r, nullptr);
  EXPECT_EQ(plane_count(gx), 1);  // every refused widget took its plane
}

}  // namespace
