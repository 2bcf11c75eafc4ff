#!/usr/bin/env python3
"""Prints a bigWig as pyBigWig reads it: a line '#chrom<TAB>name<TAB>length' per chromosome in
the file's order, then 'chrom<TAB>start<TAB>end<TAB>value' for every interval."""
import sys

import pyBigWig

track = pyBigWig.open(sys.argv[1])
if track is None or not track.isBigWig():
    sys.exit("not a bigWig: " + sys.argv[1])
chroms = track.chroms()
for name, length in chroms.items():
    print("#chrom\t%s\t%d" % (name, length))
for name, length in chroms.items():
    for start, end, value in track.intervals(name, 0, length) or ():
        print("%s\t%d\t%d\t%.9g" % (name, start, end, value))
track.close()
