#pragma once

// Runs the openpyxl probe (workbook_probe.py) with the system's python3.

#include <QJsonObject>
#include <QString>

// What openpyxl reads from the workbook: {"sheets", "active", "cells":
// {sheet: {ref: {"value", "pytype", "type", "bold", "italic", "color",
// "fill", "horizontal", "format"}}}, "widths", "heights", "merged",
// "freeze"}. Adds a test failure (with openpyxl's error) and returns an
// empty object when openpyxl cannot open it.
QJsonObject DumpWorkbook(const QString& path);

// Writes a workbook made by openpyxl: "Sheet1" with bold, filled,
// left-aligned titles in row 1, custom widths, a taller row 1, a frozen
// title row, a red "old" in E3, an italic "keep me" in H5, a formula in H6,
// 3.25 formatted "0.000" in H7; and a sheet "Notes" with a merged A1:C1,
// 42 in B3 and a wide column A. False (with a test failure) on error.
bool MakeOpenpyxlFixture(const QString& path);
