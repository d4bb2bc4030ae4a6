#!/usr/bin/python3
"""Reads a running program's windows as a screen reader does, over AT-SPI.

atspi_probe.py PID [SECONDS]

Waits up to SECONDS (default 30) for the application with that process id
to appear on the accessibility bus, then prints one JSON object per line
for every showing element of its windows: role, name, description, the
names of the labels it is labelled by, and for
a table its first row's cells with the column title each reports. Exits 1
when the application never appears.
"""
import json
import sys
import time

import pyatspi

MAX_DEPTH = 40
MAX_CELLS = 12


def emit(**fields):
    print(json.dumps(fields), flush=True)


def table_cells(node, path):
    try:
        table = node.queryTable()
    except NotImplementedError:
        return
    rows, columns = table.nRows, table.nColumns
    emit(kind="table", path=path, name=node.name or "", rows=rows, columns=columns)
    for column in range(min(columns, MAX_CELLS)):
        if rows == 0:
            break
        cell = table.getAccessibleAt(0, column)
        header = table.getColumnHeader(column)
        emit(kind="cell", path=path, column=column,
             name=cell.name if cell else "",
             header=header.name if header else "")


def walk(node, path, depth):
    if node is None or depth > MAX_DEPTH:
        return
    try:
        states = node.getState()
        if not states.contains(pyatspi.STATE_SHOWING) and depth > 1:
            return
        # at-spi2-core's name for a role changed with its version
        # (at-spi2-core 2.46 of Debian 12 says "push button", 2.56 of
        # Debian 13 "button"); the role itself is what a screen reader
        # goes by, so it is named here by the older, longer name.
        role = ("push button" if node.getRole() == pyatspi.ROLE_PUSH_BUTTON
                else node.getRoleName())
        here = path + "/" + role
        labels = []
        for relation in node.getRelationSet():
            if relation.getRelationType() == pyatspi.RELATION_LABELLED_BY:
                labels += [relation.getTarget(i).name or ""
                           for i in range(relation.getNTargets())]
        emit(kind="node", path=here, role=role, name=node.name or "",
             description=node.description or "", labelled_by=labels,
             focusable=states.contains(pyatspi.STATE_FOCUSABLE))
        if node.getRole() == pyatspi.ROLE_TABLE:
            table_cells(node, here)
            return
        for index in range(node.childCount):
            walk(node.getChildAtIndex(index), here, depth + 1)
    except Exception as error:  # a node gone while read: note it, go on
        emit(kind="error", path=path, error=str(error))


def main():
    pid = int(sys.argv[1])
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 30
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        desktop = pyatspi.Registry.getDesktop(0)
        for app in desktop:
            try:
                if app is not None and app.get_process_id() == pid:
                    walk(app, "", 0)
                    return 0
            except Exception:
                continue
        time.sleep(0.2)
    print(f"application {pid} not on the accessibility bus", file=sys.stderr)
    return 1


if __name__ == "__main__":
    sys.exit(main())
