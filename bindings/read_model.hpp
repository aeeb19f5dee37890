// Builds an Instance from a Python model object: variables() gives the
// candidates, the single entry of `constraints` the candidate weights and the
// committee size, `objectives` with `objectives_weights` the weighted voters.
#pragma once

#include <pybind11/pybind11.h>

#include "instance/instance.hpp"

namespace tarnwick {

// Needs the interpreter lock. Python errors raised while reading propagate as
// they are; values that do not convert raise pybind11's cast error; limits and
// the constraint count raise std::invalid_argument; a coefficient of a
// variable that is not a candidate raises std::out_of_range; a mapping whose
// size changes while it is read raises Python's RuntimeError. Writes a warning
// line to sys.stdout for every variable whose `cat` is not "Integer".
Instance read_instance(pybind11::handle model);

}  // namespace tarnwick
