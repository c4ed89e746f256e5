#pragma once

#include <string>
#include <vector>

namespace kavelu::markdown {

struct SpecExample {
    int number = 0;
    std::string section;
    std::string markdown;
    std::string html;
};

/// The examples of the CommonMark specification in the front end's npm packages
/// (empty when they are not installed).
std::vector<SpecExample> load_spec_examples();

/// HTML with the differences that carry no meaning taken out: white space between
/// tags and at the ends.
std::string normalize_html(std::string_view html);

}
