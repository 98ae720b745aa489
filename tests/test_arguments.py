"""Argument parsing and conversion messages of the four functions and Fragment."""
import functools

import pytest

import korvel

# (callable, name in messages, first parameter)
CALLABLES = [
    (korvel.loads, "loads()", "json"),
    (korvel.loadb, "loadb()", "json"),
    (korvel.dumps, "dumps()", "value"),
    (korvel.dumpb, "dumpb()", "value"),
    (korvel.Fragment, "Fragment.__new__()", "bytes"),
]
FUNCTIONS = CALLABLES[:4]
LOADERS = CALLABLES[:2]
DUMPERS = CALLABLES[2:4]


def raised(exc_type, call, *args, **kwargs):
    with pytest.raises(BaseException) as info:
        call(*args, **kwargs)
    assert type(info.value) is exc_type, repr(info.value)
    return info.value


def message(exc_type, call, *args, **kwargs):
    return str(raised(exc_type, call, *args, **kwargs))


@pytest.mark.parametrize("call, name, first", CALLABLES)
class TestParsing:
    def test_missing_first(self, call, name, first):
        assert message(TypeError, call) == f"{name} missing 1 required positional argument: '{first}'"

    def test_too_many_positional(self, call, name, first):
        assert message(TypeError, call, b"1", 2) == f"{name} takes 1 positional arguments but 2 were given"
        assert message(TypeError, call, b"1", 2, 3) == f"{name} takes 1 positional arguments but 3 were given"

    def test_positional_count_wins_over_unknown_keyword(self, call, name, first):
        text = message(TypeError, call, b"1", 2, foo=3)
        assert text == f"{name} takes 1 positional arguments but 2 were given"

    def test_unknown_keyword(self, call, name, first):
        assert message(TypeError, call, b"1", foo=2) == f"{name} got an unexpected keyword argument 'foo'"

    def test_first_unknown_keyword_in_call_order(self, call, name, first):
        text = message(TypeError, call, b"1", zeta=1, alpha=2)
        assert text == f"{name} got an unexpected keyword argument 'zeta'"

    def test_unknown_keyword_wins_over_missing_positional(self, call, name, first):
        assert message(TypeError, call, foo=1) == f"{name} got an unexpected keyword argument 'foo'"

    def test_unknown_keyword_is_shown_with_str(self, call, name, first):
        text = message(TypeError, call, b"1", **{"a\udc80b": 1})
        assert text == f"{name} got an unexpected keyword argument 'a\udc80b'"
        text = message(TypeError, call, b"1", **{"é": 1})
        assert text == f"{name} got an unexpected keyword argument 'é'"

    def test_keywords_match_exactly(self, call, name, first):
        assert message(TypeError, call, b"1", Object_hook=None) == (
            f"{name} got an unexpected keyword argument 'Object_hook'"
        )
        assert message(TypeError, call, **{first + "\0": b"1"}).startswith(f"{name} got an unexpected keyword")

    def test_multiple_values(self, call, name, first):
        text = message(TypeError, call, b"1", **{first: b"1"})
        assert text == f"{name} got multiple values for argument '{first}'"


@pytest.mark.parametrize("call, name, first", FUNCTIONS)
class TestObjectHook:
    @pytest.mark.parametrize(
        "hook, type_name",
        [
            (str, "type"),
            (len, "builtin_function_or_method"),
            ([].append, "builtin_function_or_method"),
            ("x".join, "builtin_function_or_method"),
            (functools.partial(print), "partial"),
            (object(), "object"),
            (1, "int"),
            (type("Callable", (), {"__call__": lambda self, x: x})(), "Callable"),
        ],
    )
    def test_refused(self, call, name, first, hook, type_name):
        text = message(TypeError, call, b"1", object_hook=hook)
        assert text == f"argument 'object_hook': '{type_name}' object cannot be cast as 'function'"

    def test_bound_method_refused(self, call, name, first):
        class Holder:
            def hook(self, value):
                return value

            class Inner:
                pass

        text = message(TypeError, call, b"1", object_hook=Holder().hook)
        assert text == "argument 'object_hook': 'method' object cannot be cast as 'function'"
        text = message(TypeError, call, b"1", object_hook=Holder.Inner())
        assert text == "argument 'object_hook': 'TestObjectHook.test_bound_method_refused.<locals>.Holder.Inner' object cannot be cast as 'function'"

    def test_checked_before_other_keywords(self, call, name, first):
        keyword = "depth_limit" if first == "json" else "check_circular"
        text = message(TypeError, call, b"1", **{keyword: "x"}, object_hook=1)
        assert text.startswith("argument 'object_hook':")


class FakeNumpyBool:
    """Looks like numpy's bool scalar type to the argument converter."""

    def __init__(self, value):
        self.value = value

    def __bool__(self):
        if isinstance(self.value, BaseException):
            raise self.value
        return self.value


FakeNumpyBool.__module__ = "numpy"
FakeNumpyBool.__name__ = "bool_"


class FakeNumpyBoolWithoutBool:
    pass


FakeNumpyBoolWithoutBool.__module__ = "numpy"
FakeNumpyBoolWithoutBool.__name__ = FakeNumpyBoolWithoutBool.__qualname__ = "bool"


