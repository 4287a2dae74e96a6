#!/usr/bin/python3
"""Reads a workbook back with a reader we did not write and compares it
cell for cell with the expected texts.

  xls_check.py xlrd FILE.xls EXPECTED.json
  xls_check.py csv FILE.csv EXPECTED.json   (LibreOffice's UTF-8 CSV of it)

EXPECTED.json is a list of rows, each a list of cell texts ("" for empty).
Numbers are compared as numbers. Exit status 0 when every cell matches.
"""
import csv
import json
import sys


def same(expected, actual):
    if isinstance(actual, float):
        try:
            return float(expected) == actual
        except ValueError:
            return False
    return expected == actual


def main():
    mode, path, expected_path = sys.argv[1:4]
    expected = json.load(open(expected_path, encoding="utf-8"))
    if mode == "xlrd":
        import xlrd
        book = xlrd.open_workbook(path, formatting_info=True)
        sheet = book.sheet_by_index(0)
        rows = [[sheet.cell_value(r, c) for c in range(sheet.ncols)] for r in range(sheet.nrows)]
        header_font = book.font_list[book.xf_list[sheet.cell_xf_index(0, 0)].font_index]
        body_font = book.font_list[book.xf_list[sheet.cell_xf_index(1, 1)].font_index]
        if not (header_font.weight >= 700 and body_font.weight < 700):
            print("the header row is not bold, or the body is")
            return 1
        if not all(c in sheet.colinfo_map and sheet.colinfo_map[c].width > 256
                   for c in range(len(expected[0]))):
            print("column widths are missing")
            return 1
    else:
        with open(path, encoding="utf-8", newline="") as f:
            rows = list(csv.reader(f))
    failures = 0
    if len(rows) != len(expected):
        print("rows: expected %d, read %d" % (len(expected), len(rows)))
        failures += 1
    for r, (want_row, got_row) in enumerate(zip(expected, rows)):
        got_row = list(got_row) + [""] * (len(want_row) - len(got_row))
        for c, want in enumerate(want_row):
            got = got_row[c]
            if mode == "csv" and c == 0 and r > 0:
                got = float(got) if got else got
            if not same(want, got):
                failures += 1
                if failures <= 10:
                    print("cell (%d, %d): expected %r, read %r" % (r, c, want[:80], str(got)[:80]))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
