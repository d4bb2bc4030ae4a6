#!/usr/bin/env python3
"""The CSV export's work done with Python's csv module, for comparison: the
rows of a CSV the export wrote, written again the same way (RFC 4180, CR LF,
UTF-8, a temporary file flushed to disk, then renamed over the target, as
the export's save does).

Usage: csv_write.py EXPORTED OUTPUT
Prints the seconds from opening the temporary file to the renamed file, and
the processor seconds the script spent in between."""

import csv
import os
import sys
import time


def main():
    exported, output = sys.argv[1:3]
    with open(exported, newline="", encoding="utf-8") as f:
        rows = list(csv.reader(f))
    if os.path.exists(output):
        os.remove(output)
    start = time.perf_counter()
    start_cpu = time.process_time()
    temporary = output + ".tmp"
    with open(temporary, "w", newline="", encoding="utf-8") as f:
        writer = csv.writer(f, lineterminator="\r\n")
        writer.writerows(rows)
        f.flush()
        os.fdatasync(f.fileno())
    os.replace(temporary, output)
    print("%.6f %.6f" % (time.perf_counter() - start, time.process_time() - start_cpu))


if __name__ == "__main__":
    main()
