#!/usr/bin/env python3
"""Writes a genome of random sequence with tandem arrays planted at known places, and their truth.

Usage: bench/planted_arrays.py [--seed S] [--records N] [--arrays A] [--record-length L] OUT

Writes OUT.fa and OUT.truth.bed (record, start, end, unit, higher_order or ., kind; 0-based,
half-open: the first copy's first base to the last copy's last base, partial copies included).
Arrays: units from 1 to 2000 bases (log-uniform), each copy of the unit mutated by substitutions
and single-base insertions and deletions at a rate of its own from 0 to 10 % (a fifth of the
changes indels), 2.5 to 40 copies (at least 4 for units over 500, at least 30 bases); plus in
every genome: higher-order repeats (monomers of 171 bases, 20 % apart, 12 to a repeat, copies
of the repeat 2 % apart), back-to-back arrays of units 12 and 29, a 60-base poly-A, an array at
a record's first base, one ending at a record's last base, and one cut by a record start (two
truths, one on each side). Arrays are separated by at least 200 random bases.
"""
import argparse
import math
import random


def random_bases(rng, n):
    return "".join(rng.choice("ACGT") for _ in range(n))


def mutate(rng, unit, rate):
    """One copy of `unit`, each base substituted (4/5) or deleted or followed by an insertion
    (1/10 each) with probability `rate`."""
    out = []
    for base in unit:
        if rng.random() < rate:
            kind = rng.random()
            if kind < 0.8:
                out.append(rng.choice([b for b in "ACGT" if b != base]))
            elif kind < 0.9:
                continue  # deleted
            else:
                out.append(base)
                out.append(rng.choice("ACGT"))
        else:
            out.append(base)
    return "".join(out)


def tandem(rng, unit, copies, rate):
    """`copies` copies (a fraction ends the array as a prefix of the unit), each mutated."""
    whole = int(copies)
    parts = [mutate(rng, unit, rate) for _ in range(whole)]
    rest = int(round((copies - whole) * len(unit)))
    if rest > 0:
        parts.append(mutate(rng, unit[:rest], rate))
    return "".join(parts)


def random_array(rng):
    unit_length = max(1, int(round(math.exp(rng.uniform(0, math.log(2000))))))
    rate = rng.uniform(0, 0.10)
    low = max(2.5, 30 / unit_length, 4 if unit_length > 500 else 0)
    copies = rng.uniform(low, max(low + 1, min(40, 20000 / unit_length)))
    unit = random_bases(rng, unit_length)
    return tandem(rng, unit, copies, rate), unit_length, 0


def higher_order(rng):
    monomer = random_bases(rng, 171)
    repeat = "".join(mutate(rng, monomer, 0.2).ljust(171, "A")[:171] for _ in range(12))
    return tandem(rng, repeat, rng.uniform(3, 6), 0.02), 171, len(repeat)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--records", type=int, default=4)
    parser.add_argument("--arrays", type=int, default=100)
    parser.add_argument("--record-length", type=int, default=400000)
    parser.add_argument("out")
    options = parser.parse_args()
    rng = random.Random(options.seed)

    records = []  # (name, sequence)
    truth = []    # (record, start, end, unit, higher, kind)
    per_record = options.arrays // options.records

    def place(record, sequence, piece, unit, higher, kind):
        start = len(sequence)
        truth.append((record, start, start + len(piece), unit, higher, kind))
        return sequence + piece

    carry = None  # the second half of an array cut by a record start
    for r in range(options.records):
        name = "chr%d" % (r + 1)
        seq = ""
        if r == 0:
            piece, unit, _ = random_array(rng)
            seq = place(name, seq, piece, unit, 0, "record-start")
        elif carry is not None:
            piece, unit = carry
            seq = place(name, seq, piece, unit, 0, "cut-by-record")
            carry = None
        seq += random_bases(rng, 200 + rng.randrange(800))
        specials = []
        if r == 0:
            specials = ["hor", "back-to-back", "poly-a"]
        elif r == 1:
            specials = ["hor"]
        for i in range(per_record):
            kind = specials[i] if i < len(specials) else "plain"
            if kind == "hor":
                piece, unit, higher = higher_order(rng)
                seq = place(name, seq, piece, unit, higher, kind)
            elif kind == "back-to-back":
                seq = place(name, seq, tandem(rng, random_bases(rng, 12), 8.5, 0.03), 12, 0, kind)
                seq = place(name, seq, tandem(rng, random_bases(rng, 29), 6.3, 0.03), 29, 0, kind)
            elif kind == "poly-a":
                seq = place(name, seq, "A" * 60, 1, 0, kind)
            else:
                piece, unit, _ = random_array(rng)
                seq = place(name, seq, piece, unit, 0, kind)
            seq += random_bases(rng, 200 + rng.randrange(
                max(1, options.record_length // max(1, per_record))))
        if r == options.records - 2:
            # An array cut by the next record's start: its first part ends this record.
            unit = random_bases(rng, 37)
            whole = tandem(rng, unit, 20, 0.03)
            cut = len(whole) // 2
            seq = place(name, seq, whole[:cut], 37, 0, "cut-by-record")
            carry = (whole[cut:], 37)
        elif r == options.records - 1:
            piece, unit, _ = random_array(rng)
            seq = place(name, seq, piece, unit, 0, "record-end")
        records.append((name, seq))

    with open(options.out + ".fa", "w") as fasta:
        for name, seq in records:
            fasta.write(">%s\n" % name)
            for i in range(0, len(seq), 70):
                fasta.write(seq[i:i + 70] + "\n")
    with open(options.out + ".truth.bed", "w") as bed:
        bed.write("#record\tstart\tend\tunit\thigher_order\tkind\n")
        for record, start, end, unit, higher, kind in truth:
            bed.write("%s\t%d\t%d\t%d\t%s\t%s\n" % (record, start, end, unit,
                                                   higher if higher else ".", kind))


if __name__ == "__main__":
    main()
