// The tables' real numbers as text: the columns of a recurrences table with a baseline
// (expected counts, ratios, p-values near 1, q-values of 1), with the formatter of the tables
// and with std::to_chars, whose bytes it gives.
#include <benchmark/benchmark.h>

#include <charconv>
#include <cmath>
#include <random>
#include <vector>

#include "report/six_digits.h"

namespace {

using namespace keydist;

const std::vector<double>& table_values() {
    static const std::vector<double> values = [] {
        std::vector<double> out;
        std::mt19937_64 random(3);
        std::uniform_real_distribution<double> expected(0.5, 30);
        for (int row = 0; row < 250000; ++row) {
            const double e = expected(random);
            const double count = static_cast<double>(1 + random() % 12);
            out.push_back(e);
            out.push_back(count / e);
            out.push_back(1 - std::exp(-e / count) * 1e-3);
            out.push_back(1.0);
        }
        return out;
    }();
    return values;
}

template <typename format>
void run(benchmark::State& state, format write) {
    const std::vector<double>& values = table_values();
    std::vector<char> text(values.size() * six_digits_room);
    for (auto _ : state) {
        char* out = text.data();
        for (const double value : values) out = write(out, value);
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * values.size()));
}

void bm_six_digits(benchmark::State& state) {
    run(state, [](char* out, double value) { return format_six_digits(out, value); });
}
BENCHMARK(bm_six_digits)->Unit(benchmark::kMillisecond);

void bm_to_chars(benchmark::State& state) {
    run(state, [](char* out, double value) {
        return std::to_chars(out, out + six_digits_room, value, std::chars_format::general, 6).ptr;
    });
}
BENCHMARK(bm_to_chars)->Unit(benchmark::kMillisecond);

}  // namespace
