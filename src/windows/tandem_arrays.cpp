#include "windows/tandem_arrays.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>

#include "counting/key_string_scan.h"
#include "windows/rotation_shares.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace keydist {

namespace {

constexpr std::int64_t ring_size = std::int64_t{1} << 21;
// Codes are written into the ring at most this many ahead of the position scanned.
constexpr std::size_t feed_piece = 4096;
// Open runs are closed and seeds settled every so many positions.
constexpr std::int64_t sweep_interval = 1024;
// The extension of an edge stops once its score drops this far below its best.
constexpr std::int64_t edge_drop = 5;
// An edge goes on across an indel no key-string shows (up to this many of them) when the
// stretch beyond scores this much at a distance between copies a base or two off.
constexpr int max_edge_indels = 3;
constexpr std::int64_t indel_gain = 5;
// A consensus matching itself one shorter period on at this share of its bases (of its words of
// four, give or take a few bases, when it is 64 or longer) may be a multiple of that period, and
// is when the copies of the shorter period are alike within `multiple_identity_loss` points of
// those of the longer (20 when the longer has fewer than four copies; a run of one base inside a
// unit looks like copies of one base, less alike); at the lower share of its words of four (about
// 1/256 at random, a few times that with the slack), a higher-order repeat of it (of monomers of 10
// bases or more).
constexpr double multiple_share = 0.5;
constexpr double multiple_identity_loss = 10;
constexpr double few_copies_identity_loss = 20;
// Arrays of fewer copies than this must align at this identity (see copies_alike).
constexpr double few_copies = 3;
constexpr double few_copies_identity = 80;
// Copies of a shorter period match at least this much (at random, a quarter of the bases do).
constexpr double min_multiple_identity = 50;
constexpr double higher_order_share = 0.2;
constexpr std::int32_t min_monomer = 10;
// Monomers alike at random match at about 25 to 30 % of their bases, one monomer on.
constexpr double min_monomer_identity = 35;
// A monomer array (copies at most 90 % alike) is a higher-order repeat of m monomers when copies
// m monomers apart match at 85 % and 10 points better.
constexpr double monomer_identity = 90;
constexpr double higher_order_identity = 85;
constexpr double higher_order_gain = 10;
constexpr std::int32_t max_order = 32;
// Two pieces are not joined across a stretch whose mismatches with the copy before outnumber its
// matches by this many.
constexpr std::int64_t join_drop = 60;
// Following the copies through indels, the distance between them changes by this much at most
// from one key-string that recurs to the next.
constexpr std::int32_t lag_step = 2;
// Consensuses of units this long or longer are anchored on their own key-strings.
constexpr std::int32_t min_anchored_unit = 16;
static_assert(min_anchored_unit > array_key_length,
              "a key-string of the consensus wraps once at most");
// A word's entry in the table of the consensus's key-strings: none of them, or two or more.
constexpr std::int32_t none_anchored = -1;
constexpr std::int32_t twice_anchored = -2;

base_code code_at(const tandem_array_caller& caller, std::int64_t position) {
    return caller.codes[static_cast<std::size_t>(position & caller.ring_mask)];
}

std::int32_t lag_at(const tandem_array_caller& caller, std::int64_t position) {
    return caller.lags[static_cast<std::size_t>(position & caller.ring_mask)];
}

// The distance at which the key-string at `position` recurs, else `period`: a seed of a short
// unit starts where no key-string need recur, or one recurs elsewhere.
std::int32_t lag_near(const tandem_array_caller& caller, std::int64_t position,
                      std::int32_t period) {
    const std::int32_t lag = lag_at(caller, position);
    if (lag == 0) return period;
    if (period <= array_micro_unit && std::abs(lag - period) > array_slack(period)) return period;
    return lag;
}

bool same_base(const tandem_array_caller& caller, std::int64_t a, std::int64_t b) {
    const base_code x = code_at(caller, a);
    return x <= code_t && x == code_at(caller, b);
}

// 1 where `code` is a base and `other` the same, else 0.
std::uint32_t same_code(base_code code, base_code other) { return code <= code_t && code == other; }

// The ring read over a stretch of positions: `ring_lap` where the stretch lies in one lap of the
// ring (nearly always: the ring is far longer than an array), indexed without the wrap, else
// `ring_wrap`.
struct ring_lap {
    const base_code* codes;
    const std::int32_t* lags;
    std::int64_t base;  // the position at the ring's first entry
    base_code code(std::int64_t position) const {
        return codes[static_cast<std::size_t>(position - base)];
    }
    std::int32_t lag(std::int64_t position) const {
        return lags[static_cast<std::size_t>(position - base)];
    }
    // Whether an N lies in low .. high - 1.
    bool any_n(std::int64_t low, std::int64_t high) const {
        return high > low && std::memchr(codes + (low - base), code_n,
                                         static_cast<std::size_t>(high - low)) != nullptr;
    }
};

struct ring_wrap {
    const base_code* codes;
    const std::int32_t* lags;
    std::int64_t mask;
    base_code code(std::int64_t position) const {
        return codes[static_cast<std::size_t>(position & mask)];
    }
    std::int32_t lag(std::int64_t position) const {
        return lags[static_cast<std::size_t>(position & mask)];
    }
    bool any_n(std::int64_t, std::int64_t) const { return true; }  // not looked for
};

// Calls `body` with the view of the ring that reads positions low .. high - 1.
template <typename Body>
auto with_ring(const tandem_array_caller& caller, std::int64_t low, std::int64_t high,
               Body&& body) {
    const std::int64_t lap = low & ~caller.ring_mask;
    if (high <= low || ((high - 1) & ~caller.ring_mask) == lap)
        return body(ring_lap{caller.codes.data(), caller.lags.data(), lap});
    return body(ring_wrap{caller.codes.data(), caller.lags.data(), caller.ring_mask});
}

// What the caller can read when the key-string at `scanned` has just been seen: positions
// [low, high) of the current record.
struct readable {
    std::int64_t low = 0;
    std::int64_t high = 0;
};

readable readable_at(const tandem_array_caller& caller, std::int64_t high) {
    const std::int64_t oldest =
        high + static_cast<std::int64_t>(feed_piece) + caller.key_length - ring_size;
    return {std::max(caller.record_origin, oldest), high};
}

std::int64_t seed_start(const tandem_array_caller::seed& seed) { return seed.first - seed.period; }
std::int64_t seed_end(const tandem_array_caller& caller, const tandem_array_caller::seed& seed) {
    return seed.last + caller.key_length;
}
// How far on a seed of the same array may start: a unit past its end.
std::int64_t seed_reach(const tandem_array_caller& caller, const tandem_array_caller::seed& seed) {
    return seed_end(caller, seed) + seed.period;
}

// The stretch of a short unit ends: a seed when its best part scored enough.
void close_micro(tandem_array_caller& caller, std::int32_t unit) {
    tandem_array_caller::micro_run& run = caller.micro[static_cast<std::size_t>(unit)];
    if (run.best >= array_min_score - 2 * unit) {
        // Supported by its score in matches: the chance matches of a multiple's longer stretch
        // into the flanks do not outweigh the unit's mismatches. Key-strings follow an array
        // across its indels, where the bases one unit back stop matching for a while: a seed of
        // theirs comes first.
        const std::int32_t support = run.best / 2;
        caller.seeds.push_back(
            {unit, run.first, run.best_last - caller.key_length + 1, support, support, true});
    }
    run = tandem_array_caller::micro_run{};
}

// Marks in `matches` (a bit each, from bit 0 of word 0) the bases of `at` that are bases and
// equal the base `unit` before them. `at` holds a whole number of words.
#if defined(__SSE2__)
// Sixteen at a time: codes are 0 to 4 (N), so that a base is one below 4.
void mark_micro_matches(const base_code* at, std::int32_t unit,
                        std::vector<std::uint64_t>& matches) {
    const __m128i four = _mm_set1_epi8(4);
    const base_code* const back = at - unit;
    for (std::size_t word = 0; word + 1 < matches.size(); ++word) {
        std::uint64_t bits = 0;
        for (std::size_t part = 0; part < 4; ++part) {
            const std::size_t from = word * 64 + part * 16;
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + from));
            const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(back + from));
            const __m128i same = _mm_and_si128(_mm_cmpeq_epi8(x, y), _mm_cmplt_epi8(x, four));
            bits |= static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_movemask_epi8(same)))
                    << (part * 16);
        }
        matches[word] = bits;
    }
}
#else
// Eight at a time: codes are 0 to 4 (N), so that a byte of (x ^ y) | (x & 4) is 0 exactly where
// they match.
void mark_micro_matches(const base_code* at, std::int32_t unit,
                        std::vector<std::uint64_t>& matches) {
    constexpr std::uint64_t ones = 0x0101010101010101;
    constexpr std::uint64_t pack = 0x0102040810204080;  // eight bytes of 0 or 1 into eight bits
    const base_code* const back = at - unit;
    for (std::size_t word = 0; word + 1 < matches.size(); ++word) {
        std::uint64_t bits = 0;
        for (std::size_t part = 0; part < 8; ++part) {
            std::uint64_t x = 0;
            std::uint64_t y = 0;
            std::memcpy(&x, at + word * 64 + part * 8, 8);
            std::memcpy(&y, back + word * 64 + part * 8, 8);
            const std::uint64_t differ = (x ^ y) | (x & (ones * 4));             // bytes of 0 to 7
            const std::uint64_t same = ~(differ + ones * 0x7F) & (ones * 0x80);  // 0x80 where 0
            bits |= (((same >> 7) * pack) >> 56) << (part * 8);
        }
        matches[word] = bits;
    }
}
#endif

