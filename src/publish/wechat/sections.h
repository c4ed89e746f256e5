#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "publish/article.h"
#include "publish/dom.h"
#include "publish/losses.h"
#include "publish/preset.h"
#include "publish/wechat/notes.h"

namespace kavelu::publish::wechat {

// The sections layout the WeChat looks are written for: one root section holding the
// article with its notes at the end, headings no deeper than the destination keeps,
// code whose white space survives, and pictures alone in their paragraph set as
// figures with a caption and, for pictures that may be pasted by hand, a step box.

/// The article as that layout's HTML: "<section data-kavelu="">" holding it all.
std::string wechat_sections(std::string_view article_html, const std::vector<CitedImage>& images, const Preset& preset,
                            const NotesTitles& titles, bool cjk, PublishLosses& losses);

/// A heading deeper than the preset keeps becomes "h{collapse_to}" of the class "wx-h"
/// and its own level (`headingsCollapsed`).
std::vector<DomNode> collapse_wechat_headings(DomElement element, const Preset& preset, PublishLosses& losses);

/// A `pre`'s text as lines between `br` elements: leading blanks (a tab four) as
/// no-break spaces, blanks before a line end dropped, an inner run of n blanks as n - 1
/// no-break spaces and one blank, carriage returns dropped, trailing blank lines gone.
void wrap_pre_whitespace(DomElement& element);

/// Removes from the end every blank text, `br` and element left empty by the same
/// trimming; whether nothing is left.
bool trim_trailing_blank_nodes(std::vector<DomNode>& nodes);

/// A `p` holding one picture of the article (blank texts aside) becomes a
/// "section.wx-figure": the picture, its caption, and an empty "section.wx-step" box
/// unless the picture is kept by its web address.
std::vector<DomNode> wechat_figures(DomElement element, const std::vector<CitedImage>& images);

/// The alternative text, trimmed, unless it is empty or looks like a file name.
std::optional<std::string> caption_from_alt(std::string_view alt);

/// A `span` without a style whose text is one of the step texts.
bool is_step_placeholder(const DomElement& element, const std::vector<std::string>& step_texts);

/// After pictures are placed: a figure whose picture became a step shows its box with
/// the step text first, one that kept its picture drops the box, one with neither goes
/// whole; a step mark outside a figure takes the faint colour.
RewriteStep settle_wechat_figures(DomElement element, const std::vector<std::string>& step_texts,
                                  std::string_view faint_colour);

/// Point lengths of the `style` written in pixels (four thirds, two decimals at most);
/// a `div` becomes a `section`.
void wechat_pt_to_px(DomElement& element);

}
