"""Checks the structure of HWPX packages, since no program on this machine opens one,
and prints, as JSON, a list with one report per file:

- the archive: "mimetype" first, stored, exactly "application/hwp+zip", in the
  first local header with no extra field; the entry order; every entry dated
  1980-01-01, a regular file rw-r--r--;
- every XML part parses with lxml and its root carries the namespaces it must;
- elements have exactly the attributes, in the order, and the children, in the
  order, that the format gives them;
- every reference resolves: the section's charPrIDRef, paraPrIDRef, styleIDRef and
  borderFillIDRef name what the header declares, the header's own references too,
  a list heading names a numbering or the bullet, and every binaryItemIDRef has a
  manifest item whose BinData file exists and holds a picture of its media type;
- every count attribute of the header equals its children's count;
- the ids of the section's paragraphs and objects are unique.

A report holds "errors" (empty when all is well) and what the tests read: the
entries, the body paragraphs (style, property, text), the notes, the pictures, the
whole text ("hp:t" contents joined), how many line breaks it holds, the header's
counts and the page settings.

    /usr/bin/python3 hwpx_structure.py FILE.hwpx...
"""
import json
import re
import sys
import zipfile

from lxml import etree

NS = {
    "ha": "http://www.hancom.co.kr/hwpml/2011/app",
    "hp": "http://www.hancom.co.kr/hwpml/2011/paragraph",
    "hp10": "http://www.hancom.co.kr/hwpml/2016/paragraph",
    "hs": "http://www.hancom.co.kr/hwpml/2011/section",
    "hc": "http://www.hancom.co.kr/hwpml/2011/core",
    "hh": "http://www.hancom.co.kr/hwpml/2011/head",
    "hhs": "http://www.hancom.co.kr/hwpml/2011/history",
    "hm": "http://www.hancom.co.kr/hwpml/2011/master-page",
    "hpf": "http://www.hancom.co.kr/schema/2011/hpf",
    "dc": "http://purl.org/dc/elements/1.1/",
    "opf": "http://www.idpf.org/2007/opf/",
    "ooxmlchart": "http://www.hancom.co.kr/hwpml/2016/ooxmlchart",
    "hwpunitchar": "http://www.hancom.co.kr/hwpml/2016/HwpUnitChar",
    "epub": "http://www.idpf.org/2007/ops",
    "config": "urn:oasis:names:tc:opendocument:xmlns:config:1.0",
}
OTHER_NS = {
    "hv": "http://www.hancom.co.kr/hwpml/2011/version",
    "rdf": "http://www.w3.org/1999/02/22-rdf-syntax-ns#",
    "pkg": "http://www.hancom.co.kr/hwpml/2016/meta/pkg#",
    "ocf": "urn:oasis:names:tc:opendocument:xmlns:container",
    "odf": "urn:oasis:names:tc:opendocument:xmlns:manifest:1.0",
}
PREFIX_OF = {uri: prefix for prefix, uri in list(NS.items()) + list(OTHER_NS.items())}

ENTRIES = [
    "mimetype",
    "version.xml",
    "Contents/header.xml",
    "Contents/section0.xml",
    "Preview/PrvText.txt",
    "settings.xml",
    "META-INF/container.rdf",
    "Contents/content.hpf",
    "META-INF/container.xml",
    "META-INF/manifest.xml",
]
XML_DECLARATION = b'<?xml version="1.0" encoding="UTF-8" standalone="yes" ?>'

SIDES = ["left", "right", "top", "bottom"]
MARGIN4 = ["left", "right", "top", "bottom"]
GROUPS = ["hangul", "latin", "hanja", "japanese", "other", "symbol", "user"]
SUBLIST = ["id", "textDirection", "lineWrap", "vertAlign", "linkListIDRef", "linkListNextIDRef", "textWidth",
           "textHeight", "hasTextRef", "hasNumRef"]
POS = ["treatAsChar", "affectLSpacing", "flowWithText", "allowOverlap", "holdAnchorAndSO", "vertRelTo", "horzRelTo",
       "vertAlign", "horzAlign", "vertOffset", "horzOffset"]
SZ = ["width", "widthRelTo", "height", "heightRelTo", "protect"]
AUTONUM_FORMAT = ["type", "userChar", "prefixChar", "suffixChar", "supscript"]
PARA_HEAD = ["start", "level", "align", "useInstWidth", "autoIndent", "widthAdjust", "textOffsetType", "textOffset",
             "numFormat", "charPrIDRef", "checkable"]
