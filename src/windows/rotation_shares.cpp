#include "windows/rotation_shares.h"

#include <algorithm>

namespace keydist {

bool count_rotation_shares(const std::vector<std::uint32_t>& words, std::int32_t band,
                           std::uint64_t max_pairs, rotation_shares& shares) {
    const auto unit = static_cast<std::int64_t>(words.size() / 2);
    auto& order = shares.order;
    order.clear();
    std::uint32_t largest = 0;
    for (std::int64_t o = 0; o < unit; ++o) {
        const std::uint32_t word = words[static_cast<std::size_t>(o)];
        order.emplace_back(word, static_cast<std::uint32_t>(o));
        largest = std::max(largest, word);
    }
    // By word, then offset: counted out when the words are small (words of a few bases).
    constexpr std::uint32_t few_words = 1u << 12;
    if (largest < few_words) {
        auto& starts = shares.starts;
        starts.assign(few_words + 1, 0);
        for (std::int64_t o = 0; o < unit; ++o) ++starts[words[static_cast<std::size_t>(o)] + 1];
        for (std::uint32_t w = 0; w < few_words; ++w) starts[w + 1] += starts[w];
        for (std::int64_t o = 0; o < unit; ++o) {
            const std::uint32_t word = words[static_cast<std::size_t>(o)];
            order[starts[word]++] = {word, static_cast<std::uint32_t>(o)};
        }
    } else {
        std::sort(order.begin(), order.end());
    }
    // Offsets of one word: those of the same word, ascending within the group.
    std::uint64_t pairs = 0;
    for (std::size_t first = 0; first < order.size();) {
        std::size_t last = first + 1;
        while (last < order.size() && order[last].first == order[first].first) ++last;
        const std::uint64_t size = last - first;
        pairs += size * (size - 1);
        if (pairs > max_pairs) return false;
        first = last;
    }
    // Per offset o: the shifts s covered by [g - band, g + band] for a gap g to another offset
    // of its word, the gaps taken in ascending order so that overlapping ranges merge; each
    // merged range adds one to the counts it covers.
    auto& changes = shares.changes;
    changes.assign(static_cast<std::size_t>(unit) + 1, 0);
    for (std::size_t first = 0; first < order.size();) {
        std::size_t last = first + 1;
        while (last < order.size() && order[last].first == order[first].first) ++last;
        const std::size_t size = last - first;
        for (std::size_t i = 0; i < size; ++i) {
            const std::int64_t here = order[first + i].second;
            std::int64_t low = -1;
            std::int64_t high = -2;  // the range being merged, [low, high]
            for (std::size_t k = 1, at = i + 1; k < size; ++k, ++at) {
                if (at == size) at = 0;  // round the group
                const std::int64_t there = order[first + at].second;
                const std::int64_t gap = there > here ? there - here : there + unit - here;
                const std::int64_t from = std::max<std::int64_t>(0, gap - band);
                const std::int64_t to = std::min<std::int64_t>(unit - 1, gap + band);
                if (from <= high + 1) {
                    high = std::max(high, to);
                    continue;
                }
                if (high >= low) {
                    ++changes[static_cast<std::size_t>(low)];
                    --changes[static_cast<std::size_t>(high) + 1];
                }
                low = from;
                high = to;
            }
            if (high >= low) {
                ++changes[static_cast<std::size_t>(low)];
                --changes[static_cast<std::size_t>(high) + 1];
            }
        }
        first = last;
    }
    shares.counts.assign(static_cast<std::size_t>(unit), 0);
    std::int64_t running = 0;
    for (std::int64_t s = 0; s < unit; ++s) {
        running += changes[static_cast<std::size_t>(s)];
        shares.counts[static_cast<std::size_t>(s)] = static_cast<std::uint32_t>(running);
    }
    return true;
}

}  // namespace keydist