// The first base from `j` on that starts a stretch that lives past its fourth base (`size` when
// none). From nothing under way, a match then a mismatch scores 2 - 3 < 0, and two matches then
// two mismatches 4 - 6 < 0: such a stretch ends there, below any seed, and leaves nothing
// behind, and no base inside it starts one of its own. The bits past the piece's end, unknown
// yet, are set in `matches`.
std::size_t next_stretch(const std::vector<std::uint64_t>& matches, std::size_t j,
                         std::size_t size) {
    // Bits before j cleared in the first word only.
    std::uint64_t keep = ~std::uint64_t{0} << (j % 64);
    for (std::size_t word = j / 64; word * 64 < size; ++word) {
        const std::uint64_t here = matches[word];
        const std::uint64_t next = matches[word + 1];
        const std::uint64_t one_on = (here >> 1) | (next << 63);
        const std::uint64_t two_on = (here >> 2) | (next << 62);
        const std::uint64_t three_on = (here >> 3) | (next << 61);
        const std::uint64_t starts = here & one_on & (two_on | three_on) & keep;
        if (starts != 0) {
            return std::min(size, word * 64 + static_cast<std::size_t>(__builtin_ctzll(starts)));
        }
        keep = ~std::uint64_t{0};
    }
    return size;
}

// A stretch that starts at a match (nothing under way) and dies within its first eight bases: the
// base it dies at, counted from its first, for each pattern of eight matches (bit 0 the first
// base); 8 when it lives past them. Such a stretch scores 16 at most, below any seed, and leaves
// nothing behind.
constexpr int micro_window = 8;
static_assert(2 * micro_window < array_min_score - 2 * array_micro_unit,
              "a stretch dying within the window is no seed");

struct micro_deaths {
    std::uint8_t at[1 << micro_window] = {};
    constexpr micro_deaths() {
        for (int pattern = 0; pattern < (1 << micro_window); ++pattern) {
            int score = 0;
            int best = 0;
            int dies = micro_window;
            for (int b = 0; b < micro_window; ++b) {
                if ((pattern >> b) & 1) {
                    score += 2;
                    best = std::max(best, score);
                } else {
                    score -= array_micro_mismatch;
                    if (score <= 0 || score < best - 3 * array_micro_mismatch) {
                        dies = b;
                        break;
                    }
                }
            }
            at[pattern] = static_cast<std::uint8_t>(dies);
        }
    }
};
constexpr micro_deaths micro_death{};

// The eight match bits from `j` on (bits past the piece's end read as matches).
std::uint32_t micro_bits_at(const std::vector<std::uint64_t>& matches, std::size_t j) {
    const std::size_t word = j / 64;
    const std::size_t bit = j % 64;
    std::uint64_t bits = matches[word] >> bit;
    if (bit > 64 - micro_window) bits |= matches[word + 1] << (64 - bit);
    return static_cast<std::uint32_t>(bits & ((1u << micro_window) - 1));
}

}  // namespace

void tandem_array_follow_micro_units(tandem_array_caller& caller, const base_code* codes,
                                     std::size_t piece, std::int64_t from) {
    // The piece after the array_micro_unit bases before it (N before the record's start).
    constexpr std::size_t before = array_micro_unit;
    std::vector<base_code>& bases = caller.micro_bases;
    const std::size_t words = (piece + 63) / 64;
    bases.resize(before + words * 64);
    std::copy(codes, codes + piece, bases.begin() + before);
    std::fill(bases.begin() + static_cast<std::ptrdiff_t>(before + piece), bases.end(), code_n);
    const base_code* const at = bases.data() + before;
    caller.micro_matches.assign(words + 1, ~std::uint64_t{0});  // and a word past the end
    const std::vector<std::uint64_t>& matches = caller.micro_matches;
    // No unit longer than the longest period asked for.
    const std::int32_t longest = std::min(array_micro_unit, caller.max_distance);
    for (std::int32_t unit = 1; unit <= longest && piece > 0; ++unit) {
        mark_micro_matches(at, unit, caller.micro_matches);
        if (piece % 64 != 0) caller.micro_matches[words - 1] |= ~std::uint64_t{0} << (piece % 64);
        tandem_array_caller::micro_run& run = caller.micro[static_cast<std::size_t>(unit)];
        std::int32_t score = run.score;
        for (std::size_t j = 0; j < piece; ++j) {
            if (score == 0) {  // nothing under way: the common case in random sequence
                j = next_stretch(matches, j, piece);
                if (j >= piece) break;
                // One that dies within its first bases is passed over, up to where it dies (a
                // mismatch: a base of this piece, past its end every base reads as a match).
                const int dies = micro_death.at[micro_bits_at(matches, j)];
                if (dies < micro_window) {
                    j += static_cast<std::size_t>(dies);
                    continue;
                }
                run.first = from + static_cast<std::int64_t>(j);
            }
            if ((matches[j / 64] >> (j % 64)) & 1) {
                score += 2;
                if (score > run.best) {
                    run.best = score;
                    run.best_last = from + static_cast<std::int64_t>(j);
                }
            } else {
                score -= array_micro_mismatch;
                if (score <= 0 || score < run.best - 3 * array_micro_mismatch) {
                    close_micro(caller, unit);
                    score = 0;
                }
            }
        }
        run.score = score;
    }
    // The last bases, before the next piece.
    std::copy_n(at + piece - before, before, bases.begin());
}