MATRIX = ["e1", "e2", "e3", "e4", "e5", "e6"]
XY = ["x", "y"]

# Attribute names in their order, by element; several shapes where one element has
# several forms.
ATTRIBUTES = {
    "hp:p": [["id", "paraPrIDRef", "styleIDRef", "pageBreak", "columnBreak", "merged"]],
    "hp:run": [["charPrIDRef"]],
    "hp:t": [[]],
    "hp:lineBreak": [[]],
    "hp:ctrl": [[]],
    "hp:secPr": [["id", "textDirection", "spaceColumns", "tabStop", "tabStopVal", "tabStopUnit", "outlineShapeIDRef",
                  "memoShapeIDRef", "textVerticalWidthHead", "masterPageCnt"]],
    "hp:grid": [["lineGrid", "charGrid", "wonggojiFormat"]],
    "hp:startNum": [["pageStartsOn", "page", "pic", "tbl", "equation"]],
    "hp:visibility": [["hideFirstHeader", "hideFirstFooter", "hideFirstMasterPage", "border", "fill",
                       "hideFirstPageNum", "hideFirstEmptyLine", "showLineNumber"]],
    "hp:lineNumberShape": [["restartType", "countBy", "distance", "startNumber"]],
    "hp:pagePr": [["landscape", "width", "height", "gutterType"]],
    "hp:margin": [["header", "footer", "gutter", "left", "right", "top", "bottom"]],
    "hp:footNotePr": [[]],
    "hp:endNotePr": [[]],
    "hp:autoNumFormat": [AUTONUM_FORMAT],
    "hp:noteLine": [["length", "type", "width", "color"]],
    "hp:noteSpacing": [["betweenNotes", "belowLine", "aboveLine"]],
    "hp:numbering": [["type", "newNum"]],
    "hp:placement": [["place", "beneathText"]],
    "hp:pageBorderFill": [["type", "borderFillIDRef", "textBorder", "headerInside", "footerInside", "fillArea"]],
    "hp:offset": [MARGIN4, XY],
    "hp:colPr": [["id", "type", "layout", "colCount", "sameSz", "sameGap"]],
    "hp:header": [["id", "applyPageType"]],
    "hp:footer": [["id", "applyPageType"]],
    "hp:subList": [SUBLIST],
    "hp:autoNum": [["num", "numType"]],
    "hp:footNote": [["number", "suffixChar", "instId"]],
    "hp:fieldBegin": [["id", "type", "name", "editable", "dirty", "zorder", "fieldid"]],
    "hp:fieldEnd": [["beginIDRef", "fieldid"]],
    "hp:parameters": [["cnt", "name"]],
    "hp:integerParam": [["name"]],
    "hp:stringParam": [["name"]],
    "hp:tbl": [["id", "zOrder", "numberingType", "textWrap", "textFlow", "lock", "dropcapstyle", "pageBreak",
                "repeatHeader", "rowCnt", "colCnt", "cellSpacing", "borderFillIDRef", "noAdjust"]],
    "hp:sz": [SZ],
    "hp:pos": [POS],
    "hp:outMargin": [MARGIN4],
    "hp:inMargin": [MARGIN4],
    "hp:tr": [[]],
    "hp:tc": [["name", "header", "hasMargin", "protect", "editable", "dirty", "borderFillIDRef"]],
    "hp:cellAddr": [["colAddr", "rowAddr"]],
    "hp:cellSpan": [["colSpan", "rowSpan"]],
    "hp:cellSz": [["width", "height"]],
    "hp:cellMargin": [MARGIN4],
    "hp:pic": [["textWrap", "textFlow", "reverse", "id", "zOrder", "numberingType", "lock", "dropcapstyle", "href",
                "groupLevel", "instid"]],
    "hp:orgSz": [["width", "height"]],
    "hp:curSz": [["width", "height"]],
    "hp:flip": [["horizontal", "vertical"]],
    "hp:rotationInfo": [["angle", "centerX", "centerY", "rotateimage"]],
    "hp:renderingInfo": [[]],
    "hc:transMatrix": [MATRIX],
    "hc:scaMatrix": [MATRIX],
    "hc:rotMatrix": [MATRIX],
    "hp:imgRect": [[]],
    "hc:pt0": [XY],
    "hc:pt1": [XY],
    "hc:pt2": [XY],
    "hc:pt3": [XY],
    "hp:imgClip": [["left", "right", "top", "bottom"]],
    "hp:imgDim": [["dimwidth", "dimheight"]],
    "hc:img": [["binaryItemIDRef", "bright", "contrast", "effect", "alpha"]],
    "hp:effects": [[]],
    "hp:shapeComment": [[]],
    "hh:head": [["version", "secCnt"]],
    "hh:beginNum": [["page", "footnote", "endnote", "pic", "tbl", "equation"]],
    "hh:refList": [[]],
    "hh:fontfaces": [["itemCnt"]],
    "hh:fontface": [["lang", "fontCnt"]],
    "hh:font": [["id", "face", "type", "isEmbedded"]],
    "hh:substFont": [["face", "type", "isEmbedded", "binaryItemIDRef"]],
    "hh:typeInfo": [["familyType", "weight", "proportion", "contrast", "strokeVariation", "armStyle", "letterform",
                     "midline", "xHeight"]],
    "hh:borderFills": [["itemCnt"]],
    "hh:borderFill": [["id", "threeD", "shadow", "centerLine", "breakCellSeparateLine"]],
    "hh:slash": [["type", "Crooked", "isCounter"]],
    "hh:backSlash": [["type", "Crooked", "isCounter"]],
    "hh:leftBorder": [["type", "width", "color"]],
    "hh:rightBorder": [["type", "width", "color"]],
    "hh:topBorder": [["type", "width", "color"]],
    "hh:bottomBorder": [["type", "width", "color"]],
    "hh:diagonal": [["type", "width", "color"]],
    "hc:fillBrush": [[]],
    "hc:winBrush": [["faceColor", "hatchColor", "alpha"]],
    "hh:charProperties": [["itemCnt"]],
    "hh:charPr": [["id", "height", "textColor", "shadeColor", "useFontSpace", "useKerning", "symMark",
                   "borderFillIDRef"]],
    "hh:fontRef": [GROUPS],
    "hh:ratio": [GROUPS],
    "hh:spacing": [GROUPS],
    "hh:relSz": [GROUPS],
    "hh:offset": [GROUPS],
    "hh:italic": [[]],
    "hh:bold": [[]],
    "hh:underline": [["type", "shape", "color"]],
    "hh:strikeout": [["shape", "color"]],
    "hh:outline": [["type"]],
    "hh:shadow": [["type", "color", "offsetX", "offsetY"]],
    "hh:supscript": [[]],
    "hh:tabProperties": [["itemCnt"]],
    "hh:tabPr": [["id", "autoTabLeft", "autoTabRight"]],
    "hh:numberings": [["itemCnt"]],
    "hh:numbering": [["id", "start"]],
    "hh:paraHead": [PARA_HEAD, PARA_HEAD[1:]],
    "hh:bullets": [["itemCnt"]],
    "hh:bullet": [["id", "char", "useImage"]],
    "hh:paraProperties": [["itemCnt"]],
    "hh:paraPr": [["id", "tabPrIDRef", "condense", "fontLineHeight", "snapToGrid", "suppressLineNumbers", "checked",
                   "textDir"]],
    "hh:align": [["horizontal", "vertical"]],
    "hh:heading": [["type", "idRef", "level"]],
    "hh:breakSetting": [["breakLatinWord", "breakNonLatinWord", "widowOrphan", "keepWithNext", "keepLines",
                         "pageBreakBefore", "lineWrap"]],
    "hh:autoSpacing": [["eAsianEng", "eAsianNum"]],
    "hp:switch": [[]],
    "hp:case": [["hp:required-namespace"]],
    "hp:default": [[]],
    "hh:margin": [[]],
    "hc:intent": [["value", "unit"]],
    "hc:left": [["value", "unit"]],
    "hc:right": [["value", "unit"]],
    "hc:prev": [["value", "unit"]],
    "hc:next": [["value", "unit"]],
    "hh:lineSpacing": [["type", "value", "unit"]],
    "hh:border": [["borderFillIDRef", "offsetLeft", "offsetRight", "offsetTop", "offsetBottom", "connect",
                   "ignoreMargin"]],
    "hh:styles": [["itemCnt"]],
    "hh:style": [["id", "type", "name", "engName", "paraPrIDRef", "charPrIDRef", "nextStyleIDRef", "langID",
                  "lockForm"]],
    "hh:compatibleDocument": [["targetProgram"]],
    "hh:layoutCompatibility": [[]],
    "hh:docOption": [[]],
    "hh:linkinfo": [["path", "pageInherit", "footnoteInherit"]],
    "hh:trackchageConfig": [["flags"]],
}

