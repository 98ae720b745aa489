#include "fragment.h"

#include "arguments.h"
#include "de/validate.h"
#include "docstrings.h"
#include "ref.h"

namespace korvel {
namespace {

OnceCell fragment_type_cell;

const char* const fragment_positional[] = {"bytes"};
const KeywordParameter fragment_keywords[] = {{"validate", false}, {"depth_limit", false}};
const ArgumentSpec fragment_spec = {"__new__", "Fragment", fragment_positional, 1, 0, 1, fragment_keywords, 2, false};

Result<Ref> construct(PyTypeObject* subtype, PyObject* args, PyObject* kwargs) {
    // Held: converting `validate` may run Python code that changes the
    // keyword dict the arguments came from.
    HeldArguments slots;
    if (ErrorCarrier error = parse_tuple_dict_arguments(fragment_spec, args, kwargs, slots)) return error;
    PyObject* bytes = slots.get(0);
    if (!PyBytes_Check(bytes)) return argument_error("bytes", cast_error(bytes, "bytes"));
    bool validate = true;
    if (slots.get(1) != nullptr) {
        Result<bool> flag = to_bool_argument("validate", slots.get(1));
        if (!flag.ok()) return flag.take_error();
        validate = flag.value();
    }
    size_t depth_limit = 0;
    if (slots.get(2) != nullptr && slots.get(2) != Py_None) {
        Result<size_t> limit = to_depth_limit(slots.get(2));
        if (!limit.ok()) return limit.take_error();
        depth_limit = limit.value();
    }
    if (validate) {
        ErrorCarrier error = validate_fragment_bytes(PyBytes_AS_STRING(bytes),
                                                     static_cast<size_t>(PyBytes_GET_SIZE(bytes)), depth_limit);
        if (error) return error;
    }
    allocfunc alloc = subtype->tp_alloc != nullptr ? subtype->tp_alloc : PyType_GenericAlloc;
    Ref instance = Ref::steal(alloc(subtype, 0));
    if (!instance) return fetch_error();
    reinterpret_cast<FragmentObject*>(instance.get())->bytes = slots.take(0);
    // Only an instance of a bytes subclass can refer back to its Fragment;
    // one holding exact bytes is never part of a cycle.
    if (PyBytes_CheckExact(bytes)) PyObject_GC_UnTrack(instance.get());
    return instance;
}

PyObject* fragment_new(PyTypeObject* subtype, PyObject* args, PyObject* kwargs) {
    Result<Ref> made = construct(subtype, args, kwargs);
    if (!made.ok()) {
        raise_carrier(made.take_error());
        return nullptr;
    }
    return made.value().release();
}

void fragment_dealloc(PyObject* self) {
    PyTypeObject* type = Py_TYPE(self);
    PyObject_GC_UnTrack(self);
    Py_XDECREF(reinterpret_cast<FragmentObject*>(self)->bytes);
    type->tp_free(self);
    Py_DECREF(type);
}

// The collector's view of a Fragment: its bytes (a subclass instance can
// hold the Fragment in its __dict__) and its heap type. There is no
// tp_clear: the bytes never change, and a cycle through them is broken by
// clearing the subclass instance's __dict__, as one through a tuple is.
int fragment_traverse(PyObject* self, visitproc visit, void* arg) {
    Py_VISIT(reinterpret_cast<FragmentObject*>(self)->bytes);
    Py_VISIT(Py_TYPE(self));
    return 0;
}

PyType_Slot fragment_slots[] = {
    {Py_tp_doc, const_cast<char*>(fragment_doc)},
    {Py_tp_new, reinterpret_cast<void*>(fragment_new)},
    {Py_tp_base, &PyBaseObject_Type},
    {Py_tp_dealloc, reinterpret_cast<void*>(fragment_dealloc)},
    {Py_tp_traverse, reinterpret_cast<void*>(fragment_traverse)},
    {0, nullptr},
};

PyType_Spec fragment_type_spec = {
    "builtins.Fragment",
    sizeof(FragmentObject),
    0,
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC,
    fragment_slots,
};

}  // namespace

Result<PyObject*> fragment_type() {
    return fragment_type_cell.get([]() -> Result<PyObject*> {
        PyObject* type = PyType_FromSpec(&fragment_type_spec);
        if (type == nullptr) return fetch_error();
        return type;
    });
}

PyTypeObject* fragment_type_if_created() {
    return reinterpret_cast<PyTypeObject*>(fragment_type_cell.peek());
}

}  // namespace korvel
