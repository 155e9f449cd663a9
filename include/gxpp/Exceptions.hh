// Exceptions.hh: the three errors the bindings raise themselves.
#pragma once

#include <stdexcept>  // for std::logic_error, std::invalid_argument
#include <string>     // for std::string

#include "Export.hh"  // for GXPP_API

namespace gxpp {

// A context or a widget cannot be created.
class GXPP_API init_error : public std::logic_error {
 public:
  explicit init_error(const char* what) : std::logic_error(what) {}
  explicit init_error(const std::string& what) : std::logic_error(what) {}
  ~init_error() override;
};

// A stopped context, or no context at all, is used.
class GXPP_API invalid_state_error : public std::logic_error {
 public:
  explicit invalid_state_error(const char* what) : std::logic_error(what) {}
  explicit invalid_state_error(const std::string& what) : std::logic_error(what) {}
  ~invalid_state_error() override;
};

// A null pointer, or a plane already taken by a widget, is passed.
class GXPP_API invalid_argument : public std::invalid_argument {
 public:
  explicit invalid_argument(const char* what) : std::invalid_argument(what) {}
  explicit invalid_argument(const std::string& what) : std::invalid_argument(what) {}
  ~invalid_argument() override;
};

}  // namespace gxpp