# Children in order, as a pattern over the children's names joined by spaces.
CHILDREN = {
    "hs:sec": r"(hp:p ?)+",
    "hp:p": r"(hp:run ?)+",
    "hp:run": r"(hp:secPr hp:ctrl( hp:ctrl)*|hp:t|hp:ctrl|hp:ctrl hp:t|hp:tbl|hp:pic)",
    "hp:t": r"(hp:lineBreak ?)*",
    "hp:ctrl": r"(hp:colPr|hp:header|hp:footer|hp:autoNum|hp:footNote|hp:fieldBegin|hp:fieldEnd)",
    "hp:secPr": r"hp:grid hp:startNum hp:visibility hp:lineNumberShape hp:pagePr hp:footNotePr hp:endNotePr"
                r" hp:pageBorderFill hp:pageBorderFill hp:pageBorderFill",
    "hp:pagePr": r"hp:margin",
    "hp:footNotePr": r"hp:autoNumFormat hp:noteLine hp:noteSpacing hp:numbering hp:placement",
    "hp:endNotePr": r"hp:autoNumFormat hp:noteLine hp:noteSpacing hp:numbering hp:placement",
    "hp:pageBorderFill": r"hp:offset",
    "hp:header": r"hp:subList",
    "hp:footer": r"hp:subList",
    "hp:subList": r"(hp:p ?)+",
    "hp:autoNum": r"hp:autoNumFormat",
    "hp:footNote": r"hp:subList",
    "hp:fieldBegin": r"hp:parameters",
    "hp:parameters": r"hp:integerParam( hp:stringParam){5}",
    "hp:tbl": r"hp:sz hp:pos hp:outMargin hp:inMargin( hp:tr)*",
    "hp:tr": r"(hp:tc ?)*",
    "hp:tc": r"hp:subList hp:cellAddr hp:cellSpan hp:cellSz hp:cellMargin",
    "hp:pic": r"hp:offset hp:orgSz hp:curSz hp:flip hp:rotationInfo hp:renderingInfo hp:imgRect hp:imgClip"
              r" hp:inMargin hp:imgDim hc:img hp:effects hp:sz hp:pos hp:outMargin hp:shapeComment",
    "hp:renderingInfo": r"hc:transMatrix hc:scaMatrix hc:rotMatrix",
    "hp:imgRect": r"hc:pt0 hc:pt1 hc:pt2 hc:pt3",
    "hh:head": r"hh:beginNum hh:refList hh:compatibleDocument hh:docOption hh:trackchageConfig",
    "hh:refList": r"hh:fontfaces hh:borderFills hh:charProperties hh:tabProperties hh:numberings hh:bullets"
                  r" hh:paraProperties hh:styles",
    "hh:fontfaces": r"hh:fontface( hh:fontface){6}",
    "hh:fontface": r"(hh:font ?)*",
    "hh:font": r"(hh:substFont )?hh:typeInfo",
    "hh:borderFill": r"hh:slash hh:backSlash hh:leftBorder hh:rightBorder hh:topBorder hh:bottomBorder hh:diagonal"
                     r"( hc:fillBrush)?",
    "hc:fillBrush": r"hc:winBrush",
    "hh:charPr": r"hh:fontRef hh:ratio hh:spacing hh:relSz hh:offset( hh:italic)?( hh:bold)? hh:underline"
                 r" hh:strikeout hh:outline hh:shadow( hh:supscript)?",
    "hh:numbering": r"(hh:paraHead ?)+",
    "hh:bullet": r"hh:paraHead",
    "hh:paraPr": r"hh:align hh:heading hh:breakSetting hh:autoSpacing hp:switch hh:border",
    "hp:switch": r"hp:case hp:default",
    "hp:case": r"hh:margin hh:lineSpacing",
    "hp:default": r"hh:margin hh:lineSpacing",
    "hh:margin": r"hc:intent hc:left hc:right hc:prev hc:next",
    "hh:styles": r"(hh:style ?)+",
}

