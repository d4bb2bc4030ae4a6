#!/usr/bin/env python3
"""Independent reader and writer for the workbook engine's tests (openpyxl).

  workbook_probe.py fixture OUT   writes a workbook with styles, widths, a
                                  frozen title row and a second sheet
  workbook_probe.py dump IN       prints what openpyxl reads from IN as JSON
"""

import json
import sys

import openpyxl
from openpyxl.styles import Alignment, Font, PatternFill

TITLES = ["No.", "Date Format", "Date", "Time", "Cholesterol", "Control"]


def fixture(path):
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Sheet1"
    for column, title in enumerate(TITLES, 1):
        cell = ws.cell(row=1, column=column, value=title)
        cell.font = Font(bold=True)
        cell.fill = PatternFill("solid", fgColor="FFDDEEFF")
        cell.alignment = Alignment(horizontal="left")
    for letter, width in zip("ABCDEF", [7, 12, 15, 13, 19, 21]):
        ws.column_dimensions[letter].width = width
    ws.row_dimensions[1].height = 24
    ws.freeze_panes = "A2"
    ws["E3"] = "old"
    ws["E3"].font = Font(color="FFFF0000")
    ws["H5"] = "keep me"
    ws["H5"].font = Font(italic=True)
    ws["H6"] = "=1+1"
    ws["H7"] = 3.25
    ws["H7"].number_format = "0.000"
    notes = wb.create_sheet("Notes")
    notes["A1"] = "Other sheet"
    notes.merge_cells("A1:C1")
    notes["B3"] = 42
    notes.column_dimensions["A"].width = 30
    wb.save(path)


def colour(value):
    return value if isinstance(value, str) else None


def dump(path):
    wb = openpyxl.load_workbook(path)
    out = {"sheets": wb.sheetnames, "active": wb.index(wb.active), "cells": {},
           "widths": {}, "heights": {}, "merged": {}, "freeze": {}}
    for ws in wb.worksheets:
        cells = {}
        for row in ws.iter_rows():
            for cell in row:
                if cell.value is None and not cell.has_style:
                    continue
                value = cell.value
                if not isinstance(value, (int, float, str)) and value is not None:
                    value = str(value)
                cells[cell.coordinate] = {
                    "value": value,
                    "pytype": type(cell.value).__name__,
                    "type": cell.data_type,
                    "bold": bool(cell.font.b),
                    "italic": bool(cell.font.i),
                    "color": colour(cell.font.color.rgb) if cell.font.color is not None else None,
                    "fill": colour(cell.fill.fgColor.rgb) if cell.fill.fill_type else None,
                    "horizontal": cell.alignment.horizontal,
                    "format": cell.number_format,
                }
        out["cells"][ws.title] = cells
        out["widths"][ws.title] = {key: dim.width for key, dim in ws.column_dimensions.items()
                                   if dim.customWidth}
        out["heights"][ws.title] = {str(key): dim.height for key, dim in ws.row_dimensions.items()
                                    if dim.height is not None}
        out["merged"][ws.title] = sorted(str(r) for r in ws.merged_cells.ranges)
        out["freeze"][ws.title] = ws.freeze_panes
    json.dump(out, sys.stdout, sort_keys=True)


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in ("fixture", "dump"):
        print(__doc__, file=sys.stderr)
        return 2
    if sys.argv[1] == "fixture":
        fixture(sys.argv[2])
    else:
        dump(sys.argv[2])
    return 0


if __name__ == "__main__":
    sys.exit(main())
