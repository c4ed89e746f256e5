#include "conversion/pdf/pdf_content.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cmath>
#include <map>
#include <string>

#include <qpdf/Pl_Buffer.hh>
#include <qpdf/Pl_Discard.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include "conversion/pdf/pdf_targets.h"
#include "conversion/pdf/to_unicode.h"

namespace kavelu::conversion {

namespace {

using Matrix = std::array<double, 6>;
constexpr Matrix Identity { 1, 0, 0, 1, 0, 0 };

// `first` then `second`, as PDF's row-vector matrices compose.
Matrix multiply(const Matrix& first, const Matrix& second)
{
    return { first[0] * second[0] + first[1] * second[2], first[0] * second[1] + first[1] * second[3],
             first[2] * second[0] + first[3] * second[2], first[2] * second[1] + first[3] * second[3],
             first[4] * second[0] + first[5] * second[2] + second[4], first[4] * second[1] + first[5] * second[3] + second[5] };
}

std::pair<double, double> apply(const Matrix& m, double x, double y)
{
    return { m[0] * x + m[2] * y + m[4], m[1] * x + m[3] * y + m[5] };
}

struct GraphicState {
    Matrix ctm = Identity;
    bool rgb = false;
    double fill[3] { 0, 0, 0 };
    double alpha = 1;
    QPDFObjectHandle font;
};

// What a stream's resources name: fonts by object, forms, graphic state alphas.
struct Names {
    QPDFObjectHandle resources;

    QPDFObjectHandle entry(const char* kind, const std::string& name) const
    {
        // qpdf's handles share their object; reading through a copy changes nothing.
        QPDFObjectHandle held = resources;
        if (!held.isDictionary())
            return QPDFObjectHandle::newNull();
        auto group = held.getKey(kind);
        if (!group.isDictionary())
            return QPDFObjectHandle::newNull();
        return group.getKey(name);
    }
};

class ContentPass;

struct PassShared {
    QPDF& pdf;
    std::uint32_t mark_count;
    PdfContentFound found;
    // Forms already rewritten: a form drawn again is only read.
    std::set<QPDFObjGen> rewritten;
    int depth = 0;
    // The text maps of the fonts read so far.
    std::map<QPDFObjGen, ToUnicodeMap> text_maps;
    // A text object of nothing in a mark's colour was read: the web engine's place for
    // a zero width non-joiner, which it draws no glyph for. The next glyphs shown stand
    // beside it.
    bool joiner_pending = false;
};

// Reads one content stream's tokens, keeping the graphic state, and writes them again
// with the marks' fills left unpainted.
class ContentPass : public QPDFObjectHandle::TokenFilter {
public:
    ContentPass(PassShared& shared, Names names, const Matrix& start, std::size_t page, bool writing)
        : m_shared(shared)
        , m_names(std::move(names))
        , m_page(page)
        , m_writing(writing)
    {
        m_state.ctm = start;
    }

    void handleToken(const QPDFTokenizer::Token& token) override
    {
        auto type = token.getType();
        // Marked content cannot open inside an array of a "TJ".
        if (type == QPDFTokenizer::tt_array_open)
            ++m_array_depth;
        else if (type == QPDFTokenizer::tt_array_close && m_array_depth > 0)
            --m_array_depth;
        else if (type == QPDFTokenizer::tt_string && m_shared.joiner_pending && m_in_text && m_writing && m_array_depth == 0)
            open_joined_span(token.getValue());
        if (type != QPDFTokenizer::tt_word) {
            // Only the last few numbers and the last name are ever an operator's.
            if (type == QPDFTokenizer::tt_integer || type == QPDFTokenizer::tt_real)
                m_numbers[m_number_count++ % m_numbers.size()].assign(token.getValue());
            else if (type == QPDFTokenizer::tt_name)
                m_name.assign(token.getValue());
            put(token);
            return;
        }
        bool replaced = graphic_operator(token.getValue());
        if (replaced)
            put(QPDFTokenizer::Token(QPDFTokenizer::tt_word, "n"));
        else
            put(token);
        if (m_span_open && is_show_operator(token.getValue())) {
            write(" EMC ");
            m_span_open = false;
        }
        m_number_count = 0;
        m_name.clear();
    }

private:
    void put(const QPDFTokenizer::Token& token)
    {
        if (m_writing)
            writeToken(token);
    }

