// Export.hh: the visibility mark of what libglyphane++ shares with the programs that use it.
#pragma once

// The exception classes, the singleton, the wrapper maps and the default option records keep
// default visibility: a program's `catch (gxpp::init_error&)` must see the library's typeinfo.
#define GXPP_API __attribute__((visibility("default")))
