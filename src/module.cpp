// Module definition and its one-time, one-interpreter initialisation.
#include "docstrings.h"
#include "entry.h"
#include "error.h"
#include "fragment.h"
#include "interned.h"
#include "once.h"
#include "python.h"
#include "ref.h"

#include <atomic>
#include <cstdint>

namespace korvel {
namespace {

// The method table is null because populate_module adds the functions itself. The slots must stay
// null too, since PyModule_Create2 rejects a definition that has them.
PyModuleDef module_def = {
    PyModuleDef_HEAD_INIT,
    "korvel",
    "",
    0,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

constexpr int fastcall_keywords = METH_FASTCALL | METH_KEYWORDS;

// The casts only satisfy the field's type. The flags tell the interpreter which signature to call,
// so they and the entry functions must change together. Function objects keep a pointer to their
// definition, hence the static storage.
PyMethodDef loads_def = {"loads", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(loads_entry)),
                         fastcall_keywords, loads_doc};
PyMethodDef loadb_def = {"loadb", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(loadb_entry)),
                         fastcall_keywords, loadb_doc};
PyMethodDef dumps_def = {"dumps", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(dumps_entry)),
                         fastcall_keywords, dumps_doc};
PyMethodDef dumpb_def = {"dumpb", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(dumpb_entry)),
                         fastcall_keywords, dumpb_doc};

// The interpreter that first initialised the module; the module's caches
// hold objects of that interpreter only.
std::atomic<int64_t> owner_interpreter_id{-1};
// Keeps one reference to the module, so that a repeated import in the owning interpreter gets the
// same object.
OnceCell module_cell;

// Lists the name in __all__ and sets the attribute. The first call finds no __all__ and creates
// it, so after populate_module it reads loads, loadb, dumps, dumpb, Fragment.
ErrorCarrier add_to_module(PyObject* module, PyObject* name, PyObject* object) {
    Result<PyObject*> all_name = name_dunder_all.get();
    if (!all_name.ok()) return all_name.take_error();
    Ref all = Ref::steal(PyObject_GetAttr(module, all_name.value()));
    if (!all) {
        ErrorCarrier error = fetch_error();
        error.normalize();
        // Only a missing attribute means the list has yet to be made; other lookup failures go to
        // the caller.
        if (!PyErr_GivenExceptionMatches(error.instance(), PyExc_AttributeError)) return error;
        all = Ref::steal(PyList_New(0));
        if (!all) return fetch_error();
        if (PyObject_SetAttr(module, all_name.value(), all.get()) < 0) return fetch_error();
    } else if (!PyList_Check(all.get())) {
        return cast_error(all.get(), "list");
    }
    if (PyList_Append(all.get(), name) < 0) return fetch_error();
    if (PyObject_SetAttr(module, name, object) < 0) return fetch_error();
    return {};
}

// The module is passed as the function's self and its name as __module__. The attribute name is
// read back from the function, so the definition's string is its only source.
ErrorCarrier add_function(PyObject* module, PyMethodDef* def) {
    Ref module_name = Ref::steal(PyModule_GetNameObject(module));
    if (!module_name) return fetch_error();
    Ref function = Ref::steal(PyCMethod_New(def, module, module_name.get(), nullptr));
    if (!function) return fetch_error();
    Result<PyObject*> name_attribute = name_dunder_name.get();
    if (!name_attribute.ok()) return name_attribute.take_error();
    Ref name = Ref::steal(PyObject_GetAttr(function.get(), name_attribute.value()));
    if (!name) return fetch_error();
    if (!PyUnicode_Check(name.get())) return cast_error(name.get(), "str");
    return add_to_module(module, name.get(), function.get());
}

ErrorCarrier populate_module(PyObject* module) {
    for (PyMethodDef* def : {&loads_def, &loadb_def, &dumps_def, &dumpb_def}) {
        if (ErrorCarrier error = add_function(module, def)) return error;
    }
    Result<PyObject*> type = fragment_type();
    if (!type.ok()) return type.take_error();
    Ref name = Ref::steal(PyUnicode_FromStringAndSize("Fragment", 8));
    if (!name) return fetch_error();
    return add_to_module(module, name.get(), type.value());
}

Result<PyObject*> create_module() {
    Ref module = Ref::steal(PyModule_Create2(&module_def, PYTHON_API_VERSION));
    if (!module) return fetch_error();
#ifdef Py_GIL_DISABLED
    // The module relies on the global lock; a free-threaded interpreter turns
    // it on at import unless the user forced it off.
    if (PyUnstable_Module_SetGIL(module.get(), Py_MOD_GIL_USED) < 0) return fetch_error();
#endif
    // On failure the Ref drops the partly filled module; on success release() passes its reference
    // to the caller.
    if (ErrorCarrier error = populate_module(module.get())) return error;
    return module.release();
}

Result<PyObject*> initialize() {
    int64_t id = PyInterpreterState_GetID(PyInterpreterState_Get());
    if (id == -1) return fetch_error();
    int64_t expected = -1;
    // The first import swaps -1 for its id. When the swap fails, expected receives the stored id:
    // with 0 stored, interpreter 0 passes again, while interpreter 1 gets the ImportError. The
    // claim is made before the module is created and stays in place if creation fails.
    if (!owner_interpreter_id.compare_exchange_strong(expected, id) && expected != id) {
        return ErrorCarrier::lazy(PyExc_ImportError,
                                  "korvel does not yet support subinterpreters: it can be imported in one "
                                  "interpreter per process (see the issue \"Support subinterpreters\" in "
                                  "korvel's issue tracker)");
    }
    Result<PyObject*> module = module_cell.get(create_module);
    if (!module.ok()) return module;
    // The caller of the init function owns what it returns, so it gets a new reference and the
    // cell keeps its own.
    return Py_NewRef(module.value());
}

}  // namespace
}  // namespace korvel

PyMODINIT_FUNC PyInit_korvel(void) {
    korvel::Result<PyObject*> module = korvel::initialize();
    if (!module.ok()) {
        // Carriers leave no exception pending, so it must be set here before NULL is returned.
        korvel::raise_carrier(module.take_error());
        return nullptr;
    }
    return module.value();
}
