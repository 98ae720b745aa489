"""What must hold for every input the fuzzers produce. A failed check raises."""
import json
import os
import re
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests"))

import korvel  # noqa: E402
import object_graphs  # noqa: E402
import reference_encoder  # noqa: E402

NOTE = re.compile(r"at input location (\d+)\Z")


def _location(error, size):
    notes = getattr(error, "__notes__", None)
    assert isinstance(notes, list) and len(notes) == 1, f"notes {notes!r} on {error!r}"
    match = NOTE.match(notes[0])
    assert match, f"note {notes[0]!r}"
    location = int(match.group(1))
    assert 0 <= location <= size, f"location {location} outside {size} bytes"
    return location


def _digit_limit_error(error):
    return type(error) is ValueError and "limit" in str(error) and "integer string conversion" in str(error)


def check_decode(data):
    try:
        value = korvel.loadb(data)
        loaded = None
    except ValueError as error:
        loaded = error
    except RecursionError:
        raise AssertionError("the decoder recursed")
    try:
        korvel.Fragment(data)
        validated = None
    except ValueError as error:
        validated = error

    if loaded is not None:
        location = _location(loaded, len(data))
    if validated is not None:
        _location(validated, len(data))

    if loaded is None:
        # Accepted: the validator accepts too, and the value survives a
        # round trip through the encoder.
        assert validated is None, f"loadb accepted what validation refused: {validated!r}"
        encoded = korvel.dumpb(value)
        assert korvel.loadb(encoded) == value
        assert korvel.dumps(value).encode() == encoded
        try:
            reference = json.loads(data)
        except RecursionError:
            return
        except ValueError as error:
            assert _digit_limit_error(error), f"stdlib refused what korvel accepted: {error!r}"
            return
        assert reference == value, "value differs from the stdlib's"
        return

    if validated is None:
        # The one documented difference: integers beyond the interpreter's
        # digit limit are never converted by validation.
        assert _digit_limit_error(loaded), f"validation accepted what loadb refused: {loaded!r}"
        return
    # Both refused: at the same place, and with the same message unless
    # the string content is not UTF-8 (each mode words that itself).
    assert _location(validated, len(data)) == location, (loaded, validated)
    if isinstance(loaded, UnicodeDecodeError) or isinstance(validated, UnicodeDecodeError):
        assert isinstance(loaded, UnicodeDecodeError) and isinstance(validated, UnicodeDecodeError)
    else:
        assert loaded.args == validated.args, (loaded, validated)


def _outcome(call):
    try:
        return call(), None
    except RecursionError:
        raise AssertionError("recursed")
    except Exception as error:  # noqa: BLE001 - every outcome is compared
        return None, error


def check_encode(data):
    """The encoder over an object graph built from the input agrees with
    the plain-Python reference, byte for byte or error for error."""
    if not data:
        return
    options = data[0]
    value, graph = object_graphs.build(data[1:])
    check_circular = bool(options & 1)
    hook = object_graphs.hook_for(options >> 1)
    # Without the cycle check these would never end, by design.
    if not check_circular and (graph.has_cycle or (hook is not None and hook.__name__ == "wrapping")):
        return
    encoded, error = _outcome(lambda: korvel.dumpb(value, object_hook=hook, check_circular=check_circular))
    expected, expected_error = _outcome(
        lambda: reference_encoder.dumpb(value, hook, check_circular, graph.fragments)
    )
    if expected_error is not None:
        assert error is not None, f"korvel wrote {encoded!r}, the reference raised {expected_error!r}"
        assert type(error) is type(expected_error), (error, expected_error)
        assert str(error) == str(expected_error), (error, expected_error)
        assert not getattr(error, "__notes__", None), "the encoder adds no notes"
        return
    assert error is None, f"korvel raised {error!r}, the reference wrote {expected!r}"
    assert encoded == expected, (encoded, expected)
    text, text_error = _outcome(lambda: korvel.dumps(value, object_hook=hook, check_circular=check_circular))
    try:
        decoded = encoded.decode("utf-8")
    except UnicodeDecodeError:
        assert isinstance(text_error, UnicodeDecodeError), text_error
    else:
        assert text == decoded, (text, decoded)
    if not graph.has_invalid_fragment:
        korvel.Fragment(encoded)
        korvel.loadb(encoded)