class NotNumpyBool(FakeNumpyBool):
    pass


NotNumpyBool.__module__ = "numpyx"
NotNumpyBool.__name__ = "bool_"


BOOL_PARAMETERS = [(call, name, "check_circular") for call, name, _ in DUMPERS] + [
    (korvel.Fragment, "Fragment.__new__()", "validate")
]


@pytest.mark.parametrize("call, name, parameter", BOOL_PARAMETERS)
class TestBoolArgument:
    @pytest.mark.parametrize(
        "value, type_name",
        [(None, "NoneType"), (1, "int"), (0, "int"), ("", "str"), (1.0, "float"), (NotNumpyBool(True), "NotNumpyBool")],
    )
    def test_refused(self, call, name, parameter, value, type_name):
        text = message(TypeError, call, b"1", **{parameter: value})
        assert text == f"argument '{parameter}': '{type_name}' object cannot be cast as 'bool'"

    def test_numpy_like_bool_without_conversion(self, call, name, parameter):
        text = message(TypeError, call, b"1", **{parameter: FakeNumpyBoolWithoutBool()})
        assert text == (
            f"argument '{parameter}': object of type '<class 'numpy.bool'>' does not define a '__bool__' conversion"
        )

    def test_numpy_like_bool_conversion_errors(self, call, name, parameter):
        error = KeyError("k")
        assert raised(KeyError, call, b"1", **{parameter: FakeNumpyBool(error)}) is error
        # A TypeError raised by the conversion is re-worded with the name.
        text = message(TypeError, call, b"1", **{parameter: FakeNumpyBool(TypeError("nope"))})
        assert text == f"argument '{parameter}': nope"
        # The interpreter's own complaint about the result (worded differently
        # by each version) keeps the argument's name in front of it.
        text = message(TypeError, call, b"1", **{parameter: FakeNumpyBool(2)})
        assert text.startswith(f"argument '{parameter}': ")
        assert len(text) > len(f"argument '{parameter}': ")


class IndexLike:
    def __init__(self, value):
        self.value = value

    def __index__(self):
        if isinstance(self.value, BaseException):
            raise self.value
        return self.value


DEPTH_CALLABLES = LOADERS + [CALLABLES[4]]


@pytest.mark.parametrize("call, name, first", DEPTH_CALLABLES)
class TestDepthLimit:
    def test_zero(self, call, name, first):
        assert message(ValueError, call, b"1", depth_limit=0) == "invalid zero value"
        assert message(ValueError, call, b"1", depth_limit=False) == "invalid zero value"
        assert message(ValueError, call, b"1", depth_limit=IndexLike(0)) == "invalid zero value"

    def test_negative_and_too_large(self, call, name, first):
        text = message(OverflowError, call, b"1", depth_limit=-1)
        assert not text.startswith("argument")
        raised(OverflowError, call, b"1", depth_limit=2**64)
        raised(OverflowError, call, b"1", depth_limit=IndexLike(-5))

    @pytest.mark.parametrize(
        "value, type_name", [(2.0, "float"), ("3", "str"), (b"3", "bytes"), ([], "list")]
    )
    def test_not_an_integer(self, call, name, first, value, type_name):
        error = raised(TypeError, call, b"1", depth_limit=value)
        assert str(error) == f"argument 'depth_limit': '{type_name}' object cannot be interpreted as an integer"
        assert error.__cause__ is None

    def test_index_errors(self, call, name, first):
        error = KeyError("k")
        assert raised(KeyError, call, b"1", depth_limit=IndexLike(error)) is error

        class SubTypeError(TypeError):
            pass

        sub = SubTypeError("sub")
        assert raised(SubTypeError, call, b"1", depth_limit=IndexLike(sub)) is sub

    def test_reworded_error_keeps_the_cause(self, call, name, first):
        cause = KeyError("cause")
        original = TypeError("inner")
        original.__cause__ = cause
        error = raised(TypeError, call, b"1", depth_limit=IndexLike(original))
        assert error is not original
        assert str(error) == "argument 'depth_limit': inner"
        assert error.__cause__ is cause
        assert error.args == ("argument 'depth_limit': inner",)


class TestFragmentArguments:
    @pytest.mark.parametrize(
        "value, type_name",
        [(bytearray(b"1"), "bytearray"), ("1", "str"), (memoryview(b"1"), "memoryview"), (None, "NoneType")],
    )
    def test_bytes_refused(self, value, type_name):
        text = message(TypeError, korvel.Fragment, value)
        assert text == f"argument 'bytes': '{type_name}' object cannot be cast as 'bytes'"

    def test_depth_limit_checked_without_validation(self):
        assert message(ValueError, korvel.Fragment, b"1", validate=False, depth_limit=0) == "invalid zero value"

    def test_bytes_by_keyword(self):
        assert type(korvel.Fragment(bytes=b"[", validate=False)) is korvel.Fragment

    def test_argument_order(self):
        # bytes is checked before validate, validate before depth_limit.
        text = message(TypeError, korvel.Fragment, "x", validate=None, depth_limit=0)
        assert text.startswith("argument 'bytes':")
        text = message(TypeError, korvel.Fragment, b"x", validate=None, depth_limit=0)
        assert text.startswith("argument 'validate':")