    // Operand `from_end` (1 the last) of the numbers before the operator.
    double operand(std::size_t from_end) const
    {
        if (from_end > m_number_count || from_end > m_numbers.size())
            return 0;
        return std::strtod(m_numbers[(m_number_count - from_end) % m_numbers.size()].c_str(), nullptr);
    }

    std::size_t numbers() const { return std::min(m_number_count, m_numbers.size()); }

    void add_point(double x, double y)
    {
        auto [px, py] = apply(m_state.ctm, x, y);
        m_path_points.push_back({ px, py });
    }

    // Whether the operator is a fill that is to become "n".
    bool graphic_operator(const std::string& op)
    {
        if (op == "q") {
            m_stack.push_back(m_state);
        } else if (op == "Q") {
            if (!m_stack.empty()) {
                m_state = m_stack.back();
                m_stack.pop_back();
            }
        } else if (op == "cm" && numbers() >= 6) {
            Matrix m { operand(6), operand(5), operand(4), operand(3), operand(2), operand(1) };
            m_state.ctm = multiply(m, m_state.ctm);
        } else if (op == "rg" && numbers() >= 3) {
            m_state.rgb = true;
            m_state.fill[0] = operand(3);
            m_state.fill[1] = operand(2);
            m_state.fill[2] = operand(1);
        } else if (op == "g" || op == "k" || op == "sc" || op == "scn" || op == "cs") {
            m_state.rgb = false;
        } else if (op == "gs" && !m_name.empty()) {
            auto state = m_names.entry("/ExtGState", m_name);
            if (state.isDictionary() && state.getKey("/ca").isNumber())
                m_state.alpha = state.getKey("/ca").getNumericValue();
        } else if (op == "re" && numbers() >= 4) {
            double x = operand(4), y = operand(3), w = operand(2), h = operand(1);
            m_rects.push_back(m_path_points.size());
            add_point(x, y);
            add_point(x + w, y);
            add_point(x, y + h);
            add_point(x + w, y + h);
        } else if ((op == "m" || op == "l") && numbers() >= 2) {
            add_point(operand(2), operand(1));
        } else if (op == "c" && numbers() >= 6) {
            add_point(operand(6), operand(5));
            add_point(operand(4), operand(3));
            add_point(operand(2), operand(1));
        } else if ((op == "v" || op == "y") && numbers() >= 4) {
            add_point(operand(4), operand(3));
            add_point(operand(2), operand(1));
        } else if (op == "f" || op == "F" || op == "f*") {
            bool mark = take_mark();
            clear_path();
            return mark;
        } else if (op == "n" || op == "S" || op == "s" || op == "B" || op == "B*" || op == "b" || op == "b*") {
            clear_path();
        } else if (op == "Do" && !m_name.empty()) {
            draw_form(m_name);
        } else if (op == "Tf" && !m_name.empty()) {
            m_state.font = m_names.entry("/Font", m_name);
        } else if (op == "BT") {
            m_in_text = true;
            m_text_shown = false;
            m_text_marked = m_state.rgb
                && pdf_mark_number(m_state.fill[0], m_state.fill[1], m_state.fill[2], m_state.alpha) != 0;
        } else if (is_show_operator(op)) {
            m_text_shown = true;
        } else if (op == "ET") {
            if (m_text_marked && !m_text_shown)
                m_shared.joiner_pending = true;
            m_in_text = false;
        }
        return false;
    }

    static bool is_show_operator(const std::string& op) { return op == "Tj" || op == "TJ" || op == "'" || op == "\""; }

