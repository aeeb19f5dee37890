from collections.abc import Mapping, Sequence
from typing import SupportsFloat, SupportsIndex, SupportsInt

def equal_shares_add1(
    arg0: Sequence[str],
    arg1: Sequence[str],
    arg2: Mapping[str, SupportsFloat | SupportsIndex],
    arg3: Mapping[str, Sequence[tuple[str, SupportsInt | SupportsIndex]]],
    arg4: Mapping[str, SupportsInt | SupportsIndex],
    arg5: SupportsFloat | SupportsIndex,
    /,
) -> list[str]: ...
def equal_shares_utils(
    arg0: Sequence[str],
    arg1: Sequence[str],
    arg2: Mapping[str, SupportsFloat | SupportsIndex],
    arg3: Mapping[str, Sequence[tuple[str, SupportsInt | SupportsIndex]]],
    arg4: Mapping[str, SupportsInt | SupportsIndex],
    arg5: SupportsFloat | SupportsIndex,
    /,
) -> list[str]: ...
def expanding_approvals(arg0: object, /) -> list[str]: ...
def single_transferable_vote(arg0: object, /) -> list[str]: ...
def solid_coalition_refinement(arg0: object, /) -> list[str]: ...
