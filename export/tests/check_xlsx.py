#!/usr/bin/python3
"""Independent reading of .xlsx files with openpyxl.

check_xlsx.py check FILE EXPECTED
    EXPECTED holds the rows the file must show, the title row first: cells ended by
    0x1F, rows ended by 0x1E (UTF-8). The file must hold exactly one sheet Z_servicelog
    whose cells are all texts equal to these (an empty text may be a cell left out).
    Exit code 0 when they agree; otherwise the differences are printed.
check_xlsx.py cells FILE
    Prints every cell of the first sheet as "<type>:<value>" (openpyxl's data type: s
    text, n number, f formula, b, d, e), cells ended by 0x1F, rows by 0x1E; the values
    as stored.

openpyxl leaves the escapes _xHHHH_ of Office Open XML in the texts; "check" decodes
them as Excel does, so a text reads as the spreadsheet shows it.
"""

import re
import sys

import openpyxl

ESCAPE = re.compile(r"_x([0-9A-Fa-f]{4})_")
MAX_REPORTS = 20


def shown(value):
    return ESCAPE.sub(lambda m: chr(int(m.group(1), 16)), value)


def check(path, expected_path):
    with open(expected_path, encoding="utf-8", newline="") as f:
        expected = [row.split("\x1f")[:-1] for row in f.read().split("\x1e")[:-1]]
    problems = []
    book = openpyxl.load_workbook(path, read_only=True)
    if book.sheetnames != ["Z_servicelog"]:
        return ["sheets: expected ['Z_servicelog'], actual %r" % book.sheetnames]
    count = 0
    for r, row in enumerate(book["Z_servicelog"].iter_rows(values_only=True)):
        count += 1
        if len(problems) >= MAX_REPORTS:
            continue
        if r >= len(expected):
            problems.append("row %d: not expected" % r)
            continue
        want = expected[r]
        for c in range(max(len(row), len(want))):
            value = row[c] if c < len(row) else None
            w = want[c] if c < len(want) else ""
            if value is None and w == "":
                continue
            if not isinstance(value, str) or shown(value) != w:
                problems.append("cell (%d, %d): expected text %r, actual %s %r"
                                % (r, c, w[:80], type(value).__name__, str(value)[:80]))
                break
    if count != len(expected):
        problems.append("rows: expected %d, actual %d" % (len(expected), count))
    return problems


def cells(path):
    book = openpyxl.load_workbook(path)
    out = sys.stdout.buffer
    for row in book.worksheets[0].iter_rows():
        for cell in row:
            value = "" if cell.value is None else str(cell.value)
            out.write(("%s:%s\x1f" % (cell.data_type, value)).encode("utf-8"))
        out.write(b"\x1e")


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "check":
        problems = check(sys.argv[2], sys.argv[3])
        for problem in problems:
            print(problem)
        return 1 if problems else 0
    if len(sys.argv) == 3 and sys.argv[1] == "cells":
        cells(sys.argv[2])
        return 0
    print(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main())
