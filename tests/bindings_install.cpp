// The bindings as an outside program sees them: installed into a temporary root, a C++17
// program is built with only what pkg-config says for glyphane++; in the test terminal it
// writes a styled line through a Plane, and with its output a pipe it catches init_error
// thrown inside the shared library.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "command.h"
#include "vtpty.h"

namespace {

using gxtest::Millis;

class BindingsInstall : public testing::Test {
 protected:
  void SetUp() override {
#ifdef GX_SANITIZED
    GTEST_SKIP() << "an uninstrumented program cannot load the sanitized libraries";
#endif
    char tmpl[] = "/tmp/gxpp-install-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    const gxtest::CommandResult install = gxtest::run_command({"cmake", "--install", GX_BUILD_DIR},
                                                              Millis{60000}, {{"DESTDIR", root_}});
    ASSERT_TRUE(install.ok()) << install.describe();
    libdir_ = root_ + GX_INSTALL_FULL_LIBDIR;
    program_ = root_ + "/hello";
    const std::string build = std::string("g++ -std=c++17 -Wall -Wextra -Werror ") +
                              GX_TEST_SOURCE_DIR + "/outoftree/hello.cpp -o " + program_ +
                              " $(pkg-config --cflags --libs glyphane++)";
    const gxtest::CommandResult cc =
        gxtest::run_command({"sh", "-c", build}, Millis{120000},
                            {{"PKG_CONFIG_PATH", libdir_ + "/pkgconfig"},
                             {"PKG_CONFIG_SYSROOT_DIR", root_},
                             {"PKG_CONFIG_LIBDIR", std::nullopt}});
    ASSERT_TRUE(cc.ok()) << cc.describe();
  }
  void TearDown() override {
    if (!root_.empty()) {
      std::filesystem::remove_all(root_);
    }
  }

  std::string root_;
  std::string libdir_;
  std::string program_;
};

TEST_F(BindingsInstall, AStyledLineInTheTerminalAndInitErrorIntoAPipe) {
  {
    gxtest::Vt vt({.env = {{"LD_LIBRARY_PATH", libdir_}}});
    ASSERT_TRUE(vt.start({program_}));
    ASSERT_TRUE(vt.wait_text("built out of tree"));
    const int col = (80 - 17) / 2;
    const gxtest::Cell c = vt.cell(1, col);
    EXPECT_EQ(c.text, "b");
    EXPECT_TRUE(c.bold);
    EXPECT_EQ(c.fg, (gxtest::Rgb{0xff, 0x80, 0x00}));
    ASSERT_TRUE(vt.send("q"));
    ASSERT_TRUE(vt.finish(0));
  }
  const gxtest::CommandResult piped =
      gxtest::run_command({program_}, Millis{10000}, {{"LD_LIBRARY_PATH", libdir_}});
  EXPECT_EQ(piped.exit_code(), 3) << piped.describe();
  EXPECT_EQ(piped.out, "");
  EXPECT_NE(piped.err.find("caught: glyphane failed to initialize"), std::string::npos)
      << piped.err;
}

}  // namespace
