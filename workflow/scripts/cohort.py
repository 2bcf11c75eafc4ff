"""The cohort table and the distance matrix of the keydist workflow.

cohort.tsv: one row per genome with the key numbers of its run summary and its top periods.
distances.tsv: the Jensen-Shannon distance between every two genomes' spectra. A spectrum is
normalised over all key-string positions of its genome: the share of positions whose nearest
recurrence lies at each distance 1..D, plus two overflow shares (next occurrence beyond D; none
in its N-free stretch), so that it sums to 1. The distance is the square root of the
Jensen-Shannon divergence (base-2 logarithms): 0 for equal spectra, at most 1, and a metric.
A genome without key-string positions has no spectrum: its distances are NA.

Run by the workflow (rule cohort), or by hand:
    python3 cohort.py TABLE DISTANCES SAMPLE=SUMMARY_JSON:TOTALS_TSV ...
"""
import csv
import json
import sys

import numpy

TOP_DISTANCES = 5
TOP_PERIODS = 5

COLUMNS = [
    "sample", "bases", "n_bases", "n_fraction", "records", "positions", "recurrences",
    "beyond_window", "never_recurring", "overflow_fraction", "key_length", "max_distance",
    "top_distances", "top_periods",
]


def read_totals(path, max_distance):
    """The counts per distance 0..max_distance. A table of every record (--per-record, with a
    first column record, and rows only up to the distance each record can reach) is summed over
    its records; the genome's own table must list every distance."""
    counts = numpy.zeros(max_distance + 1)
    listed = set()
    with open(path, newline="") as lines:
        rows = csv.DictReader(lines, delimiter="\t")
        per_record = "record" in (rows.fieldnames or [])
        for row in rows:
            distance = int(row["distance"])
            if not 0 <= distance <= max_distance:
                raise SystemExit(f"cohort: {path} has a distance {distance} beyond "
                                 f"0 to {max_distance}")
            counts[distance] += int(row["count"])
            listed.add(distance)
    if not per_record and len(listed) != max_distance + 1:
        raise SystemExit(f"cohort: the totals of {path} do not cover distances 0 to {max_distance}")
    return counts


def cohort_row(sample, summary):
    positions = summary["positions"]
    overflow = summary["beyond_window"] + summary["never_recurring"]
    periods = summary.get("periods")
    return {
        "sample": sample,
        "bases": summary["bases"],
        "n_bases": summary["n_bases"],
        "n_fraction": f"{summary['n_bases'] / summary['bases']:.6g}" if summary["bases"] else "0",
        "records": summary["records"],
        "positions": positions,
        "recurrences": summary["recurrences"],
        "beyond_window": summary["beyond_window"],
        "never_recurring": summary["never_recurring"],
        "overflow_fraction": f"{overflow / positions:.6g}" if positions else "0",
        "key_length": summary["key_length"],
        "max_distance": summary["max_distance"],
        "top_distances": ",".join(str(entry["distance"])
                                  for entry in summary["top_distances"][:TOP_DISTANCES]),
        # Empty (NA) when no periods were called; "none" when calling found none.
        "top_periods": "" if periods is None else (
            ",".join(str(period["period"]) for period in periods[:TOP_PERIODS]) or "none"),
    }


def normalised_spectrum(summary, totals):
    shares = numpy.concatenate(
        [totals[1:], [summary["beyond_window"], summary["never_recurring"]]])
    positions = summary["positions"]
    return shares / positions if positions else shares


def js_distances(spectra):
    """Square roots of the Jensen-Shannon divergences (base 2) between the rows."""
    def plogp_ratio(p, m):
        with numpy.errstate(divide="ignore", invalid="ignore"):
            terms = numpy.where(p > 0, p * numpy.log2(p / m), 0.0)
        return terms.sum(axis=-1)

    count = len(spectra)
    matrix = numpy.zeros((count, count))
    for i in range(count):
        m = (spectra[i] + spectra) / 2
        divergence = (plogp_ratio(spectra[i][None, :], m) + plogp_ratio(spectra, m)) / 2
        matrix[i] = numpy.sqrt(numpy.clip(divergence, 0.0, 1.0))
    matrix = (matrix + matrix.T) / 2
    # A genome without key-string positions has no spectrum to compare.
    empty = spectra.sum(axis=1) == 0
    matrix[empty, :] = numpy.nan
    matrix[:, empty] = numpy.nan
    numpy.fill_diagonal(matrix, 0.0)
    return matrix


def write_outputs(samples, summary_paths, totals_paths, table_path, distances_path):
    summaries = []
    spectra = []
    for summary_path, totals_path in zip(summary_paths, totals_paths):
        with open(summary_path) as file:
            summary = json.load(file)
        summaries.append(summary)
        spectra.append(normalised_spectrum(summary, read_totals(totals_path,
                                                                summary["max_distance"])))
    if len({len(spectrum) for spectrum in spectra}) > 1:
        raise SystemExit("cohort: the genomes were counted with different --max-distance")

    with open(table_path, "w", newline="") as file:
        writer = csv.DictWriter(file, COLUMNS, delimiter="\t", lineterminator="\n")
        writer.writeheader()
        for sample, summary in zip(samples, summaries):
            writer.writerow(cohort_row(sample, summary))

    matrix = js_distances(numpy.array(spectra))
    with open(distances_path, "w", newline="") as file:
        writer = csv.writer(file, delimiter="\t", lineterminator="\n")
        writer.writerow(["sample"] + list(samples))
        for sample, row in zip(samples, matrix):
            writer.writerow([sample] + ["NA" if numpy.isnan(value) else f"{value:.6g}"
                                        for value in row])


def main():
    if "snakemake" in globals():
        run = globals()["snakemake"]
        write_outputs(run.params.samples, run.input.summaries, run.input.totals,
                      run.output.table, run.output.distances)
        return
    if len(sys.argv) < 4:
        raise SystemExit(__doc__)
    samples, summary_paths, totals_paths = [], [], []
    for argument in sys.argv[3:]:
        sample, _, paths = argument.partition("=")
        summary_path, _, totals_path = paths.partition(":")
        samples.append(sample)
        summary_paths.append(summary_path)
        totals_paths.append(totals_path)
    write_outputs(samples, summary_paths, totals_paths, sys.argv[1], sys.argv[2])


main()
