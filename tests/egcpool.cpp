// The cluster pool: growth, first-fit storing, releasing, copying and its size limit.
#include "egcpool.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

struct PoolTest : testing::Test {
  egcpool p{};
  void TearDown() override { egcpool_dump(&p); }
  std::string at(int offset) const { return p.pool + offset; }
  // Every byte outside the given clusters is zero.
  void expect_only(const std::vector<std::pair<int, std::string>>& clusters) const {
    std::vector<char> want(static_cast<size_t>(p.poolsize), 0);
    int used = 0;
    for (const auto& [offset, s] : clusters) {
      std::copy(s.begin(), s.end(), want.begin() + offset);
      used += static_cast<int>(s.size()) + 1;
    }
    EXPECT_EQ(std::string(p.pool, static_cast<size_t>(p.poolsize)),
              std::string(want.begin(), want.end()));
    EXPECT_EQ(p.poolused, used);
  }
};

TEST_F(PoolTest, GrowthSizes) {
  struct Case {
    const char* name;
    int size;
    size_t len;
    int ret;
    int want;
  };
  constexpr Case kCases[] = {
      {"empty pool starts at 512", 0, 6, 0, 512},
      {"doubles", 512, 6, 0, 1024},
      {"doubles again until the increase covers len", 512, 2000, 0, 4096},
      {"reaches the limit exactly", 0, EGCPOOL_MAXSIZE, 0, EGCPOOL_MAXSIZE},
      {"never past the limit", EGCPOOL_MAXSIZE / 2, EGCPOOL_MAXSIZE / 2 + 1, -1,
       EGCPOOL_MAXSIZE / 2},
      {"at the limit cannot grow", EGCPOOL_MAXSIZE, 1, -1, EGCPOOL_MAXSIZE},
  };
  for (const Case& t : kCases) {
    SCOPED_TRACE(t.name);
    egcpool_dump(&p);
    if (t.size > 0) {
      ASSERT_EQ(egcpool_grow(&p, static_cast<size_t>(t.size)), 0);
      ASSERT_EQ(p.poolsize, t.size);
    }
    EXPECT_EQ(egcpool_grow(&p, t.len), t.ret);
    EXPECT_EQ(p.poolsize, t.want);
    for (int i = 0; i < p.poolsize; i += 4093) {
      ASSERT_EQ(p.pool[i], 0) << i;
    }
  }
}

TEST_F(PoolTest, GrowthIsDueBelowTenPercentFree) {
  EXPECT_TRUE(egcpool_alloc_justified(&p, 1));  // nothing allocated yet
  ASSERT_EQ(egcpool_grow(&p, 1), 0);
  p.poolused = 460;  // 52 free: more than 10%
  EXPECT_FALSE(egcpool_alloc_justified(&p, 52));
  EXPECT_TRUE(egcpool_alloc_justified(&p, 53));  // fewer free than asked
  p.poolused = 461;                              // 51 free: 10% or less
  EXPECT_TRUE(egcpool_alloc_justified(&p, 2));
}

TEST_F(PoolTest, StashIsFirstFitFromTheLastWrite) {
  EXPECT_EQ(egcpool_stash(&p, "abcde", 5), 0);
  EXPECT_EQ(p.poolsize, 512);
  EXPECT_EQ(p.poolused, 6);
  EXPECT_EQ(p.poolwrite, 6);
  EXPECT_EQ(egcpool_stash(&p, "fghijk", 6), 6);
  EXPECT_EQ(egcpool_stash(&p, "lm", 2), 13);
  egcpool_release(&p, 0);
  EXPECT_EQ(p.poolwrite, 16);
  // The search starts at poolwrite, not at the hole left at 0.
  EXPECT_EQ(egcpool_stash(&p, "nopq", 4), 16);
  expect_only({{6, "fghijk"}, {13, "lm"}, {16, "nopq"}});
}

TEST_F(PoolTest, StashWrapsToTheStart) {
  ASSERT_EQ(egcpool_grow(&p, 1), 0);
  EXPECT_EQ(egcpool_stash(&p, "abcde", 5), 0);
  p.poolwrite = 508;  // only 4 bytes remain at the end: too few for 6
  EXPECT_EQ(egcpool_stash(&p, "fghij", 5), 6);
  expect_only({{0, "abcde"}, {6, "fghij"}});
}

TEST_F(PoolTest, StashRefusesTinyAndNulBearingClusters) {
  EXPECT_EQ(egcpool_stash(&p, "a", 1), -1);
  EXPECT_EQ(egcpool_stash(&p, "", 0), -1);
  EXPECT_EQ(egcpool_stash(&p, "ab\0cd", 5), -1);
  EXPECT_EQ(p.poolused, 0);
}

