#pragma once

#include <array>
#include <string>
#include <string_view>

namespace kavelu::conversion::hwpx_ns {

// The namespace names of the OWPML package (KS X 6101, the Hangul word processor's
// XML format), prefix by prefix, as the standard fixes them. Readers match elements
// by these names, so each must be exact.
inline constexpr std::string_view App = "http://www.hancom.co.kr/hwpml/2011/app";
inline constexpr std::string_view Paragraph = "http://www.hancom.co.kr/hwpml/2011/paragraph";
inline constexpr std::string_view Paragraph2016 = "http://www.hancom.co.kr/hwpml/2016/paragraph";
inline constexpr std::string_view Section = "http://www.hancom.co.kr/hwpml/2011/section";
inline constexpr std::string_view Core = "http://www.hancom.co.kr/hwpml/2011/core";
inline constexpr std::string_view Head = "http://www.hancom.co.kr/hwpml/2011/head";
inline constexpr std::string_view History = "http://www.hancom.co.kr/hwpml/2011/history";
inline constexpr std::string_view MasterPage = "http://www.hancom.co.kr/hwpml/2011/master-page";
inline constexpr std::string_view Package = "http://www.hancom.co.kr/schema/2011/hpf";
inline constexpr std::string_view DublinCore = "http://purl.org/dc/elements/1.1/";
inline constexpr std::string_view Opf = "http://www.idpf.org/2007/opf/";
inline constexpr std::string_view OoxmlChart = "http://www.hancom.co.kr/hwpml/2016/ooxmlchart";
inline constexpr std::string_view HwpUnitChar = "http://www.hancom.co.kr/hwpml/2016/HwpUnitChar";
inline constexpr std::string_view Epub = "http://www.idpf.org/2007/ops";
inline constexpr std::string_view Config = "urn:oasis:names:tc:opendocument:xmlns:config:1.0";

// The parts outside the document proper.
inline constexpr std::string_view Version = "http://www.hancom.co.kr/hwpml/2011/version";
inline constexpr std::string_view PackageMetadata = "http://www.hancom.co.kr/hwpml/2016/meta/pkg#";
inline constexpr std::string_view Rdf = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
inline constexpr std::string_view Container = "urn:oasis:names:tc:opendocument:xmlns:container";
inline constexpr std::string_view Manifest = "urn:oasis:names:tc:opendocument:xmlns:manifest:1.0";

struct Declaration {
    std::string_view prefix;
    std::string_view uri;
};

/// The fifteen declarations the header, the section and the package description open
/// with, in the order they are written.
inline constexpr std::array<Declaration, 15> Declarations { {
    { "ha", App },
    { "hp", Paragraph },
    { "hp10", Paragraph2016 },
    { "hs", Section },
    { "hc", Core },
    { "hh", Head },
    { "hhs", History },
    { "hm", MasterPage },
    { "hpf", Package },
    { "dc", DublinCore },
    { "opf", Opf },
    { "ooxmlchart", OoxmlChart },
    { "hwpunitchar", HwpUnitChar },
    { "epub", Epub },
    { "config", Config },
} };

/// Appends the fifteen declarations, `xmlns:ha="…"` to `xmlns:config="…"`, separated
/// by single spaces.
inline void append_declarations(std::string& out)
{
    for (std::size_t i = 0; i < Declarations.size(); ++i) {
        if (i > 0)
            out += ' ';
        out += "xmlns:";
        out += Declarations[i].prefix;
        out += "=\"";
        out += Declarations[i].uri;
        out += '"';
    }
}

}
