#include "bindings/read_model.hpp"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>

#include "common/lookup.hpp"

namespace py = pybind11;

namespace tarnwick {
namespace {

py::object steal_or_throw(PyObject* result) {
  if (result == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::object>(result);
}

// list(obj) unless obj already is a list: a list the caller handed us is read
// in place rather than copied.
py::object as_list(py::handle obj) {
  if (PyList_Check(obj.ptr())) return py::reinterpret_borrow<py::object>(obj);
  return steal_or_throw(PySequence_List(obj.ptr()));
}

// dict(obj) unless obj already is a dict.
py::object as_dict(py::handle obj) {
  if (PyDict_Check(obj.ptr())) return py::reinterpret_borrow<py::object>(obj);
  return steal_or_throw(PyObject_CallOneArg(reinterpret_cast<PyObject*>(&PyDict_Type), obj.ptr()));
}

// Item i of a list that Python code may have shortened meanwhile: a new
// reference, or IndexError rather than a read past the end.
py::object list_item(const py::object& list, std::size_t i) {
  return steal_or_throw(PyList_GetItemRef(list.ptr(), static_cast<Py_ssize_t>(i)));
}

// Calls f(key, value) for every entry of a dict in iteration order. Key and
// value are held while f runs, since f runs Python code (a key's `name`, a
// value's __float__) that could drop them from the dict. That code can also
// add or remove entries: the walk then fails as Python's own iteration does,
// rather than reading on into entries that were not there when it began.
template <class F>
void for_each_item(const py::object& dict, F&& f) {
  const Py_ssize_t size = PyDict_GET_SIZE(dict.ptr());
  Py_ssize_t pos = 0;
  PyObject* key = nullptr;
  PyObject* value = nullptr;
  while (PyDict_Next(dict.ptr(), &pos, &key, &value)) {
    const auto held_key = py::reinterpret_borrow<py::object>(key);
    const auto held_value = py::reinterpret_borrow<py::object>(value);
    f(held_key, held_value);
    if (PyDict_GET_SIZE(dict.ptr()) != size) {
      PyErr_SetString(PyExc_RuntimeError, "dictionary changed size during iteration");
      throw py::error_already_set();
    }
  }
}

// Reading a large model makes no Python-level calls that would run signal
// handlers, so Ctrl-C is checked here, once per variable and per objective.
void check_signals() {
  if (PyErr_CheckSignals() != 0) throw py::error_already_set();
}

py::object get_attr(py::handle obj, const py::object& name) {
  return steal_or_throw(PyObject_GetAttr(obj.ptr(), name.ptr()));
}

// The message goes to whatever sys.stdout is right now, as two unflushed
// writes. A missing sys or sys.stdout drops it; a failing write is the
// caller's error.
void write_warning(const std::string& message) {
  const auto text = steal_or_throw(
      PyUnicode_DecodeUTF8(message.data(), static_cast<Py_ssize_t>(message.size()), "strict"));
  PyObject* sys = PyImport_ImportModule("sys");
  if (sys == nullptr) {
    PyErr_Clear();
    return;
  }
  const auto sys_module = py::reinterpret_steal<py::object>(sys);
  PyObject* out = nullptr;
  if (PyObject_GetOptionalAttrString(sys_module.ptr(), "stdout", &out) <= 0) {
    PyErr_Clear();
    return;
  }
  const auto stream = py::reinterpret_steal<py::object>(out);
  stream.attr("write")(text);
  stream.attr("write")(py::str("\n"));
}

void check_count(std::uint64_t count, const char* what) {
  if (count > max_instance_count) {
    throw std::invalid_argument(std::string("Too many ") + what + ". Got " + std::to_string(count) +
                                " while the maximum is " + std::to_string(max_instance_count));
  }
}

}  // namespace

Instance read_instance(py::handle model) {
  // Attribute names made once per read, not once per coefficient.
  const auto name_attr = steal_or_throw(PyUnicode_InternFromString("name"));
  const auto cat_attr = steal_or_throw(PyUnicode_InternFromString("cat"));

  Instance instance;

  const auto variables = as_list(model.attr("variables")());
  const auto n = static_cast<std::uint64_t>(PyList_GET_SIZE(variables.ptr()));
  check_count(n, "candidates");

  instance.candidates.reserve(n);
  for (std::uint64_t i = 0; i < n; ++i) {
    check_signals();
    const auto variable = list_item(variables, i);
    instance.candidates.push_back(py::cast<std::string>(get_attr(variable, name_attr)));
    const auto cat = py::cast<std::string>(get_attr(variable, cat_attr));
    if (cat != "Integer") {
      write_warning("Warning: variable " + instance.candidates.back() + " is defined as " + cat +
                    ", but treated as integer instead");
    }
  }

  instance.candidate_index.reserve(n);
  for (std::uint64_t i = 0; i < n; ++i) {
    // Assignment, not emplace: a repeated name maps to its last position.
    instance.candidate_index[instance.candidates[i]] = static_cast<std::uint32_t>(i);
  }

  const auto constraints = as_dict(model.attr("constraints"));
  const auto constraint_count = static_cast<std::uint64_t>(PyDict_GET_SIZE(constraints.ptr()));
  if (constraint_count != 1) {
    throw std::invalid_argument("Provided " + std::to_string(constraint_count) +
                                " constraints, expected 1");
  }
  py::object constraint;
  for_each_item(constraints,
                [&](const py::object&, const py::object& value) { constraint = value; });

  // A constant of 0 gives -0.0 here, and that sign matters to the rules.
  instance.committee_size = -py::cast<double>(constraint.attr("constant"));

  instance.candidate_weights.assign(n, 0.0);
  for_each_item(as_dict(constraint), [&](const py::object& key, const py::object& value) {
    const auto name = py::cast<std::string>(get_attr(key, name_attr));
    const auto weight = py::cast<double>(value);
    instance.candidate_weights[find_or_throw(instance.candidate_index, name)] = weight;
  });

  const auto objectives = as_list(model.attr("objectives"));
  const auto weights = as_dict(model.attr("objectives_weights"));
  const auto m = static_cast<std::uint64_t>(PyList_GET_SIZE(objectives.ptr()));
  check_count(m, "voters");

  instance.utilities = UtilityTable(m, n);
  instance.voter_weights.assign(m, 0.0);
  for (std::uint64_t v = 0; v < m; ++v) {
    check_signals();
    const auto objective = list_item(objectives, v);
    const auto weight_key = get_attr(objective, name_attr);
    // Item access, so a missing name raises Python's own KeyError.
    instance.voter_weights[v] =
        py::cast<double>(steal_or_throw(PyObject_GetItem(weights.ptr(), weight_key.ptr())));
    auto row = instance.utilities[v];
    for_each_item(as_dict(objective), [&](const py::object& key, const py::object& value) {
      const auto candidate =
          find_or_throw(instance.candidate_index, py::cast<std::string>(get_attr(key, name_attr)));
      row[candidate] = py::cast<double>(value);
    });
  }
  return instance;
}

}  // namespace tarnwick