// A gap of exactly the cluster's length, without room for its NUL, is not taken: the NUL
// would land on the first byte of the next cluster.
TEST_F(PoolTest, StashNeedsRoomForTheNul) {
  ASSERT_EQ(egcpool_stash(&p, "aaaaa", 5), 0);
  memcpy(p.pool + 12, "bbbbb", 6);  // a cluster at 12 leaves the gap 6..11 of six bytes
  p.poolused += 6;
  p.poolwrite = 6;
  EXPECT_EQ(egcpool_stash(&p, "cccccc", 6), 18);
  expect_only({{0, "aaaaa"}, {12, "bbbbb"}, {18, "cccccc"}});
}

TEST_F(PoolTest, ClustersStaySeparated) {
  ASSERT_EQ(egcpool_stash(&p, "aaaaa", 5), 0);
  ASSERT_EQ(egcpool_stash(&p, "bbbbb", 5), 6);
  egcpool_release(&p, 0);
  p.poolwrite = 0;
  // 0..5 is free again and fits exactly; the terminator at 5 keeps it apart from "bbbbb".
  EXPECT_EQ(egcpool_stash(&p, "ccccc", 5), 0);
  expect_only({{0, "ccccc"}, {6, "bbbbb"}});
}

TEST_F(PoolTest, ReleaseZeroesExactlyItsBytes) {
  ASSERT_EQ(egcpool_stash(&p, "abcde", 5), 0);
  ASSERT_EQ(egcpool_stash(&p, "fghijkl", 7), 6);
  ASSERT_EQ(egcpool_stash(&p, "mnopq", 5), 14);
  egcpool_release(&p, 6);
  EXPECT_EQ(p.poolwrite, 20);
  expect_only({{0, "abcde"}, {14, "mnopq"}});
  egcpool_release(&p, 100000);  // outside the store: nothing happens
  expect_only({{0, "abcde"}, {14, "mnopq"}});
}

// A cell handed in with a stale or foreign offset releases nothing.
TEST_F(PoolTest, ReleaseOfAnOffsetThatStartsNoClusterChangesNothing) {
  ASSERT_EQ(egcpool_stash(&p, "abcde", 5), 0);
  ASSERT_EQ(egcpool_stash(&p, "fghij", 5), 6);
  const std::string before(p.pool, static_cast<size_t>(p.poolsize));
  for (uint32_t offset : {1u, 4u, 5u, 7u, 20u, 0xfffffu}) {
    SCOPED_TRACE(offset);
    egcpool_release(&p, offset);
    EXPECT_EQ(std::string(p.pool, static_cast<size_t>(p.poolsize)), before);
    EXPECT_EQ(p.poolused, 12);
  }
  egcpool_release(&p, 6);
  egcpool_release(&p, 6);  // released twice: the second time finds nothing
  EXPECT_EQ(p.poolused, 6);
  EXPECT_STREQ(p.pool, "abcde");
}

TEST_F(PoolTest, StashFromInsideThePoolSurvivesGrowth) {
  ASSERT_EQ(egcpool_stash(&p, "abcdefgh", 8), 0);
  p.poolused = 470;  // force growth on the next store
  const int off = egcpool_stash(&p, p.pool, 8);
  ASSERT_GE(off, 0);
  EXPECT_EQ(p.poolsize, 1024);
  EXPECT_EQ(at(off), "abcdefgh");
  EXPECT_EQ(at(0), "abcdefgh");
}

// Stores fill the pool to its limit with every offset inside 24 bits, then fail cleanly.
TEST_F(PoolTest, FillsToTheLimitThenFails) {
  int stored = 0;
  int last = -1;
  for (;;) {
    const int off = egcpool_stash(&p, "1234567", 7);
    if (off < 0) {
      break;
    }
    ASSERT_LT(off, EGCPOOL_MAXSIZE);
    ASSERT_GT(off, last);
    last = off;
    ++stored;
  }
  EXPECT_EQ(p.poolsize, EGCPOOL_MAXSIZE);
  EXPECT_EQ(stored, EGCPOOL_MAXSIZE / 8);
  EXPECT_EQ(p.poolused, stored * 8);
  EXPECT_EQ(at(last), "1234567");
}

