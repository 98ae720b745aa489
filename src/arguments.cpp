/*
 * Sorts the arguments of one call into a slot per parameter, and converts flags and limits to C
 * values. Both parsers drive the same collector in a fixed order: positional arguments first, then
 * each keyword, then finish, which reads the slots and the count left by the earlier steps to
 * report what is absent. Slots hold borrowed references; the tuple and dict parser turns them into
 * strong ones before it lets go of the dict. Failures come back as error carriers.
 */
#include "arguments.h"

#include "ref.h"

#include <cstdio>
#include <cstring>

namespace korvel {
namespace {

// Names from a spec joined the way CPython lists them: 'a'; 'a' and 'b';
// 'a', 'b', and 'c'. Spec names are short, so a fixed buffer suffices.
struct NameList {
    char text[256] = {0};
    // At most 255, so text[length] is always inside the buffer for the closing zero.
    size_t length = 0;

    void append(const char* piece) {
        // Cut at the buffer's end (length stays below its size).
        size_t room = sizeof text - 1 - length;
        // With the buffer full, room is 0 and so is n: further pieces are dropped and the text
        // stays terminated.
        size_t n = strnlen(piece, room);
        std::memcpy(text + length, piece, n);
        length += n;
        text[length] = 0;
    }

    static NameList join(const char* const* names, size_t count) {
        NameList list;
        for (size_t i = 0; i < count; i++) {
            // Of three names, the second gets ", " before it and the last ", and "; of two, the
            // second gets " and " with no comma.
            if (i > 0) list.append(count == 2 ? " and " : (i + 1 == count ? ", and " : ", "));
            list.append("'");
            list.append(names[i]);
            list.append("'");
        }
        return list;
    }
};

// The state of one call being parsed. It refers to the caller's spec and slot array without owning
// them, so both must outlive it.
class ArgumentCollector {
public:
    // Every slot must start as NULL: put takes a filled slot for a duplicate, and finish takes an
    // empty one for a missing argument.
    ArgumentCollector(const ArgumentSpec& spec, PyObject** slots) : spec_(spec), slots_(slots) {
        for (size_t i = 0; i < spec.slot_count(); i++) slots[i] = nullptr;
    }

    ErrorCarrier positional(PyObject* const* args, size_t given) {
        given_ = given;
        size_t count = spec_.positional_count;
        for (size_t i = 0; i < given && i < count; i++) slots_[i] = args[i];
        if (given <= count) return {};
        // The verb agrees with the number given, not the number taken: "takes 2 positional
        // arguments but 1 was given" has the same form as "takes 0 positional arguments but 1 was
        // given".
        const char* verb = given == 1 ? "was" : "were";
        if (spec_.required_positional < count) {
            return ErrorCarrier::lazy_format(PyExc_TypeError,
                                             "%s takes from %zu to %zu positional arguments but %zu %s given",
                                             full_name(), spec_.required_positional, count, given, verb);
        }
        return ErrorCarrier::lazy_format(PyExc_TypeError, "%s takes %zu positional arguments but %zu %s given",
                                         full_name(), count, given, verb);
    }

    // Where a keyword argument goes.
    enum class Place : uint8_t { Slot, PositionalOnly, Unknown };

    // The place of the keyword `name` (and its parameter's index), found
    // from plain reads of the name: every parameter's name is ASCII, so no
    // other name can match, and no call that could lock the name is made.
    Place place(PyObject* name, size_t& index) const {
        // Leaves index unset, as does the last return, so a caller must test for Unknown before
        // using it.
        if (!PyUnicode_Check(name) || !PyUnicode_IS_ASCII(name)) return Place::Unknown;
        const char* text = static_cast<const char*>(PyUnicode_DATA(name));
        size_t length = static_cast<size_t>(PyUnicode_GET_LENGTH(name));
        for (size_t k = 0; k < spec_.keyword_count; k++) {
            if (same_name(spec_.keyword_only[k].name, text, length)) {
                // Keyword-only slots follow the positional ones: with one positional parameter,
                // keyword-only parameter 0 has slot 1.
                index = spec_.positional_count + k;
                return Place::Slot;
            }
        }
        for (size_t p = 0; p < spec_.positional_count; p++) {
            if (same_name(spec_.positional_names[p], text, length)) {
                index = p;
                return p < spec_.positional_only ? Place::PositionalOnly : Place::Slot;
            }
        }
        return Place::Unknown;
    }

