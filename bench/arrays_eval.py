#!/usr/bin/env python3
"""Compares tandem array calls with a truth: planted arrays, or TRF's repeats.

Usage:
  bench/arrays_eval.py planted TRUTH.bed CALLS          planted truth (bench/planted_arrays.py)
  bench/arrays_eval.py trf TRF.dat CALLS [--min 100]    TRF's regions as the truth
  bench/arrays_eval.py trf-calls TRF.dat                TRF's own calls as BED, on stdout

CALLS is a keydist-batch arrays BED (record, start, end, period, ...) or, when it ends in .dat,
TRF's -ngs output (1-based inclusive; the consensus size as the period).

planted: an array is found when one call covers half of it or more with its period within 1 %
(at least one base) of the planted unit; edge errors are those of that call (start and end
pooled); a call is mostly array when half of its bases or more lie in planted arrays.
trf: TRF's calls of MIN bases or more, overlapping ones merged, are the regions; a region is
found when calls cover half of it or more; a call of MIN bases or more is mostly TRF repeat when
half of its bases or more lie in TRF's calls (of any length).
"""
import sys
from collections import defaultdict


def read_calls(path):
    calls = []
    if path.endswith(".dat"):
        record = None
        for line in open(path):
            if line.startswith("@"):
                record = line[1:].split()[0]
                continue
            fields = line.split()
            if len(fields) < 14 or record is None:
                continue
            calls.append((record, int(fields[0]) - 1, int(fields[1]), int(fields[4])))
        return calls
    for line in open(path):
        if line.startswith("#") or line.startswith("track") or not line.strip():
            continue
        fields = line.rstrip("\n").split("\t")
        calls.append((fields[0], int(fields[1]), int(fields[2]), int(fields[3])))
    return calls


def merged(intervals):
    out = []
    for start, end in sorted(intervals):
        if out and start <= out[-1][1]:
            out[-1][1] = max(out[-1][1], end)
        else:
            out.append([start, end])
    return out


def covered(intervals_by_record, record, start, end):
    total = 0
    for s, e in intervals_by_record.get(record, []):
        if s < end and e > start:
            total += min(e, end) - max(s, start)
    return total


def percentile(values, share):
    if not values:
        return float("nan")
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(share * len(ordered)))]


def planted(truth_path, calls_path):
    truth = []
    for line in open(truth_path):
        if line.startswith("#"):
            continue
        f = line.split()
        truth.append((f[0], int(f[1]), int(f[2]), int(f[3]), f[5]))
    calls = read_calls(calls_path)
    by_record = defaultdict(list)
    for c in calls:
        by_record[c[0]].append(c)
    found = 0
    errors = []
    missed = []
    for record, start, end, unit, kind in truth:
        best = None
        for c in by_record[record]:
            overlap = min(c[2], end) - max(c[1], start)
            if overlap <= 0 or abs(c[3] - unit) > max(1, round(0.01 * unit)):
                continue
            if 2 * overlap >= end - start and (best is None or overlap > best[0]):
                best = (overlap, c)
        if best is None:
            missed.append((record, start, end, unit, kind))
            continue
        found += 1
        errors += [abs(best[1][1] - start), abs(best[1][2] - end)]
    truth_intervals = defaultdict(list)
    for record, start, end, _, _ in truth:
        truth_intervals[record].append((start, end))
    for record in truth_intervals:
        truth_intervals[record] = merged(truth_intervals[record])
    mostly = sum(1 for c in calls if 2 * covered(truth_intervals, c[0], c[1], c[2]) >= c[2] - c[1])
    print("planted arrays\t%d" % len(truth))
    print("found (period right, half covered)\t%d\t%.1f %%" % (found, 100.0 * found / len(truth)))
    print("calls\t%d" % len(calls))
    print("calls mostly array\t%d\t%.1f %%" % (mostly, 100.0 * mostly / max(1, len(calls))))
    print("edge error median / 90th percentile / max\t%s / %s / %s" % (
        percentile(errors, 0.5), percentile(errors, 0.9), max(errors) if errors else "nan"))
    for m in missed:
        print("missed\t%s:%d-%d unit %d (%s)" % m, file=sys.stderr)
    for c in calls:
        if 2 * covered(truth_intervals, c[0], c[1], c[2]) < c[2] - c[1]:
            print("not array\t%s:%d-%d period %d" % c, file=sys.stderr)


def against_trf(trf_path, calls_path, minimum):
    trf = read_calls(trf_path)
    all_trf = defaultdict(list)
    for record, start, end, _ in trf:
        all_trf[record].append((start, end))
    regions = defaultdict(list)
    for record in all_trf:
        all_trf[record] = merged(all_trf[record])
        regions[record] = [r for r in all_trf[record] if r[1] - r[0] >= minimum]
    calls = read_calls(calls_path)
    call_intervals = defaultdict(list)
    for record, start, end, _ in calls:
        call_intervals[record].append((start, end))
    for record in call_intervals:
        call_intervals[record] = merged(call_intervals[record])
    total = sum(len(v) for v in regions.values())
    found = sum(1 for record in regions for s, e in regions[record]
                if 2 * covered(call_intervals, record, s, e) >= e - s)
    long_calls = [c for c in calls if c[2] - c[1] >= minimum]
    mostly = sum(1 for c in long_calls if 2 * covered(all_trf, c[0], c[1], c[2]) >= c[2] - c[1])
    print("TRF regions of %d+ bases\t%d" % (minimum, total))
    print("found (half covered)\t%d\t%.1f %%" % (found, 100.0 * found / max(1, total)))
    print("calls of %d+ bases\t%d" % (minimum, len(long_calls)))
    print("of them mostly TRF repeat\t%d\t%.1f %%" % (mostly, 100.0 * mostly / max(1, len(long_calls))))
    for record in regions:
        for s, e in regions[record]:
            if 2 * covered(call_intervals, record, s, e) < e - s:
                print("missed\t%s:%d-%d" % (record, s, e), file=sys.stderr)
    for c in long_calls:
        if 2 * covered(all_trf, c[0], c[1], c[2]) < c[2] - c[1]:
            print("not TRF\t%s:%d-%d period %d" % c, file=sys.stderr)


def main():
    args = sys.argv[1:]
    if len(args) >= 3 and args[0] == "planted":
        planted(args[1], args[2])
    elif len(args) >= 3 and args[0] == "trf":
        minimum = int(args[args.index("--min") + 1]) if "--min" in args else 100
        against_trf(args[1], args[2], minimum)
    elif len(args) == 2 and args[0] == "trf-calls":
        for record, start, end, period in read_calls(args[1]):
            print("%s\t%d\t%d\t%d" % (record, start, end, period))
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