TEST_F(PoolTest, StashIntoFullPoolAtLimitFails) {
  ASSERT_EQ(egcpool_grow(&p, EGCPOOL_MAXSIZE), 0);
  ASSERT_EQ(p.poolsize, EGCPOOL_MAXSIZE);
  memset(p.pool, 'x', EGCPOOL_MAXSIZE - 1);
  p.poolused = EGCPOOL_MAXSIZE;
  p.poolwrite = EGCPOOL_MAXSIZE;
  char* const store = p.pool;
  EXPECT_EQ(egcpool_stash(&p, "abcde", 5), -1);
  EXPECT_EQ(p.pool, store);
  EXPECT_EQ(p.poolsize, EGCPOOL_MAXSIZE);
  EXPECT_EQ(p.poolused, EGCPOOL_MAXSIZE);
  EXPECT_EQ(p.poolwrite, EGCPOOL_MAXSIZE);
  EXPECT_EQ(p.pool[EGCPOOL_MAXSIZE - 1], 0);
}

TEST_F(PoolTest, DupCopiesBytesAndCounters) {
  ASSERT_EQ(egcpool_stash(&p, "abcde", 5), 0);
  ASSERT_EQ(egcpool_stash(&p, "fghij", 5), 6);
  egcpool_release(&p, 0);
  egcpool copy{};
  ASSERT_EQ(egcpool_stash(&copy, "zzzzzz", 6), 0);  // replaced by the copy
  ASSERT_EQ(egcpool_dup(&copy, &p), 0);
  EXPECT_NE(copy.pool, p.pool);
  EXPECT_EQ(copy.poolsize, p.poolsize);
  EXPECT_EQ(copy.poolused, p.poolused);
  EXPECT_EQ(copy.poolwrite, p.poolwrite);
  EXPECT_EQ(std::string(copy.pool, 512), std::string(p.pool, 512));
  egcpool_dump(&copy);
  EXPECT_EQ(copy.pool, nullptr);
  EXPECT_EQ(copy.poolsize, 0);
  egcpool empty{};
  ASSERT_EQ(egcpool_dup(&copy, &empty), 0);
  EXPECT_EQ(copy.pool, nullptr);
}

TEST_F(PoolTest, ExtendedClusterOfCells) {
  ASSERT_EQ(egcpool_stash(&p, "abcde", 5), 0);
  gxcell c{};
  c.gcluster = CELL_POOLED_MARK;
  EXPECT_STREQ(egcpool_extended_gcluster(&p, &c), "abcde");
  c.gcluster = CELL_POOLED_MARK + 0xfffff0;  // past the store: empty, never out of bounds
  EXPECT_STREQ(egcpool_extended_gcluster(&p, &c), "");
  c.gcluster = 0x00636261;
  EXPECT_STREQ(egcpool_extended_gcluster(&p, &c), "abc");
  c.gcluster = 0xa3bff0f0;  // four inline bytes: the backstop ends them
  EXPECT_EQ(strlen(egcpool_extended_gcluster(&p, &c)), 4u);
}

TEST_F(PoolTest, BlitDirect) {
  gxcell c{};
  c.stylemask = GXSTYLE_BOLD;
  c.channels = 0x4000000040000000ull;
  ASSERT_EQ(pool_blit_direct(&p, &c, "\u2580", 3, 1), 0);  // upper half block, inline
  EXPECT_EQ(c.gcluster, 0x8096e2u);
  EXPECT_EQ(c.width, 1);
  ASSERT_EQ(pool_blit_direct(&p, &c, "\u2580\u0301", 5, 1), 0);
  EXPECT_TRUE(cell_extended_p(&c));
  EXPECT_STREQ(egcpool_extended_gcluster(&p, &c), "\u2580\u0301");
  // The cell's own pooled text as the glyph.
  ASSERT_EQ(pool_blit_direct(&p, &c, egcpool_extended_gcluster(&p, &c), 5, 2), 0);
  EXPECT_STREQ(egcpool_extended_gcluster(&p, &c), "\u2580\u0301");
  EXPECT_EQ(c.width, 2);
  EXPECT_EQ(p.poolused, 6);
  ASSERT_EQ(pool_blit_direct(&p, &c, "#", 1, 1), 0);
  EXPECT_EQ(p.poolused, 0);
  EXPECT_EQ(c.stylemask, GXSTYLE_BOLD);
  EXPECT_EQ(c.channels, 0x4000000040000000ull);
  EXPECT_EQ(pool_blit_direct(&p, &c, "ab\x01\x01", 4, 1), -1);  // would read as pooled
  EXPECT_EQ(c.gcluster, 0u);
}

}  // namespace
