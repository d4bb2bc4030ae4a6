#!/usr/bin/env python3
"""The export's work done with openpyxl, for comparison: the texts of the
cells an export wrote (rows 2 on, six columns), written as text into Sheet1
of the template from row 2, saved.

Usage: openpyxl_fill.py EXPORTED TEMPLATE OUTPUT
Prints the seconds from opening the template to the saved file."""

import sys
import time

import openpyxl

COLUMNS = 6


def exported_texts(path):
    sheet = openpyxl.load_workbook(path, read_only=True)["Sheet1"]
    return [
        ["" if v is None else str(v) for v in row]
        for row in sheet.iter_rows(min_row=2, max_col=COLUMNS, values_only=True)
    ]


def main():
    exported, template, output = sys.argv[1:4]
    texts = exported_texts(exported)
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
