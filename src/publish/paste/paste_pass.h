#pragma once

#include <vector>

#include "publish/dom.h"
#include "publish/losses.h"
#include "publish/paste/paste_context.h"
#include "publish/preset.h"

namespace kavelu::publish::paste {

/// The last reshaping of an article's styled nodes before its pictures are placed and
/// it is sanitised: code and formulas, then the footnotes' contents gathered and the
/// element transformers run, then the block of numbered link notes (only when a link
/// was given one), then fullwidth punctuation after CJK text when the preset asks.
std::vector<DomNode> transform_for_paste(std::vector<DomNode> nodes, const Preset& preset, const PasteContext& context,
                                         PublishLosses& losses);

/// The paste pass as a render runs it: a preset whose footnotes were already made into
/// notes at the end passes with its `footnotes` and `links` both "keep", so nothing is
/// numbered twice.
std::vector<DomNode> write_notes_section(std::vector<DomNode> nodes, const Preset& preset, const PasteContext& context,
                                         PublishLosses& losses);

/// Turns "!", ",", ":", ";" and "?" into their fullwidth forms where they follow kana,
/// Han or Hangul in the same text and end it or stand before CJK text, fullwidth forms
/// or white space. Texts inside `code`, `math` and `pre` stay as they are.
void normalize_fullwidth_punctuation(std::vector<DomNode>& nodes);

}
