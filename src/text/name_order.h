#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace kavelu::text {

/// The order a reader's language puts names in, as the page sorts them for that
/// language: letters by the language's own alphabet, case and accents alike, runs of
/// digits by their value ("note 2" before "note 10"). Names it holds equal are
/// left for the caller to order.
class NameOrder {
public:
    /// `language` is a BCP 47 tag; an empty or unknown one orders by the languages'
    /// common root.
    explicit NameOrder(std::string_view language);
    ~NameOrder();
    NameOrder(const NameOrder&) = delete;
    NameOrder& operator=(const NameOrder&) = delete;

    /// A key whose byte order is this order: two names compare as their keys do.
    /// Ill-formed UTF-8 is read with U+FFFD in its place.
    std::string key(std::string_view name) const;

private:
    struct Collator;
    std::unique_ptr<Collator> m_collator;
};

}
