"""The times of the report in local time: files written within one hour, at
an hour's edges, across the changes to and from summer time (also where
they move the clocks by half an hour), in a zone whose offset is not whole
hours and in one that counts leap seconds, with one
reader and with eight. Every file has the same content, so the report shows
each one's date and time, which must be what the C library makes of its
modification time (seconds rounded down to an even number, as MS-DOS keeps
them)."""

import contextlib
import os
import re
import time
import unittest

from harness import ZwilTestCase, linux_only

BERLIN_SPRING = 1080435600  # 2004-03-28 01:00 UTC: 02:00 CET becomes 03:00 CEST
BERLIN_AUTUMN = 1099184400  # 2004-10-31 01:00 UTC: 03:00 CEST becomes 02:00 CET
LEAP = 1136073600           # 2006-01-01 00:00 UTC, after the leap second 2005-12-31 23:59:60
HOUR = 1073120400           # 2004-01-03 09:00 UTC


@contextlib.contextmanager
def time_zone(zone):
    """TZ set to zone meanwhile, for this process and the runs it makes."""
    old = os.environ.get("TZ")
    os.environ["TZ"] = zone
    time.tzset()
    try:
        yield
    finally:
        if old is None:
            del os.environ["TZ"]
        else:
            os.environ["TZ"] = old
        time.tzset()


def changes(zone, year):
    """The moments in the year at which the zone's offset changes."""
    with time_zone(zone):
        found = []
        start = int(time.mktime((year, 1, 1, 0, 0, 0, 0, 0, -1)))
        for hour in range(start, start + 366 * 86400, 3600):
            if time.localtime(hour).tm_gmtoff != time.localtime(hour + 3600).tm_gmtoff:
                low, high = hour, hour + 3600
                while high - low > 1:
                    mid = (low + high) // 2
                    if time.localtime(mid).tm_gmtoff == time.localtime(low).tm_gmtoff:
                        low = mid
                    else:
                        high = mid
                found.append(high)
        return found


def moments():
    """Modification times: many in one hour, the edges of hours, both sides of
    each change, in an order that leaves and comes back to an hour."""
    times = [HOUR + s for s in (0, 1, 59, 60, 61, 1799, 3598, 3599, 3600, 3601)]
    times += [HOUR + 7 * s for s in range(40)]
    for change in (BERLIN_SPRING, BERLIN_AUTUMN):
        times += [change + d for d in (-3601, -3600, -1800, -2, -1, 0, 1, 2, 1800, 3599, 3600)]
    times += [LEAP + d for d in (-3600, -40, -2, -1, 0, 1, 30, 3600)]
    times += [HOUR + 1, BERLIN_AUTUMN - 1800, HOUR + 3, BERLIN_AUTUMN + 1800, HOUR + 5]
    # Lord Howe Island moves its clocks by half an hour, off the hour: a
    # local hour there can hold a change
    for change in changes("Australia/Lord_Howe", 2004):
        times += [change + d for d in range(-3600, 3601, 120)]
    return times


def expected_time(epoch, zone):
    with time_zone(zone):
        t = time.localtime(epoch)
    second = min(t.tm_sec, 59) // 2 * 2
    return "%02d.%02d.%02d  %02d:%02d:%02d" % (t.tm_mday, t.tm_mon, t.tm_year % 100,
                                             t.tm_hour, t.tm_min, second)


LINE = re.compile(rb"^ +\d+\+?  \S+  (\d\d\.\d\d\.\d\d  \d\d:\d\d:\d\d)  (.*)$")


@linux_only
class LocalTimes(ZwilTestCase):

    def test_report_times_are_the_local_times(self):
        times = moments()
        for i, epoch in enumerate(times):
            # names in walk order are of no matter: the report is read by name
            self.file("d%d/f%03d" % (i % 3, i), b"same content", time=epoch)
        for zone in ("Europe/Berlin", "Australia/Lord_Howe", "Asia/Kathmandu",
                     "right/Europe/Berlin", "UTC"):
            for threads in (1, 8):
                with self.subTest(zone=zone, threads=threads):
                    with time_zone(zone):
                        res = self.run_zwil(self.tree, threads=threads)
                    self.assertEqual(res.rc, 0, res.out)
                    with open(os.path.join(self.work, "REPORT.TXT"), "rb") as f:
                        shown = {}
                        for line in f.read().split(b"\r\n"):
                            m = LINE.match(line)
                            if m:
                                shown[os.path.basename(m.group(2)).decode()] = m.group(1).decode()
                    self.assertEqual(len(shown), len(times))
                    for i, epoch in enumerate(times):
                        self.assertEqual(shown["f%03d" % i], expected_time(epoch, zone),
                                         "file f%03d, time %d" % (i, epoch))


if __name__ == "__main__":
    unittest.main()
