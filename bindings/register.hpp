// One registration function per area of the module; module.cpp calls them in
// the order the functions must be registered.
#pragma once

#include <pybind11/pybind11.h>

namespace tarnwick::bindings {

void register_equal_shares(pybind11::module_& m);
void register_model_rules(pybind11::module_& m);

}  // namespace tarnwick::bindings
