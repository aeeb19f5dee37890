"""The command line: ``tarnwick VERB ...`` (also ``python -m tarnwick``).

One function per verb parses nothing itself: it calls tarnwick.verbs and hands
the result to tarnwick.output. A verb is added by writing ``add_VERB(subparsers)``
and listing it in ``VERBS``.
"""

from __future__ import annotations

import argparse
import sys
from collections.abc import Callable, Sequence

from tarnwick import output, verbs
from tarnwick.errors import InputError, OptionError
from tarnwick.pabulib import UTILITIES

__all__ = ["VERBS", "main"]

EXIT_STATUSES = """\
exit status:
  0  done (check: the recomputed outcome matches the file's selected projects)
  1  check: the recomputed outcome differs from the file's selected projects
  2  bad input: a missing or garbled file, a vote for an unknown project,
     a bad number, or options that do not fit the file
  3  check: the file cannot be checked (no selected column, or a rule not ours)
  130  interrupted (Ctrl-C); nothing is written to OUT
"""

type Subparsers = argparse._SubParsersAction[argparse.ArgumentParser]


def cmd_run(args: argparse.Namespace) -> int:
    result = verbs.run(args.file, rule=args.rule, seats=args.seats, utility=args.utility)
    output.emit(output.render("run", result, args.format), args.output)
    return 0


CHECK_STATUS = {"match": 0, "differ": 1, "not-checkable": 3}


def cmd_check(args: argparse.Namespace) -> int:
    result = verbs.check(args.file)
    output.emit(output.render("check", result, args.format), args.output)
    return CHECK_STATUS[result["verdict"]]


def add_verb(
    subparsers: Subparsers,
    name: str,
    handler: Callable[[argparse.Namespace], int],
    summary: str,
    description: str,
) -> argparse.ArgumentParser:
    """A verb's parser, with the exit statuses in its --help."""
    p = subparsers.add_parser(
        name,
        help=summary,
        description=description,
        epilog=EXIT_STATUSES,
        formatter_class=argparse.RawDescriptionHelpFormatter,
    )
    p.set_defaults(handler=handler)
    return p


def add_output_options(parser: argparse.ArgumentParser, formats: Sequence[str]) -> None:
    parser.add_argument("--format", choices=formats, default="text", help="default: text")
    parser.add_argument(
        "-o", "--output", metavar="OUT", help="write to OUT (atomically) instead of standard output"
    )


def add_run(subparsers: Subparsers) -> None:
    p = add_verb(
        subparsers,
        "run",
        cmd_run,
        "compute the winners of an election file",
        "Compute the winners of a Pabulib (.pb) or ranked-ballot (.blt, .soc, .soi, .toc, "
        ".toi) file.",
    )
    p.add_argument("file", metavar="FILE")
    p.add_argument(
        "--rule",
        choices=[*verbs.RULES, *verbs.PABULIB_RULES],
        help="default: the file's own rule when it is one of ours, else equal_shares_add1 "
        "for .pb files and single_transferable_vote for ranked files",
    )
    p.add_argument(
        "--seats", type=int, metavar="K", help="ranked files: seats to fill (default: the file's)"
    )
    p.add_argument(
        "--utility",
        choices=UTILITIES,
        help=".pb files: unit (1 per project on a ballot), points (cumulative and scoring "
        "ballots), cost (the project's cost, which must be whole); default: points where "
        "ballots give points, else unit",
    )
    add_output_options(p, output.FORMATS)


def add_check(subparsers: Subparsers) -> None:
    p = add_verb(
        subparsers,
        "check",
        cmd_check,
        "recompute a .pb file's own rule and compare with its selected projects",
        "Recompute a .pb file's own rule (META rule equalshares or equalshares/add1) and "
        "compare the outcome with its selected column.",
    )
    p.add_argument("file", metavar="FILE.pb")
    add_output_options(p, ("text", "json"))


VERBS: list[Callable[[Subparsers], None]] = [add_run, add_check]


def parser() -> argparse.ArgumentParser:
    top = argparse.ArgumentParser(
        prog="tarnwick",
        description="Proportional voting rules on election files.",
        epilog=EXIT_STATUSES,
        formatter_class=argparse.RawDescriptionHelpFormatter,
    )
    subparsers = top.add_subparsers(dest="verb", required=True, metavar="VERB")
    for add in VERBS:
        add(subparsers)
    return top


def main(argv: Sequence[str] | None = None) -> int:
    args = parser().parse_args(argv)
    try:
        status: int = args.handler(args)
    except (InputError, OptionError) as e:
        print(f"tarnwick: {e}", file=sys.stderr)
        return 2
    except KeyboardInterrupt:  # the rules stop on Ctrl-C; -o is written only after them
        print("tarnwick: interrupted", file=sys.stderr)
        return 130
    except OSError as e:  # writing -o: the old file, if any, is left as it was
        print(
            f"tarnwick: cannot write {e.filename or args.output}: {e.strerror or e}",
            file=sys.stderr,
        )
        return 2
    return status
