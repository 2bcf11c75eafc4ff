"""Writes small generated genomes for the workflow test into a folder, one in every format the
workflow takes from a folder:
random_mix.fa.gz  (gzip; random bases, two records, a run of N)
periodic10.fasta  (plain; a 10-base motif recurring among random bases)
xz_mix.fa.xz, bzip2_mix.fna.bz2, zstd_mix.fas.zst  (random bases, each compressed so)
reads.fastq, reads_gz.FQ.GZ  (FASTQ reads, plain and gzip; upper-case endings)
and, beside them, entries the workflow must pass over and name: a text file, a compressed
table, a FASTA file in a compression keydist-batch does not read, a hidden FASTA file, a folder
and a broken symbolic link.
Usage: make_genomes.py FOLDER"""
import bz2
import gzip
import lzma
import os
import random
import subprocess
import sys


def fasta(records):
    lines = []
    for name, sequence in records:
        lines.append(">" + name)
        lines.extend(sequence[i:i + 60] for i in range(0, len(sequence), 60))
    return "\n".join(lines) + "\n"


def fastq(reads):
    return "".join(f"@{name}\n{sequence}\n+\n{'I' * len(sequence)}\n" for name, sequence in reads)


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

    with lzma.open(os.path.join(folder, "xz_mix.fa.xz"), "wt") as file:
        file.write(fasta([("xz", bases(12000))]))
    with bz2.open(os.path.join(folder, "bzip2_mix.fna.bz2"), "wt") as file:
        file.write(fasta([("bzip2", bases(11000))]))
    zstd_path = os.path.join(folder, "zstd_mix.fas.zst")
    subprocess.run(["zstd", "-q", "-f", "-o", zstd_path], check=True,
                   input=fasta([("zstd", bases(10000))]).encode())
    with open(os.path.join(folder, "reads.fastq"), "w") as file:
        file.write(fastq([(f"read{i}", bases(150)) for i in range(60)]))
    with gzip.open(os.path.join(folder, "reads_gz.FQ.GZ"), "wt") as file:
        file.write(fastq([(f"read{i}", bases(100)) for i in range(80)]))

    with open(os.path.join(folder, "notes.txt"), "w") as file:
        file.write("not a genome\n")
    with gzip.open(os.path.join(folder, "table.tsv.gz"), "wt") as file:
        file.write("a\tb\n")
    with open(os.path.join(folder, "old.fa.zip"), "wb") as file:
        file.write(b"PK\x05\x06" + bytes(18))
    with open(os.path.join(folder, ".hidden.fa"), "w") as file:
        file.write(fasta([("hidden", bases(100))]))
    os.mkdir(os.path.join(folder, "more.fa"))
    os.symlink("missing.fa", os.path.join(folder, "gone.fa"))


main()
