"""Compares the engine's Hijri dates (through kavelu-conversion's `hijri` op) with
ICU's: every 13th day of the Umm al-Qura table's span against islamic-umalqura, and
days before and after it against islamic-civil. Prints one line per disagreement and
a summary; exits non-zero on any.

    /usr/bin/python3 hijri_against_icu.py TOOL
"""
import datetime
import json
import subprocess
import sys

import icu

TABLE_START = datetime.date(1882, 11, 12)  # 1 Muharram 1300
TABLE_END = datetime.date(2174, 11, 25)    # the last day of AH 1600
STEP = datetime.timedelta(days=13)


def icu_dates(calendar_name, days):
    zone = icu.TimeZone.getGMT()
    gregorian = icu.GregorianCalendar(zone)
    # Proleptic Gregorian, as the engine counts, also before 1582.
    gregorian.setGregorianChange(-8.64e15)
    calendar = icu.Calendar.createInstance(zone, icu.Locale("ar@calendar=" + calendar_name))
    fields = icu.UCalendarDateFields
    out = []
    for day in days:
        gregorian.clear()
        gregorian.set(day.year, day.month - 1, day.day)
        calendar.setTime(gregorian.getTime())
        out.append((calendar.get(fields.EXTENDED_YEAR), calendar.get(fields.MONTH) + 1, calendar.get(fields.DATE)))
    return out


def engine_dates(tool, days):
    lines = "".join(json.dumps({"op": "hijri", "year": d.year, "month": d.month, "day": d.day}) + "\n" for d in days)
    done = subprocess.run([tool], input=lines, capture_output=True, text=True, check=True)
    replies = [json.loads(line) for line in done.stdout.splitlines()]
    return [(r["year"], r["month"], r["day"]) for r in replies]


def span(first, last, step):
    out = []
    while first <= last:
        out.append(first)
        first += step
    return out


def main():
    tool = sys.argv[1]
    in_table = span(TABLE_START, TABLE_END, STEP) + [TABLE_START, TABLE_END]
    outside = (span(datetime.date(1700, 1, 1), TABLE_START - datetime.timedelta(days=1), STEP)
               + span(TABLE_END + datetime.timedelta(days=1), datetime.date(2300, 12, 31), STEP)
               + [TABLE_START - datetime.timedelta(days=1), TABLE_END + datetime.timedelta(days=1)])
    failures = 0
    for name, days in (("islamic-umalqura", in_table), ("islamic-civil", outside)):
        expected = icu_dates(name, days)
        got = engine_dates(tool, days)
        for day, want, have in zip(days, expected, got):
            if tuple(want) != tuple(have):
                failures += 1
                if failures <= 20:
                    print(f"{day} {name}: ICU {want}, engine {have}")
        if len(got) != len(days):
            failures += 1
            print(f"{name}: {len(got)} replies for {len(days)} dates")
    print(f"compared {len(in_table) + len(outside)} dates, {failures} disagreements")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
