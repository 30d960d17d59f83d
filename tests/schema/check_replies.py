#!/usr/bin/python3
"""Holds every reply the end-to-end suites logged against the tool's JSON Schema.

    check_replies.py SCHEMA_DIR LOG_DIR

LOG_DIR holds <tool>.reply.jsonl files, one reply per line (written by
tests/support/reply_log.h). Fails when a reply does not validate, when a line
is not JSON, or when no reply was logged at all (a suite that stopped logging
must not pass as "nothing to check").
"""
import json
import pathlib
import sys

from jsonschema import Draft202012Validator


def main() -> int:
    schema_dir, log_dir = map(pathlib.Path, sys.argv[1:3])
    checked, failures = 0, []
    for log in sorted(log_dir.glob("*.reply.jsonl")):
        tool = log.name.split(".")[0]
        schema = json.loads((schema_dir / f"{tool}.reply.json").read_text())
        validator = Draft202012Validator(schema)
        count = 0
        for number, line in enumerate(log.read_text().splitlines(), 1):
            try:
                reply = json.loads(line)
            except json.JSONDecodeError as error:
                failures.append(f"{log.name}:{number}: not JSON ({error}): {line[:200]}")
                continue
            errors = sorted(validator.iter_errors(reply), key=lambda e: e.path)
            if errors:
                failures.append(f"{log.name}:{number}: {errors[0].message[:300]}\n  reply: {line[:300]}")
            count += 1
        print(f"{tool}: {count} replies checked against {tool}.reply.json")
        checked += count
    for failure in failures:
        print(failure, file=sys.stderr)
    if checked == 0:
        print(f"no replies logged in {log_dir}", file=sys.stderr)
        return 1
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
