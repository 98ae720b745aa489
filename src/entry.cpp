/*
 * Provides the four Python-callable entry points, which follow CPython's fastcall convention with
 * keywords. Each one binds its argument spec, and for dumping the result type, to a shared path
 * for loading or dumping. A call with one positional argument and no keywords goes straight to the
 * work with default options; other calls are parsed into slots and converted first. Load and
 * argument errors travel as carriers and are raised in fail.
 */
#include "entry.h"

#include "arguments.h"
#include "de/load.h"
#include "ser/dump.h"

namespace korvel {
namespace {

const char* const load_positional[] = {"json"};
const char* const dump_positional[] = {"value"};
// The order fixes the slot numbers used below: the positional argument is slot 0, object_hook slot
// 1 and the second keyword slot 2.
const KeywordParameter load_keywords[] = {{"object_hook", false}, {"depth_limit", false}};
const KeywordParameter dump_keywords[] = {{"object_hook", false}, {"check_circular", false}};

// The two load specs differ only in the function name.
const ArgumentSpec loads_spec = {"loads", nullptr, load_positional, 1, 0, 1, load_keywords, 2, false};
const ArgumentSpec loadb_spec = {"loadb", nullptr, load_positional, 1, 0, 1, load_keywords, 2, false};
const ArgumentSpec dumps_spec = {"dumps", nullptr, dump_positional, 1, 0, 1, dump_keywords, 2, false};
const ArgumentSpec dumpb_spec = {"dumpb", nullptr, dump_positional, 1, 0, 1, dump_keywords, 2, false};

// Takes over the error and returns nullptr, which tells CPython that an exception is set.
PyObject* fail(ErrorCarrier error) {
    raise_carrier(std::move(error));
    return nullptr;
}

PyObject* finish_load(Result<PyObject*> value) {
    if (!value.ok()) return fail(value.take_error());
    return value.value();
}

KORVEL_NOINLINE PyObject* load_with_arguments(const ArgumentSpec& spec, PyObject* const* args, Py_ssize_t nargs,
                                              PyObject* kwnames) {
    PyObject* slots[max_argument_slots];
    if (ErrorCarrier error = parse_fastcall_arguments(spec, args, nargs, kwnames, slots)) return fail(std::move(error));
    Result<PyObject*> hook = to_object_hook(slots[1]);
    if (!hook.ok()) return fail(hook.take_error());
    // 0 means no limit, and it stays 0 when the argument is omitted or None.
    size_t depth_limit = 0;
    if (slots[2] != nullptr && slots[2] != Py_None) {
        Result<size_t> limit = to_depth_limit(slots[2]);
        if (!limit.ok()) return fail(limit.take_error());
        depth_limit = limit.value();
    }
    return finish_load(load_document(slots[0], hook.value(), depth_limit));
}

// The document alone, the most common call, needs no argument parsing.
KORVEL_INLINE PyObject* load_entry(const ArgumentSpec& spec, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    // The null hook and the 0 must match the defaults of load_with_arguments. A call such as
    // loads(json=x) has nargs 0 and takes the parsing path.
    if (KORVEL_LIKELY(nargs == 1 && kwnames == nullptr)) return finish_load(load_document(args[0], nullptr, 0));
    return load_with_arguments(spec, args, nargs, kwnames);
}

KORVEL_NOINLINE PyObject* dump_with_arguments(const ArgumentSpec& spec, DumpResult kind, PyObject* const* args,
                                              Py_ssize_t nargs, PyObject* kwnames) {
    PyObject* slots[max_argument_slots];
    if (ErrorCarrier error = parse_fastcall_arguments(spec, args, nargs, kwnames, slots)) return fail(std::move(error));
    Result<PyObject*> hook = to_object_hook(slots[1]);
    if (!hook.ok()) return fail(hook.take_error());
    bool check_circular = true;
    // Only an omitted flag keeps the default; unlike depth_limit, an explicit None goes on to the
    // conversion.
    if (slots[2] != nullptr) {
        Result<bool> flag = to_bool_argument("check_circular", slots[2]);
        if (!flag.ok()) return fail(flag.take_error());
        check_circular = flag.value();
    }
    // The result is returned as it comes, without the unwrapping step that loading needs.
    return dump(kind, slots[0], hook.value(), check_circular);
}

// The value alone, the most common call, needs no argument parsing.
KORVEL_INLINE PyObject* dump_entry(const ArgumentSpec& spec, DumpResult kind, PyObject* const* args,
                                   Py_ssize_t nargs, PyObject* kwnames) {
    // The true here repeats the check_circular default above and in the docstrings.
    if (KORVEL_LIKELY(nargs == 1 && kwnames == nullptr)) return dump(kind, args[0], nullptr, true);
    return dump_with_arguments(spec, kind, args, nargs, kwnames);
}

}  // namespace

PyObject* loads_entry(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return load_entry(loads_spec, args, nargs, kwnames);
}

PyObject* loadb_entry(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return load_entry(loadb_spec, args, nargs, kwnames);
}

PyObject* dumps_entry(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    // The kind selects a str result here and bytes in dumpb_entry; the spec matters only when
    // arguments are parsed.
    return dump_entry(dumps_spec, DumpResult::Str, args, nargs, kwnames);
}

PyObject* dumpb_entry(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return dump_entry(dumpb_spec, DumpResult::Bytes, args, nargs, kwnames);
}

}  // namespace korvel