namespace {

// The distance at which the base at `position` is compared with its copy before: that at which
// its key-string recurs when it lies within the slack of `period` and a step of `lag` (an indel
// changes the copies' length by a base; a key-string may recur by chance elsewhere in the
// slack of a long unit), else `lag` as it was.
std::int32_t follow_lag(const tandem_array_caller& caller, std::int64_t position,
                        std::int32_t period, std::int32_t lag) {
    const std::int32_t recurrence = lag_at(caller, position);
    return recurrence != 0 && std::abs(recurrence - period) <= array_slack(period) &&
                   std::abs(recurrence - lag) <= lag_step
               ? recurrence
               : lag;
}

// How far an edge got: the base after the best stretch (right) or its first base (left), the
// distance between copies there, and the stretch's score.
struct edge_reach {
    std::int64_t edge = 0;
    std::int32_t lag = 0;
    std::int64_t gain = 0;
};

// The edges of an array of about `period` bases, base by base, following the copies through
// indels. Right: from `from`, bases compared with those `lag` before.
edge_reach reach_right(const tandem_array_caller& caller, const readable& bounds, std::int64_t from,
                       std::int32_t period, std::int32_t lag) {
    edge_reach best{from, lag, 0};
    std::int64_t score = 0;
    for (std::int64_t i = from; i < bounds.high; ++i) {
        lag = follow_lag(caller, i, period, lag);
        if (i - lag < bounds.low) break;
        score += same_base(caller, i, i - lag) ? 1 : -2;
        if (score > best.gain) {
            best = {i + 1, lag, score};
        } else if (score < best.gain - edge_drop) {
            break;
        }
    }
    return best;
}

// Left: the bases before `from` compared with those `lag` before them; the edge is the earliest
// base that matches its next copy.
edge_reach reach_left(const tandem_array_caller& caller, const readable& bounds, std::int64_t from,
                      std::int32_t period, std::int32_t lag) {
    edge_reach best{from, lag, 0};
    std::int64_t score = 0;
    for (std::int64_t j = from - 1; j >= bounds.low; --j) {
        lag = follow_lag(caller, j, period, lag);
        if (j - lag < bounds.low) break;
        score += same_base(caller, j, j - lag) ? 1 : -2;
        if (score > best.gain) {
            best = {j, lag, score};
        } else if (score < best.gain - edge_drop) {
            break;
        }
    }
    return best;
}

// An edge that stops at an indel no key-string shows (mutations nearby): the stretch goes on at
// a distance one or two bases longer or shorter, when that gains `indel_gain` or more.
template <typename Reach>
edge_reach reach_across_indels(const tandem_array_caller& caller, const readable& bounds,
                               std::int64_t from, std::int32_t period, std::int32_t lag,
                               Reach reach) {
    edge_reach edge = reach(caller, bounds, from, period, lag);
    for (int indel = 0; indel < max_edge_indels; ++indel) {
        edge_reach further{edge.edge, edge.lag, 0};
        for (const std::int32_t step : {-1, 1, -2, 2}) {
            const std::int32_t shifted = edge.lag + step;
            if (shifted < 1 || std::abs(shifted - period) > array_slack(period)) continue;
            const edge_reach next = reach(caller, bounds, edge.edge, period, shifted);
            if (next.gain > further.gain) further = next;
        }
        if (further.gain < indel_gain) break;
        edge = further;
    }
    return edge;
}

std::int64_t extend_right(const tandem_array_caller& caller, const readable& bounds,
                          std::int64_t from, std::int32_t period, std::int32_t lag) {
    return reach_across_indels(caller, bounds, from, period, lag, reach_right).edge;
}

// Returns the start: the first base of the copy before the earliest base that matches it.
std::int64_t extend_left(const tandem_array_caller& caller, const readable& bounds,
                         std::int64_t from, std::int32_t period, std::int32_t lag) {
    const edge_reach edge = reach_across_indels(caller, bounds, from, period, lag, reach_left);
    return std::max(bounds.low, edge.edge - edge.lag);
}

// The consensus, identity and score of [start, end) as copies of `period` bases. The bases of
// a copy take the unit's offsets one after another; where a key-string recurs near the period,
// its base takes the offset of the base it recurs from, so that an indel shifts the offsets only
// up to the next such key-string. A measure that would come out below `min_identity` (percent)
// may stop as soon as that is sure, and then returns false with the array as it was. Without
// `consensus`, only the comparisons and that check: true where the measure would go to the end,
// the array left as it was.
template <bool consensus, typename Ring>
bool measure_copies_in(tandem_array_caller& caller, const Ring& ring, tandem_array& array,
                       std::int32_t period, double min_identity) {
    const std::int32_t slack = array_slack(period);
    const std::size_t unit = static_cast<std::size_t>(period);
    const std::size_t held = unit + static_cast<std::size_t>(slack) + 1;
    // The offsets of the last bases, by position: room for `held` of them or more.
    std::size_t room = 1;
    while (room < held) room *= 2;
    const auto room_mask = static_cast<std::int64_t>(room - 1);
    if constexpr (consensus) {
        caller.counts.assign(unit * 4, 0);
        caller.offsets.assign(room, 0);
    }
    std::int32_t lag = period;
    std::uint64_t compared = 0;
    std::uint64_t matches = 0;
    std::int32_t offset = -1;
    std::int32_t* const offsets = caller.offsets.data();
    std::uint32_t* const counts = caller.counts.data();
    const auto offset_of = [&](std::int64_t position) -> std::int32_t& {
        return offsets[static_cast<std::size_t>(position & room_mask)];
    };
    // No recurrence (0) lies within the slack: the slack is shorter than the period.
    const auto span = static_cast<std::uint32_t>(2 * slack);
    const auto near_period = [&](std::int32_t recurrence) {
        return static_cast<std::uint32_t>(recurrence - period + slack) <= span;
    };
    const auto count_base = [&](std::int64_t i, base_code code) {
        if constexpr (consensus) {
            offset_of(i) = offset;
            if (code <= code_t) ++counts[static_cast<std::size_t>(offset) * 4 + code];
        }
    };
    // The first copy and the slack past it: a base may have no copy before it yet.
    const std::int64_t settled = std::min(array.end, array.start + static_cast<std::int64_t>(held));
    for (std::int64_t i = array.start; i < settled; ++i) {
        const std::int32_t recurrence = ring.lag(i);
        const std::int64_t into = i - array.start;
        if constexpr (consensus) offset = offset + 1 == period ? 0 : offset + 1;
        if (near_period(recurrence)) {
            lag = recurrence;
            if constexpr (consensus) {
                if (into >= lag) offset = offset_of(i - lag);
            }
        }
        const base_code code = ring.code(i);
        if (into >= lag) {
            ++compared;
            matches += same_code(code, ring.code(i - lag));
        }
        count_base(i, code);
    }
    // Past it every base has its copy before (lag <= period + slack < held). Checked every so
    // many bases: whether even matches all the way could reach min_identity.
    constexpr std::int64_t check_interval = 128;
    // Less than the measure's rounding could make up.
    const double sure_below = min_identity - 1e-6;
    for (std::int64_t from = settled; from < array.end; from += check_interval) {
        const auto rest = static_cast<double>(array.end - from);
        if (100.0 * (static_cast<double>(matches) + rest) <
            sure_below * (static_cast<double>(compared) + rest)) {
            return false;
        }
        const std::int64_t to = std::min(from + check_interval, array.end);
        std::uint32_t same = 0;
        for (std::int64_t i = from; i < to; ++i) {
            const std::int32_t recurrence = ring.lag(i);
            if constexpr (consensus) offset = offset + 1 == period ? 0 : offset + 1;
            if (near_period(recurrence)) {
                lag = recurrence;
                if constexpr (consensus) offset = offset_of(i - lag);
            }
            const base_code code = ring.code(i);
            same += same_code(code, ring.code(i - lag));
            count_base(i, code);
        }
        matches += same;
        compared += static_cast<std::uint64_t>(to - from);
    }
    if constexpr (!consensus) return true;
    array.period = period;
    array.consensus.assign(unit, 'N');
    for (std::size_t o = 0; o < unit; ++o) {
        const std::uint32_t* const cell = counts + o * 4;
        std::size_t best = 0;
        for (std::size_t b = 1; b < 4; ++b) {
            if (cell[b] > cell[best]) best = b;
        }
        if (cell[best] > 0) array.consensus[o] = "ACGT"[best];
    }
    const auto first_copy = std::min<std::int64_t>(period, array.end - array.start);
    array.score = 2 * (static_cast<std::int64_t>(matches) + first_copy) -
                  3 * static_cast<std::int64_t>(compared - matches);
    array.identity =
        compared > 0 ? 100.0 * static_cast<double>(matches) / static_cast<double>(compared) : 0;
    return true;
}

bool measure_copies(tandem_array_caller& caller, tandem_array& array, std::int32_t period,
                    double min_identity = 0) {
    return with_ring(caller, array.start, array.end, [&](const auto& ring) {
        // Most shorter units tried fall short: first only whether the copies may be alike enough.
        if (min_identity > 0 &&
            !measure_copies_in<false>(caller, ring, array, period, min_identity)) {
            return false;
        }
        return measure_copies_in<true>(caller, ring, array, period, min_identity);
    });
}

// The consensus again, anchored on itself: each base takes the offset of the consensus's
// key-string that it starts, where that key-string occurs once round the consensus, else the
// offset after the one before. Offsets passed on from copy to copy keep the shift of an indel
// that no key-string showed for every copy after it; anchored on the consensus, they keep it
// only up to the next key-string.
template <typename Ring>
void anchor_consensus_in(tandem_array_caller& caller, const Ring& ring, tandem_array& array) {
    const std::int32_t period = array.period;
    const std::int64_t length = array.end - array.start;
    if (period < min_anchored_unit || length < 2 * std::int64_t{period}) return;
    const auto unit = static_cast<std::size_t>(period);
    const auto word_of = [](const auto& base_at, std::int64_t from, std::uint32_t& word) {
        word = 0;
        for (std::int64_t j = 0; j < array_key_length; ++j) {
            const base_code code = base_at(from + j);
            if (code > code_t) return false;
            word = word * 4 + code;
        }
        return true;
    };
    // The consensus's key-strings round the unit, those occurring twice or more dropped: the
    // offset of each word's key-string in a table of every word (none_anchored elsewhere; the
    // words set are reset once done).
    std::vector<std::int32_t>& table = caller.anchor_offsets;
    table.resize(std::size_t{1} << (2 * array_key_length), none_anchored);
    std::vector<std::uint32_t>& set = caller.anchor_words;
    set.clear();
    // Offsets up to a key-string past the unit (the unit is longer than a key-string).
    const auto consensus_at = [&](std::int64_t offset) {
        const std::int64_t round = offset < period ? offset : offset - period;
        return encode_base(
            static_cast<unsigned char>(array.consensus[static_cast<std::size_t>(round)]));
    };
    for (std::int32_t o = 0; o < period; ++o) {
        std::uint32_t word = 0;
        if (!word_of(consensus_at, o, word)) continue;
        std::int32_t& entry = table[word];
        if (entry == none_anchored) set.push_back(word);
        entry = entry == none_anchored ? o : twice_anchored;
    }
    caller.counts.assign(unit * 4, 0);
    // The key-string starting at i, rolled along as its last base comes in.
    constexpr std::uint32_t mask = (std::uint32_t{1} << (2 * array_key_length)) - 1;
    std::uint32_t rolling = 0;
    std::int32_t valid = 0;
    const auto take = [&](std::int64_t position) {
        const base_code code = ring.code(position);
        if (code > code_t) {
            valid = 0;
            return;
        }
        rolling = ((rolling << 2) | code) & mask;
        ++valid;
    };
    for (std::int64_t j = array.start; j < std::min(array.start + array_key_length - 1, array.end);
         ++j)
        take(j);
    std::int32_t offset = -1;
    std::vector<std::uint32_t>& counts = caller.counts;
    const auto count_base = [&](std::int64_t i) {
        const base_code code = ring.code(i);
        if (code <= code_t) ++counts[static_cast<std::size_t>(offset) * 4 + code];
    };
    // Bases that start a key-string inside the array, then the last few.
    const std::int64_t keyed_end = std::max(array.start, array.end - array_key_length + 1);
    if (!ring.any_n(array.start, array.end)) {
        // Nearly always: every base a base, every key-string whole.
        const std::int32_t* const anchors = table.data();
        std::uint32_t* const cells = counts.data();
        for (std::int64_t i = array.start; i < keyed_end; ++i) {
            offset = offset + 1 == period ? 0 : offset + 1;
            rolling = ((rolling << 2) | ring.code(i + array_key_length - 1)) & mask;
            const std::int32_t anchored = anchors[rolling];
            if (anchored >= 0) offset = anchored;
            ++cells[static_cast<std::size_t>(offset) * 4 + ring.code(i)];
        }
    } else {
        for (std::int64_t i = array.start; i < keyed_end; ++i) {
            offset = offset + 1 == period ? 0 : offset + 1;
            take(i + array_key_length - 1);
            if (valid >= array_key_length) {
                const std::int32_t anchored = table[rolling];
                if (anchored >= 0) offset = anchored;
            }
            count_base(i);
        }
    }
    for (std::int64_t i = keyed_end; i < array.end; ++i) {
        offset = offset + 1 == period ? 0 : offset + 1;
        count_base(i);
    }
    for (std::size_t o = 0; o < unit; ++o) {
        const std::uint32_t* const cell = caller.counts.data() + o * 4;
        std::size_t best = 0;
        for (std::size_t b = 1; b < 4; ++b) {
            if (cell[b] > cell[best]) best = b;
        }
        if (cell[best] > 0) array.consensus[o] = "ACGT"[best];
    }
    for (const std::uint32_t word : set) table[word] = none_anchored;
}

void anchor_consensus(tandem_array_caller& caller, tandem_array& array) {
    with_ring(caller, array.start, array.end,
              [&](const auto& ring) { anchor_consensus_in(caller, ring, array); });
}

// The median of the distances tallied in [low, high] (tally[0] counting `from`), else `none`
// when none lies there.
std::int32_t median_in(const std::vector<std::uint32_t>& tally, std::int32_t from, std::int32_t low,
                       std::int32_t high, std::int32_t none) {
    if (low > high) return none;
    const auto first = static_cast<std::size_t>(low - from);
    const auto last = static_cast<std::size_t>(high - from);
    std::uint64_t total = 0;
    for (std::size_t d = first; d <= last; ++d) total += tally[d];
    if (total == 0) return none;
    std::uint64_t below = 0;
    std::size_t median = first;
    while (2 * (below + tally[median]) < total) below += tally[median++];
    return from + static_cast<std::int32_t>(median);
}

// Tallies the distances at which the positions of the array recur (caller.lag_tally[d], d up to
// the longest period; [0] counting those that recur within none).
void tally_lags(tandem_array_caller& caller, const tandem_array& array) {
    std::vector<std::uint32_t>& tally = caller.lag_tally;
    tally.assign(static_cast<std::size_t>(caller.max_distance) + 1, 0);
    const auto size = static_cast<std::uint32_t>(tally.size());
    std::uint32_t* const counts = tally.data();
    with_ring(caller, array.start, array.end, [&](const auto& ring) {
        for (std::int64_t i = array.start; i < array.end; ++i) {
            const auto lag = static_cast<std::uint32_t>(ring.lag(i));
            if (lag < size) ++counts[lag];
        }
    });
}

// The typical length of a copy of an array of about `period` bases, from the tally of its
// distances: the median distance among those within twice the slack of `period` (`period`
// itself when none lies there), then the median again among those within the slack of that
// first median (a seed's period may lie off the centre by its slack).
std::int32_t typical_lag(const std::vector<std::uint32_t>& tally, std::int32_t period) {
    const auto longest = static_cast<std::int32_t>(tally.size()) - 1;
    // Distances of 0 (none) and past the longest period are not tallied.
    const auto median_near = [&](std::int32_t centre, std::int32_t slack) {
        return median_in(tally, 0, std::max(1, centre - slack),
                         std::max(std::min(longest, centre + slack), 0), centre);
    };
    const std::int32_t wide = median_near(period, 2 * array_slack(period));
    return median_near(wide, array_slack(wide));
}

// Whether at least `share` of the consensus's offsets o have their word of `word` bases again
// `shift` on, round the unit, give or take `band` bases (copies of a unit whose length the indels
// blur). `words` holds the word at every offset, twice over. Stops as soon as the answer is
// known.
bool rotation_share_reaches(const std::vector<std::uint32_t>& words, std::int32_t shift,
                            std::int32_t band, double share) {
    const auto unit = static_cast<std::int64_t>(words.size() / 2);
    const auto needed = static_cast<std::int64_t>(std::ceil(share * static_cast<double>(unit)));
    std::int64_t same = 0;
    // shift - band >= 0 and shift + band < unit: the words compared lie in the doubled array.
    const std::uint32_t* const at = words.data() + shift;
    for (std::int64_t o = 0; o < unit; ++o) {
        const std::uint32_t here = words[static_cast<std::size_t>(o)];
        bool found = false;
        for (std::int64_t delta = -band; delta <= band; ++delta) found |= at[o + delta] == here;
        same += found;
        if (same >= needed) return true;
        if (same + (unit - o - 1) < needed) return false;
    }
    return same >= needed;
}

// rotation_share_reaches for a consensus whose shares of words a shift on, give or take
// `band`, are counted for every shift at once (when `counted`); other bands are counted apart.
struct consensus_rotations {
    const std::vector<std::uint32_t>& words;
    std::int32_t band = 0;
    rotation_shares& shares;
    int state = 0;  // 0: not counted yet, 1: counted, 2: the words repeat too much for it

