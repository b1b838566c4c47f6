#!/usr/bin/env python3
"""Writes corpus_expected.txt: the rows SQLite gives for every query of corpus_queries.txt on the
data of corpus_tables.txt, and the hand-derived rows of corpus_hand.txt for the queries marked
"-- hand". Run it from any folder after changing the corpus; the test reads its output."""
import os
import re
import sqlite3

HERE = os.path.dirname(os.path.abspath(__file__))
SQLITE_TYPES = {"INTEGER": "INTEGER", "SMALLINT": "INTEGER", "FLOAT": "REAL", "STRING": "TEXT",
                "DATE": "TEXT"}


def load_tables(db):
    table = None
    columns = []
    for line in open(os.path.join(HERE, "corpus_tables.txt"), encoding="utf-8"):
        line = line.rstrip("\n")
        if not line or line.startswith("#"):
            continue
        word, _, rest = line.partition(" ")
        if word == "table":
            table, columns = rest, []
        elif word == "column":
            parts = rest.split()
            columns.append((parts[0], parts[1]))
            db.execute("DROP TABLE IF EXISTS %s" % table)
            db.execute("CREATE TABLE %s (%s)" % (
                table, ", ".join("%s %s" % (n, SQLITE_TYPES[t]) for n, t in columns)))
        elif word == "row":
            values = []
            for (name, kind), text in zip(columns, rest.split("|")):
                if text == "\\N":
                    values.append(None)
                elif kind in ("INTEGER", "SMALLINT"):
                    values.append(int(text))
                elif kind == "FLOAT":
                    values.append(float(text))
                else:
                    values.append(text)
            db.execute("INSERT INTO %s VALUES (%s)" % (table, ", ".join("?" * len(values))),
                       values)


def to_sqlite(sql):
    sql = re.sub(r"SUBSTRING\((\w+) FROM (\d+) FOR (\d+)\)", r"substr(\1, \2, \3)", sql)
    return re.sub(r" TOP (\d+)$", r" LIMIT \1", sql)


def cell(value):
    if value is None:
        return "NULL"
    if isinstance(value, float):
        return "%.10g" % value
    return str(value)


def hand_answers():
    answers, query = {}, None
    for line in open(os.path.join(HERE, "corpus_hand.txt"), encoding="utf-8"):
        line = line.rstrip("\n")
        if line.startswith("#"):
            continue
        if line.startswith("Q "):
            query = line[2:]
            answers[query] = []
        elif line and query is not None:
            answers[query].append(line)
    return answers


def main():
    db = sqlite3.connect(":memory:")
    db.execute("PRAGMA case_sensitive_like = ON")
    load_tables(db)
    hand = hand_answers()
    out = []
    for line in open(os.path.join(HERE, "corpus_queries.txt"), encoding="utf-8"):
        line = line.rstrip("\n")
        if not line or line.startswith("#"):
            continue
        if line.endswith(" -- hand"):
            query = line[: -len(" -- hand")]
            rows = hand[query]
        else:
            query = line
            rows = ["|".join(cell(v) for v in row) for row in db.execute(to_sqlite(query))]
        if "ORDER BY" not in query:
            rows = sorted(rows)
        out.append("Q " + query)
        out.extend(rows)
        out.append("")
    with open(os.path.join(HERE, "corpus_expected.txt"), "w", encoding="utf-8") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