    // Records a keyword argument whose place is known; makes no call on
    // any object.
    ErrorCarrier put(Place where, size_t index, PyObject* value) {
        if (where == Place::PositionalOnly) {
            // Only a bit is kept (index 0 sets 1, index 1 sets 2) and the value is dropped, so
            // that finish can name all such arguments in one message. An unknown keyword or a
            // duplicate met later in the call is therefore reported first.
            positional_only_given_ |= 1u << index;
            return {};
        }
        const char* name = index < spec_.positional_count ? spec_.positional_names[index]
                                                          : spec_.keyword_only[index - spec_.positional_count].name;
        // Filled by a positional argument or by an earlier keyword of the same name.
        if (slots_[index] != nullptr) {
            return ErrorCarrier::lazy_format(PyExc_TypeError, "%s got multiple values for argument '%s'",
                                             full_name(), name);
        }
        slots_[index] = value;
        return {};
    }

    ErrorCarrier keyword(PyObject* name, PyObject* value) {
        size_t index;
        Place where = place(name, index);
        if (where == Place::Unknown) return unexpected_keyword(name);
        return put(where, index, value);
    }

    ErrorCarrier unexpected_keyword(PyObject* name) {
        // The name need not be a str here, since place also answers Unknown for other objects.
        Ref text = Ref::steal(PyObject_Str(name));
        if (!text) return fetch_error();
        Py_ssize_t length;
        const char* utf8 = PyUnicode_AsUTF8AndSize(text.get(), &length);
        if (utf8 != nullptr) {
            return ErrorCarrier::lazy_format(PyExc_TypeError, "%s got an unexpected keyword argument '%.*s'",
                                             full_name(), static_cast<int>(length), utf8);
        }
        // A name with lone surrogates has no UTF-8 text: build the message
        // as a str instead.
        PyErr_Clear();
        Ref message = Ref::steal(
            PyUnicode_FromFormat("%s got an unexpected keyword argument '%U'", full_name(), text.get()));
        if (!message) return fetch_error();
        PyErr_SetObject(PyExc_TypeError, message.get());
        return fetch_error();
    }

    // Call once, after the last argument. Misused positional-only names are reported before
    // missing ones: their slots were left empty, so a required one would otherwise be called
    // missing although the caller did pass it.
    ErrorCarrier finish() {
        if (positional_only_given_ != 0) {
            const char* names[max_argument_slots];
            size_t count = 0;
            for (size_t p = 0; p < spec_.positional_only; p++) {
                if (positional_only_given_ & (1u << p)) names[count++] = spec_.positional_names[p];
            }
            NameList list = NameList::join(names, count);
            return ErrorCarrier::lazy_format(
                PyExc_TypeError, "%s got some positional-only arguments passed as keyword arguments: %s",
                full_name(), list.text);
        }
        if (given_ < spec_.required_positional) {
            const char* names[max_argument_slots];
            size_t count = 0;
            // Slots below given_ were filled by position, so the search starts there. A later one
            // may have come by keyword: with two required, one given by position and the other by
            // name, count stays 0 and the keyword-only check follows.
            for (size_t p = given_; p < spec_.required_positional; p++) {
                if (slots_[p] == nullptr) names[count++] = spec_.positional_names[p];
            }
            if (count != 0) return missing("positional", names, count);
        }
        const char* names[max_argument_slots];
        size_t count = 0;
        for (size_t k = 0; k < spec_.keyword_count; k++) {
            // An optional parameter that was not given is no error; its slot stays NULL for the
            // caller to see.
            if (spec_.keyword_only[k].required && slots_[spec_.positional_count + k] == nullptr) {
                names[count++] = spec_.keyword_only[k].name;
            }
        }
        if (count != 0) return missing("keyword", names, count);
        return {};
    }

private:
    static bool same_name(const char* expected, const char* text, size_t length) {
        // The lengths are compared first, so memcmp never reads past the end of either name.
        return std::strlen(expected) == length && std::memcmp(expected, text, length) == 0;
    }