    // Puts the zero width non-joiner back into the text a reader copies: the glyphs
    // drawn next, the first to its right, are shown in a span whose actual text is the
    // joiner and then theirs. Readers lay an actual text out as they lay out glyphs, left
    // to right, and read a right-to-left word backwards: the joiner then follows the
    // letter before it in either direction.
    void open_joined_span(const std::string& codes)
    {
        m_shared.joiner_pending = false;
        std::u32string text = shown_text(codes);
        if (text.empty())
            return;
        text = U'\u200C' + text;
        static constexpr char Hex[] = "0123456789ABCDEF";
        std::string hex = "FEFF";
        auto unit = [&](char32_t u) {
            for (int shift = 12; shift >= 0; shift -= 4)
                hex += Hex[(u >> shift) & 15];
        };
        for (char32_t c : text) {
            if (c >= 0x10000) {
                unit(0xD800 + ((c - 0x10000) >> 10));
                unit(0xDC00 + ((c - 0x10000) & 0x3FF));
            } else {
                unit(c);
            }
        }
        write("/Span << /ActualText <" + hex + "> >> BDC ");
        m_span_open = true;
    }

    // The text the codes of a shown string copy as, from its font's text map.
    std::u32string shown_text(const std::string& codes)
    {
        if (!m_state.font.isDictionary())
            return {};
        auto stream = m_state.font.getKey("/ToUnicode");
        if (!stream.isStream())
            return {};
        auto [found, made] = m_shared.text_maps.try_emplace(stream.getObjGen());
        if (made) {
            auto data = stream.getStreamData(qpdf_dl_generalized);
            found->second = read_to_unicode(std::string_view(reinterpret_cast<const char*>(data->getBuffer()), data->getSize()));
        }
        const ToUnicodeMap& map = found->second;
        std::u32string text;
        unsigned size = std::max(1u, map.code_bytes);
        for (std::size_t at = 0; at + size <= codes.size(); at += size) {
            std::uint32_t code = 0;
            for (unsigned i = 0; i < size; ++i)
                code = (code << 8) | static_cast<unsigned char>(codes[at + i]);
            auto glyph = map.texts.find(code);
            if (glyph == map.texts.end())
                return {};
            text += glyph->second;
        }
        return text;
    }

    void clear_path()
    {
        m_path_points.clear();
        m_rects.clear();
    }

    // A fill in a mark's colour: its rectangles are noted under the mark.
    bool take_mark()
    {
        if (!m_state.rgb || m_shared.mark_count == 0)
            return false;
        std::uint32_t number = pdf_mark_number(m_state.fill[0], m_state.fill[1], m_state.fill[2], m_state.alpha);
        if (number == 0 || number > m_shared.mark_count || m_path_points.empty())
            return false;
        auto& rects = m_shared.found.marks[number - 1];
        // Each rectangle of the path on its own; any other path as its bounding box.
        std::vector<std::size_t> starts = m_rects;
        if (starts.empty())
            starts.push_back(0);
        for (std::size_t i = 0; i < starts.size(); ++i) {
            std::size_t end = i + 1 < starts.size() ? starts[i + 1] : m_path_points.size();
            if (m_rects.empty())
                end = m_path_points.size();
            PdfRect rect { m_page, INFINITY, INFINITY, -INFINITY, -INFINITY };
            for (std::size_t p = starts[i]; p < end; ++p) {
                rect.left = std::min(rect.left, m_path_points[p].first);
                rect.right = std::max(rect.right, m_path_points[p].first);
                rect.bottom = std::min(rect.bottom, m_path_points[p].second);
                rect.top = std::max(rect.top, m_path_points[p].second);
            }
            if (rect.right >= rect.left && rect.top >= rect.bottom)
                rects.push_back(rect);
        }
        return true;
    }

