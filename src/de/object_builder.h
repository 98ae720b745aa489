// The visitor that builds Python objects while the grammar is walked:
// lists filled by PyList_Append, dicts by PyDict_SetItem in document order,
// each finished dict passed through object_hook.
#pragma once

#include "../memory.h"
#include "../ref.h"
#include "input_cursor.h"
#include "make_str.h"
#include "number_token.h"
#include "parse_error.h"
#include "string_token.h"

namespace korvel {

// One open non-empty container; both fields are strong references.
struct ContainerFrame {
    PyObject* dict;         // the open dict, or NULL for an array
    // Between members of an object this is NULL: store clears it and read_next_key fills it again.
    PyObject* list_or_key;  // the open list, or the key whose value is read
};

// Values become new references owned by the parse until they are placed.
struct BuildString {
    using Value = PyObject*;
    static KORVEL_INLINE bool finish(const char* content, size_t length, bool ascii, ParseFailure& failure,
                                     PyObject*& value) {
        value = ascii ? str_from_ascii(content, length) : str_from_utf8(content, length);
        if (KORVEL_UNLIKELY(value == nullptr)) return failure.fail_python();
        return true;
    }
};

// Integers split on digits.exact: short ones come straight from w, longer ones are read again from
// the token's text.
struct BuildNumber {
    using Value = PyObject*;
    static KORVEL_INLINE bool make_integer(const unsigned char* token, const unsigned char* end, bool negative,
                                           const DecimalDigits& digits, ParseFailure& failure, PyObject*& value) {
        if (KORVEL_LIKELY(digits.exact)) {
            // exact means at most 18 digits, so w is below 10**18 and neither the cast nor the
            // negation can overflow; "-42" arrives as w = 42 and negative, and "-0" gives the int
            // 0.
            value = negative ? PyLong_FromLongLong(-static_cast<int64_t>(digits.w)) : PyLong_FromUnsignedLongLong(digits.w);
            if (KORVEL_UNLIKELY(value == nullptr)) return failure.fail_python();
            return true;
        }
        // w may hold only the first 19 digits here, so the text is passed instead.
        return make_long_integer(token, end, negative, failure, value);
    }
    static bool make_long_integer(const unsigned char* token, const unsigned char* end, bool negative,
                                  ParseFailure& failure, PyObject*& value);
    static KORVEL_INLINE bool make_float(double number, ParseFailure& failure, PyObject*& value) {
        value = PyFloat_FromDouble(number);
        if (KORVEL_UNLIKELY(value == nullptr)) return failure.fail_python();
        return true;
    }
};

// Calls object_hook on a finished dict; takes over the reference to it.
bool finish_object(PyObject* dict, PyObject* object_hook, ParseFailure& failure, PyObject*& value);

// Open containers sit on stack_, innermost last. A finished value goes to the top frame through
// append or store, and closing a container pops its frame and hands the result back as a value for
// the next frame down. Whatever is still on the stack when a parse fails is released by the
// destructor.
class ObjectBuilder {
public:
    using Value = PyObject*;
    using Key = PyObject*;

    // The hook is borrowed, with no reference taken, so the caller must keep it alive as long as
    // the builder. NULL means no hook.
    explicit ObjectBuilder(PyObject* object_hook) : object_hook_(object_hook) {}
    // A copy would release the same frames a second time.
    ObjectBuilder(const ObjectBuilder&) = delete;
    ObjectBuilder& operator=(const ObjectBuilder&) = delete;
    ~ObjectBuilder() {
        // Outermost first, as a failed parse releases them.
        for (size_t i = 0; i < stack_.size(); i++) {
            // Either field can be NULL: dict for an array, list_or_key for an object whose last
            // value was just stored.
            Py_XDECREF(stack_[i].dict);
            Py_XDECREF(stack_[i].list_or_key);
        }
    }

    KORVEL_INLINE bool read_string(InputCursor& cursor, ParseFailure& failure, PyObject*& value) {
        return read_string_token<BuildString>(cursor, failure, value);
    }
    KORVEL_INLINE bool read_key(InputCursor& cursor, ParseFailure& failure, PyObject*& key) {
        return read_string_token<BuildString>(cursor, failure, key);
    }
    KORVEL_INLINE bool read_number(InputCursor& cursor, ParseFailure& failure, PyObject*& value) {
        return read_number_token<BuildNumber>(cursor, failure, value);
    }
    // New references even for the singletons, because append and store drop one for whatever value
    // they are given.
    static PyObject* null_value() { return Py_NewRef(Py_None); }
    static PyObject* true_value() { return Py_NewRef(Py_True); }
    static PyObject* false_value() { return Py_NewRef(Py_False); }

