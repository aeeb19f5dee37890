#include "equal_shares/equal_shares.hpp"

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "bindings/register.hpp"

namespace tarnwick::bindings {

void register_equal_shares(pybind11::module_& m) {
  // Registered as plain native functions: unnamed positional parameters, and
  // the signature line pybind11 generates is the only docstring.
  m.def("equal_shares_add1", &equal_shares_add1);
  m.def("equal_shares_utils", &equal_shares_utils);
}

}  // namespace tarnwick::bindings