    void draw_form(const std::string& name)
    {
        auto form = m_names.entry("/XObject", name);
        if (!form.isStream() || !form.getDict().getKey("/Subtype").isNameAndEquals("/Form") || m_shared.depth > 16)
            return;
        Matrix matrix = Identity;
        auto given = form.getDict().getKey("/Matrix");
        if (given.isArray() && given.getArrayNItems() == 6) {
            for (int i = 0; i < 6; ++i)
                matrix[std::size_t(i)] = given.getArrayItem(i).isNumber() ? given.getArrayItem(i).getNumericValue() : Identity[std::size_t(i)];
        }
        auto resources = form.getDict().getKey("/Resources");
        Names names { resources.isDictionary() ? resources : m_names.resources };
        bool first = m_writing && m_shared.rewritten.insert(form.getObjGen()).second;
        ++m_shared.depth;
        ContentPass inner(m_shared, names, multiply(matrix, m_state.ctm), m_page, first);
        if (first) {
            Pl_Buffer buffer("form");
            form.filterAsContents(&inner, &buffer);
            auto data = buffer.getBufferSharedPointer();
            form.replaceStreamData(std::string(reinterpret_cast<const char*>(data->getBuffer()), data->getSize()),
                                   QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
        } else {
            Pl_Buffer discarded("form");
            form.filterAsContents(&inner, &discarded);
        }
        --m_shared.depth;
    }

    PassShared& m_shared;
    Names m_names;
    std::size_t m_page;
    bool m_writing;
    GraphicState m_state;
    std::vector<GraphicState> m_stack;
    std::array<std::string, 6> m_numbers;
    std::size_t m_number_count = 0;
    std::string m_name;
    std::vector<std::pair<double, double>> m_path_points;
    std::vector<std::size_t> m_rects;
    bool m_in_text = false;
    int m_array_depth = 0;
    bool m_text_shown = false;
    bool m_text_marked = false;
    // A joiner's span opened before the string being shown, to close after its operator.
    bool m_span_open = false;
};

// Reads one content stream's text operators: the font a string is shown in follows
// "Tf" and the saved states of "q" and "Q"; a form, a soft mask's group or a tiling
// pattern is read in turn, a form or group with the font of the moment (it draws in
// the state it is drawn in).
class ShownStrings : public QPDFObjectHandle::TokenFilter {
public:
    using Shown = std::function<void(QPDFObjectHandle, const std::string&)>;

    ShownStrings(const Shown& shown, Names names, QPDFObjectHandle font, int depth, bool& complete)
        : m_shown(shown)
        , m_names(std::move(names))
        , m_font(std::move(font))
        , m_depth(depth)
        , m_complete(complete)
    {
    }

    void handleToken(const QPDFTokenizer::Token& token) override
    {
        auto type = token.getType();
        if (type == QPDFTokenizer::tt_string) {
            m_strings.push_back(token.getValue());
            return;
        }
        if (type == QPDFTokenizer::tt_name) {
            m_name = token.getValue();
            return;
        }
        if (type != QPDFTokenizer::tt_word)
            return;
        text_operator(token.getValue());
        m_strings.clear();
        m_name.clear();
    }

    // Reads a stream in the state given, into the same account.
    static void read(QPDFObjectHandle stream, const Shown& shown, Names names, QPDFObjectHandle font, int depth, bool& complete)
    {
        if (depth > 16) {
            complete = false;
            return;
        }
        ShownStrings pass(shown, std::move(names), std::move(font), depth, complete);
        Pl_Discard discarded;
        stream.filterAsContents(&pass, &discarded);
    }

private:
    void text_operator(const std::string& op)
    {
        if (op == "q") {
            m_saved.push_back(m_font);
        } else if (op == "Q") {
            if (!m_saved.empty()) {
                m_font = m_saved.back();
                m_saved.pop_back();
            }
        } else if (op == "Tf") {
            m_font = m_name.empty() ? QPDFObjectHandle::newNull() : m_names.entry("/Font", m_name);
        } else if (op == "Tj" || op == "TJ" || op == "'" || op == "\"") {
            if (m_strings.empty())
                return;
            if (!m_font.isDictionary()) {
                m_complete = false;
                return;
            }
            for (const auto& codes : m_strings)
                m_shown(m_font, codes);
        } else if (op == "Do" && !m_name.empty()) {
            auto form = m_names.entry("/XObject", m_name);
            if (form.isStream() && form.getDict().getKey("/Subtype").isNameAndEquals("/Form"))
                read(form, m_shown, inner_names(form), m_font, m_depth + 1, m_complete);
        } else if (op == "gs" && !m_name.empty()) {
            auto state = m_names.entry("/ExtGState", m_name);
            auto mask = state.isDictionary() ? state.getKey("/SMask") : QPDFObjectHandle::newNull();
            auto group = mask.isDictionary() ? mask.getKey("/G") : QPDFObjectHandle::newNull();
            if (group.isStream())
                read(group, m_shown, inner_names(group), m_font, m_depth + 1, m_complete);
        } else if ((op == "scn" || op == "SCN") && !m_name.empty()) {
            auto pattern = m_names.entry("/Pattern", m_name);
            if (pattern.isStream())
                read(pattern, m_shown, inner_names(pattern), QPDFObjectHandle::newNull(), m_depth + 1, m_complete);
        }
    }

