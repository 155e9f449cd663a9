// The C++ bindings in the test terminal: the context object and its singleton, the wrapper
// maps, widgets taking planes, the exceptions and their messages, and every owner destroyed
// while running, after stop, after drop_planes, after its context object and after a move
// (the sanitizer build checks that nothing leaks and nothing is freed twice).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "gxpp/Gxpp.hh"
#include "vtpty.h"

namespace {

using gxtest::Vt;

glyphane_options quiet_options() {
  glyphane_options o = gxpp::Glyphane::default_glyphane_options;
  o.flags = GXOPTION_SUPPRESS_BANNER;
  return o;
}

gxplane_options popts(int y, int x, unsigned rows, unsigned cols) {
  gxplane_options o{};
  o.y = y;
  o.x = x;
  o.rows = rows;
  o.cols = cols;
  return o;
}

// Runs body in the test terminal with a 24x80 screen; the child's status must be 0.
testing::AssertionResult in_terminal(std::function<int()> body) {
  Vt vt;
  testing::AssertionResult started = vt.start(std::move(body));
  if (!started) {
    return started;
  }
  return vt.finish(0, gxtest::Millis{20000});
}

template <class E, class F>
std::string message_of(F&& f) {
  try {
    f();
  } catch (const E& e) {
    return e.what();
  } catch (...) {
    return "another exception";
  }
  return "no exception";
}

int one_row_tablet(gxtablet* t, bool) {
  gxplane* p = gxtablet_plane(t);
  return p != nullptr && gxplane_putstr_yx(p, 0, 0, "tab") > 0 ? 1 : 0;
}

size_t plane_entries() {
  const std::lock_guard<std::mutex> lock(gxpp::Plane::plane_map_mutex);
  return gxpp::Plane::plane_map ? gxpp::Plane::plane_map->size() : 0;
}

size_t tablet_entries() {
  const std::lock_guard<std::mutex> lock(gxpp::GxTablet::tablet_map_mutex);
  return gxpp::GxTablet::tablet_map ? gxpp::GxTablet::tablet_map->size() : 0;
}

static_assert(std::is_same_v<decltype(gxpp::Glyphane::_instance), std::atomic<gxpp::Glyphane*>>,
              "the singleton is read while another thread may write it");
static_assert(!std::is_copy_constructible_v<gxpp::Glyphane> &&
              !std::is_move_constructible_v<gxpp::Glyphane>);
static_assert(!std::is_copy_constructible_v<gxpp::Plane> &&
              std::is_nothrow_move_constructible_v<gxpp::Plane>);
static_assert(!std::is_copy_constructible_v<gxpp::GxReel> &&
              std::is_nothrow_move_constructible_v<gxpp::GxReel>);
static_assert(!std::is_copy_assignable_v<gxpp::Palette> &&
              std::is_nothrow_move_assignable_v<gxpp::Palette>);

// ---- the context object ----

TEST(Bindings, OneContextAtATimeAndItsSingleton) {
  ASSERT_TRUE(in_terminal([] {
    auto* first = new gxpp::Glyphane(quiet_options());
    EXPECT_EQ(gxpp::Glyphane::_instance.load(), first);
    EXPECT_EQ(&gxpp::Glyphane::get_instance(), first);
    EXPECT_EQ(message_of<gxpp::init_error>([] { gxpp::Glyphane second(quiet_options()); }),
              "glyphane failed to initialize");
    EXPECT_EQ(gxpp::Glyphane::_instance.load(), first);
    EXPECT_TRUE(first->stop());
    EXPECT_EQ(gxpp::Glyphane::_instance.load(), nullptr);
    EXPECT_TRUE(first->is_glyphane_stopped());
    EXPECT_EQ(message_of<gxpp::invalid_state_error>([first] { first->stop(); }),
              "glyphane++ is in an invalid state (already stopped?)");
    EXPECT_EQ(message_of<gxpp::invalid_state_error>([first] { first->render(); }),
              "glyphane++ is in an invalid state (already stopped?)");
    delete first;  // stopped already: nothing further
    gxpp::Glyphane third(quiet_options());
    EXPECT_EQ(gxpp::Glyphane::_instance.load(), &third);
    return testing::Test::HasFailure() ? 1 : 0;
  }));
}

TEST(Bindings, AContextThatCannotStartThrowsAndLeavesNothingHeld) {
  ASSERT_TRUE(in_terminal([] {
    const int saved = dup(1);
    const int devnull = open("/dev/null", O_WRONLY | O_CLOEXEC);
    dup2(devnull, 1);  // output that is no terminal: start-up refuses before any byte
    EXPECT_EQ(message_of<gxpp::init_error>([] { gxpp::Glyphane g(quiet_options()); }),
              "glyphane failed to initialize");
    dup2(saved, 1);
    close(devnull);
    close(saved);
    EXPECT_EQ(gxpp::Glyphane::_instance.load(), nullptr);
    EXPECT_TRUE(gxpp::Glyphane::init_mutex.try_lock());
    gxpp::Glyphane::init_mutex.unlock();
    // The next start works.
    gxpp::Glyphane g(quiet_options());
    EXPECT_EQ(gxpp::Glyphane::_instance.load(), &g);
    return testing::Test::HasFailure() ? 1 : 0;
  }));
}

TEST(Bindings, WithoutAContextWrappersThatNeedOneThrow) {
  struct Case {
    const char* name;
    std::function<void()> use;
  };
  const Case cases[] = {
      {"get_instance", [] { gxpp::Glyphane::get_instance(); }},
      {"a plane on the standard plane", [] { gxpp::Plane p(1, 1, 0, 0); }},
      {"a palette", [] { gxpp::Palette p; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(message_of<gxpp::invalid_state_error>(c.use), "Glyphane instance not found.");
  }
  gxpp::Cell cell;  // needs no context
  EXPECT_FALSE(cell.is_double_wide());
}

// ---- the wrapper maps ----

TEST(Bindings, MapLookupsReturnOneWrapperUntilUnmapped) {
  ASSERT_TRUE(in_terminal([] {
    gxpp::Glyphane g(quiet_options());
    EXPECT_EQ(gxpp::Plane::map_plane(nullptr), nullptr);
    gxpp::Plane owner(3, 10, 1, 1);
    EXPECT_TRUE(owner.is_valid());
    // An owner is its own plane's entry, and a move re-points it.
    EXPECT_EQ(gxpp::Plane::map_plane(owner), &owner);
    gxpp::Plane moved(std::move(owner));
    EXPECT_FALSE(owner.is_valid());
    EXPECT_EQ(owner.putstr("x"), -1);
    EXPECT_EQ(gxpp::Plane::map_plane(moved), &moved);
    // A child's parent is the owner wrapper itself.
    gxpp::Plane child(moved, 1, 1, 0, 0);
    EXPECT_EQ(child.get_parent(), &moved);

    const gxplane_options no = popts(0, 0, 1, 1);
    gxplane* native = gxplane_create(moved, &no);
    gxpp::Plane* a = gxpp::Plane::map_plane(native);
    EXPECT_EQ(gxpp::Plane::map_plane(native), a);
    gxpp::Plane::unmap_plane(a);
    gxpp::Plane* b = gxpp::Plane::map_plane(native);
    EXPECT_NE(b, nullptr);
    delete a;  // unmapped: the caller's now; a view destroys nothing
    EXPECT_EQ(b->putstr("y"), 1);
    EXPECT_TRUE(g.stop());
    // Stop dropped every entry and freed the wrappers the bindings made (b among them).
    EXPECT_EQ(plane_entries(), 0u);
    EXPECT_FALSE(moved.is_valid());
    return testing::Test::HasFailure() ? 1 : 0;
  }));
}

// ---- widgets and their planes ----

TEST(Bindings, AReelTakesItsPlaneOnceAndDrawsNoBorderByDefault) {
  Vt vt;
  ASSERT_TRUE(vt.start([] {
    gxpp::Glyphane g(quiet_options());
    gxpp::Plane plane(8, 30, 1, 2);
    gxreel_options bad{};
    bad.bordermask = 0x10;  // refused before the plane is touched
    EXPECT_EQ(message_of<gxpp::init_error>([&] { gxpp::GxReel r(&plane, &bad); }),
              "Glyphane failed to create a new gxreel");
    EXPECT_TRUE(plane.is_valid());
    EXPECT_EQ(message_of<gxpp::invalid_argument>([] { gxpp::GxReel r(nullptr); }),
              "'plane' must be a valid pointer");

    gxpp::GxReel* reel = plane.gxreel_create();
    EXPECT_FALSE(plane.is_valid());
    const std::string taken =
        "Invalid Plane object passed in 'plane'. Widgets must not reuse the same plane.";
    EXPECT_EQ(message_of<gxpp::invalid_argument>([&] { gxpp::GxReel again(&plane); }), taken);
    EXPECT_EQ(message_of<gxpp::invalid_argument>([&] { gxpp::Selector s(&plane); }), taken);
    EXPECT_EQ(
        message_of<gxpp::invalid_argument>([] { delete new gxpp::GxTablet(nullptr, nullptr); }),
        "'t' must be a valid pointer");

    // Eight one-row tablets on a reel of eight rows: those past the bottom have no plane.
    std::vector<gxpp::GxTablet*> tabs;
    for (int i = 0; i < 12; ++i) {
      tabs.push_back(reel->add(nullptr, nullptr, one_row_tablet));
    }
    EXPECT_EQ(reel->get_tabletcount(), 12);
    int hidden = 0;
    for (gxpp::GxTablet* t : tabs) {
      if (gxtablet_plane(*t) == nullptr) {
        ++hidden;
        EXPECT_EQ(t->get_plane(), nullptr);
      } else {
        EXPECT_NE(t->get_plane(), nullptr);
      }
    }
    EXPECT_GT(hidden, 0);
    EXPECT_EQ(reel->get_plane()->get_dim_y(), 8u);
    // Deleting a tablet frees its wrapper and its entry.
    const size_t before = tablet_entries();
    EXPECT_EQ(reel->del(tabs.back()), 0);
    EXPECT_EQ(tablet_entries(), before - 1);
    EXPECT_TRUE(g.render());
    fprintf(stderr, "drawn\n");
    gxinput ni;
    g.get(true, &ni);
    delete reel;
    EXPECT_EQ(tablet_entries(), 0u);
    return testing::Test::HasFailure() ? 1 : 0;
  }));
  ASSERT_TRUE(vt.wait_stderr("drawn\n"));
  ASSERT_TRUE(vt.wait_text("tab"));
  // No reel border: a border would take the reel's first row (screen row 1) and its first
  // column on every row; the tablets' own borders are all there is.
  EXPECT_EQ(vt.row_text(1), "") << vt.screen_text();
  for (int row = 1; row < 9; ++row) {
    const std::string left = vt.cell(row, 2).text;
    EXPECT_TRUE(left == "" || left == "\u256d" || left == "\u2502" || left == "\u2570")
        << row << ": " << left;
  }
  EXPECT_NE(vt.screen_text().find("tab"), std::string::npos);
  ASSERT_TRUE(vt.send("q"));
  ASSERT_TRUE(vt.finish());
}

TEST(Bindings, AnOwnerNeverFollowsAContextObjectThatIsGone) {
  ASSERT_TRUE(in_terminal([] {
    auto g = std::make_unique<gxpp::Glyphane>(quiet_options());
    gxpp::Plane plane(nullptr, popts(0, 0, 2, 2), g.get());
    gxpp::Plane std_view(glyphane_stdplane(*g), g.get());
    EXPECT_FALSE(std_view.get_dim_y() == 0);
    gxpp::GxReel reel(&plane);
    EXPECT_NE(reel.add(nullptr, nullptr, one_row_tablet), nullptr);
    g.reset();  // the object is gone; the wrappers still point at it
    gxpp::Plane after(glyphane_stdplane(nullptr) /* null: a view of nothing */, nullptr);
    EXPECT_FALSE(after.is_valid());
    // Resolving the context reads only the run each wrapper recorded.
    EXPECT_EQ(message_of<gxpp::invalid_state_error>([&] { gxpp::Palette p(nullptr); }),
              "Glyphane instance not found.");
    EXPECT_EQ(tablet_entries(), 0u);
    EXPECT_EQ(plane_entries(), 0u);
    return testing::Test::HasFailure() ? 1 : 0;
  }));
}

TEST(Bindings, AStyledLineWrittenThroughAPlane) {
  Vt vt;
  ASSERT_TRUE(vt.start([] {
    gxpp::Glyphane g(quiet_options());
    gxpp::Plane* stdn = g.get_stdplane();
    stdn->styles_on(gxpp::CellStyle::Bold | gxpp::CellStyle::Italic);
    stdn->set_fg_rgb8(0x10, 0x80, 0xf0);
    EXPECT_EQ(stdn->printf(2, gxpp::GXAlign::Center, "%s %d", "bound", 17), 8);
    EXPECT_TRUE(g.render());
    gxinput ni;
    g.get(true, &ni);
    return 0;
  }));
  ASSERT_TRUE(vt.wait_text("bound 17"));
  const gxtest::Cell c = vt.cell(2, 36);
  EXPECT_EQ(c.text, "b");
  EXPECT_TRUE(c.bold);
  EXPECT_TRUE(c.italic);
  EXPECT_EQ(c.fg, (gxtest::Rgb{0x10, 0x80, 0xf0}));
  ASSERT_TRUE(vt.send("q"));
  ASSERT_TRUE(vt.finish());
}

// ---- owners and their lifetimes ----

enum class End { Running, AfterStop, AfterDropPlanes, AfterContextObject, AfterMove };

const char* end_name(End e) {
  switch (e) {
    case End::Running:
      return "destroyed while running";
    case End::AfterStop:
      return "destroyed after stop";
    case End::AfterDropPlanes:
      return "destroyed after drop_planes";
    case End::AfterContextObject:
      return "destroyed after its context object";
    case End::AfterMove:
      return "moved, then both destroyed";
  }
  return "?";
}

// Makes an owner of the kind make returns, ends it as `end` says, and checks that the context
// stops cleanly with the maps empty. Leaks and double frees are the sanitizers' to find.
template <class Make>
void exercise(Make make, End end) {
  SCOPED_TRACE(end_name(end));
  auto g = std::make_unique<gxpp::Glyphane>(quiet_options());
  using Owner = decltype(make(*g));
  std::optional<Owner> owner;
  owner.emplace(make(*g));
  ASSERT_TRUE(owner->is_valid());
  switch (end) {
    case End::Running:
      owner.reset();
      EXPECT_TRUE(g->render());
      EXPECT_TRUE(g->stop());
      break;
    case End::AfterStop:
      EXPECT_TRUE(g->stop());
      owner.reset();
      break;
    case End::AfterDropPlanes:
      g->drop_planes();
      owner.reset();
      EXPECT_TRUE(g->render());
      EXPECT_TRUE(g->stop());
      break;
    case End::AfterContextObject:
      g.reset();
      owner.reset();
      break;
    case End::AfterMove: {
      Owner moved(std::move(*owner));
      EXPECT_FALSE(owner->is_valid());
      EXPECT_TRUE(moved.is_valid());
      Owner assigned = make(*g);
      assigned = std::move(moved);  // the old one of `assigned` is destroyed here
      EXPECT_FALSE(moved.is_valid());
      owner.reset();
      EXPECT_TRUE(g->render());
      break;
    }
  }
  g.reset();
  EXPECT_EQ(plane_entries(), 0u);
  EXPECT_EQ(tablet_entries(), 0u);
}

template <class Make>
int every_end(Make make) {
  for (End e : {End::Running, End::AfterStop, End::AfterDropPlanes, End::AfterContextObject,
                End::AfterMove}) {
    exercise(make, e);
  }
  return testing::Test::HasFailure() ? 1 : 0;
}

gxpp::Plane some_plane() { return gxpp::Plane(6, 30, 2, 2); }

TEST(BindingsOwners, Planes) {
  ASSERT_TRUE(in_terminal([] {
    return every_end([](gxpp::Glyphane&) {
      gxpp::Plane p = some_plane();
      p.putstr("owned");
      return p;
    });
  }));
  ASSERT_TRUE(in_terminal([] {
    return every_end([](gxpp::Glyphane&) {
      gxpp::Plane p = some_plane();
      return p.dup();  // the duplicate owns its own plane; the source goes here
    });
  }));
}

TEST(BindingsOwners, Reels) {
  ASSERT_TRUE(in_terminal([] {
    return every_end([](gxpp::Glyphane&) {
      gxpp::Plane p = some_plane();
      gxpp::GxReel reel(&p);
      reel.add(nullptr, nullptr, one_row_tablet);
      reel.add(nullptr, nullptr, one_row_tablet);
      reel.get_plane();
      reel.get_focused()->get_plane();
      return reel;
    });
  }));
}

TEST(BindingsOwners, SelectorsAndMenus) {
  static const gxselector_item items[] = {{"one", "first"}, {"two", "second"}, {nullptr, nullptr}};
  ASSERT_TRUE(in_terminal([] {
    return every_end([](gxpp::Glyphane&) {
      gxpp::Plane p = some_plane();
      gxselector_options o{};
      o.items = items;
      gxpp::Selector s(&p, &o);
      s.get_plane();
      return s;
    });
  }));
  static const gxmselector_item mitems[] = {{"one", "first", false}, {nullptr, nullptr, false}};
  ASSERT_TRUE(in_terminal([] {
    return every_end([](gxpp::Glyphane&) {
      gxpp::Plane p(12, 40, 1, 1);
      gxmultiselector_options o{};
      o.items = mitems;
      return gxpp::MultiSelector(&p, &o);
    });
  }));
  static gxmenu_item file_items[] = {{"open", {}}, {"quit", {}}};
  static gxmenu_section sections[] = {{"file", 2, file_items, {}}};
  ASSERT_TRUE(in_terminal([] {
    return every_end([](gxpp::Glyphane& g) {
      gxmenu_options o{};
      o.sections = sections;
      o.sectioncount = 1;
      gxpp::Menu m(g.get_stdplane(), &o);
      m.get_plane();
      return m;
    });
  }));
}

int ignore_data(gxfdplane*, const void*, size_t, void*) { return 0; }
int ignore_done(gxfdplane*, int, void*) { return 0; }

// Descriptor and subprocess planes run apart from the planes: their wrappers stop the reader
// (and reap the child) whatever became of the context. They write to the standard plane, which
// outlives them while the context runs.
TEST(BindingsOwners, DescriptorAndSubprocessPlanes) {
  ASSERT_TRUE(in_terminal([] {
    return every_end([](gxpp::Glyphane& g) {
      int fds[2];
      EXPECT_EQ(pipe2(fds, O_CLOEXEC), 0);
      gxpp::FDPlane f(g.get_stdplane(), fds[0], ignore_data, ignore_done);
      close(fds[1]);
      return f;
    });
  }));
  ASSERT_TRUE(in_terminal([] {
    return every_end([](gxpp::Glyphane& g) {
      static const char* const argv[] = {"sleep", "5", nullptr};
      return gxpp::Subproc(g.get_stdplane(), "sleep", argv, true, ignore_data, ignore_done);
    });
  }));
}

TEST(BindingsOwners, Palettes) {
  ASSERT_TRUE(in_terminal([] {
    return every_end([](gxpp::Glyphane&) {
      gxpp::Palette p;
      p.set(3, 10, 20, 30);
      return p;
    });
  }));
}

}  // namespace
