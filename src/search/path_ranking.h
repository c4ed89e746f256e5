#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kavelu::text {
class NameOrder;
}

namespace kavelu::search {

/// A list of file paths made ready for quick open's ranking in one language: each path
/// case-folded as that language folds it. The ranking is the page's own (`rankPaths`):
/// the same list, query, limit and language give the same paths in the same order.
/// Immutable once made; several threads may rank at once.
class PathRanking {
public:
    /// `language` is a BCP 47 tag; an empty or unknown one folds and orders as the
    /// languages' common root does.
    PathRanking(std::vector<std::string> paths, std::string_view language);
    ~PathRanking();
    PathRanking(const PathRanking&) = delete;
    PathRanking& operator=(const PathRanking&) = delete;

    /// The indices of the best `limit` paths for `query`, best first. The query is
    /// trimmed and case-folded; a path scores the query as a subsequence of its file
    /// name (above any other), else of the whole path, else it is left out. Higher scores
    /// first, then shorter paths, then the language's order of names, then the list's
    /// order. A blank query gives the first `limit` paths of the list.
    std::vector<std::size_t> best(std::string_view query, std::size_t limit) const;

    /// The score of `query` against path `index`, as `best` ranks it; none when the path
    /// does not match. A blank query scores 0.
    std::optional<double> score(std::size_t index, std::string_view query) const;

    std::size_t size() const { return m_paths.size(); }
    const std::string& path(std::size_t index) const { return m_paths[index]; }

private:
    struct Folded;
    struct Hit;
    class Collector;
    std::u16string folded_query(std::string_view query) const;
    std::optional<double> score_folded(std::size_t index, std::u16string_view query) const;
    void order_ties(std::vector<Hit>& hits) const;

    std::vector<std::string> m_paths;
    // Per path: where its folded text lies and its measures (UTF-16 units).
    std::vector<Folded> m_folded;
    // Folded paths of ASCII text, a byte a unit, and all the others in UTF-16.
    std::string m_narrow;
    std::u16string m_wide;
    std::string m_case_locale;
    std::unique_ptr<text::NameOrder> m_order;
};

}
