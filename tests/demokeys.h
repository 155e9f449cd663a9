// demokeys.h: pressing a key in a demo until it has taken effect, for the demos' tests.
#pragma once

#include <gtest/gtest.h>

#include <functional>

#include "vtpty.h"

namespace gxtest {

// Presses a key until cond holds. demo_render polls the input and drops every key but q,
// so a key that arrives while a frame is being drawn is lost; under a sanitizer's load that
// happens often enough to matter. Each press gets 3 s; the terminal is pumped, not waited on.
inline testing::AssertionResult press_until(Vt& vt, const std::function<bool()>& press,
                                            const std::function<bool(const Vt&)>& cond,
                                            const char* what) {
  for (int tries = 0; tries < 5 && vt.running(); ++tries) {
    if (!press()) {
      return testing::AssertionFailure() << "cannot press for " << what;
    }
    for (int i = 0; i < 30; ++i) {
      vt.pump_for(Millis{100});
      if (cond(vt)) {
        return testing::AssertionSuccess();
      }
    }
  }
  return testing::AssertionFailure() << "no " << what << "\n" << vt.screen_text();
}

}  // namespace gxtest
