// Docstrings of the module's functions and class. The first line of each
// is the text signature that CPython splits off.
#pragma once

// Builds the docstrings as compile-time character arrays from two shared text bodies, one for the
// dump pair and one for the load pair. Each array joins its signature, the marker line and a body
// through the concatenation of adjacent string literals. The body macros are expanded where the
// arrays are defined, so they can be undefined at the end and do not leak into files that include
// this one. Parameter names and defaults repeat what entry.cpp accepts, so the two must change
// together.
#define KORVEL_DUMP_DOC_BODY \
    "The following Python types are supported:\n\n" \
    "* `None` becomes `null`.\n" \
    "* `bool` becomes `true` or `false`.\n" \
    "* `str` becomes a string.\n" \
    "* `int` becomes a number.  Arbitrarily-large values are supported and\n" \
    "  will be serialized with no loss of precision.\n" \
    "* `float` becomes a number.  Non-finite values (`NaN`, `inf`, `-inf`)\n" \
    "  will cause serialization to fail with a `ValueError`.\n" \
    "* `list` and `tuple` become arrays.\n" \
    "* `dict` becomes an object.  All supported key types are converted to\n" \
    "  strings as required by the JSON spec.  Supported key types are:\n" \
    "    * `str`\n" \
    "    * `bool`\n" \
    "    * `int`\n" \
    "    * `None` (becomes `\"null\"`)\n" \
    "* `korvel.Fragment` dumps its contents directly.\n\n" \
    "All other types may cause a `ValueError` to be raised; a provided object\n" \
    "hook gets the opportunity to convert unsupported values to supported\n" \
    "ones.\n\n" \
    "`object_hook` can be set to a function.  If provided, it will be called\n" \
    "any time a value of an unsupported type is encountered, and will be\n" \
    "passed that value.  If the value returned by the function is of a\n" \
    "supported type then serialization will proceed using that value instead;\n" \
    "otherwise, serialization will fail with a `ValueError`.\n\n" \
    "If `check_circular` is `True` (the default), then a cycle in the object\n" \
    "graph to be serialized will result in a `ValueError`.  If this is\n" \
    "disabled, cycles will not be detected and will cause this function to\n" \
    "never return.  Note that a heap-based stack is used, which allows\n" \
    "arbitrarily-deep structures to be serialized.  If a recursive structure\n" \
    "is passed with `check_circular` disabled, the heap-based stack will\n" \
    "continue to grow until something steps in to kill the Python process.\n" \
    "This can cause \"swap death\" or other failure conditions.  Furthermore,\n" \
    "in benchmarks comparing performance with `check_circular` enabled and\n" \
    "disabled, no significant performance difference was detected."

// Unlike the dump body, this one opens with its own summary sentence, so the load docstrings add
// none. Every line but the last needs its trailing backslash, and a // comment inside would
// swallow the rest of the macro, because lines are spliced before comments are removed.
#define KORVEL_LOAD_DOC_BODY \
    "Deserialize a JSON-encoded value.\n\n" \
    "This function accepts either `bytes` or `str`.  A `bytes` will be more\n" \
    "efficient, as a `str` will be UTF-8 encoded first.\n\n" \
    "`object_hook` can be set to a function.  Whenever a JSON object has been\n" \
    "fully deserialized, this function will be called with the resulting\n" \
    "`dict` as its only parameter.  The return value of the function (which\n" \
    "may be the `dict`) will be substituted for the `dict` in the\n" \
    "deserialized object graph.  This can be used to handle deserializing\n" \
    "custom types.\n\n" \
    "`depth_limit` specifies how deep the deserialized structure can be.  If\n" \
    "provided and the given structure exceeds the depth limit, an error will\n" \
    "be immediately raised.  Note that korvel uses a heap-based stack when\n" \
    "deserializing, which allows arbitrarily-deep structures to be\n" \
    "deserialized without a stack overflow.  However, very deep structures\n" \
    "will still cause a large number of Python objects to be allocated and\n" \
    "can therefore take an unreasonable amount of time to fully deserialize,\n" \
    "which may be a denial-of-service attack vector if the input is\n" \
    "untrusted."

namespace korvel {

// CPython recognises the signature only if the text starts with the function's own name and an
// opening parenthesis, and the closing parenthesis is followed by a newline, two dashes and an
// empty line. Here __text_signature__ becomes (value, *, object_hook=None, check_circular=True)
// and __doc__ starts at "Serialize a value". Breaking the marker would leave the signature line in
// __doc__.
inline constexpr char dumps_doc[] =
    "dumps(value, *, object_hook=None, check_circular=True)\n"
    "--\n\n"
    "Serialize a value into a JSON `str`.\n\n"
    KORVEL_DUMP_DOC_BODY;

// Differs from dumps_doc only in the function name and the sentence about the result type; the
// options are the same because both functions share one argument path.
inline constexpr char dumpb_doc[] =
    "dumpb(value, *, object_hook=None, check_circular=True)\n"
    "--\n\n"
    "Serialize a value into a UTF-8 encoded JSON `bytes`.\n\n"
    KORVEL_DUMP_DOC_BODY;

// The None shown for depth_limit means no limit: the entry code turns both None and an omitted
// argument into 0, which the walker does not check against.
inline constexpr char loads_doc[] =
    "loads(json, *, object_hook=None, depth_limit=None)\n"
    "--\n\n"
    KORVEL_LOAD_DOC_BODY;

// Has the same text as loads_doc apart from the name, as both functions run the same loading code.
inline constexpr char loadb_doc[] =
    "loadb(json, *, object_hook=None, depth_limit=None)\n"
    "--\n\n"
    KORVEL_LOAD_DOC_BODY;

// For a type, CPython compares the start of the text with the part of the type's name after the
// last dot, so it begins with plain Fragment, without the module name.
inline constexpr char fragment_doc[] =
    "Fragment(bytes, *, validate=True, depth_limit=None)\n"
    "--\n\n"
    "Create a JSON fragment from a `bytes` value, which must contain an\n"
    "already-encoded JSON value.\n\n"
    "If a fragment is encountered during serialization, the fragment contents are\n"
    "emitted directly.  This can be used when one JSON-encoded value needs to be\n"
    "placed inside of a structure that will be serialized to JSON, without the\n"
    "overhead of deserializing it and re-serializing it.\n\n"
    "By default, the provided `bytes` value is validated and an error thrown if\n"
    "it does not contain valid JSON.  Specify `validate=False` to skip\n"
    "validation.\n\n"
    "`depth_limit` specifies how deep the structure can be if validation is\n"
    "enabled.  If provided and the given structure exceeds the depth limit during\n"
    "validation, an error will be immediately raised.";

}  // namespace korvel

#undef KORVEL_DUMP_DOC_BODY
#undef KORVEL_LOAD_DOC_BODY
