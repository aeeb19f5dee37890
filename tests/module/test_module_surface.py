"""The module's outside face: registration, signatures, argument conversion."""

import os
import shutil
import subprocess

import pytest
import tarnwickbindings as tw

SEQ = "collections.abc.Sequence[str]"
COST = "collections.abc.Mapping[str, typing.SupportsFloat | typing.SupportsIndex]"
APPROVALS = (
    "collections.abc.Mapping[str, collections.abc.Sequence["
    "tuple[str, typing.SupportsInt | typing.SupportsIndex]]]"
)
TOTAL = "collections.abc.Mapping[str, typing.SupportsInt | typing.SupportsIndex]"
BUDGET = "typing.SupportsFloat | typing.SupportsIndex"
SIX = f"(arg0: {SEQ}, arg1: {SEQ}, arg2: {COST}, arg3: {APPROVALS}, arg4: {TOTAL}, arg5: {BUDGET})"

# One small election that funds A: (voters, projects, cost, approvals, total_utility, budget).
ARGS = (["Ann", "Ben"], ["A"], {"A": 2.0}, {"A": [("Ann", 1), ("Ben", 1)]}, {"A": 2}, 4.0)


def test_module_holds_the_five_functions_in_registration_order():
    public = [name for name in vars(tw) if not name.startswith("__")]
    assert public == [
        "equal_shares_add1",
        "equal_shares_utils",
        "expanding_approvals",
        "single_transferable_vote",
        "solid_coalition_refinement",
    ]
    assert tw.__doc__ is None


@pytest.mark.parametrize(
    ("name", "signature"),
    [
        ("equal_shares_add1", f"equal_shares_add1{SIX} -> list[str]"),
        ("equal_shares_utils", f"equal_shares_utils{SIX} -> list[str]"),
        ("expanding_approvals", "expanding_approvals(arg0: object) -> list[str]"),
        ("single_transferable_vote", "single_transferable_vote(arg0: object) -> list[str]"),
        ("solid_coalition_refinement", "solid_coalition_refinement(arg0: object) -> list[str]"),
    ],
)
def test_signature_is_the_only_documentation(name, signature):
    assert getattr(tw, name).__doc__.strip() == signature


def replace(position, value):
    """A factory of the arguments with one replaced (a generator is single-use)."""

    def make():
        args = list(ARGS)
        args[position] = value() if callable(value) else value
        return args

    return make


@pytest.mark.parametrize("function", [tw.equal_shares_utils, tw.equal_shares_add1])
@pytest.mark.parametrize(
    "args",
    [
        pytest.param(replace(0, ("Ann", "Ben")), id="tuple"),
        pytest.param(replace(0, lambda: (v for v in ["Ann", "Ben"])), id="generator"),
        pytest.param(replace(0, {"Ann", "Ben"}), id="set"),
        pytest.param(replace(0, {"Ann": 0, "Ben": 0}.keys()), id="dict-keys"),
        pytest.param(replace(0, [b"Ann", bytearray(b"Ben")]), id="bytes-names"),
        pytest.param(replace(3, {"A": (["Ann", 1], ("Ben", True))}), id="list-pairs-and-bool"),
        pytest.param(replace(5, 4), id="int-budget"),
        pytest.param(replace(2, {"A": 2}), id="int-cost"),
    ],
)
def test_accepted_argument_forms(function, args):
    assert function(*args()) == ["A"]


@pytest.mark.parametrize("function", [tw.equal_shares_utils, tw.equal_shares_add1])
@pytest.mark.parametrize(
    "args",
    [
        pytest.param(replace(0, "AnnBen"), id="str-for-list"),
        pytest.param(replace(4, {"A": 2.0}), id="float-for-int"),
        pytest.param(replace(4, {"A": 2**64}), id="int-beyond-64-bits"),
        pytest.param(replace(5, "4"), id="str-for-float"),
        pytest.param(replace(3, {"A": [("Ann", 1, 2)]}), id="triple-for-pair"),
        pytest.param(lambda: ARGS[:5], id="missing-argument"),
        pytest.param(lambda: ARGS + (1,), id="extra-argument"),
    ],
)
def test_refused_arguments_raise_type_error(function, args):
    with pytest.raises(TypeError, match="incompatible function arguments"):
        function(*args())


def test_keyword_arguments_are_refused():
    with pytest.raises(TypeError, match="incompatible function arguments"):
        tw.equal_shares_utils(*ARGS[:5], arg5=4.0)


def test_results_are_new_lists():
    first, second = tw.equal_shares_utils(*ARGS), tw.equal_shares_utils(*ARGS)
    assert type(first) is list and first is not second
    empty = tw.equal_shares_add1([], [], {}, {}, {}, 0.0)
    assert type(empty) is list and empty == []


def test_model_object_is_passed_unchecked():
    with pytest.raises(AttributeError):
        tw.expanding_approvals(None)


def test_other_interpreter_versions_are_refused(tmp_path):
    python313 = shutil.which("python3.13")
    if python313 is None:
        pytest.skip("python3.13 is not installed")
    # A name without an ABI tag, so that 3.13 tries to load the 3.14 build.
    shutil.copy(tw.__file__, tmp_path / "tarnwickbindings.so")
    run = subprocess.run(
        [python313, "-c", "import tarnwickbindings"],
        cwd=tmp_path,
        env={**os.environ, "PYTHONPATH": str(tmp_path)},
        capture_output=True,
        text=True,
    )
    assert run.returncode != 0
    assert (
        "ImportError: Python version mismatch: module was compiled for Python 3.14, "
        "but the interpreter version is incompatible: 3.13." in run.stderr
    )