    static KORVEL_INLINE bool empty_array(PyObject*& value, ParseFailure& failure) {
        value = PyList_New(0);
        if (KORVEL_UNLIKELY(value == nullptr)) return failure.fail_python();
        return true;
    }
    KORVEL_INLINE bool empty_object(PyObject*& value, ParseFailure& failure) {
        PyObject* dict = PyDict_New();
        if (KORVEL_UNLIKELY(dict == nullptr)) return failure.fail_python();
        // An empty object never gets a frame, but the hook still sees it.
        return finish_object(dict, object_hook_, failure, value);
    }

    KORVEL_INLINE bool open_array(ParseFailure& failure) {
        PyObject* list = PyList_New(0);
        if (KORVEL_UNLIKELY(list == nullptr)) return failure.fail_python();
        return push({nullptr, list}, failure);
    }
    // Opened only once the first key is read. The key is taken over on every path, failure
    // included, yet the caller's variable is not cleared, so the caller must not release it
    // afterwards.
    KORVEL_INLINE bool open_object(PyObject*&& key, ParseFailure& failure) {
        PyObject* dict = PyDict_New();
        if (KORVEL_UNLIKELY(dict == nullptr)) {
            Py_DECREF(key);
            return failure.fail_python();
        }
        return push({dict, key}, failure);
    }

    size_t depth() const { return stack_.size(); }
    // Needs an open container: at depth 0 the index would wrap around.
    bool top_is_array() const { return stack_[stack_.size() - 1].dict == nullptr; }

    KORVEL_INLINE bool append(PyObject*&& value, ParseFailure& failure) {
        int status = PyList_Append(stack_.back().list_or_key, value);
        // The list holds its own reference, so ours is dropped whether or not the append worked.
        Py_DECREF(value);
        if (KORVEL_UNLIKELY(status < 0)) return failure.fail_python();
        return true;
    }
    KORVEL_INLINE bool store(PyObject*&& value, ParseFailure& failure) {
        ContainerFrame& top = stack_.back();
        // A repeated key replaces the earlier value but keeps its place: {"a":1,"b":2,"a":3} gives
        // a = 3, then b = 2.
        int status = PyDict_SetItem(top.dict, top.list_or_key, value);
        Py_DECREF(value);
        // Set to NULL as well as released; otherwise a failure before the next key is read would
        // make the destructor release this key twice.
        Py_CLEAR(top.list_or_key);
        if (KORVEL_UNLIKELY(status < 0)) return failure.fail_python();
        return true;
    }
    KORVEL_INLINE bool read_next_key(InputCursor& cursor, ParseFailure& failure) {
        // Reads straight into the frame, which then owns the key. The slot must be NULL
        // beforehand, as store leaves it, or the old key would leak.
        return read_string_token<BuildString>(cursor, failure, stack_.back().list_or_key);
    }
    KORVEL_INLINE void close_array(PyObject*& value) { value = stack_.pop().list_or_key; }
    KORVEL_INLINE bool close_object(PyObject*& value, ParseFailure& failure) {
        // The frame is popped before the hook runs, since finish_object takes over the dict and
        // the destructor must not release it too. The last value must already be stored: a key
        // still pending would be dropped without release.
        return finish_object(stack_.pop().dict, object_hook_, failure, value);
    }

    static void release(PyObject*& value) { Py_CLEAR(value); }
    static void release_key(PyObject*& key) { Py_CLEAR(key); }

private:
    // Takes over both references of the frame, dropping them if the stack cannot grow. list_or_key
    // is never NULL here, being a new list or a first key.
    KORVEL_INLINE bool push(ContainerFrame frame, ParseFailure& failure) {
        if (KORVEL_UNLIKELY(!stack_.push(frame))) {
            Py_XDECREF(frame.dict);
            Py_DECREF(frame.list_or_key);
            PyErr_NoMemory();
            return failure.fail_python();
        }
        return true;
    }

    PyObject* object_hook_;
    // Most documents nest no deeper than this: no allocation.
    PyMemArray<ContainerFrame, 32> stack_;
};

}  // namespace korvel
