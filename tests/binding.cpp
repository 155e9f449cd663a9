// The binding tree and the z-order: moving planes up and down, alone or with their family,
// and binding them to other parents, in the same pile or across piles.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "offline.h"

namespace {

gxplane_options Opts(int y = 0, int x = 0) { return offline_opts(2, 2, y, x); }

// The pile's planes from the top down.
std::vector<gxplane*> ZOrder(gxplane* n) {
  // Any plane of the pile will do as the argument, since the walk starts from the pile's top and
  // ends at the null below its bottom plane.
  std::vector<gxplane*> order;
  for (gxplane* p = gxpile_top(n); p != nullptr; p = gxplane_below(p)) {
    order.push_back(p);
  }
  return order;
}

class Binding : public OfflineTest {
 protected:
  // A new plane goes to the top of its parent's pile, however deep the parent lies. The starting
  // orders in the tests below follow from the order of creation alone.
  gxplane* Child(gxplane* parent, int y = 0, int x = 0) {
    gxplane_options o = Opts(y, x);
    gxplane* n = gxplane_create(parent, &o);
    EXPECT_NE(n, nullptr);
    return n;
  }
  // A root plane in a pile of its own, bound to itself.
  gxplane* Root(int y = 0, int x = 0) {
    gxplane_options o = Opts(y, x);
    gxplane* n = gxpile_create(gx, &o);
    EXPECT_NE(n, nullptr);
    return n;
  }
};

TEST_F(Binding, MovingAboveAndBelow) {
  gxplane* a = Child(stdn);
  gxplane* b = Child(stdn);
  gxplane* c = Child(stdn);
  using V = std::vector<gxplane*>;
  ASSERT_EQ(ZOrder(stdn), (V{c, b, a, stdn}));
  // A plane can't be placed relative to itself, which is an error. A move to where the plane
  // already lies succeeds and changes nothing.
  EXPECT_EQ(gxplane_move_above(a, a), -1);
  EXPECT_EQ(gxplane_move_below(a, a), -1);
  EXPECT_EQ(gxplane_move_above(b, a), 0);  // a is directly below b already
  EXPECT_EQ(ZOrder(stdn), (V{c, b, a, stdn}));
  EXPECT_EQ(gxplane_move_above(a, c), 0);
  EXPECT_EQ(ZOrder(stdn), (V{a, c, b, stdn}));
  // The standard plane has no fixed depth: others may go below it.
  EXPECT_EQ(gxplane_move_below(a, stdn), 0);
  EXPECT_EQ(ZOrder(stdn), (V{c, b, stdn, a}));
  EXPECT_EQ(gxplane_move_bottom(a), 0);  // already the bottom
  EXPECT_EQ(ZOrder(stdn), (V{c, b, stdn, a}));
  EXPECT_EQ(gxplane_move_top(a), 0);
  EXPECT_EQ(ZOrder(stdn), (V{a, c, b, stdn}));
  EXPECT_EQ(gxplane_move_top(a), 0);
  EXPECT_EQ(gxplane_move_below(c, a), 0);  // a is directly above c already
  EXPECT_EQ(gxplane_move_below(stdn, b), 0);
  EXPECT_EQ(ZOrder(stdn), (V{a, c, b, stdn}));
  EXPECT_EQ(gxplane_move_bottom(c), 0);
  EXPECT_EQ(ZOrder(stdn), (V{a, b, stdn, c}));
  EXPECT_EQ(gxpile_bottom(a), c);
  gxplane* other = Root();
  // The z-order belongs to one pile, so a plane of another pile can't serve as the reference, and
  // the refused move leaves the order alone.
  EXPECT_EQ(gxplane_move_above(a, other), -1);
  EXPECT_EQ(gxplane_move_below(a, other), -1);
  EXPECT_EQ(ZOrder(stdn), (V{a, b, stdn, c}));
  EXPECT_EQ(gxplane_move_above(nullptr, a), -1);
  EXPECT_EQ(gxplane_move_below(nullptr, nullptr), -1);
}

TEST_F(Binding, FamilyMovesKeepDescendantsBesideTheirAncestor) {
  gxplane* p = Child(stdn);
  gxplane* below = Child(p);
  gxplane* x = Child(stdn);
  gxplane* y = Child(stdn);
  gxplane* above = Child(p);
  gxplane* grand = Child(above);
  using V = std::vector<gxplane*>;
  // Arrange: grand, above, y, p, x, below, std.
  ASSERT_EQ(gxplane_move_below(below, x), 0);
  // Creation left grand, above, y, x, below, p, stdn. This is the move that changes it, lifting p
  // over x and below; the moves before and after find their planes already in place.
  ASSERT_EQ(gxplane_move_below(p, y), 0);
  ASSERT_EQ(gxplane_move_above(x, below), 0);
  ASSERT_EQ(ZOrder(stdn), (V{grand, above, y, p, x, below, stdn}));
  // Descendants keep their side of p: grand and above stay over it and below stays under it. So
  // below, not p, ends up next to stdn, and y and x close up at the top.
  EXPECT_EQ(gxplane_move_family_above(p, stdn), 0);
  EXPECT_EQ(ZOrder(stdn), (V{y, x, grand, above, p, below, stdn}));
  EXPECT_EQ(gxplane_move_family_top(p), 0);
  EXPECT_EQ(ZOrder(stdn), (V{grand, above, p, below, y, x, stdn}));
  EXPECT_EQ(gxplane_move_family_below(p, stdn), 0);
  EXPECT_EQ(ZOrder(stdn), (V{y, x, stdn, grand, above, p, below}));
  EXPECT_EQ(gxplane_move_family_above(p, nullptr), 0);  // p to the bottom, family around it
  EXPECT_EQ(ZOrder(stdn), (V{y, x, stdn, grand, above, p, below}));
  gxplane* other = Root();
  EXPECT_EQ(gxplane_move_family_above(p, other), -1);
  EXPECT_EQ(ZOrder(stdn), (V{y, x, stdn, grand, above, p, below}));
  EXPECT_EQ(gxplane_move_family_below(nullptr, p), -1);
}

TEST_F(Binding, ReparentingToTheCurrentParentChangesNothing) {
  gxplane* a = Child(stdn);
  LogCapture log;
  // Asking for the parent it already has returns the plane, not null, so callers needn't check for
  // this case first.
  EXPECT_EQ(gxplane_reparent(a, stdn), a);
  EXPECT_NE(log.text().find("Won't reparent plane to itself"), std::string::npos);
  EXPECT_EQ(gxplane_reparent_family(a, stdn), a);
  EXPECT_EQ(gxplane_parent(a), stdn);
}

TEST_F(Binding, ReparentingRefusals) {
  gxplane* a = Child(stdn);
  gxplane* b = Child(a);
  gxplane* c = Child(b);
  gxplane* r = Root();
  gxplane* rc = Child(r);
  // A second context, to have a parent that is valid but foreign. It is freed only after the loop,
  // because the last case uses its standard plane.
  glyphane* other = offline_context(5, 5);
  ASSERT_NE(other, nullptr);
  // fn selects the move alone or with the family. The refusals for going below itself concern the
  // family move, where the new parent would move along with the plane and close a loop.
  struct Case {
    const char* name;
    gxplane* (*fn)(gxplane*, gxplane*);
    gxplane* n;
    gxplane* parent;
    const char* message;
  } const cases[] = {
      {"standard plane", gxplane_reparent, stdn, a, "Won't reparent standard plane"},
      {"standard plane, family", gxplane_reparent_family, stdn, a, "Won't reparent standard"},
      {"under own grandchild", gxplane_reparent_family, a, c, "below itself"},
      {"under own child", gxplane_reparent_family, a, b, "below itself"},
      {"root under itself", gxplane_reparent_family, r, r, "below itself"},
      {"root under its child", gxplane_reparent_family, r, rc, "below itself"},
      {"null plane", gxplane_reparent, nullptr, a, "invalid NULL plane"},
      {"null parent", gxplane_reparent_family, a, nullptr, "invalid NULL plane"},
      {"other context", gxplane_reparent, a, glyphane_stdplane(other), "another context"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // A new capture for each case, so that a message from an earlier one can't satisfy the search.
    LogCapture log;
    EXPECT_EQ(k.fn(k.n, k.parent), nullptr);
    EXPECT_NE(log.text().find(k.message), std::string::npos) << log.text();
    EXPECT_EQ(offline_check(gx), "");
  }
  // After all the refusals each binding is still the one made at the start.
  EXPECT_EQ(gxplane_parent(a), stdn);
  EXPECT_EQ(gxplane_parent(b), a);
  EXPECT_EQ(gxplane_parent(c), b);
  EXPECT_EQ(gxplane_parent(rc), r);
  offline_context_free(other);
}

TEST_F(Binding, ReparentingAloneHandsTheChildrenToTheOldParent) {
  gxplane* a = Child(stdn);
  gxplane* b = Child(a);
  gxplane* c = Child(a);
  gxplane* d = Child(stdn);
  // a leaves stdn for d without its family, so b and c pass to stdn, the parent a had until now,
  // and a's own list of children ends up empty.
  EXPECT_EQ(gxplane_reparent(a, d), a);
  EXPECT_EQ(gxplane_parent(a), d);
  EXPECT_EQ(a->blist, nullptr);
  EXPECT_EQ(gxplane_parent(b), stdn);
  EXPECT_EQ(gxplane_parent(c), stdn);
  // Alone, a plane may go below its former child.
  EXPECT_EQ(gxplane_reparent(a, b), a);
  EXPECT_EQ(gxplane_parent(a), b);
  EXPECT_EQ(offline_pile_count(gx), 1);
}

TEST_F(Binding, ReparentingARootAloneLeavesItsChildrenAsRoots) {
  gxplane* r = Root();
  gxplane* k1 = Child(r);
  gxplane* k2 = Child(r);
  // Kept now, because r->pile is another pile after the move.
  gxpile* pile = r->pile;
  EXPECT_EQ(gxplane_reparent(r, stdn), r);
  EXPECT_EQ(gxplane_parent(r), stdn);
  EXPECT_EQ(r->pile, stdn->pile);
  // A root has no parent to take its children, so each becomes its own parent. Both stay in the
  // old pile, which therefore has two roots and lives on.
  EXPECT_EQ(gxplane_parent(k1), k1);
  EXPECT_EQ(gxplane_parent(k2), k2);
  EXPECT_EQ(k1->pile, pile);
  EXPECT_EQ(k2->pile, pile);
  EXPECT_EQ(offline_pile_count(gx), 2);
}

TEST_F(Binding, FamilyToItselfStartsANewPile) {
  // Each offset is relative to the parent, so c lies at row 1 + 1 + 1 = 3 of the screen. The check
  // further down expects the same 3 after a has become a root.
  gxplane* a = Child(stdn, 1, 1);
  gxplane* b = Child(a, 1, 1);
  gxplane* c = Child(b, 1, 1);
  gxplane* b2 = Child(a, 2, 2);
  gxplane* other = Child(stdn);
  using V = std::vector<gxplane*>;
  ASSERT_EQ(ZOrder(stdn), (V{other, b2, c, b, a, stdn}));
  // The message searched for below is logged at debug level, so the capture has to ask for that
  // level.
  LogCapture log(GXLOGLEVEL_DEBUG);
  EXPECT_EQ(gxplane_reparent_family(a, a), a);
  EXPECT_NE(log.text().find("reparenting new root plane"), std::string::npos);
  EXPECT_EQ(gxplane_parent(a), a);
  EXPECT_EQ(offline_pile_count(gx), 2);
  EXPECT_EQ(stdn->pile->prev, a->pile);  // just before the standard plane's pile
  EXPECT_EQ(gxpile_bottom(a), a);
  EXPECT_EQ(ZOrder(a), (V{b2, c, b, a}));  // each descendant directly above its parent
  EXPECT_EQ(ZOrder(stdn), (V{other, stdn}));
  EXPECT_EQ(gxplane_abs_y(c), 3);  // nothing moved
  // Moving the last plane out of a pile makes the pile go.
  gxplane* r = Root();
  gxplane* rk = Child(r);
  EXPECT_EQ(offline_pile_count(gx), 3);
  // r and rk are the whole of their pile, so it goes with them and the count falls from 3 to 2.
  // They land directly above stdn, under other, not at the top.
  EXPECT_EQ(gxplane_reparent_family(r, stdn), r);
  EXPECT_EQ(offline_pile_count(gx), 2);
  EXPECT_EQ(ZOrder(stdn), (V{other, rk, r, stdn}));
  EXPECT_EQ(gxplane_parent(rk), r);
}

TEST_F(Binding, FamilyAcrossPilesSitsAboveTheNewParent) {
  gxplane* r = Root(5, 5);
  gxplane* r2 = Child(r);
  gxplane* a = Child(stdn);
  gxplane* b = Child(a);
  gxplane* top = Child(stdn);
  using V = std::vector<gxplane*>;
  // a brings b along, and the two are put directly above r2 in the order they had.
  EXPECT_EQ(gxplane_reparent_family(a, r2), a);
  EXPECT_EQ(gxplane_parent(a), r2);
  EXPECT_EQ(a->pile, r->pile);
  EXPECT_EQ(b->pile, r->pile);
  EXPECT_EQ(ZOrder(r), (V{b, a, r2, r}));
  EXPECT_EQ(ZOrder(stdn), (V{top, stdn}));
  // r2 lies at row 5 and a at row 0, so a's offset from its new parent becomes 0 - 5 = -5.
  EXPECT_EQ(gxplane_y(a), -5);  // the absolute place is kept
  EXPECT_EQ(gxplane_abs_y(a), 0);
  // Within one pile only the binding changes.
  EXPECT_EQ(gxplane_reparent_family(b, r), b);
  EXPECT_EQ(gxplane_parent(b), r);
  EXPECT_EQ(ZOrder(r), (V{b, a, r2, r}));
}

TEST_F(Binding, DescendantTest) {
  gxplane* a = Child(stdn);
  gxplane* b = Child(a);
  gxplane* r = Root();
  // The possible descendant comes first and the ancestor second. The test climbs through more than
  // one level, and planes of different piles are never related.
  EXPECT_TRUE(gxplane_descendant_p(b, a));
  EXPECT_TRUE(gxplane_descendant_p(b, stdn));
  EXPECT_FALSE(gxplane_descendant_p(a, b));
  EXPECT_FALSE(gxplane_descendant_p(b, r));
  EXPECT_FALSE(gxplane_descendant_p(r, stdn));
}

}  // namespace
