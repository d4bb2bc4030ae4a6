#!/usr/bin/env python3
"""The export's work done with openpyxl, for comparison: open the template,
write ROWS rows of the six export texts into Sheet1 from row 2, save.

Usage: openpyxl_fill.py TEMPLATE OUTPUT ROWS
Prints the seconds from opening the template to the saved file."""

import datetime
import sys
import time

import openpyxl


def row_texts(i):
    day = datetime.date(2024, 1, 1) + datetime.timedelta(days=i % 365)
    return (
        str(i + 1),
        "Y-M-D",
        " %s " % day.isoformat(),
        "%02d:%02d:%02d" % (i // 3600 % 24, i // 60 % 60, i % 60),
        "%.1f" % (3.0 + (i % 40) / 10.0),
        "%.1f" % (4.0 + (i % 20) / 10.0),
    )


def main():
    template, output, rows = sys.argv[1], sys.argv[2], int(sys.argv[3])
    texts = [row_texts(i) for i in range(rows)]
    start = time.perf_counter()
    book = openpyxl.load_workbook(template)
    sheet = book["Sheet1"]
    for i, row in enumerate(texts):
        for column, text in enumerate(row, start=1):
            sheet.cell(row=i + 2, column=column, value=text)
    book.save(output)
    print("%.6f" % (time.perf_counter() - start))


if __name__ == "__main__":
    main()