    bool reaches(std::int32_t shift, std::int32_t slack, double share) {
        if (slack != band || band == 0) return rotation_share_reaches(words, shift, slack, share);
        if (state == 0) {
            const auto unit = static_cast<std::uint64_t>(words.size() / 2);
            const std::uint64_t max_pairs = 8 * unit * static_cast<std::uint64_t>(2 * band + 1);
            state = count_rotation_shares(words, band, max_pairs, shares) ? 1 : 2;
        }
        if (state == 2) return rotation_share_reaches(words, shift, slack, share);
        const auto unit = static_cast<double>(words.size() / 2);
        const auto needed = static_cast<std::uint32_t>(std::ceil(share * unit));
        return shares.counts[static_cast<std::size_t>(shift)] >= needed;
    }
};

// The words of `word` bases at every offset of the consensus, round the unit, twice over.
void consensus_words(const std::string& consensus, std::int32_t word,
                     std::vector<std::uint32_t>& words) {
    const std::size_t unit = consensus.size();
    words.assign(2 * unit, 0);
    for (std::size_t o = 0; o < unit; ++o) {
        std::uint32_t value = 0;
        for (std::size_t j = 0, at = o; j < static_cast<std::size_t>(word); ++j, ++at) {
            while (at >= unit) at -= unit;  // round the unit (of fewer bases than a word, maybe)
            value = value * 8 + static_cast<unsigned char>(consensus[at]) % 8;
        }
        words[o] = value;
        words[o + unit] = value;
    }
}

// Percent of the bases of [start, end) equal to the base `lag` before, past the first `lag`; 0
// as soon as it is sure to come out below `min_identity`.
double identity_at(const tandem_array_caller& caller, const tandem_array& array, std::int64_t lag,
                   double min_identity) {
    const std::int64_t compared = array.end - array.start - lag;
    // Less than the division's rounding could make up.
    const double sure_below = (min_identity - 1e-6) * static_cast<double>(compared);
    constexpr std::int64_t piece = 256;
    return with_ring(caller, array.start, array.end, [&](const auto& ring) {
        std::uint64_t matches = 0;
        for (std::int64_t from = array.start + lag; from < array.end; from += piece) {
            const std::int64_t to = std::min(from + piece, array.end);
            std::uint32_t same = 0;
            for (std::int64_t i = from; i < to; ++i) {
                const base_code code = ring.code(i);
                same += same_code(code, ring.code(i - lag));
            }
            matches += same;
            if (100.0 * static_cast<double>(matches + static_cast<std::uint64_t>(array.end - to)) <
                sure_below) {
                return 0.0;
            }
        }
        return 100.0 * static_cast<double>(matches) / static_cast<double>(compared);
    });
}

// A periodic consensus: the array is of the shorter unit, plain or as monomers of a
// higher-order repeat.
// caller.lag_tally holds the array's distances.
void settle_unit(tandem_array_caller& caller, tandem_array& array) {
    const std::int32_t period = array.period;
    const std::int32_t band = period < 64 ? 0 : 3 + period / 400;
    std::vector<std::uint32_t>& bases = caller.words[0];
    std::vector<std::uint32_t>& words = caller.words[1];
    consensus_words(array.consensus, 1, bases);
    consensus_words(array.consensus, 4, words);
    consensus_rotations rotations{words, band, caller.rotations};
    // The copies of the shorter unit: the shortest one whose copies are about as alike as those
    // of the seed's period, among a half and a third of it, rounded (whose copies a smeared
    // consensus may hide; below 64 bases, a seed over copies whose lengths differ may not divide
    // evenly) and the other shares of it with many of the consensus's words a unit on.
    for (std::int32_t parts = std::min(period, max_order); parts >= 2; --parts) {
        const std::int32_t shorter = (period + parts / 2) / parts;
        const std::int32_t slack = std::min(band, shorter / 4);
        if (parts > 3 &&
            ((band == 0 && period % parts != 0) ||
             !(slack == 0 ? rotation_share_reaches(bases, shorter, slack, multiple_share)
                          : rotations.reaches(shorter, slack, multiple_share)))) {
            continue;
        }
        // Over fewer than four copies the seed's period may owe its likeness to where a few
        // mutations happen to fall.
        const bool few = static_cast<double>(array.end - array.start) < 4.0 * period;
        const double loss = few ? few_copies_identity_loss : multiple_identity_loss;
        const double needed = std::max(array.identity - loss, min_multiple_identity);
        const tandem_array seed_period = array;
        if (measure_copies(caller, array, typical_lag(caller.lag_tally, shorter), needed) &&
            array.identity >= seed_period.identity - loss &&
            array.identity >= min_multiple_identity) {
            return;
        }
        array = seed_period;
    }
    // Monomers of a higher-order repeat (whose copies are much alike): the shortest with many of
    // its words a monomer on.
    if (array.identity < higher_order_identity) return;
    for (std::int32_t parts = std::min(period / min_monomer, max_order); parts >= 2; --parts) {
        if (band == 0 && period % parts != 0) continue;
        const std::int32_t shorter = (period + parts / 2) / parts;
        const std::int32_t slack = std::min(band, shorter / 4);
        if (rotations.reaches(shorter, slack, higher_order_share)) {
            const tandem_array repeat = array;
            if (!measure_copies(caller, array, typical_lag(caller.lag_tally, shorter),
                                min_monomer_identity) ||
                array.identity < min_monomer_identity) {  // no monomers after all
                array = repeat;
                return;
            }
            array.higher_order = period;
            array.score = repeat.score;  // of the copies of the repeat
            return;
        }
    }
}

// Monomers whose copies match far better some whole number of monomers on.
void find_higher_order(const tandem_array_caller& caller, tandem_array& array) {
    if (array.higher_order != 0 || array.period < min_monomer ||
        array.identity > monomer_identity) {
        return;
    }
    for (std::int32_t order = 2; order <= max_order; ++order) {
        const std::int64_t lag = std::int64_t{order} * array.period;
        if (lag > caller.max_distance || 2 * lag > array.end - array.start) return;
        const double identity =
            identity_at(caller, array, lag,
                        std::max(higher_order_identity, array.identity + higher_order_gain));
        if (identity >= higher_order_identity && identity >= array.identity + higher_order_gain) {
            array.higher_order = static_cast<std::int32_t>(lag);
            return;
        }
    }
}

bool worth_calling(const tandem_array& array) {
    return array.score >= array_min_score &&
           static_cast<double>(array.end - array.start) >= array_min_copies * array.period;
}

// The best local alignment of an array with itself one period on (TRF's weights: +2 a match, -7
// a mismatch or a base against a gap), in a band of a few bases more than the slack about the
// period: where the array it covers starts (the first copy's first base) and ends, and the
// percent of its bases past the first copy that match.
struct copies_alignment {
    std::int64_t start = 0;
    std::int64_t end = 0;
    double identity = 0;
};

copies_alignment align_copies(const tandem_array_caller& caller, const tandem_array& array) {
    const std::int64_t period = array.period;
    const std::int64_t n = array.end - array.start - period;  // the bases past the first copy
    copies_alignment aligned{array.start, array.start, 0};
    if (n <= 0) return aligned;
    const std::int64_t band = array_slack(array.period) + 4;
    const auto cells = static_cast<std::size_t>(2 * band + 1);
    // Row i (i bases past the first copy), cell k: column j = i + k - band (j bases from the
    // array's start); the score of the best path ending there, its matches and where it began.
    struct cell {
        std::int64_t score = 0;
        std::int64_t matches = 0;
        std::int64_t first_row = 0;
        std::int64_t first_column = 0;
    };
    const auto better = [](const cell& a, const cell& b) {
        return a.score > b.score || (a.score == b.score && a.matches > b.matches);
    };
    std::vector<cell> previous(cells);
    std::vector<cell> current(cells);
    for (std::int64_t k = 0; k <= 2 * band; ++k)
        previous[static_cast<std::size_t>(k)] = {0, 0, 0, k - band};
    cell best;
    std::int64_t best_row = 0;
    for (std::int64_t i = 1; i <= n; ++i) {
        const base_code code = code_at(caller, array.start + period + i - 1);
        for (std::int64_t k = 0; k <= 2 * band; ++k) {
            const std::int64_t j = i + k - band;
            const auto at = static_cast<std::size_t>(k);
            cell here{0, 0, i, j};  // a path may begin anywhere
            if (j >= 1 && j <= n) {
                const bool match = code <= code_t && code == code_at(caller, array.start + j - 1);
                const cell diagonal{previous[at].score + (match ? 2 : -7),
                                    previous[at].matches + match, previous[at].first_row,
                                    previous[at].first_column};
                if (better(diagonal, here)) here = diagonal;
            }
            if (k < 2 * band) {
                const cell& up = previous[at + 1];
                const cell gap{up.score - 7, up.matches, up.first_row, up.first_column};
                if (better(gap, here)) here = gap;
            }
            if (k > 0) {
                const cell& left = current[at - 1];
                const cell gap{left.score - 7, left.matches, left.first_row, left.first_column};
                if (better(gap, here)) here = gap;
            }
            current[at] = here;
            if (better(here, best)) {
                best = here;
                best_row = i;
            }
        }
        previous.swap(current);
    }
    if (best.score <= 0) return aligned;
    aligned.start = array.start + std::max<std::int64_t>(0, best.first_column);
    aligned.end = array.start + period + best_row;
    aligned.identity =
        100.0 * static_cast<double>(best.matches) / static_cast<double>(best_row - best.first_row);
    return aligned;
}

// An array of fewer than `few_copies` copies is called only when the best local alignment of its
// copies matches at `few_copies_identity` or more and itself spans array_min_copies: TRF's
// detection assumes copies 80 % alike, and two or three copies less alike, or alike over part of
// a copy only, are mostly old duplications (its reports keep to the former).
bool copies_alike(const tandem_array_caller& caller, const tandem_array& array) {
    if (array.higher_order != 0 ||
        static_cast<double>(array.end - array.start) >= few_copies * array.period) {
        return true;
    }
    const copies_alignment aligned = align_copies(caller, array);
    if (aligned.identity < few_copies_identity ||
        static_cast<double>(aligned.end - aligned.start) < array_min_copies * array.period) {
        return false;
    }
    return true;
}

// The array a seed stands for: edges, unit and measures. False when it falls short.
bool refine_seed(tandem_array_caller& caller, const tandem_array_caller::seed& seed,
                 const readable& bounds, tandem_array& array) {
    const std::int32_t left_lag = lag_near(caller, seed.first, seed.period);
    const std::int32_t right_lag = lag_near(caller, seed.last, seed.period);
    array = tandem_array{};
    array.start = extend_left(caller, bounds, seed.first, seed.period, left_lag);
    array.end = extend_right(caller, bounds, seed.last + caller.key_length, seed.period, right_lag);
    array.start = std::max(array.start, caller.emitted_end);
    if (array.end - array.start < 2) return false;
    // Longer than the ring: measured on what it holds, started where the seed starts.
    const std::int64_t start = std::max(caller.emitted_end, seed_start(seed));
    const bool beyond = start < bounds.low;
    tally_lags(caller, array);
    measure_copies(caller, array, typical_lag(caller.lag_tally, seed.period));
    settle_unit(caller, array);
    find_higher_order(caller, array);
    anchor_consensus(caller, array);
    const bool worth = worth_calling(array) && copies_alike(caller, array);
    if (beyond) array.start = start;
    return worth;
}

bool overlap_heavily(const tandem_array_caller& caller, const tandem_array_caller::seed& a,
                     const tandem_array_caller::seed& b) {
    const std::int64_t low = std::max(seed_start(a), seed_start(b));
    const std::int64_t high = std::min(seed_end(caller, a), seed_end(caller, b));
    const std::int64_t shorter =
        std::min(seed_end(caller, a) - seed_start(a), seed_end(caller, b) - seed_start(b));
    return 2 * (high - low) > shorter;
}

void hand_over(tandem_array_caller& caller, tandem_array& array) {
    array.record = caller.record;
    array.start -= caller.record_origin;
    array.end -= caller.record_origin;
    if (caller.array_done != nullptr) caller.array_done(caller.context, array);
}

// Whether `later`, refined after `earlier`, is a piece of the same array (its seed broken where
// a few copies are mutated beyond what key-strings follow): about the same unit, starting at
// most two units after it ends, and the bases between matching the bases one copy before them
// well above chance all along (no stretch where mismatches outnumber matches by `join_drop`: a
// quarter of the bases match at random, which makes such a stretch of unrelated sequence a few
// times that long).
bool continues(const tandem_array_caller& caller, const readable& bounds,
               const tandem_array& earlier, const tandem_array& later) {
    const std::int32_t longer = std::max(earlier.period, later.period);
    const std::int32_t shorter = std::min(earlier.period, later.period);
    if (longer - shorter > 2 * array_slack(longer)) return false;
    if (later.start - earlier.end > 2 * std::int64_t{shorter}) return false;
    if (earlier.end - longer - array_slack(longer) < bounds.low) return false;
    std::int64_t balance = 0;
    std::int64_t peak = 0;
    // The copies' length where the earlier piece ends.
    std::int32_t lag = earlier.period;
    for (std::int64_t i = earlier.end - 1; i >= earlier.end - earlier.period; --i) {
        const std::int32_t recurrence = lag_at(caller, i);
        if (recurrence != 0 && std::abs(recurrence - earlier.period) <= array_slack(longer)) {
            lag = recurrence;
            break;
        }
    }
    for (std::int64_t i = earlier.end; i < later.start; ++i) {
        lag = follow_lag(caller, i, earlier.period, lag);
        balance += same_base(caller, i, i - lag) ? 1 : -1;
        peak = std::max(peak, balance);
        if (peak - balance >= join_drop) return false;
    }
    return true;
}

// The array from the start of `earlier` to the end of `later`, measured again.
void join_arrays(tandem_array_caller& caller, const readable& bounds, tandem_array& earlier,
                 const tandem_array& later) {
    const std::int32_t period =
        later.end - later.start > earlier.end - earlier.start ? later.period : earlier.period;
    const std::int32_t unit =
        earlier.higher_order != 0 && earlier.higher_order == later.higher_order
            ? earlier.higher_order
            : period;
    const std::int64_t start = earlier.start;
    tandem_array array;
    array.start = std::max(start, bounds.low);
    array.end = later.end;
    tally_lags(caller, array);
    measure_copies(caller, array, typical_lag(caller.lag_tally, unit));
    settle_unit(caller, array);
    find_higher_order(caller, array);
    anchor_consensus(caller, array);
    array.start = start;
    earlier = array;
}

// A refined array: held back until the next one shows whether it continues it. A piece that
// continues the array held is joined to it even when it falls short on its own (a seed settled
// after the array that took most of its copies).
void offer(tandem_array_caller& caller, const readable& bounds, const tandem_array& array,
           bool worth) {
    bool joined = false;
    if (caller.holding && array.end - array.start >= 2 &&
        continues(caller, bounds, caller.held, array)) {
        // Measured again, the whole may fall short where the pieces did not (the bases between
        // match less well than the copies): then the pieces stay apart.
        caller.joined = caller.held;
        join_arrays(caller, bounds, caller.joined, array);
        joined = worth_calling(caller.joined);
        if (joined) std::swap(caller.held, caller.joined);
    }
    if (!joined && worth) {
        if (caller.holding) hand_over(caller, caller.held);
        caller.held = array;
        caller.holding = true;
    }
    if (caller.holding) caller.emitted_end = caller.held.end;
}

void hand_over_held(tandem_array_caller& caller) {
    if (caller.holding) hand_over(caller, caller.held);
    caller.holding = false;
}

// Settles the given seeds (none of which any later seed can overlap) into arrays, in order.
void settle(tandem_array_caller& caller, std::vector<tandem_array_caller::seed>& ready,
            const readable& bounds) {
    std::sort(ready.begin(), ready.end(),
              [](const tandem_array_caller::seed& a, const tandem_array_caller::seed& b) {
                  if (a.micro != b.micro) return b.micro;
                  if (a.support != b.support) return a.support > b.support;
                  if (a.exact != b.exact) return a.exact > b.exact;
                  if (a.period != b.period) return a.period < b.period;
                  return a.first < b.first;
              });
    std::vector<tandem_array_caller::seed> kept;
    for (const tandem_array_caller::seed& seed : ready) {
        bool beaten = false;
        for (const tandem_array_caller::seed& better : kept)
            beaten = beaten || overlap_heavily(caller, seed, better);
        if (!beaten) kept.push_back(seed);
    }
    std::sort(kept.begin(), kept.end(),
              [](const tandem_array_caller::seed& a, const tandem_array_caller::seed& b) {
                  return seed_start(a) < seed_start(b) ||
                         (seed_start(a) == seed_start(b) && a.period < b.period);
              });
    // Overlapping pieces of one array (runs of neighbouring distances as indels make the copies
    // longer or shorter): joined. Pieces further apart are joined once refined (see offer), where
    // the bases between show whether they are one array.
    std::vector<tandem_array_caller::seed> joined;
    for (const tandem_array_caller::seed& seed : kept) {
        bool join = false;
        for (auto before = joined.rbegin(); before != joined.rend() && !join; ++before) {
            const std::int32_t slack = 2 * array_slack(std::max(before->period, seed.period));
            join = std::abs(before->period - seed.period) <= slack &&
                   seed_start(seed) <= seed_end(caller, *before);
            if (!join) continue;
            if (seed.support > before->support) before->period = seed.period;
            before->last = std::max(before->last, seed.last);
            before->support += seed.support;
            before->exact += seed.exact;
        }
        if (!join) joined.push_back(seed);
    }
    tandem_array array;
    for (const tandem_array_caller::seed& seed : joined) {
        const bool worth = refine_seed(caller, seed, bounds, array);
        offer(caller, bounds, array, worth);
    }
}

// Settles the seeds that nothing still to come can overlap: not an open run, not a run that
// may yet open (its positions lie after `scanned` less array_min_support gaps).
void settle_ready(tandem_array_caller& caller, std::int64_t scanned, bool record_end) {
    if (caller.seeds.empty()) return;
    std::int64_t bound = std::numeric_limits<std::int64_t>::max();
    if (!record_end) {
        bound = scanned - array_min_support * array_gap - caller.max_distance;
        for (const std::int32_t distance : caller.runs.open) {
            bound = std::min(bound,
                             caller.runs.runs[static_cast<std::size_t>(distance)].first - distance);
        }
        for (const tandem_array_caller::micro_run& run : caller.micro) {
            if (run.best > 0) bound = std::min(bound, run.first - array_micro_unit);
        }
        // A seed still waiting holds back those it may overlap.
        for (const tandem_array_caller::seed& seed : caller.seeds) {
            if (seed_reach(caller, seed) > bound) bound = std::min(bound, seed_start(seed));
        }
    }
    // The ready ones out, the others kept in order in place.
    std::vector<tandem_array_caller::seed>& ready = caller.ready;
    ready.clear();
    std::size_t waiting = 0;
    for (const tandem_array_caller::seed& seed : caller.seeds) {
        if (seed_reach(caller, seed) <= bound) {
            ready.push_back(seed);
        } else {
            caller.seeds[waiting++] = seed;
        }
    }
    if (ready.empty()) return;
    caller.seeds.resize(waiting);
    settle(caller, ready, readable_at(caller, scanned + caller.key_length));
}

void sweep(tandem_array_caller& caller, std::int64_t scanned) {
    array_runs_close_stale(caller.runs, scanned, caller.seeds);
    settle_ready(caller, scanned, false);
}

}  // namespace