    ErrorCarrier missing(const char* kind, const char* const* names, size_t count) {
        NameList list = NameList::join(names, count);
        return ErrorCarrier::lazy_format(PyExc_TypeError, "%s missing %zu required %s %s: %s", full_name(), count,
                                         kind, count == 1 ? "argument" : "arguments", list.text);
    }

    // "name()" or "Class.name()", made for messages only.
    const char* full_name() {
        // An empty first byte means not made yet; later calls reuse the text. snprintf cuts a long
        // name at 63 characters.
        if (full_name_[0] == 0) {
            if (spec_.cls_name != nullptr) {
                std::snprintf(full_name_, sizeof full_name_, "%s.%s()", spec_.cls_name, spec_.func_name);
            } else {
                std::snprintf(full_name_, sizeof full_name_, "%s()", spec_.func_name);
            }
        }
        return full_name_;
    }

    const ArgumentSpec& spec_;
    PyObject** slots_;
    size_t given_ = 0;
    unsigned positional_only_given_ = 0;
    char full_name_[64] = {0};
};

}  // namespace

ErrorCarrier parse_any_fastcall_arguments(const ArgumentSpec& spec, PyObject* const* args, Py_ssize_t nargs,
                                          PyObject* kwnames, PyObject** slots) {
    ArgumentCollector collector(spec, slots);
    if (ErrorCarrier error = collector.positional(args, static_cast<size_t>(nargs))) return error;
    if (kwnames != nullptr) {
        Py_ssize_t count = PyTuple_GET_SIZE(kwnames);
        for (Py_ssize_t i = 0; i < count; i++) {
            // Keyword values follow the positional ones in args: with nargs 2, the value of
            // keyword 0 is args[2]. nargs must be the plain count, with no flag bits in it.
            ErrorCarrier error = collector.keyword(PyTuple_GET_ITEM(kwnames, i), args[nargs + i]);
            if (error) return error;
        }
    }
    return collector.finish();
}

ErrorCarrier parse_tuple_dict_arguments(const ArgumentSpec& spec, PyObject* args, PyObject* kwargs,
                                        HeldArguments& held) {
    PyObject* slots[max_argument_slots];
    ArgumentCollector collector(spec, slots);
    ErrorCarrier error = collector.positional(&PyTuple_GET_ITEM(args, 0), static_cast<size_t>(PyTuple_GET_SIZE(args)));
    if (error) return error;
    if (kwargs != nullptr) {
        // Declared outside the critical section so that the name it holds survives the section's
        // end.
        Ref unknown;
        Py_BEGIN_CRITICAL_SECTION(kwargs);
        Py_ssize_t position = 0;
        PyObject* name;
        PyObject* value;
        while (PyDict_Next(kwargs, &position, &name, &value)) {
            size_t index;
            ArgumentCollector::Place where = collector.place(name, index);
            if (where == ArgumentCollector::Place::Unknown) {
                // A strong reference, as the dict may drop the name once it is unlocked.
                unknown = Ref::borrow(name);
                break;
            }
            // Leaves the loop instead of returning: a return from here would skip the end of the
            // critical section.
            if ((error = collector.put(where, index, value))) break;
        }
        if (!unknown && !error) {
            // The slots are borrowed from the dict, and another thread could remove a value as
            // soon as the section ends, so each is held now.
            for (size_t i = 0; i < spec.slot_count(); i++) held.hold(i, slots[i]);
        }
        Py_END_CRITICAL_SECTION();
        // Its message may run the name's __str__: made with the dict let go.
        if (unknown) return collector.unexpected_keyword(unknown.get());
        if (error) return error;
    } else {
        for (size_t i = 0; i < spec.slot_count(); i++) held.hold(i, slots[i]);
    }
    // Runs after the arguments are held, so when it reports a missing one, held already owns the
    // others and releases them with itself.
    return collector.finish();
}

ErrorCarrier object_hook_error(PyObject* slot) {
    return argument_error("object_hook", cast_error(slot, "function"));
}

namespace {

// numpy's bool scalar is accepted where a bool is expected.
bool is_numpy_bool_type(PyTypeObject* type) {
    // Recognised by module and type name, which needs neither numpy's headers nor an import of it.
    Ref module = Ref::steal(PyType_GetModuleName(type));
    if (!module) {
        // A failed lookup just means "not numpy's bool"; its exception must not stay set behind a
        // normal result.
        PyErr_Clear();
        return false;
    }
    if (!PyUnicode_Check(module.get()) || PyUnicode_CompareWithASCIIString(module.get(), "numpy") != 0) {
        return false;
    }
    Ref name = Ref::steal(PyType_GetName(type));
    if (!name) {
        PyErr_Clear();
        return false;
    }
    // The scalar type is named bool_ in numpy 1 and bool in numpy 2.
    return PyUnicode_Check(name.get()) && (PyUnicode_CompareWithASCIIString(name.get(), "bool_") == 0 ||
                                           PyUnicode_CompareWithASCIIString(name.get(), "bool") == 0);
}

Result<bool> to_bool(PyObject* object) {
    PyTypeObject* type = Py_TYPE(object);
    if (type == &PyBool_Type) return object == Py_True;
    if (is_numpy_bool_type(type)) {
        inquiry nb_bool = type->tp_as_number != nullptr ? type->tp_as_number->nb_bool : nullptr;
        if (nb_bool == nullptr) {
            Ref text = Ref::steal(PyObject_Str(reinterpret_cast<PyObject*>(type)));
            if (!text) return fetch_error();
            Py_ssize_t length;
            const char* utf8 = PyUnicode_AsUTF8AndSize(text.get(), &length);
            if (utf8 == nullptr) return fetch_error();
            return ErrorCarrier::lazy_format(PyExc_TypeError,
                                             "object of type '%.*s' does not define a '__bool__' conversion",
                                             static_cast<int>(length), utf8);
        }
        // The slot gives 0 or 1, or -1 with an exception set, which the last return picks up.
        int truth = nb_bool(object);
        if (truth == 0) return false;
        if (truth == 1) return true;
        return fetch_error();
    }
    return cast_error(object, "bool");
}

Result<size_t> to_size(PyObject* object) {
    unsigned long long value;
    if (PyLong_Check(object)) {
        value = PyLong_AsUnsignedLongLong(object);
    } else {
        // Accepts objects with __index__, such as numpy integers, and refuses floats with a
        // TypeError.
        Ref index = Ref::steal(PyNumber_Index(object));
        if (!index) return fetch_error();
        value = PyLong_AsUnsignedLongLong(index.get());
    }
    // The largest unsigned value has the same bits as the failure mark, so only a set exception
    // tells them apart. A negative int ends here, with an OverflowError.
    if (value == static_cast<unsigned long long>(-1) && PyErr_Occurred()) return fetch_error();
    // Can be true only where size_t is narrower than unsigned long long, as on 32-bit platforms.
    if (value > SIZE_MAX) {
        return ErrorCarrier::lazy(PyExc_OverflowError, "out of range integral type conversion attempted");
    }
    // Zero is refused because the load driver reads a depth limit of 0 as no limit at all.
    if (value == 0) return ErrorCarrier::lazy(PyExc_ValueError, "invalid zero value");
    return static_cast<size_t>(value);
}

}  // namespace

Result<bool> to_bool_argument(const char* parameter, PyObject* object) {
    Result<bool> result = to_bool(object);
    if (!result.ok()) return argument_error(parameter, result.take_error());
    return result;
}

Result<size_t> to_depth_limit(PyObject* object) {
    Result<size_t> result = to_size(object);
    if (!result.ok()) return argument_error("depth_limit", result.take_error());
    return result;
}

}  // namespace korvel
