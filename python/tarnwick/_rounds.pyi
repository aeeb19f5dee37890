from typing import Any

from tarnwick.pabulib import Arguments

# The six arguments of the module's equal-shares functions, as tarnwick builds them.
def equal_shares(*arguments: *Arguments) -> dict[str, Any]: ...
def equal_shares_add1(*arguments: *Arguments) -> dict[str, Any]: ...
