#include "url/punycode.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <vector>

namespace teskan::url {
namespace {

// The parameters RFC 3492 fixes for IDNA.
constexpr std::uint32_t base = 36;
constexpr std::uint32_t tmin = 1;
constexpr std::uint32_t tmax = 26;
constexpr std::uint32_t skew = 38;
constexpr std::uint32_t damp = 700;
constexpr std::uint32_t initial_bias = 72;
constexpr std::uint32_t initial_n = 0x80;
constexpr std::uint64_t maxint = UINT32_MAX;

std::uint32_t adapt(std::uint64_t delta, std::uint64_t points, bool first) {
    delta = first ? delta / damp : delta / 2;
    delta += delta / points;
    std::uint32_t k = 0;
    while (delta > ((base - tmin) * tmax) / 2) {
        delta /= base - tmin;
        k += base;
    }
    return k + static_cast<std::uint32_t>(((base - tmin + 1) * delta) / (delta + skew));
}

std::uint32_t threshold(std::uint32_t k, std::uint32_t bias) {
    return k <= bias ? tmin : k >= bias + tmax ? tmax : k - bias;
}

char encode_digit(std::uint64_t digit) {
    return static_cast<char>(digit < 26 ? 'a' + digit : '0' + (digit - 26));
}

// base for a byte that is no digit.
std::uint32_t decode_digit(char c) {
    if (c >= 'a' && c <= 'z') return static_cast<std::uint32_t>(c - 'a');
    if (c >= 'A' && c <= 'Z') return static_cast<std::uint32_t>(c - 'A');
    if (c >= '0' && c <= '9') return static_cast<std::uint32_t>(c - '0') + 26;
    return base;
}

// The positions of a label, each in the set or not, in a Fenwick tree: counting the members
// before a position and finding the k-th member both take O(log n). This is what keeps long
// labels from costing the square of their length, where a plain encoder scans the whole label
// once per distinct code point and a plain decoder shifts the output at every insertion.
class PositionSet {
  public:
    enum class Start { Empty, Full };

    PositionSet(std::size_t size, Start start) : m_tree(size + 1, 0) {
        if (start == Start::Empty) return;
        for (std::size_t i = 1; i <= size; ++i) {
            m_tree[i] += 1;
            std::size_t parent = i + (i & -i);
            if (parent <= size) m_tree[parent] += m_tree[i];
        }
    }

    void insert(std::size_t position) {
        for (std::size_t i = position + 1; i < m_tree.size(); i += i & -i)
            ++m_tree[i];
    }
    void erase(std::size_t position) {
        for (std::size_t i = position + 1; i < m_tree.size(); i += i & -i)
            --m_tree[i];
    }

    // Members in [from, to).
    std::size_t count(std::size_t from, std::size_t to) const {
        return count_before(to) - count_before(from);
    }

    // The member with k members before it; there must be more than k.
    std::size_t nth(std::size_t k) const {
        std::size_t position = 0;
        for (std::size_t step = std::bit_floor(m_tree.size() - 1); step > 0; step >>= 1) {
            if (position + step < m_tree.size() && m_tree[position + step] <= k) {
                position += step;
                k -= m_tree[position];
            }
        }
        return position;
    }

  private:
    std::size_t count_before(std::size_t end) const {
        std::size_t sum = 0;
        for (std::size_t i = end; i > 0; i -= i & -i)
            sum += m_tree[i];
        return sum;
    }