COUNTED = {
    "hh:fontfaces": "hh:fontface",
    "hh:borderFills": "hh:borderFill",
    "hh:charProperties": "hh:charPr",
    "hh:tabProperties": "hh:tabPr",
    "hh:numberings": "hh:numbering",
    "hh:bullets": "hh:bullet",
    "hh:paraProperties": "hh:paraPr",
    "hh:styles": "hh:style",
}


def qualified(element):
    qname = etree.QName(element)
    return PREFIX_OF.get(qname.namespace, "{%s}" % qname.namespace) + ":" + qname.localname


def attribute_names(element):
    names = []
    for key in element.attrib.keys():
        qname = etree.QName(key)
        names.append(qname.localname if qname.namespace is None else PREFIX_OF.get(qname.namespace, "?") + ":" + qname.localname)
    return names


def check_shapes(root, part, errors):
    for element in root.iter(etree.Element):
        name = qualified(element)
        shapes = ATTRIBUTES.get(name)
        if shapes is not None and attribute_names(element) not in shapes:
            errors.append("%s: %s has the attributes %s" % (part, name, attribute_names(element)))
        pattern = CHILDREN.get(name)
        if pattern is not None:
            children = " ".join(qualified(c) for c in element if isinstance(c.tag, str))
            if not re.fullmatch(pattern, children.strip()):
                errors.append("%s: %s has the children %r" % (part, name, children))
        if element.text and element.text.strip() and name not in ("hp:t", "hp:integerParam", "hp:stringParam",
                                                                   "hh:paraHead", "opf:title", "opf:language"):
            errors.append("%s: %s holds text %r" % (part, name, element.text))


