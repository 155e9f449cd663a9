// Descriptor planes on real pipes, FIFOs, directories and closed descriptors: what reaches the
// callbacks and in what order, the end of reading, destruction from every thread, and the
// descriptors and threads left afterwards.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <clocale>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "offline.h"
#include "watch.h"

namespace {

using gxtest::FdRecord;
using gxtest::Millis;

// Writes all of bytes to fd in pieces of random size (seeded), then closes it.
void WriteAllAndClose(int fd, const std::string& bytes, uint32_t seed) {
  std::mt19937 rng(seed);
  size_t off = 0;
  while (off < bytes.size()) {
    const size_t want = std::min<size_t>(bytes.size() - off, 1 + rng() % 9000);
    const ssize_t n = write(fd, bytes.data() + off, want);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      break;
    }
    off += static_cast<size_t>(n);
  }
  close(fd);
}

class Fdplane : public OfflineTest {
 protected:
  void SetUp() override {
    OfflineTest::SetUp();
    gx->tcache.caps.utf8 = true;
    const gxplane_options o = offline_opts(10, 40);
    n = gxplane_create(stdn, &o);
    ASSERT_NE(n, nullptr);
    fds = gxtest::open_fds();
    threads = gxtest::thread_count();
  }
  void TearDown() override {
    EXPECT_EQ(gxtest::wait_threads(threads), threads);
    EXPECT_EQ(gxtest::open_fds(), fds);
    OfflineTest::TearDown();
  }
  gxfdplane* Create(int fd, FdRecord* rec, bool follow = false) {
    gxfdplane_options o{};
    o.curry = rec;
    o.follow = follow;
    return gxfdplane_create(n, &o, fd, FdRecord::data_cb, FdRecord::done_cb);
  }
  // A pipe: [0] to read, [1] to write.
  static void Pipe(int p[2]) { ASSERT_EQ(pipe2(p, O_CLOEXEC), 0); }
  gxplane* n = nullptr;
  int fds = 0;
  int threads = 0;
};

TEST_F(Fdplane, EndOfInputCallsDoneOnceWithoutData) {
  int p[2];
  Pipe(p);
  close(p[1]);
  FdRecord rec;
  gxfdplane* f = Create(p[0], &rec);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(gxfdplane_plane(f), n);
  EXPECT_TRUE(gxplane_scrolling_p(n));
  ASSERT_TRUE(rec.wait_done());
  EXPECT_EQ(gxtest::wait_threads(threads), threads);  // reading has ended
  EXPECT_EQ(rec.dones, 1);
  EXPECT_EQ(rec.err, 0);
  EXPECT_TRUE(rec.chunks.empty());
  EXPECT_EQ(gxfdplane_destroy(f), 0);  // closes the descriptor; the plane stays
  EXPECT_EQ(rec.dones, 1);
  EXPECT_EQ(gxplane_dim_y(n), 10u);
}

TEST_F(Fdplane, SixtyFourMegabytesArriveInOrder) {
  // Seeded random bytes: any value at any place, chunk ends included.
  std::string bytes(64u << 20, '\0');
  std::mt19937_64 rng(17);
  for (size_t i = 0; i < bytes.size(); i += 8) {
    const uint64_t v = rng();
    memcpy(&bytes[i], &v, 8);
  }
  const uint64_t want = gxtest::fnv1a(bytes.data(), bytes.size());
  int p[2];
  Pipe(p);
  FdRecord rec;
  rec.keep = false;
  // Now and then the callback asks to wait for readiness before reading again.
  int calls = 0;
  rec.on_data = [&calls](gxfdplane*, const char*, size_t) { return ++calls % 7 == 0 ? 1 : 0; };
  gxfdplane* f = Create(p[0], &rec);
  ASSERT_NE(f, nullptr);
  std::thread writer(WriteAllAndClose, p[1], std::cref(bytes), 5u);
  EXPECT_TRUE(rec.wait_done(Millis{60000}));
  writer.join();
  EXPECT_EQ(rec.bytes, bytes.size());
  EXPECT_EQ(rec.sum, want);
  EXPECT_TRUE(rec.framed);
  EXPECT_EQ(rec.dones, 1);
  EXPECT_EQ(rec.err, 0);
  EXPECT_FALSE(rec.data_after_done);
  EXPECT_EQ(gxfdplane_destroy(f), 0);
}

