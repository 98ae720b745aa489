// The traversal loop: walks the object graph from the root without
// recursion, keeping open containers as frames on the EncodeStack, and
// writes compact JSON into the state's output.
#pragma once

#include "encoder_state.h"
#include "container_reads.h"
#include "cycle_path.h"
#include "other_values.h"
#include "write_float.h"
#include "write_fragment.h"
#include "write_int.h"
#include "write_key.h"
#include "write_plain.h"
#include "write_str.h"

#include <cstring>

namespace korvel {
namespace traversal {

// Makes room for `n` bytes at the cursor when it has less; false when
// memory ran out.
KORVEL_INLINE bool ensure_room(OutputBuffer& output, char*& p, char*& limit, size_t n) {
    if (KORVEL_LIKELY(static_cast<size_t>(limit - p) >= n)) return true;
    Cursor room = output.make_room(p, n);
    p = room.end;
    limit = room.limit;
    return p != nullptr;
}

// The same for a quoted text and `extra` bytes after it: its worst case,
// or when that does not fit, what it really takes.
KORVEL_INLINE bool ensure_text_room(OutputBuffer& output, char*& p, char*& limit, const char* text, size_t n,
                                    size_t extra) {
    if (KORVEL_LIKELY(static_cast<size_t>(limit - p) >= room_for_escaped(n) + quoted_extra + extra)) return true;
    Cursor room = make_text_room(output, p, text, n, extra);
    p = room.end;
    limit = room.limit;
    return p != nullptr;
}

KORVEL_COLD inline bool fail_cycle(EncoderState& state, PathLookup found) {
    if (found == PathLookup::NoMemory) return state.fail_no_memory();
    return state.fail(ErrorCarrier::lazy(PyExc_ValueError, "cycle detected"));
}

// The reference of the new frame `top` to its container: the loop's own
// (`held`), taken over, or a new one. While the frames are lent the loop's
// own is let go: the slot the container was read from still holds it (no
// Python code ran since). A container object_hook returned takes the
// hook's input along.
KORVEL_INLINE void take_frame_reference(EncoderState& state, EncodeFrame* top, PyObject*& held) {
    uint8_t work = state.stack.new_frame_work();
    if (held != nullptr) {
        if (work == 0) Py_DECREF(held);
        held = nullptr;
        top->work = work;
        if (state.converting != nullptr) conversion_entered(state, top);
    } else {
        Py_INCREF(top->container);
        top->work = work;
    }
}

KORVEL_COLD inline bool fail_mutation(EncoderState& state, const char* message) {
    return state.fail(ErrorCarrier::lazy(PyExc_RuntimeError, message));
}

}  // namespace traversal

// Writes the whole document for `root` (held by the caller); false at the
// first failure, which is in state.failure (the frames still open are left
// on the stack for its destructor to release). Inline in the dump driver,
// its one caller: a small document pays for one call's set-up.
//
// One loop writes every value, the root included, each with a ',' after it
// that the closing bracket of its container replaces when it is the last
// child (the root's is dropped at the end). The cursor (`p`, `limit`), the
// top frame (`f`) and that frame's container and next index live in the
// loop's own variables; the buffer and the frames learn them only where the
// loop leaves them or a cold path needs them.
//
// The top frame's children are read by the rule of its kind: `items` for a
// list or tuple, `members` for a dict (each with its key). Each child,
// lent (see container_reads.h) or held in `held`, goes to write_plain with
// fixed_room bytes of room. What write_plain does not take goes to
// `general`: a container is entered (`enter`: its frame is pushed, and its
// children are read next); anything else is written by the writers of the
// rare cases, and the top frame's reading goes on (`next`).
KORVEL_INLINE bool run_traversal(EncoderState& state, PyObject* root) {
    using namespace traversal;
    OutputBuffer& output = state.output;
    char* p = output.end();
    char* limit = output.limit();
    EncodeFrame* f = state.stack.root();
    HeldSection section;
    // The top frame's container and next index (list and tuple; a dict's
    // cursor stays in its frame, where PyDict_Next moves it). Its kind and
    // length are read from the frame: few registers are left around the
    // calls the loop makes.
    PyObject* c = nullptr;
    Py_ssize_t i = 0;
    PyObject* v = root;
    // Strong, or NULL: v's own reference when the loop holds it, released
    // once v is written (or taken over by v's frame).
    PyObject* held = nullptr;
    // The container being entered: its kind and size.
    EncodeFrame::Kind kind;
    Py_ssize_t size;
    // What closes the top frame's container, and whether it had a child
    // (a container is entered only when it has one, but a list may shrink
    // first).
    char bracket;
    bool written_any;
    // The first block has room for the first step. The root is most often
    // a container (the dump driver answers for most small roots).
    if (!ensure_room(output, p, limit, fixed_room)) goto no_memory;
    goto general;

next:
    // After a value written by `general`.
    if (KORVEL_UNLIKELY(held != nullptr)) {
        if (KORVEL_UNLIKELY(state.converting != nullptr)) finish_conversion(state);
        Py_DECREF(held);
        held = nullptr;
    }
    if (f->kind == EncodeFrame::Kind::Dict) goto members;
    if (f->kind == EncodeFrame::Kind::Root) goto finished;

items:
#ifdef Py_GIL_DISABLED
    // Items appended after entry are not written; a list that shrank ends
    // at its current length.
    for (;;) {
        if (!ensure_room(output, p, limit, fixed_room)) goto no_memory;
        if (i >= f->length) break;
        if (f->kind == EncodeFrame::Kind::List) {
            if (f->length < section_length || (f->work & EncodeFrame::PerItem) != 0) {
                v = PyList_GetItemRef(c, i);
                if (v == nullptr) {
                    PyErr_Clear();  // IndexError: the list shrank
                    break;
                }
                i++;
                held = v;
            } else {
                section.hold(c);
                if (i >= PyList_GET_SIZE(c)) break;
                v = PyList_GET_ITEM(c, i++);
            }
        } else {
            v = PyTuple_GET_ITEM(c, i++);
        }
        char* end = write_plain(p, limit, v);
        if (KORVEL_UNLIKELY(end == nullptr)) goto general;
        p = end;
        // The reference the safe read took.
        if (held != nullptr) {
            Py_DECREF(held);
            held = nullptr;
        }
    }
#else
    {
        // The items as an array, which cannot change until Python code
        // runs (and the loop comes back here after any): items appended
        // after entry are not written, a list that shrank ends at its
        // current length. One test per item for the end and the room, so
        // that the end of a short list stays predictable.
        PyObject** items;
        Py_ssize_t count = f->length;
        if (f->kind == EncodeFrame::Kind::List) {
            items = reinterpret_cast<PyListObject*>(c)->ob_item;
            if (PyList_GET_SIZE(c) < count) count = PyList_GET_SIZE(c);
        } else {
            items = reinterpret_cast<PyTupleObject*>(c)->ob_item;
        }
        for (;;) {
            if (KORVEL_UNLIKELY((i >= count) | (static_cast<size_t>(limit - p) < fixed_room))) {
                // The room covers the closing bracket too.
                if (!ensure_room(output, p, limit, fixed_room)) goto no_memory;
                if (i >= count) break;
            }
            v = items[i++];
            char* end = write_plain(p, limit, v);
            if (KORVEL_UNLIKELY(end == nullptr)) goto general;
            p = end;
        }
    }
#endif
    bracket = ']';
    written_any = i != 0;
    goto close;

members:
    for (;;) {
        if (KORVEL_LIKELY(!state.stack.holds_references())) {
            // No Python code has run: the dict is as it was entered, and
            // ends after as many members as it held.
            if (f->remaining == 0) break;
        } else {
            section.hold(c);
            if (const char* mutation = dict_mutation(c, f->length, f->remaining)) {
                section.release();
                fail_mutation(state, mutation);
                goto failed;
            }
        }
        // Read into variables of their own: PyDict_Next takes their
        // addresses.
        PyObject* key;
        PyObject* value;
        if (!PyDict_Next(c, &f->position, &key, &value)) break;
        f->remaining--;
        v = value;
        size_t length;
        const char* text = Py_TYPE(key) == &PyUnicode_Type ? compact_ascii(key, length) : nullptr;
        if (KORVEL_LIKELY(text != nullptr)) {
            // The key and, most often, its value with one check.
            if (!ensure_text_room(output, p, limit, text, length, fixed_room)) goto no_memory;
            p = put_quoted(p, text, length, ':');
        } else {
            // Any other key, at the buffer's end. One that may run Python
            // code is held, and so is its value, and the dict let go.
            bool holding = key_may_run_code(key);
            if (holding) {
                Py_INCREF(key);
                held = Py_NewRef(v);
                section.release();
                state.stack.hold_references(f);
            }
            output.commit(p);
            bool written = write_other_key(state, key, fixed_room);
            if (holding) Py_DECREF(key);
            if (!written) goto failed;
            p = output.end();
            limit = output.limit();
            if (holding) goto general;
        }
        char* end = write_plain(p, limit, v);
        if (KORVEL_UNLIKELY(end == nullptr)) goto general;
        p = end;
    }
    section.release();
    bracket = '}';
    written_any = f->remaining != f->length;
    if (!ensure_room(output, p, limit, 2)) goto no_memory;
    goto close;

close: {
    section.release();
    // In place of the ',' after the last child, if there is one.
    p -= written_any;
    p[0] = bracket;
    p[1] = ',';
    p += 2;
    // The last references may be the frame's when object_hook changed the
    // containers above: finalizers may run, with nothing lent.
    if (f->work != 0) close_frame(state, f);
    // The parent's state, as its frame kept it.
    f--;
    if (f->kind == EncodeFrame::Kind::Root) goto finished;
    c = f->container;
    i = f->index;
    if (f->kind == EncodeFrame::Kind::Dict) goto members;
    goto items;
}

enter: {
    // Before anything is written: object_hook may have emptied a container
    // on the path, or returned one. Below the root frame the path holds no
    // container, only object_hook's inputs.
    if (may_be_on_path(v) && f->kind != EncodeFrame::Kind::Root && state.check_circular) {
        PathLookup found = look_up_on_path(state, f, v);
        if (found != PathLookup::Absent) {
            fail_cycle(state, found);
            goto failed;
        }
    }
    if (size == 0) {
        p = put_token(p, kind == EncodeFrame::Kind::Dict ? "{}," : "[],");
        goto next;
    }
    // Items written before the container got a frame, after its bracket.
    Py_ssize_t written;
    written = 0;
    bool opened;
    opened = false;
#ifndef Py_GIL_DISABLED
    // A list of containers (coordinates, rows, records) most often holds
    // one next: its header, from far away, is fetched while this one is
    // written.
    if (f->kind == EncodeFrame::Kind::List && i < PyList_GET_SIZE(c)) __builtin_prefetch(PyList_GET_ITEM(c, i));
    // A list or tuple of floats (coordinates, vectors, rows of numbers) is
    // written in place, with no frame: nothing can change it meanwhile (no
    // Python code runs). At an item that is not a finite float, it gets
    // its frame and the loop goes on from there.
    if (kind != EncodeFrame::Kind::Dict && held == nullptr) {
        PyObject** items = kind == EncodeFrame::Kind::List ? reinterpret_cast<PyListObject*>(v)->ob_item
                                                            : reinterpret_cast<PyTupleObject*>(v)->ob_item;
        if (Py_TYPE(items[0]) == &PyFloat_Type) {
            *p++ = '[';
            opened = true;
            do {
                PyObject* item = items[written];
                if (Py_TYPE(item) != &PyFloat_Type) break;
                char* end = put_float(p, PyFloat_AS_DOUBLE(item));
                if (KORVEL_UNLIKELY(end == nullptr)) break;
                p = end;
                if (!ensure_room(output, p, limit, fixed_room)) goto no_memory;
            } while (++written < size);
            if (written == size) {
                p[-1] = ']';
                *p++ = ',';
                goto next;
            }
        }
    }
#endif
    if (KORVEL_UNLIKELY(f + 1 == state.stack.limit())) {
        EncodeFrame* moved = state.stack.grow(f);
        if (moved == nullptr) goto no_memory;
        f = moved;
    }
    // The parent's index, kept in its frame meanwhile (a dict's cursor is
    // there already).
    f->index = i;
#ifdef Py_GIL_DISABLED
    if (f->kind == EncodeFrame::Kind::List) f->work |= EncodeFrame::PerItem;
#endif
    f++;
    f->container = c = v;
    f->kind = kind;
    f->length = size;
    f->work = 0;
    i = written;
    // The frame's reference: none while the frames are lent (see
    // EncodeStack), else the loop's own or a new one.
    if (KORVEL_UNLIKELY(held != nullptr) || state.stack.holds_references()) {
        take_frame_reference(state, f, held);
    }
    section.release();
    if (kind == EncodeFrame::Kind::Dict) {
        // The dict's cursor, and the members it may yield.
        f->position = 0;
        f->remaining = size;
        *p++ = '{';
        goto members;
    }
    if (!opened) *p++ = '[';
    goto items;
}

general: {
    // A child write_plain did not write, most often a container; the root,
    // object_hook's result, a value held.
    PyTypeObject* type = Py_TYPE(v);
    if (type == &PyDict_Type) {
        kind = EncodeFrame::Kind::Dict;
        size = PyDict_GET_SIZE(v);
        goto enter;
    }
    if (type == &PyList_Type) {
        kind = EncodeFrame::Kind::List;
        size = PyList_GET_SIZE(v);
        goto enter;
    }
    if (type == &PyTuple_Type) {
        kind = EncodeFrame::Kind::Tuple;
        size = PyTuple_GET_SIZE(v);
        goto enter;
    }
    if (type == &PyUnicode_Type) goto str_value;
    if (type == &PyLong_Type) goto int_value;
    if (type == &PyFloat_Type) goto float_value;
    if (v == Py_None) {
        p = put_token(p, "null,");
        goto next;
    }
    if (type == &PyBool_Type) {
        p = v == Py_True ? put_token(p, "true,") : put_token(p, "false,");
        goto next;
    }
    goto other_value;
}

str_value:
    // A str whose worst case did not fit, any other than compact ASCII,
    // and subclasses.
    output.commit(p);
    if (!write_other_str(state, v, ',', 0)) goto failed;
    p = output.end();
    limit = output.limit();
    goto next;

int_value:
    // Ints beyond 64 bits, and subclasses.
    if (char* end = put_wide_int(p, v, ',')) {
        p = end;
        goto next;
    }
    // int's conversion may run Python code.
    if (held == nullptr) held = Py_NewRef(v);
    section.release();
    state.stack.hold_references(f);
    output.commit(p);
    if (!write_big_int(state, v, ',')) goto failed;
    p = output.end();
    limit = output.limit();
    goto next;

float_value: {
    // Floats that are not finite, and subclasses.
    char* end = put_float(p, PyFloat_AS_DOUBLE(v));
    if (KORVEL_UNLIKELY(end == nullptr)) {
        state.fail(non_finite_error());
        goto failed;
    }
    p = end;
    goto next;
}

other_value: {
    // Subclasses, Fragments and unsupported values: held, nothing lent.
    if (held == nullptr) held = Py_NewRef(v);
    section.release();
    switch (kind_of_other(v)) {
        case ValueKind::Str:
            goto str_value;
        case ValueKind::Int:
            goto int_value;
        case ValueKind::Float:
            goto float_value;
        case ValueKind::List:
            kind = EncodeFrame::Kind::List;
            size = PyList_GET_SIZE(v);
            goto enter;
        case ValueKind::Tuple:
            kind = EncodeFrame::Kind::Tuple;
            size = PyTuple_GET_SIZE(v);
            goto enter;
        case ValueKind::Dict:
            kind = EncodeFrame::Kind::Dict;
            size = PyDict_GET_SIZE(v);
            goto enter;
        case ValueKind::Fragment:
            output.commit(p);
            if (!write_fragment(state, v)) goto failed;
            p = output.end();
            limit = output.limit();
            goto next;
        case ValueKind::Unsupported:
            break;
    }
    state.stack.hold_references(f);
    // The hook's result is written next in the value's place (and the hook
    // is not asked about it again); the value is held meanwhile.
    PyObject* result = convert_unsupported(state, f, v);
    if (result == nullptr) goto failed;
    state.converting = held;
    held = v = result;
    goto general;
}

finished:
    // The root's ','.
    output.commit(p - 1);
    state.stack.set_top(f);
    return true;

no_memory:
    state.fail_no_memory();
failed:
    section.release();
    state.stack.set_top(f);
    Py_XDECREF(held);
    return false;
}

}  // namespace korvel
