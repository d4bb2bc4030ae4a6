#!/usr/bin/env python3
"""Reads a CSV file the way any program would (Python's csv module, strict
RFC 4180 dialect) and prints its rows as JSON, so a test can compare them.
Fails when the file is not UTF-8."""

import csv
import json
import sys

with open(sys.argv[1], newline="", encoding="utf-8", errors="strict") as f:
    rows = list(csv.reader(f, dialect="excel", strict=True))
json.dump(rows, sys.stdout, ensure_ascii=True)