TEST_F(Fdplane, ChunksNeverSplitACharacter) {
  // 60 KiB fits the pipe: written before reading starts, every read takes a full 512 bytes,
  // so every boundary lands inside a character.
  const std::string text = gxtest::straddling_text(120);
  ASSERT_LT(text.size(), 65536u);
  int p[2];
  Pipe(p);
  ASSERT_EQ(write(p[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
  close(p[1]);
  FdRecord rec;
  // The usual callback: each chunk written onto the plane, none of it refused.
  std::atomic<int> refused{0};
  rec.on_data = [&refused](gxfdplane* f, const char* buf, size_t len) {
    (void)len;
    if (gxstrwidth_valid(buf, nullptr, nullptr) < 0 && strchr(buf, '\xff') == nullptr &&
        strstr(buf, "\xe2\x82") == nullptr && strchr(buf, '\x80') == nullptr &&
        strstr(buf, "\xf0\x9f") == nullptr) {
      ++refused;
    }
    (void)gxplane_putstr(gxfdplane_plane(f), buf);
    return 0;
  };
  gxfdplane* f = Create(p[0], &rec);
  ASSERT_NE(f, nullptr);
  ASSERT_TRUE(rec.wait_done());
  EXPECT_EQ(rec.data, text);  // every byte once, in order
  EXPECT_EQ(refused.load(), 0);
  // No chunk but the last ends inside a character.
  ASSERT_GT(rec.chunks.size(), 100u);
  EXPECT_EQ(gxtest::split_character(text, rec.chunks), "");
  EXPECT_EQ(gxfdplane_destroy(f), 0);
}

TEST_F(Fdplane, FollowWaitsAtTheEndWithoutSpinning) {
  char dir[] = "/tmp/gxfifo-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string path = std::string(dir) + "/fifo";
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  const int rfd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(rfd, 0);
  FdRecord rec;
  gxfdplane* f = Create(rfd, &rec, true);
  ASSERT_NE(f, nullptr);
  for (const char* piece : {"one", "two"}) {
    SCOPED_TRACE(piece);
    const size_t had = rec.bytes;
    const int wfd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(wfd, 0);
    ASSERT_EQ(write(wfd, piece, 3), 3);
    close(wfd);  // the end of this writer's input
    ASSERT_TRUE(rec.wait_bytes(had + 3));
    // At the end of input the reader rests: the process uses little CPU meanwhile.
    timespec c0{};
    timespec c1{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &c0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &c1);
    EXPECT_LT(timespec_to_ns(c1) - timespec_to_ns(c0), 100000000);
  }
  EXPECT_EQ(rec.data, "onetwo");
  EXPECT_EQ(rec.dones, 0);  // following never ends by itself
  EXPECT_EQ(gxfdplane_destroy(f), 0);
  EXPECT_EQ(rec.dones, 0);
  unlink(path.c_str());
  rmdir(dir);
}

TEST_F(Fdplane, DescriptorsThatCannotBeRead) {
  struct Case {
    const char* name;
    int (*open)();
    int err;
    int destroyed;  // gxfdplane_destroy's result
  };
  const Case cases[] = {
      {"a directory", [] { return open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC); }, EISDIR, 0},
      {"a closed descriptor",
       [] {
         const int fd = dup(0);
         close(fd);
         return fd;
       },
       EBADF, -1},
      {"a write-only end",
       [] {
         int p[2];
         (void)pipe2(p, O_CLOEXEC);
         close(p[0]);
         return p[1];
       },
       EBADF, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FdRecord rec;
    const int fd = c.open();
    ASSERT_GE(fd, 0);
    gxfdplane* f = Create(fd, &rec, true);  // following does not keep an error alive
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(rec.wait_done());
    // Reading has ended for good: the thread is gone, done came once.
    EXPECT_EQ(gxtest::wait_threads(threads), threads);
    EXPECT_EQ(rec.dones, 1);
    EXPECT_EQ(rec.err, c.err);
    EXPECT_TRUE(rec.chunks.empty());
    EXPECT_EQ(gxfdplane_destroy(f), c.destroyed);
  }
}

TEST_F(Fdplane, DestroyedFromTheDataCallback) {
  for (bool follow : {false, true}) {
    SCOPED_TRACE(follow);
    int p[2];
    Pipe(p);
    FdRecord rec;
    std::atomic<int> result{99};
    rec.on_data = [&result](gxfdplane* f, const char*, size_t) {
      result = gxfdplane_destroy(f);
      return 0;
    };
    ASSERT_NE(Create(p[0], &rec, follow), nullptr);
    ASSERT_EQ(write(p[1], "first", 5), 5);
    ASSERT_TRUE(rec.wait_bytes(5));
    // The thread ends right after that callback and closes the read end.
    EXPECT_EQ(gxtest::wait_threads(threads), threads);
    EXPECT_EQ(result.load(), 0);
    pollfd w{p[1], POLLOUT, 0};
    ASSERT_EQ(poll(&w, 1, 0), 1);
    EXPECT_NE(w.revents & POLLERR, 0) << "the read end is still open";
    close(p[1]);
    EXPECT_EQ(rec.dones, 0);
    EXPECT_EQ(rec.chunks.size(), 1u);
  }
}

TEST_F(Fdplane, DestroyedFromTheDoneCallback) {
  int p[2];
  Pipe(p);
  close(p[1]);
  FdRecord rec;
  std::atomic<int> result{99};
  rec.on_done = [&result](gxfdplane* f, int) { result = gxfdplane_destroy(f); };
  ASSERT_NE(Create(p[0], &rec), nullptr);
  ASSERT_TRUE(rec.wait_done());
  EXPECT_EQ(gxtest::wait_threads(threads), threads);
  EXPECT_EQ(result.load(), 0);
}

TEST_F(Fdplane, DestroyedFromAnotherThreadWhileTheReaderWaits) {
  int p[2];
  Pipe(p);
  FdRecord rec;
  gxfdplane* f = Create(p[0], &rec);
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(write(p[1], "x", 1), 1);
  ASSERT_TRUE(rec.wait_bytes(1));
  // The reader now waits for input that never comes.
  int result = 99;
  std::thread other([&] { result = gxfdplane_destroy(f); });
  other.join();
  EXPECT_EQ(result, 0);
  EXPECT_EQ(rec.dones, 0);
  close(p[1]);
}

TEST_F(Fdplane, DestroyWaitsForTheCallbackInProgress) {
  int p[2];
  Pipe(p);
  FdRecord rec;
  std::atomic<bool> entered{false};
  std::atomic<bool> release{false};
  std::atomic<bool> finished{false};
  rec.on_data = [&](gxfdplane*, const char*, size_t) {
    entered = true;
    while (!release) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    finished = true;
    return 0;
  };
  gxfdplane* f = Create(p[0], &rec);
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(write(p[1], "x", 1), 1);
  // entered is set after the record's notification: poll it.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!entered && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(entered.load());
  std::atomic<bool> destroyed{false};
  std::thread other([&] {
    EXPECT_EQ(gxfdplane_destroy(f), 0);
    destroyed = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(destroyed.load());  // the callback is not interrupted
  release = true;
  other.join();
  EXPECT_TRUE(finished.load());
  EXPECT_EQ(rec.dones, 0);
  close(p[1]);
}

TEST_F(Fdplane, RefusedWithoutStartingAThread) {
  int p[2];
  Pipe(p);
  FdRecord rec;
  gxfdplane_options o{};
  o.curry = &rec;
  EXPECT_EQ(gxfdplane_create(n, &o, p[0], nullptr, FdRecord::done_cb), nullptr);
  EXPECT_EQ(gxfdplane_create(n, &o, p[0], FdRecord::data_cb, nullptr), nullptr);
  EXPECT_EQ(gxfdplane_create(n, &o, -1, FdRecord::data_cb, FdRecord::done_cb), nullptr);
  EXPECT_EQ(gxfdplane_create(nullptr, &o, p[0], FdRecord::data_cb, FdRecord::done_cb), nullptr);
  EXPECT_EQ(gxtest::thread_count(), threads);
  EXPECT_FALSE(gxplane_scrolling_p(n));
  EXPECT_EQ(gxfdplane_destroy(nullptr), 0);
  EXPECT_EQ(gxfdplane_plane(nullptr), nullptr);
  // The descriptor is still the caller's.
  EXPECT_EQ(fcntl(p[0], F_GETFD), FD_CLOEXEC);
  // Unknown flags are warned about; null options are all zero.
  o.flags = 0x10;
  {
    LogCapture log(GXLOGLEVEL_WARNING);
    gxfdplane* f = gxfdplane_create(n, &o, p[0], FdRecord::data_cb, FdRecord::done_cb);
    ASSERT_NE(f, nullptr);
    EXPECT_NE(log.text().find("gxfdplane_create_internal"), std::string::npos);
    EXPECT_NE(log.text().find("Provided unsupported flags 0000000000000010"), std::string::npos);
    EXPECT_EQ(gxfdplane_destroy(f), 0);
  }
  close(p[1]);
}

TEST_F(Fdplane, NullOptionsAreAllZero) {
  static std::atomic<int> dones{0};
  int p[2];
  Pipe(p);
  close(p[1]);
  gxfdplane* f = gxfdplane_create(
      n, nullptr, p[0], [](gxfdplane*, const void*, size_t, void*) { return 0; },
      [](gxfdplane*, int fderrno, void* curry) {
        EXPECT_EQ(curry, nullptr);
        EXPECT_EQ(fderrno, 0);
        ++dones;
        return 0;
      });
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(gxtest::wait_threads(threads), threads);  // no follow: it ended
  EXPECT_EQ(dones.load(), 1);
  EXPECT_EQ(gxfdplane_destroy(f), 0);
}

}  // namespace
