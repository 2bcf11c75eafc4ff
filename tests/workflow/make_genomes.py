"""Writes two small generated genomes for the workflow test into a folder:
random_mix.fa.gz  (gzip; random bases, two records, a run of N)
periodic10.fasta  (plain; a 10-base motif recurring among random bases)
Usage: make_genomes.py FOLDER"""
import gzip
import os
import random
import sys


def fasta(records):
    lines = []
    for name, sequence in records:
        lines.append(">" + name)
        lines.extend(sequence[i:i + 60] for i in range(0, len(sequence), 60))
    return "\n".join(lines) + "\n"


def main():
    folder = sys.argv[1]
    generator = random.Random(17)
    bases = lambda n: "".join(generator.choice("ACGT") for _ in range(n))
    mixed = fasta([("chr1 random bases", bases(20000) + "N" * 500 + bases(9500)),
                   ("chr2", bases(15000))])
    with gzip.open(os.path.join(folder, "random_mix.fa.gz"), "wt") as file:
        file.write(mixed)
    motif = bases(10)
    periodic = "".join(motif if generator.random() < 0.4 else bases(10) for _ in range(4000))
    with open(os.path.join(folder, "periodic10.fasta"), "w") as file:
        file.write(fasta([("periodic10 motif every 10 bases", periodic)]))


main()
