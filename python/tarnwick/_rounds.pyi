from collections.abc import Mapping, Sequence
from typing import Any, SupportsFloat, SupportsIndex, SupportsInt

def equal_shares(
    voters: Sequence[str],
    projects: Sequence[str],
    cost: Mapping[str, SupportsFloat | SupportsIndex],
    approvals: Mapping[str, Sequence[tuple[str, SupportsInt | SupportsIndex]]],
    total_utility: Mapping[str, SupportsInt | SupportsIndex],
    budget: SupportsFloat | SupportsIndex,
    /,
) -> dict[str, Any]: ...
def equal_shares_add1(
    voters: Sequence[str],
    projects: Sequence[str],
    cost: Mapping[str, SupportsFloat | SupportsIndex],
    approvals: Mapping[str, Sequence[tuple[str, SupportsInt | SupportsIndex]]],
    total_utility: Mapping[str, SupportsInt | SupportsIndex],
    budget: SupportsFloat | SupportsIndex,
    /,
) -> dict[str, Any]: ...