void tandem_array_caller_start(tandem_array_caller& caller, std::int32_t max_period,
                               int key_length) {
    key_string_scan_start(caller, key_length, static_cast<std::int32_t>(key_count_for(key_length)),
                          max_period);
    caller.record_origin = 0;
    caller.record = 0;
    // A caller started again keeps its ring as it is: feeding writes every position before
    // anything reads it, so what an earlier run left there is never seen.
    if (caller.codes.size() != static_cast<std::size_t>(ring_size)) {
        caller.codes.assign(static_cast<std::size_t>(ring_size), code_n);
        caller.lags.assign(static_cast<std::size_t>(ring_size), 0);
    }
    caller.ring_mask = ring_size - 1;
    array_runs_start(caller.runs, max_period, key_length);
    caller.seeds.clear();
    caller.micro.assign(static_cast<std::size_t>(array_micro_unit) + 1,
                        tandem_array_caller::micro_run{});
    caller.micro_bases.assign(static_cast<std::size_t>(array_micro_unit), code_n);
    caller.next_sweep = sweep_interval;
    caller.emitted_end = 0;
    caller.holding = false;
}

void tandem_array_caller_feed(tandem_array_caller& caller, const base_code* codes,
                              std::size_t size) {
    for (std::size_t done = 0; done < size; done += feed_piece) {
        const std::size_t piece = std::min(feed_piece, size - done);
        // Into the ring in at most two stretches, either side of its end.
        const auto at = static_cast<std::size_t>(caller.position & caller.ring_mask);
        const std::size_t first = std::min(piece, caller.codes.size() - at);
        std::copy_n(codes + done, first, caller.codes.begin() + static_cast<std::ptrdiff_t>(at));
        std::copy_n(codes + done + first, piece - first, caller.codes.begin());
        std::fill_n(caller.lags.begin() + static_cast<std::ptrdiff_t>(at), first, 0);
        std::fill_n(caller.lags.begin(), piece - first, 0);
        tandem_array_follow_micro_units(caller, codes + done, piece, caller.position);
        // Held here rather than read through `caller` at every base (the stores into the ring
        // might otherwise change them, as far as the compiler knows).
        const std::int64_t max_distance = caller.max_distance;
        const std::int64_t ring_mask = caller.ring_mask;
        const std::int64_t origin = caller.record_origin;
        std::int32_t* const lags = caller.lags.data();
        std::int64_t next_sweep = caller.next_sweep;
        scan_key_strings(
            caller, codes + done, piece,
            [&](std::uint32_t, std::int64_t start, std::int64_t previous, std::int64_t run_start) {
                const std::int64_t distance = start - previous;
                if (previous >= run_start && distance <= max_distance) {
                    const auto lag = static_cast<std::int32_t>(distance);
                    lags[static_cast<std::size_t>(start & ring_mask)] = lag;
                    array_runs_vote_inline(caller.runs, start, lag, origin, caller.seeds);
                }
                if (start >= next_sweep) {
                    sweep(caller, start);
                    next_sweep = (start / sweep_interval + 1) * sweep_interval;
                }
            });
        caller.next_sweep = next_sweep;
    }
}

void tandem_array_caller_end_record(tandem_array_caller& caller) {
    array_runs_close_all(caller.runs, caller.seeds);
    for (std::int32_t unit = 1; unit <= array_micro_unit; ++unit) close_micro(caller, unit);
    caller.micro_bases.assign(static_cast<std::size_t>(array_micro_unit), code_n);
    settle_ready(caller, caller.position - caller.key_length, true);
    hand_over_held(caller);
    caller.seeds.clear();
    caller.record_origin = caller.position;
    caller.run_start = caller.position;
    caller.valid = 0;
    caller.emitted_end = caller.position;
    ++caller.record;
}

}  // namespace keydist
