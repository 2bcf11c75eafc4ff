#include "periods/key_families.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace keydist {

namespace {

// The key-strings that stand out at a peak must hold at least this part of its excess for them
// to decide its family.
constexpr double key_share_told = 0.25;

// Distances either side of a peak that tell a key-string's own background there.
constexpr std::int32_t side_distances = 6;
// A rhythm's teeth within this many periods of the period compared make its profile.
constexpr std::int64_t profile_teeth = 12;

struct distance_span {
    std::int32_t first = 0;
    std::int32_t last = 0;
};

// Each key-string's counts in some spans of distances and its background there: `inside` its
// counts in the spans, `background` its mean count over the distances beside each span (two to
// side_distances + 1 away) times the span's width, summed over the spans.
struct key_profile {
    std::vector<double> inside;
    std::vector<double> background;
    explicit key_profile(std::size_t keys) : inside(keys, 0.0), background(keys, 0.0) {}
};

void add_span(const recurrence_table& table, distance_span span, key_profile& profile) {
    const std::int32_t max_distance = table.window - 1;
    span.first = std::max(span.first, 1);
    span.last = std::min(span.last, max_distance);
    if (span.first > span.last) return;
    // Below K + 2 a key-string's counts follow from how it overlaps itself, not from a level
    // its neighbours share: those distances tell no background.
    const std::int32_t smooth_from = std::min(table.key_length + 2, span.first);
    std::vector<std::int32_t> beside;
    for (std::int32_t offset = 2; offset <= side_distances + 1; ++offset) {
        if (span.first - offset >= smooth_from) beside.push_back(span.first - offset);
        if (span.last + offset <= max_distance) beside.push_back(span.last + offset);
    }
    const double width = span.last - span.first + 1;
    for (std::int32_t key = 0; key < table.key_count; ++key) {
        const key_index row = static_cast<key_index>(key);
        double inside = 0;
        for (std::int32_t d = span.first; d <= span.last; ++d) {
            inside += static_cast<double>(recurrence_cell(table, row, d));
        }
        double around = 0;
        for (const std::int32_t d : beside) {
            around += static_cast<double>(recurrence_cell(table, row, d));
        }
        const std::size_t at = static_cast<std::size_t>(key);
        profile.inside[at] += inside;
        if (!beside.empty()) {
            profile.background[at] += around / static_cast<double>(beside.size()) * width;
        }
    }
}

// A key-string stands out when its excess is at least this many counts and this many times the
// square root of its background.
constexpr double clear_excess = 3;

// The key-strings' shares of the excess: a key-string takes part when its counts stand clearly
// above its background (clear_excess), so that the many key-strings with a chance count or two
// do not blur the profile. False when none does. `held`, when given, is the part of the whole
// excess (over all key-strings) that the key-strings taking part hold.
bool excess_shares(const key_profile& profile, std::vector<double>& shares,
                   double* held = nullptr) {
    shares.assign(profile.inside.size(), 0.0);
    double sum = 0;
    double whole = 0;
    for (std::size_t key = 0; key < shares.size(); ++key) {
        const double excess = profile.inside[key] - profile.background[key];
        whole += excess;
        if (excess < clear_excess || excess < clear_excess * std::sqrt(profile.background[key]))
            continue;
        shares[key] = excess;
        sum += excess;
    }
    if (held != nullptr) *held = whole > 0 ? std::min(1.0, sum / whole) : 0.0;
    if (sum <= 0) return false;
    for (double& share : shares) share /= sum;
    return true;
}

// b_w becomes the largest share among w and the key-strings one base away from it.
void widen_to_variants(const recurrence_table& table, std::vector<double>& b) {
    const std::vector<double> own = b;
    for (std::size_t key = 0; key < b.size(); ++key) {
        for (int position = 0; position < table.key_length; ++position) {
            const std::size_t shift = 2 * static_cast<std::size_t>(position);
            for (std::size_t change = 1; change < 4; ++change) {
                const std::size_t variant = key ^ (change << shift);
                b[key] = std::max(b[key], own[variant]);
            }
        }
    }
}

// The share of `a`'s excess held by the key-strings that stand out in `b`.
double shared_excess(const std::vector<double>& a, const std::vector<double>& b) {
    double shared = 0;
    for (std::size_t key = 0; key < a.size(); ++key) shared += b[key] > 0 ? a[key] : 0.0;
    return shared;
}

// A peak's own key-string shares (its span against the distances beside it), worked out once
// however many periods it is compared with.
struct own_shares {
    bool computed = false;
    bool any = false;  // some key-string stands out
    double held = 0;   // the part of the peak's excess that those key-strings hold
    std::vector<double> shares;
};

const own_shares& own_shares_of(const recurrence_table& table, const called_period& period,
                                own_shares& cache) {
    if (!cache.computed) {
        key_profile profile(static_cast<std::size_t>(table.key_count));
        add_span(table, {period.first, period.last}, profile);
        cache.any = excess_shares(profile, cache.shares, &cache.held);
        cache.computed = true;
    }
    return cache;
}

}  // namespace

