#!/usr/bin/python3
"""Independent reader and writer for the DBF tests (Debian's python3-dbf and
python3-dbfread), so that our files are checked by software we did not write.

  describe FILE   dbfread: "version count live deleted", then "NAME TYPE LEN DEC"
                  per field
  read FILE       python3-dbf: one line per record, "*" or " " for the deleted
                  flag, then the values separated by "|" (text without trailing
                  blanks, numbers as repr, dates ISO, logicals T/F/?,
                  missing values "-")
  write FILE      python3-dbf writes a dBase III table of three records
Text is written as UTF-8 (read from the files as Windows-1252).
"""
import sys


def describe(path):
    import dbfread
    t = dbfread.DBF(path, load=False, ignore_missing_memofile=True, raw=True)
    live = sum(1 for _ in t.records)
    deleted = sum(1 for _ in t.deleted)
    print(t.header.dbversion, t.header.numrecords, live, deleted)
    for f in t.fields:
        print(f.name, f.type, f.length, f.decimal_count)


def fmt(v):
    if v is None:
        return "-"
    if isinstance(v, bool):
        return "T" if v else "F"
    if hasattr(v, "isoformat"):
        return v.isoformat()
    if isinstance(v, float):
        return repr(v)
    if isinstance(v, int):
        return str(v)
    return str(v).rstrip()


def read(path):
    import dbf
    import os
    import shutil
    import tempfile
    with open(path, "rb") as f:
        version = f.read(1)[0]
    tmp = None
    if version not in (0x03, 0x83):
        # python3-dbf knows no SMT tables (0xE5): read a copy marked as a
        # plain dBase III table, memo fields ignored.
        tmp = tempfile.mkdtemp()
        copy = os.path.join(tmp, "copy.dbf")
        shutil.copyfile(path, copy)
        with open(copy, "r+b") as f:
            f.write(bytes([0x03]))
        path = copy
    try:
        read_table(dbf, path)
    finally:
        if tmp:
            shutil.rmtree(tmp)


def read_table(dbf, path):
    t = dbf.Table(path, codepage="cp1252", ignore_memos=True)
    t.open(dbf.READ_ONLY)
    names = dbf.field_names(t)
    for rec in t:
        flag = "*" if dbf.is_deleted(rec) else " "
        print(flag + "|".join(fmt(rec[n]) for n in names))
    t.close()


def write(path):
    import datetime
    import dbf
    t = dbf.Table(path, "NAME C(20); MENGE N(9,2); ANZAHL N(5,0); DATUM D; OK L", dbf_type="db3", codepage="cp1252")
    t.open(dbf.READ_WRITE)
    t.append(("Müller", 12.5, 3, datetime.date(2024, 2, 29), True))
    t.append(("Öl & Gas", -0.75, -42, None, False))
    t.append(("", 0, 0, datetime.date(1999, 12, 31), None))
    dbf.delete(t[1])
    t.close()


def main():
    sys.stdout.reconfigure(encoding="utf-8")
    {"describe": describe, "read": read, "write": write}[sys.argv[1]](sys.argv[2])


if __name__ == "__main__":
    main()
