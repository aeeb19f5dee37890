"""Starting the web application from the command line."""

from __future__ import annotations

import re
import sys

import uvicorn

from tarnwick.web.app import create_app

__all__ = ["LOCAL_HOSTS", "parse_size", "serve"]

LOCAL_HOSTS = ("127.0.0.1", "localhost", "::1")
_SIZE = re.compile(r"([0-9]+)([kKMG]?)B?")
_UNITS = {"": 1, "k": 10**3, "K": 10**3, "M": 10**6, "G": 10**9}


def parse_size(text: str) -> int:
    """Bytes from ``200000000``, ``200M``, ``1G`` or ``500k`` (powers of 1000)."""
    match = _SIZE.fullmatch(text.strip())
    if match is None or int(match[1]) == 0:
        raise ValueError(f"not a size: {text!r} (examples: 200M, 1G, 500k, 1000000)")
    return int(match[1]) * _UNITS[match[2]]


def serve(host: str, port: int, max_upload: int) -> None:
    if host not in LOCAL_HOSTS:
        print(
            f"tarnwick: warning: serving on {host}, not only this machine: anyone who can "
            "reach it can upload files and run computations here (the page has no login)",
            file=sys.stderr,
        )
    shown = f"[{host}]" if ":" in host else host
    print(f"tarnwick: serving http://{shown}:{port}/ (Ctrl-C stops)", file=sys.stderr, flush=True)
    uvicorn.run(create_app(max_upload), host=host, port=port, log_level="warning")