    // A form's or pattern's own resources, else those it is drawn with.
    Names inner_names(QPDFObjectHandle stream) const
    {
        auto resources = stream.getDict().getKey("/Resources");
        return Names { resources.isDictionary() ? resources : m_names.resources };
    }

    const Shown& m_shown;
    Names m_names;
    QPDFObjectHandle m_font;
    std::vector<QPDFObjectHandle> m_saved;
    std::vector<std::string> m_strings;
    std::string m_name;
    int m_depth;
    bool& m_complete;
};

void run_pass(PassShared& shared, bool writing)
{
    auto pages = QPDFPageDocumentHelper(shared.pdf).getAllPages();
    for (std::size_t index = 0; index < pages.size(); ++index) {
        auto& page = pages[index];
        auto resources = page.getAttribute("/Resources", false);
        ContentPass pass(shared, Names { resources }, Identity, index, writing);
        Pl_Buffer buffer("page");
        page.filterContents(&pass, &buffer);
        if (!writing)
            continue;
        auto data = buffer.getBufferSharedPointer();
        page.getObjectHandle().replaceKey(
            "/Contents", shared.pdf.newStream(std::string(reinterpret_cast<const char*>(data->getBuffer()), data->getSize())));
    }
}

}

bool each_shown_string(QPDF& pdf, const std::function<void(QPDFObjectHandle font, const std::string& codes)>& shown)
{
    bool complete = true;
    for (auto& page : QPDFPageDocumentHelper(pdf).getAllPages()) {
        Names names { page.getAttribute("/Resources", false) };
        ShownStrings pass(shown, names, QPDFObjectHandle::newNull(), 0, complete);
        Pl_Discard discarded;
        page.filterContents(&pass, &discarded);
        // What the page's annotations show: their normal appearances, one or several.
        auto annotations = page.getObjectHandle().getKey("/Annots");
        for (int i = 0; annotations.isArray() && i < annotations.getArrayNItems(); ++i) {
            auto annotation = annotations.getArrayItem(i);
            auto appearance = annotation.isDictionary() ? annotation.getKey("/AP") : QPDFObjectHandle::newNull();
            auto normal = appearance.isDictionary() ? appearance.getKey("/N") : QPDFObjectHandle::newNull();
            std::vector<QPDFObjectHandle> streams;
            if (normal.isStream())
                streams.push_back(normal);
            else if (normal.isDictionary())
                for (const auto& key : normal.getKeys())
                    if (normal.getKey(key).isStream())
                        streams.push_back(normal.getKey(key));
            for (auto& stream : streams) {
                auto resources = stream.getDict().getKey("/Resources");
                ShownStrings::read(stream, shown, Names { resources.isDictionary() ? resources : names.resources },
                                   QPDFObjectHandle::newNull(), 0, complete);
            }
        }
    }
    return complete;
}

PdfContentFound rewrite_page_contents(QPDF& pdf, std::uint32_t mark_count)
{
    PassShared shared { pdf, mark_count, {}, {}, 0, {}, false };
    shared.found.marks.resize(mark_count);
    // Without marks there is nothing to find or take out: the pages stay untouched.
    if (mark_count > 0)
        run_pass(shared, true);
    return std::move(shared.found);
}

}
