#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "conversion/model/model.h"

namespace kavelu::conversion {

/// One ruby found in a text: the markup [from, to), its base [base_from, base_to)
/// and one reading for the whole base, one per base character (mono ruby), or none
/// for a bar that only keeps a following 《 from opening a ruby.
struct Ruby {
    size_t from = 0;
    size_t to = 0;
    size_t base_from = 0;
    size_t base_to = 0;
    std::vector<std::u32string> readings;
};

/// The rubies of a run of text in the bar notation (｜親文字《ルビ》, or 漢字《かんじ》
/// after kanji) and the braced one ({親文字|ルビ}, {親文字|おや|も|じ}), in order.
/// Addresses are never read.
std::vector<Ruby> ruby_text(std::u32string_view chars);

/// The text with each ruby written as its base and its reading in full-width
/// brackets; an escaping bar is dropped.
std::u32string ruby_plain_text(std::u32string_view chars);

/// The nodes that take the place of one node: a text leaf holding rubies becomes
/// `<ruby>` markup (page output) or its plain form; every other node stays.
std::vector<ModelNode> ruby_pass(ModelNode node, bool page);

/// Ruby over a list of nodes in place: adjacent text leaves are joined first; code,
/// HTML and metadata blocks, links and images are not entered.
void apply_ruby(std::vector<ModelNode>& nodes, bool page);

}
