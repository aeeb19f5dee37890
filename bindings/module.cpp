#include <pybind11/pybind11.h>

#include "bindings/register.hpp"

// No module options: the interpreter lock is held throughout and
// sub-interpreters are not supported (pybind11's defaults).
PYBIND11_MODULE(tarnwickbindings, m) {
  tarnwick::bindings::register_equal_shares(m);
  tarnwick::bindings::register_model_rules(m);
}