def text_of(element):
    out = []
    for node in element.iter():
        if node.tag == "{%s}t" % NS["hp"]:
            out.append(node.text or "")
            for child in node:
                if child.tag == "{%s}lineBreak" % NS["hp"]:
                    out.append("\n")
                out.append(child.tail or "")
        elif node.tag == "{%s}footNote" % NS["hp"]:
            break
    return "".join(out)


def own_text(paragraph):
    """The paragraph's text, leaving out what its notes and tables hold."""
    out = []
    for run in paragraph.findall("hp:run", NS):
        for t in run.findall("hp:t", NS):
            out.append(t.text or "")
            for child in t:
                if child.tag == "{%s}lineBreak" % NS["hp"]:
                    out.append("\n")
                out.append(child.tail or "")
        if run.find("hp:pic", NS) is not None:
            out.append("[picture]")
    return "".join(out)


def picture_type(data):
    if data.startswith(b"\x89PNG\r\n\x1a\n"):
        return "image/png"
    if data.startswith(b"\xff\xd8"):
        return "image/jpeg"
    if data.startswith(b"GIF8"):
        return "image/gif"
    if data.startswith(b"BM"):
        return "image/bmp"
    return None


def check(path):
    errors = []
    report = {"file": path, "errors": errors}
    with open(path, "rb") as f:
        raw = f.read()
    # The first local header: "mimetype", stored, no extra field, its bytes right after.
    if raw[:4] != b"PK\x03\x04" or raw[8:10] != b"\x00\x00" or raw[26:28] != b"\x08\x00" or raw[28:30] != b"\x00\x00" \
            or raw[30:38] != b"mimetype" or raw[38:57] != b"application/hwp+zip":
        errors.append("the first local header is not a stored mimetype with no extra field")
    archive = zipfile.ZipFile(path)
    infos = archive.infolist()
    names = [info.filename for info in infos]
    report["entries"] = names
    if names[:len(ENTRIES)] != ENTRIES:
        errors.append("entry order %s" % names)
    if any(not name.startswith("BinData/") for name in names[len(ENTRIES):]):
        errors.append("entries after the manifest that are not pictures: %s" % names[len(ENTRIES):])
    first = infos[0]
    if first.filename != "mimetype" or first.compress_type != zipfile.ZIP_STORED:
        errors.append("mimetype is not stored first")
    if archive.read("mimetype") != b"application/hwp+zip":
        errors.append("mimetype holds %r" % archive.read("mimetype"))
    for info in infos:
        if info.date_time != (1980, 1, 1, 0, 0, 0):
            errors.append("%s is dated %s" % (info.filename, info.date_time))
        if info.external_attr >> 16 != 0o100644:
            errors.append("%s has mode %o" % (info.filename, info.external_attr >> 16))
        if info.flag_bits & 1:
            errors.append("%s is encrypted" % info.filename)
        if info.filename != "mimetype" and info.compress_type != zipfile.ZIP_DEFLATED:
            errors.append("%s is not DEFLATE-compressed" % info.filename)

    parts = {}
    for name in names:
        if name.endswith(".xml") or name.endswith(".hpf") or name.endswith(".rdf"):
            data = archive.read(name)
            if not data.startswith(XML_DECLARATION):
                errors.append("%s does not begin with the XML declaration" % name)
            if b"\n" in data:
                errors.append("%s holds a line break" % name)
            try:
                parts[name] = etree.fromstring(data)
            except etree.XMLSyntaxError as error:
                errors.append("%s: %s" % (name, error))
    header = parts.get("Contents/header.xml")
    section = parts.get("Contents/section0.xml")
    content = parts.get("Contents/content.hpf")
    if header is None or section is None or content is None:
        return report
    for root, part in ((header, "header"), (section, "section"), (content, "content.hpf")):
        if list(root.nsmap.items()) != list(NS.items()):
            errors.append("%s declares %s" % (part, list(root.nsmap.keys())))
    check_shapes(header, "header", errors)
    check_shapes(section, "section", errors)

    # Counts.
    counts = {}
    for container, child in COUNTED.items():
        for element in header.iter("{%s}%s" % (NS["hh"], container.split(":")[1])):
            found = len(element.findall(child, NS))
            counts[container] = found
            if element.get("itemCnt") != str(found):
                errors.append("%s itemCnt %s for %d children" % (container, element.get("itemCnt"), found))
    for face in header.iter("{%s}fontface" % NS["hh"]):
        if face.get("fontCnt") != str(len(face.findall("hh:font", NS))):
            errors.append("fontface %s fontCnt %s" % (face.get("lang"), face.get("fontCnt")))
    report["counts"] = counts

    # What the header declares, each list's ids dense from 0 or 1.
    def ids(path, start):
        found = [element.get("id") for element in header.iterfind(path, NS)]
        if found != [str(i) for i in range(start, start + len(found))]:
            errors.append("%s ids %s" % (path, found))
        return set(found)

    char_ids = ids(".//hh:charPr", 0)
    para_ids = ids(".//hh:paraPr", 0)
    style_ids = ids(".//hh:style", 0)
    fill_ids = ids(".//hh:borderFill", 1)
    numbering_ids = ids(".//hh:numbering", 1)
    bullet_ids = ids(".//hh:bullet", 1)
    for group in header.iterfind(".//hh:fontface", NS):
        font_ids = [f.get("id") for f in group.findall("hh:font", NS)]
        if font_ids != [str(i) for i in range(len(font_ids))]:
            errors.append("font ids %s" % font_ids)

    def resolve(root, part, attribute, known):
        for element in root.iter(etree.Element):
            value = element.get(attribute)
            if value is not None and value not in known:
                errors.append("%s: %s %s=%s names nothing" % (part, qualified(element), attribute, value))

    resolve(section, "section", "charPrIDRef", char_ids)
    resolve(section, "section", "paraPrIDRef", para_ids)
    resolve(section, "section", "styleIDRef", style_ids)
    resolve(section, "section", "borderFillIDRef", fill_ids)
    for element in header.iterfind(".//hh:charPr", NS):
        if element.get("borderFillIDRef") not in fill_ids:
            errors.append("charPr border fill %s" % element.get("borderFillIDRef"))
        reference = element.find("hh:fontRef", NS)
        for group, lang in zip(GROUPS, ["HANGUL", "LATIN", "HANJA", "JAPANESE", "OTHER", "SYMBOL", "USER"]):
            face = header.find(".//hh:fontface[@lang='%s']" % lang, NS)
            if face.find("hh:font[@id='%s']" % reference.get(group), NS) is None:
                errors.append("charPr %s names no %s font %s" % (element.get("id"), group, reference.get(group)))
    for element in header.iterfind(".//hh:paraPr", NS):
        if element.find("hh:border", NS).get("borderFillIDRef") not in fill_ids:
            errors.append("paraPr %s border fill" % element.get("id"))
        heading = element.find("hh:heading", NS)
        kind, ref = heading.get("type"), heading.get("idRef")
        if kind == "NUMBER" and ref not in numbering_ids - {"1"}:
            errors.append("paraPr %s numbers with %s" % (element.get("id"), ref))
        if kind == "BULLET" and ref not in bullet_ids:
            errors.append("paraPr %s bullets with %s" % (element.get("id"), ref))
        if kind in ("NONE", "OUTLINE") and ref != "0":
            errors.append("paraPr %s heading %s names %s" % (element.get("id"), kind, ref))
    for element in header.iterfind(".//hh:style", NS):
        if element.get("paraPrIDRef") not in para_ids or element.get("charPrIDRef") not in char_ids:
            errors.append("style %s names nothing" % element.get("id"))

    # Pictures: manifest items and their files.
    items = {item.get("id"): item for item in content.iterfind(".//opf:item", NS)}
    pictures = []
    for img in section.iter("{%s}img" % NS["hc"]):
        ref = img.get("binaryItemIDRef")
        item = items.get(ref)
        if item is None or item.get("isEmbeded") != "1":
            errors.append("picture %s has no manifest item" % ref)
            continue
        href = item.get("href")
        if href not in names:
            errors.append("picture %s: no file %s" % (ref, href))
            continue
        data = archive.read(href)
        if picture_type(data) != item.get("media-type"):
            errors.append("picture %s: %s holds %s" % (ref, item.get("media-type"), picture_type(data)))
        pic = img.getparent()
        pictures.append({"ref": ref, "file": href, "type": item.get("media-type"),
                         "width": int(pic.find("hp:sz", NS).get("width")),
                         "height": int(pic.find("hp:sz", NS).get("height"))})
    report["pictures"] = pictures
    embedded = [n for n in names if n.startswith("BinData/")]
    if sorted(embedded) != sorted(set(p["file"] for p in pictures)):
        errors.append("BinData files %s for pictures %s" % (embedded, pictures))

    # Unique ids of paragraphs and objects.
    seen = []
    for element in section.iter(etree.Element):
        name = qualified(element)
        if name in ("hp:p", "hp:tbl", "hp:pic", "hp:header", "hp:footer"):
            seen.append(element.get("id"))
        elif name == "hp:footNote":
            seen.append(element.get("instId"))
        elif name == "hp:fieldBegin":
            seen += [element.get("id"), element.get("fieldid")]
    if len(seen) != len(set(seen)) or not all(s and s.isdigit() for s in seen):
        errors.append("section ids are not unique numbers: %s" % seen)

    # What the tests read.
    styles = {s.get("id"): s.get("engName") for s in header.iterfind(".//hh:style", NS)}
    report["paragraphs"] = [{"style": styles.get(p.get("styleIDRef")), "para": int(p.get("paraPrIDRef")), "text": own_text(p)}
                            for p in section.findall("hp:p", NS)]
    report["notes"] = [{"number": n.get("number"), "text": "".join(own_text(p) for p in n.iterfind("hp:subList/hp:p", NS))}
                       for n in section.iter("{%s}footNote" % NS["hp"])]
    report["tables"] = [[[own_text(p) for p in tc.iterfind("hp:subList/hp:p", NS)] for tc in tbl.iter("{%s}tc" % NS["hp"])]
                        for tbl in section.iter("{%s}tbl" % NS["hp"])]
    report["links"] = [b.find("hp:parameters/hp:stringParam[@name='Path']", NS).text
                       for b in section.iter("{%s}fieldBegin" % NS["hp"])]
    report["text"] = "".join((t.text or "") + "".join(c.tail or "" for c in t) for t in section.iter("{%s}t" % NS["hp"]))
    report["line_breaks"] = sum(1 for _ in section.iter("{%s}lineBreak" % NS["hp"]))
    page = section.find(".//hp:pagePr", NS)
    margin = page.find("hp:margin", NS)
    report["page"] = dict(page.attrib) | {"margin": dict(margin.attrib)}
    report["preview"] = archive.read("Preview/PrvText.txt").decode("utf-8")
    report["title"] = content.find(".//opf:title", NS).text
    report["language"] = content.find(".//opf:language", NS).text
    return report


def main():
    print(json.dumps([check(path) for path in sys.argv[1:]], ensure_ascii=False))


if __name__ == "__main__":
    main()