    std::vector<std::uint32_t> m_tree;
};

// A delta as a generalized variable-length integer.
void append_number(std::string& out, std::uint64_t q, std::uint32_t bias) {
    for (std::uint32_t k = base;; k += base) {
        std::uint32_t t = threshold(k, bias);
        if (q < t) break;
        out += encode_digit(t + (q - t) % (base - t));
        q = (q - t) / (base - t);
    }
    out += encode_digit(q);
}

} // namespace

std::optional<std::string> punycode_encode(std::u32string_view input) {
    std::string out;
    std::vector<std::uint32_t> pending; // positions of the non-basic code points
    for (std::size_t i = 0; i < input.size(); ++i) {
        if (input[i] < initial_n)
            out += static_cast<char>(input[i]);
        else
            pending.push_back(static_cast<std::uint32_t>(i));
    }
    const std::size_t basic = out.size();
    if (basic > 0) out += '-';
    // The order the RFC's encoder inserts them in: by code point, then by position.
    std::stable_sort(pending.begin(), pending.end(),
                     [&](std::uint32_t a, std::uint32_t b) { return input[a] < input[b]; });

    // Holds the positions of the code points below n, the ones the RFC's scan counts.
    PositionSet below_n(input.size(), PositionSet::Start::Empty);
    for (std::size_t i = 0; i < input.size(); ++i)
        if (input[i] < initial_n) below_n.insert(i);

    std::uint64_t n = initial_n;
    std::uint64_t delta = 0;
    std::uint32_t bias = initial_bias;
    std::uint64_t handled = basic;
    for (std::size_t first = 0; first < pending.size();) {
        const char32_t m = input[pending[first]];
        delta += (m - n) * (handled + 1);
        n = m;
        // One scan of the label for code point m, jumping from one occurrence to the next.
        std::size_t scanned = 0;
        std::size_t last = first;
        for (; last < pending.size() && input[pending[last]] == m; ++last) {
            delta += below_n.count(scanned, pending[last]);
            if (delta > maxint) return std::nullopt;
            append_number(out, delta, bias);
            bias = adapt(delta, handled + 1, handled == basic);
            delta = 0;
            ++handled;
            scanned = pending[last] + 1;
        }
        delta += below_n.count(scanned, input.size()) + 1;
        if (delta > maxint) return std::nullopt;
        for (std::size_t i = first; i < last; ++i)
            below_n.insert(pending[i]);
        ++n;
        first = last;
    }
    return out;
}

std::optional<std::u32string> punycode_decode(std::string_view input) {
    const std::size_t delimiter = input.rfind('-');
    const std::size_t basic = delimiter == std::string_view::npos ? 0 : delimiter;
    for (std::size_t i = 0; i < basic; ++i)
        if (static_cast<unsigned char>(input[i]) >= initial_n) return std::nullopt;

    // Each insertion as the RFC's decoder makes it: the code point and its index in the output
    // of that moment. Where each ends up is worked out afterwards, from the last one back.
    struct Insertion {
        char32_t code_point;
        std::uint32_t index;
    };
    std::vector<Insertion> insertions;
    std::uint64_t n = initial_n;
    std::uint64_t i = 0;
    std::uint32_t bias = initial_bias;
    std::uint64_t length = basic;
    for (std::size_t in = basic > 0 ? basic + 1 : 0; in < input.size();) {
        const std::uint64_t old_i = i;
        std::uint64_t w = 1;
        for (std::uint32_t k = base;; k += base) {
            if (in >= input.size()) return std::nullopt;
            const std::uint32_t digit = decode_digit(input[in++]);
            if (digit >= base || digit > (maxint - i) / w) return std::nullopt;
            i += digit * w;
            const std::uint32_t t = threshold(k, bias);
            if (digit < t) break;
            if (w > maxint / (base - t)) return std::nullopt;
            w *= base - t;
        }
        ++length;
        bias = adapt(i - old_i, length, old_i == 0);
        if (i / length > maxint - n) return std::nullopt;
        n += i / length;
        i %= length;
        if (n > 0x10FFFF || (n >= 0xD800 && n <= 0xDFFF)) return std::nullopt;
        insertions.push_back({static_cast<char32_t>(n), static_cast<std::uint32_t>(i)});
        ++i;
    }

    // The last insertion sits at its index in the final output; each earlier one at its index
    // among the places the later ones left free. The basic code points fill the rest, in order.
    std::u32string out(length, U'\0');
    std::vector<bool> taken(length, false);
    PositionSet free(length, PositionSet::Start::Full);
    for (auto it = insertions.rbegin(); it != insertions.rend(); ++it) {
        std::size_t place = free.nth(it->index);
        out[place] = it->code_point;
        taken[place] = true;
        free.erase(place);
    }
    std::size_t next_basic = 0;
    for (std::size_t place = 0; place < length; ++place)
        if (!taken[place]) out[place] = static_cast<unsigned char>(input[next_basic++]);
    return out;
}

} // namespace teskan::url