double key_profile_overlap(const recurrence_table& table, const called_period& base,
                           const called_period& period, int variants) {
    const std::size_t keys = static_cast<std::size_t>(table.key_count);
    key_profile of_period(keys);
    add_span(table, {period.first, period.last}, of_period);
    key_profile of_base(keys);
    if (base.peak) add_span(table, {base.first, base.last}, of_base);
    if (base.rhythm) {
        const std::int64_t p = base.period;
        for (std::int64_t tooth = p; tooth < table.window; tooth += p) {
            if (std::llabs(tooth - period.period) > profile_teeth * p) continue;
            if (tooth >= period.first - 1 && tooth <= period.last + 1) continue;
            if (base.peak && tooth >= base.first && tooth <= base.last) continue;
            const std::int32_t at = static_cast<std::int32_t>(tooth);
            add_span(table, {at, at}, of_base);
        }
    }
    std::vector<double> a;
    std::vector<double> b;
    if (!excess_shares(of_period, a) || !excess_shares(of_base, b)) return 0;
    if (variants > 0) widen_to_variants(table, b);
    return shared_excess(a, b);
}

namespace {

// Whether `period` lies at a multiple m >= 2 of `base` (one base either side for a base of 8
// or more, exactly for a shorter one).
bool at_multiple(const called_period& base, const called_period& period) {
    if (base.period <= 0 || period.period < 2 * base.period - 1) return false;
    const std::int64_t m = (period.period + base.period / 2) / base.period;
    if (m < 2) return false;
    const std::int64_t tolerance = base.period >= 8 ? 1 : 0;
    return std::llabs(period.period - m * base.period) <= tolerance;
}

// Whether `period` was put in the family of a fundamental called as a rhythm.
bool in_rhythm_family(const std::vector<called_period>& periods, const called_period& period) {
    for (const called_period& other : periods) {
        if (other.period == period.family && other.kind == period_kind::fundamental)
            return other.rhythm;
    }
    return false;
}

}  // namespace

void group_families_by_key_strings(const recurrence_table& table,
                                   std::vector<called_period>& periods) {
    // key_profile_overlap, with the shares of each peak worked out once: a rhythm's comb
    // depends on the period compared, so a rhythm is worked out every time.
    std::vector<own_shares> cache(periods.size());
    const auto overlap = [&](std::size_t base, std::size_t period, int variants) {
        const called_period& of_base = periods[base];
        if (of_base.rhythm) return key_profile_overlap(table, of_base, periods[period], variants);
        if (!of_base.peak) return 0.0;
        const own_shares& a = own_shares_of(table, periods[period], cache[period]);
        if (!a.any) return 0.0;
        const own_shares& b = own_shares_of(table, of_base, cache[base]);
        if (!b.any) return 0.0;
        if (variants == 0) return shared_excess(a.shares, b.shares);
        std::vector<double> widened = b.shares;
        widen_to_variants(table, widened);
        return shared_excess(a.shares, widened);
    };
    std::vector<std::size_t> order(periods.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(),
              [&](std::size_t a, std::size_t b) { return periods[a].period < periods[b].period; });
    for (std::size_t i = 0; i < order.size(); ++i) {
        called_period& period = periods[order[i]];
        // A rhythm spreads its excess thinly over many key-strings (the codon rhythm): no
        // key-string stands out at its teeth, and its family stays as the comb says.
        if (period.kind != period_kind::fundamental && in_rhythm_family(periods, period)) continue;
        // A peak spread over many key-strings with a count or two each (the harmonic of a short
        // array whose copies differ, made by the key-strings that a copy between breaks) has
        // too few that stand out to tell whose it is: the arithmetic's verdict stands.
        if (period.peak && own_shares_of(table, period, cache[order[i]]).held < key_share_told)
            continue;
        const period_kind arithmetic = period.kind;
        period.kind = period_kind::fundamental;
        period.family = period.period;
        const bool higher_order = arithmetic == period_kind::higher_order;
        for (std::size_t j = i; j-- > 0 && period.kind == period_kind::fundamental;) {
            const called_period& base = periods[order[j]];
            if (base.kind == period_kind::harmonic || !at_multiple(base, period)) continue;
            // The base itself, then the members of its family between it and the period,
            // nearest first.
            for (std::size_t k = i; k-- > j;) {
                const called_period& member = periods[order[k]];
                if (k != j &&
                    (member.family != base.family || member.kind == period_kind::fundamental ||
                     !at_multiple(base, member)))
                    continue;
                if (overlap(order[k], order[i], higher_order ? 1 : 0) < family_key_share) continue;
                period.family = base.family;
                period.kind = higher_order ? period_kind::higher_order : period_kind::harmonic;
                break;
            }
        }
    }
}

}  // namespace keydist
