/*
 * Loads XML from raw bytes or from decoded text into a pugixml tree, edits it, and saves it back
 * in the encoding it came in. LoadBytes works out the encoding from a byte order mark, a UTF-16
 * signature or the declaration and converts the input to UTF-8. Parse then records where each
 * parsed node lies in that UTF-8 source. CreateElement, AppendChild, RemoveChild and SetText mark
 * nodes as touched or changed; Save's Printer copies the source bytes of every node left alone and
 * prints the rest. Elements created but not yet appended wait under a hidden top-level holder
 * element, which Root, Save, Select, Text and ParentNode skip.
 */
#include <pugixml.hpp>

#include <cstring>
#include <new>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "platform/common/text_codec.h"
#include "platform/common/xml_source.h"
#include "platform/text_encoding.h"
#include "platform/xml.h"

namespace zrx {
namespace {

// Whole documents: comments, processing instructions, the declaration and the document type
// are nodes, white space between elements is text, and line ends stay as they are. Fragment
// mode keeps the white space around the root element. What the parser lets through is refused
// before by ScanXmlSource.
constexpr unsigned kParseOptions =
    (pugi::parse_full | pugi::parse_ws_pcdata | pugi::parse_fragment) & ~pugi::parse_eol;

// Holder of elements created but not yet appended: a top-level element with a name that no
// parser produces and CreateElement refuses. It is never saved, selected or answered.
constexpr char kDetachedHolderName[] = " detached";

// Only an element whose parent is the document node counts, so a nested element that happens to
// share the name is an ordinary element.
bool IsDetachedHolder(const pugi::xml_node& node) {
    return node.type() == pugi::node_element && node.parent().type() == pugi::node_document &&
           std::strcmp(node.name(), kDetachedHolderName) == 0;
}

// Climbs to the ancestor just below the document node and tests that one. A null node, or the
// document node itself, gives false.
bool InDetachedHolder(pugi::xml_node node) {
    while (node && node.parent() && node.parent().type() != pugi::node_document) {
        node = node.parent();
    }
    return node && IsDetachedHolder(node);
}

// Gathers pugixml's printed output into one string; Printer uses it for node kinds it does not
// write itself.
class StringWriter : public pugi::xml_writer {
  public:
    void write(const void* data, size_t size) override {
        text.append(static_cast<const char*>(data), size);
    }
    std::string text;
};

// Visits every node below `top` in document order.
template <typename Visit>
void ForEachDescendant(const pugi::xml_node& top, Visit visit) {
    // Depth-first preorder without recursion or a stack; `top` itself is not visited. After a node
    // without children it climbs until an ancestor has a next sibling, and it stops on reaching
    // `top`, so siblings of `top` are never visited. Example: with children A (holding B) and C,
    // the order is A, B, C.
    pugi::xml_node node = top.first_child();
    while (node) {
        visit(node);
        if (node.first_child()) {
            node = node.first_child();
            continue;
        }
        while (node && node != top && !node.next_sibling()) {
            node = node.parent();
        }
        if (!node || node == top) {
            break;
        }
        node = node.next_sibling();
    }
}

bool IsXmlSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Lines end with CR LF, LF or a lone CR.
int LineAt(const std::string& text, std::size_t offset) {
    // Offsets past the end count to the end; lines are numbered from 1.
    if (offset > text.size()) {
        offset = text.size();
    }
    int line = 1;
    for (std::size_t i = 0; i < offset; ++i) {
        if (text[i] == '\n') {
            ++line;
        } else if (text[i] == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n')) {
            ++line;
        }
    }
    return line;
}

// Only A to Z are folded, which is all the encoding names compared below need.
std::string LowerAscii(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

// The encoding the XML declaration at the start of the text names, or "" without one.
std::string DeclaredEncoding(const std::string& text) {
    // Runs on raw bytes as well as on text, so it reads the declaration of any encoding that
    // writes ASCII as single bytes.
    std::size_t start = 0;
    while (start < text.size() && IsXmlSpace(text[start])) {
        ++start;
    }
    // The white space after "<?xml" keeps a processing instruction such as "<?xml-stylesheet" from
    // being taken for the declaration.
    if (text.compare(start, 5, "<?xml") != 0 || text.size() < start + 6 ||
        !IsXmlSpace(text[start + 5])) {
        return "";
    }
    std::size_t end = text.find("?>", start);
    if (end == std::string::npos) {
        return "";
    }
    for (std::size_t at = text.find("encoding", start + 5); at < end;
         at = text.find("encoding", at + 1)) {
        // The search starts at least five bytes past `start`, so `at - 1` is always in range.
        // Requiring white space before "encoding" skips words that merely end in it.
        if (!IsXmlSpace(text[at - 1])) {
            continue;
        }
        std::size_t p = at + 8;
        while (p < end && IsXmlSpace(text[p])) {
            ++p;
        }
        if (p >= end || text[p] != '=') {
            continue;
        }
        ++p;
        while (p < end && IsXmlSpace(text[p])) {
            ++p;
        }
        if (p >= end || (text[p] != '"' && text[p] != '\'')) {
            continue;
        }
        std::size_t close = text.find(text[p], p + 1);
        // A value whose closing quote lies beyond "?>" is not taken. Example: `<?xml version="1.0"
        // encoding='latin1'?>` answers "latin1".
        if (close == std::string::npos || close > end) {
            return "";
        }
        return text.substr(p + 1, close - p - 1);
    }
    return "";
}

// Answers false for any name not listed here; callers then try the named-encoding codec. "utf-16"
// maps to Utf16LE, which LoadBytes refuses and LoadText keeps.
bool EncodingFromName(const std::string& name, XmlEncoding* encoding) {
    std::string n = LowerAscii(name);
    if (n == "utf-8" || n == "utf8") {
        *encoding = XmlEncoding::Utf8;
    } else if (n == "windows-1252" || n == "cp1252" || n == "x-cp1252") {
        *encoding = XmlEncoding::Windows1252;
    } else if (n == "iso-8859-1" || n == "iso8859-1" || n == "iso_8859-1" || n == "latin1" ||
               n == "l1") {
        *encoding = XmlEncoding::Latin1;
    } else if (n == "us-ascii" || n == "ascii") {
        *encoding = XmlEncoding::Ascii;
    } else if (n == "utf-16" || n == "ucs-2" || n == "unicode") {
        *encoding = XmlEncoding::Utf16LE;
    } else {
        return false;
    }
    return true;
}

// Callers pass only the three single-byte encodings, so the default arm stands for Windows1252.
codec::SingleByte SingleByteOf(XmlEncoding encoding) {
    switch (encoding) {
        case XmlEncoding::Latin1:
            return codec::SingleByte::Latin1;
        case XmlEncoding::Ascii:
            return codec::SingleByte::Ascii;
        default:
            return codec::SingleByte::Windows1252;
    }
}

bool IsSingleByte(XmlEncoding encoding) {
    return encoding == XmlEncoding::Windows1252 || encoding == XmlEncoding::Latin1 ||
           encoding == XmlEncoding::Ascii;
}

// Text for error messages; Other has no label and is never passed here.
const char* EncodingLabel(XmlEncoding encoding) {
    switch (encoding) {
        case XmlEncoding::Utf8:
            return "UTF-8";
        case XmlEncoding::Utf16LE:
        case XmlEncoding::Utf16BE:
            return "UTF-16";
        case XmlEncoding::Windows1252:
            return "Windows-1252";
        case XmlEncoding::Latin1:
            return "ISO-8859-1";
        case XmlEncoding::Ascii:
            return "US-ASCII";
        case XmlEncoding::Other:
            break;
    }
    return "";
}

// pugixml takes values as C strings, so a NUL would cut the text short; text must also be valid
// UTF-8 because Printer re-reads every value as UTF-8.
bool UsableText(const std::string& text) {
    return text.find('\0') == std::string::npos && codec::IsValidUtf8(text);
}

std::string ReasonFor(const pugi::xml_parse_result& result, const std::string& text) {
    switch (result.status) {
        case pugi::status_out_of_memory:
            return "There is not enough memory to read the document.";
        case pugi::status_unrecognized_tag:
            return "A tag is not well-formed.";
        case pugi::status_bad_pi:
            return "A processing instruction or the XML declaration is not well-formed.";
        case pugi::status_bad_comment:
            return "A comment is not well-formed or not closed.";
        case pugi::status_bad_cdata:
            return "A CDATA section is not well-formed or not closed.";
        case pugi::status_bad_doctype:
            return "The document type declaration is not well-formed.";
        case pugi::status_bad_pcdata:
            return "Text content is not well-formed.";
        case pugi::status_bad_start_element:
            return "A start tag is not well-formed.";
        case pugi::status_bad_attribute:
            return "An attribute is not well-formed (values need quotes).";
        case pugi::status_bad_end_element:
            return "An end tag is not well-formed.";
        case pugi::status_end_element_mismatch: {
            auto at = static_cast<std::size_t>(result.offset);
            // When the two bytes before the error offset are "</", the message names the end tag,
            // read up to white space or '>'. Otherwise the mismatch is reported as an unclosed
            // element at the end.
            if (at >= 2 && at < text.size() && text.compare(at - 2, 2, "</") == 0) {
                std::size_t end = at;
                while (end < text.size() && !IsXmlSpace(text[end]) && text[end] != '>') {
                    ++end;
                }
                return "The end tag </" + text.substr(at, end - at) +
                       "> does not match the element that is open.";
            }
            return "The document ends before every element is closed.";
        }
        case pugi::status_no_document_element:
            return "The document has no root element.";
        default:
            return "The document is not well-formed.";
    }
}

}  // namespace

struct XmlDocument::Impl {
    pugi::xml_document doc;
    XmlParseError error;
    // The encoding Save writes; it is set only after a load succeeds.
    XmlEncoding encoding = XmlEncoding::Utf8;
    std::string encodingName;  // for XmlEncoding::Other: the declaration's name
    bool byteOrderMark = false;
    // The text the document was parsed from and where each of its nodes lies in it. A save
    // copies every node that no edit has reached, so what is not edited keeps its bytes.
    std::string source;
    // Keyed by pugixml's node pointer; nodes created after loading have no entry and are always
    // printed.
    std::unordered_map<const pugi::xml_node_struct*, XmlSourceExtent> extents;
    // Nodes whose children were edited somewhere below them, and nodes whose own value or
    // attributes changed.
    std::unordered_set<const pugi::xml_node_struct*> touched;
    // A changed node has its own tag or value reprinted, while a node that is only touched still
    // copies its own tags and prints only what lies inside it.
    std::unordered_set<const pugi::xml_node_struct*> changed;

    // A null pugixml node becomes an empty XmlNode.
    static XmlNode Wrap(const pugi::xml_node& node) {
        return node ? XmlNode(node.internal_object(), nullptr) : XmlNode();
    }
    // An attribute result keeps its owner element alongside it, the form Owns, Select and
    // ParentNode expect.
    static XmlNode Wrap(const pugi::xpath_node& node) {
        if (node.attribute()) {
            return XmlNode(node.parent().internal_object(), node.attribute().internal_object());
        }
        return Wrap(node.node());
    }
    static pugi::xml_node Node(const XmlNode& node) { return pugi::xml_node(node.node_); }
    static bool IsAttribute(const XmlNode& node) { return node.attribute_ != nullptr; }
    static pugi::xml_attribute Attribute(const XmlNode& node) {
        return pugi::xml_attribute(node.attribute_);
    }

    void ClearSource() {
        source.clear();
        extents.clear();
        touched.clear();
        changed.clear();
    }

    // Runs at the start of each load so nothing from an earlier document survives a failed one.
    void Reset() {
        doc.reset();
        error = XmlParseError();
        encoding = XmlEncoding::Utf8;
        encodingName.clear();
        byteOrderMark = false;
        ClearSource();
    }

    // Drops any partly built tree, so Root is empty and Save fails after a failed load. It always
    // answers false, so callers can return its result directly.
    bool Fail(std::uint32_t code, int line, std::string reason) {
        doc.reset();
        encoding = XmlEncoding::Utf8;
        encodingName.clear();
        byteOrderMark = false;
        ClearSource();
        error.errorCode = code;
        error.line = line;
        error.reason = std::move(reason);
        return false;
    }

    // The node's place changes the bytes of every element around it.
    void Touch(pugi::xml_node node) {
        // The holder is never printed, so edits inside it need no record.
        if (InDetachedHolder(node)) {
            return;
        }
        // Every ancestor up to the document node is marked, so each enclosing element is reprinted
        // from its start tag down to the edit.
        for (; node; node = node.parent()) {
            touched.insert(node.internal_object());
        }
    }
    // Example: changing an attribute of <b> inside <a> marks <b> changed, so its start tag is
    // reprinted, and marks <a> and the document touched, so <a> still copies its own tags.
    void MarkChanged(const pugi::xml_node& node) {
        changed.insert(node.internal_object());
        Touch(node.parent());
    }
    // Before a node is freed: its memory may be handed to a new node.
    void Forget(const pugi::xml_node& node) {
        // Clears the node and its whole subtree, so a new node that reuses their memory cannot
        // inherit an old extent or mark.
        auto drop = [this](const pugi::xml_node& n) {
            extents.erase(n.internal_object());
            touched.erase(n.internal_object());
            changed.erase(n.internal_object());
        };
        drop(node);
        ForEachDescendant(node, drop);
    }

    // Accepts any node of this tree, elements waiting in the holder included; empty nodes and
    // nodes of another document are refused.
    bool Owns(const XmlNode& node) const { return node && Node(node).root() == doc; }

    pugi::xml_node Root() const {
        for (pugi::xml_node child : doc.children()) {
            if (child.type() == pugi::node_element && !IsDetachedHolder(child)) {
                return child;
            }
        }
        return pugi::xml_node();
    }

    // Reuses the existing holder, so at most one exists at a time. If the name cannot be set the
    // bare element is removed again and an empty node is answered.
    pugi::xml_node Holder() {
        for (pugi::xml_node child : doc.children()) {
            if (IsDetachedHolder(child)) {
                return child;
            }
        }
        pugi::xml_node holder = doc.append_child(pugi::node_element);
        if (holder && !holder.set_name(kDetachedHolderName)) {
            doc.remove_child(holder);
            return pugi::xml_node();
        }
        return holder;
    }

    // Removes the holder once nothing waits in it, so the document's top-level children are again
    // only what was parsed or appended.
    void DropEmptyHolder() {
        for (pugi::xml_node child : doc.children()) {
            if (IsDetachedHolder(child) && !child.first_child()) {
                doc.remove_child(child);
                return;
            }
        }
    }

    // Whether the file's encoding holds the character as it is (else it needs a reference).
    bool Encodable(std::uint32_t codePoint) const {
        // For named encodings one character is encoded on its own and the bytes are thrown away;
        // only success matters.
        switch (encoding) {
            case XmlEncoding::Utf8:
            case XmlEncoding::Utf16LE:
            case XmlEncoding::Utf16BE:
                return true;
            case XmlEncoding::Other: {
                std::string utf8;
                std::string bytes;
                codec::AppendUtf8(codePoint, &utf8);
                return EncodeNamedEncoding(encodingName, utf8, &bytes);
            }
            default:
                return codec::SingleByteFor(codePoint, SingleByteOf(encoding)) >= 0;
        }
    }

    class Printer;

    bool Parse(const std::string& utf8, XmlEncoding loadedEncoding, bool loadedMark);
    bool Select(const std::string& xpath, const XmlNode& context, const XPathVariables& variables,
                std::vector<XmlNode>* found) const;
};

// Writes a document: the bytes of every node no edit has reached, the rest printed.
class XmlDocument::Impl::Printer {
  public:
    explicit Printer(const XmlDocument::Impl& d) : d_(d) {}

    // Skips the holder and visits the top-level nodes in order. out_ is moved out at the end, so
    // each Printer prints once. A false answer means some markup held a character the encoding
    // cannot write.
    bool Print(std::string* out) {
        for (pugi::xml_node child : d_.doc.children()) {
            if (!IsDetachedHolder(child)) {
                Node(child);
            }
        }
        *out = std::move(out_);
        return ok_;
    }

  private:
    const XmlSourceExtent* ExtentOf(const pugi::xml_node& node) const {
        auto it = d_.extents.find(node.internal_object());
        return it == d_.extents.end() ? nullptr : &it->second;
    }
    bool Has(const std::unordered_set<const pugi::xml_node_struct*>& set,
             const pugi::xml_node& node) const {
        return set.count(node.internal_object()) != 0;
    }
    // Offsets are into the UTF-8 source the extents were recorded against.
    void Copy(std::size_t begin, std::size_t end) { out_.append(d_.source, begin, end - begin); }

    // Markup has no escape: the encoding must hold it.
    void Markup(const std::string& text) {
        // The whole string is checked before anything is appended, so on failure nothing of it is
        // written and ok_ turns false, which makes Save fail. Example: an element name with é in a
        // US-ASCII file.
        std::size_t pos = 0;
        std::uint32_t cp;
        while (pos < text.size()) {
            if (!codec::NextUtf8(text, &pos, &cp) || !d_.Encodable(cp)) {
                ok_ = false;
                return;
            }
        }
        out_ += text;
    }

    void Escaped(const char* text, bool attribute) {
        std::string value(text);
        std::size_t pos = 0;
        while (pos < value.size()) {
            std::size_t at = pos;
            std::uint32_t cp;
            if (!codec::NextUtf8(value, &pos, &cp)) {
                ok_ = false;
                return;
            }
            // Values are always written in double quotes, so an apostrophe passes as it is. A CR
            // is always a reference so that it survives line-end normalisation when the file is
            // read again; tab and LF are references only inside attributes, where value
            // normalisation would turn them into spaces.
            switch (cp) {
                case '&':
                    out_ += "&amp;";
                    break;
                case '<':
                    out_ += "&lt;";
                    break;
                case '>':
                    out_ += "&gt;";
                    break;
                case '"':
                    out_ += attribute ? "&quot;" : "\"";
                    break;
                case '\r':
                    out_ += "&#13;";
                    break;
                case '\t':
                case '\n':
                    out_ += attribute ? "&#" + std::to_string(cp) + ";" : std::string(1, char(cp));
                    break;
                default:
                    // A character the encoding cannot hold becomes a decimal reference. Example:
                    // U+20AC in an ISO-8859-1 file is written as "&#8364;".
                    if (d_.Encodable(cp)) {
                        out_.append(value, at, pos - at);
                    } else {
                        out_ += "&#" + std::to_string(cp) + ";";
                    }
                    break;
            }
        }
    }

    // Leaves the tag open; Element adds ">" or "/>".
    void StartTag(const pugi::xml_node& element) {
        out_ += "<";
        Markup(element.name());
        for (const pugi::xml_attribute& a : element.attributes()) {
            out_ += " ";
            Markup(a.name());
            out_ += "=\"";
            Escaped(a.value(), true);
            out_ += "\"";
        }
    }

    void Element(const pugi::xml_node& element, const XmlSourceExtent* extent) {
        // An unchanged element with an extent copies its start tag, attributes and spacing as
        // written.
        bool ownTag = extent != nullptr && !Has(d_.changed, element);
        bool children = static_cast<bool>(element.first_child());
        if (ownTag && extent->selfClosing) {
            if (!children) {
                Copy(extent->begin, extent->end);
                return;
            }
            // "<a/>" that gained content keeps everything up to its "/>".
            Copy(extent->begin, extent->startTagEnd - 2);
            out_ += ">";
        } else if (ownTag) {
            Copy(extent->begin, extent->startTagEnd);
        } else {
            StartTag(element);
            // A printed element without children is written self-closing only when it had no end
            // tag in the source or is new; "<a></a>" keeps its end tag.
            if (!children && (extent == nullptr || extent->selfClosing)) {
                out_ += "/>";
                return;
            }
            out_ += ">";
        }
        for (pugi::xml_node child : element.children()) {
            Node(child);
        }
        // An element that had an end tag reuses those bytes even when its start tag was reprinted.
        if (extent != nullptr && !extent->selfClosing) {
            Copy(extent->endTagBegin, extent->end);
        } else {
            out_ += "</";
            Markup(element.name());
            out_ += ">";
        }
    }

    void Node(const pugi::xml_node& node) {
        const XmlSourceExtent* extent = ExtentOf(node);
        // A node no edit reached is copied byte for byte, entities, quoting and white space
        // included.
        if (extent != nullptr && !Has(d_.touched, node) && !Has(d_.changed, node)) {
            Copy(extent->begin, extent->end);
            return;
        }
        switch (node.type()) {
            case pugi::node_element:
                Element(node, extent);
                break;
            case pugi::node_pcdata:
                Escaped(node.value(), false);
                break;
            // Comments, CDATA, processing instructions, the declaration and the document type are
            // printed raw by pugixml, then checked against the encoding by Markup.
            default: {
                StringWriter writer;
                node.print(writer, "", pugi::format_raw, pugi::encoding_utf8);
                Markup(writer.text);
                break;
            }
        }
    }

    const XmlDocument::Impl& d_;
    std::string out_;
    bool ok_ = true;
};

bool XmlDocument::Impl::Parse(const std::string& utf8, XmlEncoding loadedEncoding,
                              bool loadedMark) {
    // Error lines are counted in the UTF-8 text, which holds the same line ends as the input.
    XmlSourceScan scan = ScanXmlSource(utf8);
    if (!scan.wellFormed) {
        return Fail(xmlerr::kNotWellFormed, LineAt(utf8, scan.errorOffset), scan.reason);
    }
    pugi::xml_parse_result result =
        doc.load_buffer(utf8.data(), utf8.size(), kParseOptions, pugi::encoding_utf8);
    if (!result) {
        std::uint32_t code = result.status == pugi::status_out_of_memory ? xmlerr::kOutOfMemory
                                                                         : xmlerr::kNotWellFormed;
        return Fail(code, LineAt(utf8, static_cast<std::size_t>(result.offset)),
                    ReasonFor(result, utf8));
    }
    // Fragment mode lets a document without an element through, so the root is checked here.
    if (!Root()) {
        return Fail(xmlerr::kNotWellFormed, LineAt(utf8, utf8.size()),
                    "The document has no root element.");
    }
    // Kept so that extents, which are offsets into this text, can be copied from when saving.
    source = utf8;
    ForEachDescendant(doc, [&](const pugi::xml_node& node) {
        std::ptrdiff_t at = node.offset_debug();
        auto found = at < 0 ? scan.extents.end() : scan.extents.find(static_cast<std::size_t>(at));
        // A node the scan does not know is printed instead of copied.
        if (found != scan.extents.end() &&
            (found->second.startTagEnd != 0) == (node.type() == pugi::node_element)) {
            // An extent is taken only when its kind agrees with the node: a nonzero startTagEnd
            // marks an element extent.
            extents[node.internal_object()] = found->second;
        }
    });
    // Set only on success; the callers set encodingName afterwards because a failure would clear
    // it.
    encoding = loadedEncoding;
    byteOrderMark = loadedMark;
    return true;
}

bool XmlDocument::Impl::Select(const std::string& xpath, const XmlNode& context,
                               const XPathVariables& variables, std::vector<XmlNode>* found) const {
    found->clear();
    // A NUL would cut the expression short when it is passed as a C string.
    if (!Owns(context) || xpath.find('\0') != std::string::npos) {
        return false;
    }
    try {
        pugi::xpath_variable_set set;
        for (const auto& variable : variables) {
            // Every variable is bound as a string; a variable that cannot be set fails the whole
            // selection.
            if (!set.set(variable.first.c_str(), variable.second.c_str())) {
                return false;
            }
        }
        pugi::xpath_query query(xpath.c_str(), &set);
        // Queries answering a number, string or boolean are refused, since only nodes can be
        // answered.
        if (query.return_type() != pugi::xpath_type_node_set) {
            return false;
        }
        pugi::xpath_node start = IsAttribute(context)
                                     ? pugi::xpath_node(Attribute(context), Node(context))
                                     : pugi::xpath_node(Node(context));
        pugi::xpath_node_set nodes = query.evaluate_node_set(start);
        // Sorting puts the results in document order, so SelectSingleNode answers the first match
        // in the document.
        nodes.sort();
        for (const pugi::xpath_node& node : nodes) {
            pugi::xml_node owner = node.attribute() ? node.parent() : node.node();
            if (!InDetachedHolder(owner)) {
                found->push_back(Wrap(node));
            }
        }
        return true;
    } catch (...) {
        // An expression that does not parse, or no memory to evaluate it.
        found->clear();
        return false;
    }
}

XmlDocument::XmlDocument() : impl_(new Impl) {}
XmlDocument::~XmlDocument() = default;

// Answers null instead of throwing when allocation fails.
std::unique_ptr<XmlDocument> XmlDocument::Create() noexcept {
    try {
        return std::make_unique<XmlDocument>();
    } catch (...) {
        return nullptr;
    }
}

// The checks run in order: UTF-8 mark, UTF-16 marks, then "<?" written in UTF-16 without a mark,
// and only then the declaration. Example: bytes FF FE 3C 00 are read as UTF-16LE with a mark and
// the first two bytes skipped.
bool XmlDocument::LoadBytes(const std::string& bytes) {
    Impl& d = *impl_;
    try {
        d.Reset();
        auto at = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
        std::size_t size = bytes.size();
        std::string utf8;
        std::size_t bad = 0;

        bool utf16 = false;
        bool bigEndian = false;
        bool mark = false;
        std::size_t skip = 0;
        // A UTF-8 mark settles the encoding whatever the declaration names, and error lines are
        // counted in the text after the mark.
        if (size >= 3 && at(0) == 0xEF && at(1) == 0xBB && at(2) == 0xBF) {
            std::string body = bytes.substr(3);
            if (!codec::IsValidUtf8(body, &bad)) {
                return d.Fail(xmlerr::kInvalidCharacter, LineAt(body, bad),
                              "A byte is not valid in the document's encoding (UTF-8).");
            }
            return d.Parse(body, XmlEncoding::Utf8, true);
        }
        if (size >= 2 && at(0) == 0xFF && at(1) == 0xFE) {
            utf16 = true;
            mark = true;
            skip = 2;
        } else if (size >= 2 && at(0) == 0xFE && at(1) == 0xFF) {
            utf16 = bigEndian = true;
            mark = true;
            skip = 2;
        } else if (size >= 4 && at(0) == '<' && at(1) == 0 && at(2) == '?' && at(3) == 0) {
            utf16 = true;
        } else if (size >= 4 && at(0) == 0 && at(1) == '<' && at(2) == 0 && at(3) == '?') {
            utf16 = bigEndian = true;
        }
        if (utf16) {
            if (!codec::Utf16ToUtf8(bytes.substr(skip), bigEndian, &utf8, &bad)) {
                return d.Fail(xmlerr::kInvalidCharacter, LineAt(utf8, utf8.size()),
                              "The document holds a broken UTF-16 character.");
            }
            return d.Parse(utf8, bigEndian ? XmlEncoding::Utf16BE : XmlEncoding::Utf16LE, mark);
        }

        // Without a declaration the bytes are taken as UTF-8.
        XmlEncoding encoding = XmlEncoding::Utf8;
        std::string declared = DeclaredEncoding(bytes);
        bool builtIn = declared.empty() || EncodingFromName(declared, &encoding);
        if (!builtIn) {
            switch (DecodeNamedEncoding(declared, bytes, &utf8, &bad)) {
                case DecodeStatus::Ok:
                    if (!d.Parse(utf8, XmlEncoding::Other, false)) {
                        return false;
                    }
                    // Recorded only after Parse succeeds, since a failed Parse clears the name.
                    d.encodingName = declared;
                    return true;
                case DecodeStatus::InvalidBytes:
                    return d.Fail(
                        xmlerr::kInvalidCharacter, LineAt(bytes, bad),
                        "A byte is not valid in the document's encoding (" + declared + ").");
                case DecodeStatus::UnknownEncoding:
                    break;
            }
        }
        // Bytes that showed no UTF-16 signature but declare UTF-16 are refused as unsupported, as
        // are names neither list knows.
        if (!builtIn || encoding == XmlEncoding::Utf16LE) {
            return d.Fail(xmlerr::kUnsupportedEncoding, 1,
                          "The character encoding \"" + declared + "\" is not supported.");
        }
        if (IsSingleByte(encoding)) {
            if (!codec::SingleByteToUtf8(bytes, SingleByteOf(encoding), &utf8, &bad)) {
                // bad is the offset of the refused byte in the raw input, so the line is counted
                // there.
                return d.Fail(xmlerr::kInvalidCharacter, LineAt(bytes, bad),
                              std::string("A byte is not valid in the document's encoding (") +
                                  EncodingLabel(encoding) + ").");
            }
            return d.Parse(utf8, encoding, false);
        }
        if (!codec::IsValidUtf8(bytes, &bad)) {
            return d.Fail(xmlerr::kInvalidCharacter, LineAt(bytes, bad),
                          "A byte is not valid in the document's encoding (UTF-8).");
        }
        return d.Parse(bytes, XmlEncoding::Utf8, false);
    } catch (...) {
        return d.Fail(xmlerr::kOutOfMemory, 0, "There is not enough memory to read the document.");
    }
}

// The text is already decoded, so the declaration decides only what Save will write. A leading
// UTF-8 mark is dropped and not remembered.
bool XmlDocument::LoadText(const std::string& text) {
    Impl& d = *impl_;
    try {
        d.Reset();
        std::string body = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? text.substr(3) : text;
        std::size_t bad = 0;
        if (!codec::IsValidUtf8(body, &bad)) {
            return d.Fail(xmlerr::kInvalidCharacter, LineAt(body, bad),
                          "The text is not valid UTF-8.");
        }
        XmlEncoding encoding = XmlEncoding::Utf8;
        std::string declared = DeclaredEncoding(body);
        std::string probe;
        if (!declared.empty() && !EncodingFromName(declared, &encoding)) {
            // Decoding empty input only probes whether the codec knows the name.
            if (DecodeNamedEncoding(declared, "", &probe, &bad) != DecodeStatus::Ok) {
                return d.Fail(xmlerr::kUnsupportedEncoding, 1,
                              "The character encoding \"" + declared + "\" is not supported.");
            }
            encoding = XmlEncoding::Other;
        }
        // A declared UTF-16 sets the mark, so Save writes UTF-16LE behind FF FE.
        if (!d.Parse(body, encoding, encoding == XmlEncoding::Utf16LE)) {
            return false;
        }
        d.encodingName = encoding == XmlEncoding::Other ? declared : std::string();
        return true;
    } catch (...) {
        return d.Fail(xmlerr::kOutOfMemory, 0, "There is not enough memory to read the document.");
    }
}

const XmlParseError& XmlDocument::ParseError() const {
    return impl_->error;
}

XmlEncoding XmlDocument::Encoding() const {
    return impl_->encoding;
}

std::string XmlDocument::EncodingName() const {
    return impl_->encodingName;
}

bool XmlDocument::HasByteOrderMark() const {
    return impl_->byteOrderMark;
}

bool XmlDocument::Save(std::string* bytes) const {
    const Impl& d = *impl_;
    try {
        // Fails when there is no root, including after any failed load.
        if (!d.Root()) {
            return false;
        }
        std::string text;
        if (!Impl::Printer(d).Print(&text)) {
            return false;
        }
        std::string out;
        switch (d.encoding) {
            case XmlEncoding::Utf8:
                // Each encoding is written with the mark it was loaded with; UTF-16 keeps its byte
                // order.
                out = d.byteOrderMark ? "\xEF\xBB\xBF" + text : std::move(text);
                break;
            case XmlEncoding::Utf16LE:
                out = (d.byteOrderMark ? std::string("\xFF\xFE") : std::string()) +
                      codec::Utf8ToUtf16(text, false);
                break;
            case XmlEncoding::Utf16BE:
                out = (d.byteOrderMark ? std::string("\xFE\xFF") : std::string()) +
                      codec::Utf8ToUtf16(text, true);
                break;
            case XmlEncoding::Other:
                if (!EncodeNamedEncoding(d.encodingName, text, &out)) {
                    return false;
                }
                break;
            default:
                // Each character is mapped to its single byte; any character Escaped could not
                // turn into a reference makes Save fail here.
                for (std::size_t pos = 0; pos < text.size();) {
                    std::uint32_t cp;
                    if (!codec::NextUtf8(text, &pos, &cp)) {
                        return false;
                    }
                    int byte = codec::SingleByteFor(cp, SingleByteOf(d.encoding));
                    if (byte < 0) {
                        return false;  // the printer made a reference of all it could
                    }
                    out.push_back(static_cast<char>(byte));
                }
                break;
        }
        *bytes = std::move(out);
        return true;
    } catch (...) {
        return false;
    }
}

// Empty when no document is loaded.
XmlNode XmlDocument::DocumentElement() const {
    return Impl::Wrap(impl_->Root());
}

// Answers true with an empty node when nothing matches, and false only for a bad expression,
// variable or context.
bool XmlDocument::SelectSingleNode(const std::string& xpath, const XmlNode& context, XmlNode* found,
                                   const XPathVariables& variables) const {
    *found = XmlNode();
    std::vector<XmlNode> nodes;
    if (!impl_->Select(xpath, context, variables, &nodes)) {
        return false;
    }
    if (!nodes.empty()) {
        *found = nodes.front();
    }
    return true;
}

bool XmlDocument::SelectNodes(const std::string& xpath, const XmlNode& context, XmlNodeList* found,
                              const XPathVariables& variables) const {
    *found = XmlNodeList();
    std::vector<XmlNode> nodes;
    if (!impl_->Select(xpath, context, variables, &nodes)) {
        return false;
    }
    try {
        *found = XmlNodeList(std::move(nodes));
    } catch (...) {
        return false;
    }
    return true;
}

// The new element waits in the holder, hidden from Root, Save and Select, until AppendChild moves
// it into the tree.
XmlNode XmlDocument::CreateElement(const std::string& name) {
    if (!IsXmlNameText(name)) {
        return XmlNode();
    }
    pugi::xml_node holder = impl_->Holder();
    if (!holder) {
        return XmlNode();
    }
    pugi::xml_node element = holder.append_child(pugi::node_element);
    if (element && !element.set_name(name.c_str())) {
        holder.remove_child(element);
        element = pugi::xml_node();
    }
    // A failed creation also drops a holder it left empty.
    if (!element) {
        impl_->DropEmptyHolder();
    }
    return Impl::Wrap(element);
}

XmlNode XmlDocument::AppendChild(const XmlNode& parent, const XmlNode& child) {
    Impl& d = *impl_;
    if (!d.Owns(parent) || !d.Owns(child) || Impl::IsAttribute(parent) ||
        Impl::IsAttribute(child)) {
        return XmlNode();
    }
    pugi::xml_node p = Impl::Node(parent);
    pugi::xml_node c = Impl::Node(child);
    if (IsDetachedHolder(p) || IsDetachedHolder(c)) {
        return XmlNode();
    }
    // The document keeps one root element; appending the current root to the document again is
    // allowed and moves it to the end.
    if (p.type() == pugi::node_document && c.type() == pugi::node_element) {
        pugi::xml_node root = d.Root();
        if (root && root != c) {
            return XmlNode();  // one root element only
        }
    }
    pugi::xml_node from = c.parent();
    // append_move takes the child from wherever it is, the holder or elsewhere in the tree, and
    // answers an empty node when pugixml refuses the move.
    pugi::xml_node moved = p.append_move(c);
    if (moved) {
        // Both the old and the new parent chains are reprinted; the moved node keeps its extent,
        // so if untouched its source bytes are copied at the new place.
        d.Touch(from);
        d.Touch(p);
    }
    d.DropEmptyHolder();
    return Impl::Wrap(moved);
}

bool XmlDocument::RemoveChild(const XmlNode& parent, const XmlNode& child) {
    Impl& d = *impl_;
    if (!d.Owns(parent) || !d.Owns(child) || Impl::IsAttribute(parent) ||
        Impl::IsAttribute(child)) {
        return false;
    }
    pugi::xml_node p = Impl::Node(parent);
    pugi::xml_node c = Impl::Node(child);
    // Only a direct child can be removed.
    if (IsDetachedHolder(c) || c.parent() != p) {
        return false;
    }
    // Forget runs before remove_child because the freed memory may be reused by a later node.
    d.Forget(c);
    d.Touch(p);
    return p.remove_child(c);
}

bool XmlDocument::SetText(const XmlNode& node, const std::string& text) {
    Impl& d = *impl_;
    if (!d.Owns(node) || !UsableText(text)) {
        return false;
    }
    pugi::xml_node n = Impl::Node(node);
    if (Impl::IsAttribute(node)) {
        // The owner element is marked changed, so its start tag is reprinted with the new value.
        d.MarkChanged(n);
        return Impl::Attribute(node).set_value(text.c_str());
    }
    switch (n.type()) {
        case pugi::node_element: {
            if (IsDetachedHolder(n)) {
                return false;
            }
            // The element is only touched, so its own tags are still copied; all its old children
            // are forgotten and replaced by one text node.
            d.Touch(n);
            while (n.first_child()) {
                d.Forget(n.first_child());
                n.remove_child(n.first_child());
            }
            pugi::xml_node content = n.append_child(pugi::node_pcdata);
            return content && content.set_value(text.c_str());
        }
        case pugi::node_pcdata:
        case pugi::node_cdata:
        case pugi::node_comment:
        case pugi::node_pi:
            // The node's value is reprinted; the document, declaration and document type cannot be
            // set.
            d.MarkChanged(n);
            return n.set_value(text.c_str());
        default:
            return false;
    }
}

XmlNodeType XmlNode::Type() const {
    if (node_ == nullptr) {
        return XmlNodeType::None;
    }
    // An attribute handle also carries its owner element, so the attribute is checked first.
    if (attribute_ != nullptr) {
        return XmlNodeType::Attribute;
    }
    switch (pugi::xml_node(node_).type()) {
        case pugi::node_document:
            return XmlNodeType::Document;
        case pugi::node_element:
            return XmlNodeType::Element;
        case pugi::node_pcdata:
            return XmlNodeType::Text;
        case pugi::node_cdata:
            return XmlNodeType::CData;
        case pugi::node_comment:
            return XmlNodeType::Comment;
        case pugi::node_pi:
            return XmlNodeType::ProcessingInstruction;
        case pugi::node_declaration:
            return XmlNodeType::Declaration;
        case pugi::node_doctype:
            return XmlNodeType::DocumentType;
        default:
            return XmlNodeType::None;
    }
}

std::string XmlNode::Name() const {
    if (attribute_ != nullptr) {
        return pugi::xml_attribute(attribute_).name();
    }
    switch (Type()) {
        case XmlNodeType::Element:
        case XmlNodeType::ProcessingInstruction:
        case XmlNodeType::Declaration:
            return pugi::xml_node(node_).name();
        case XmlNodeType::Document:
            return "#document";
        case XmlNodeType::Text:
            return "#text";
        case XmlNodeType::CData:
            return "#cdata-section";
        case XmlNodeType::Comment:
            return "#comment";
        // The name is the document type's value up to its first white space. Example: "note SYSTEM
        // \"note.dtd\"" gives "note".
        case XmlNodeType::DocumentType: {
            std::string value = pugi::xml_node(node_).value();
            std::size_t end = 0;
            while (end < value.size() && !IsXmlSpace(value[end])) {
                ++end;
            }
            return value.substr(0, end);
        }
        default:
            return "";
    }
}

std::string XmlNode::Text() const {
    if (attribute_ != nullptr) {
        return pugi::xml_attribute(attribute_).value();
    }
    pugi::xml_node n(node_);
    switch (Type()) {
        case XmlNodeType::Element:
        // Joins the text and CDATA below the node in document order; the holder is skipped, which
        // matters when the node is the document.
        case XmlNodeType::Document: {
            std::string text;
            ForEachDescendant(n, [&](const pugi::xml_node& d) {
                if ((d.type() == pugi::node_pcdata || d.type() == pugi::node_cdata) &&
                    !InDetachedHolder(d)) {
                    text += d.value();
                }
            });
            return text;
        }
        case XmlNodeType::Text:
        case XmlNodeType::CData:
        case XmlNodeType::Comment:
        case XmlNodeType::ProcessingInstruction:
            return n.value();
        default:
            return "";
    }
}

// nullopt tells a missing attribute apart from an empty one; only elements can answer.
std::optional<std::string> XmlNode::AttributeValue(const std::string& name) const {
    if (node_ == nullptr || attribute_ != nullptr || Type() != XmlNodeType::Element) {
        return std::nullopt;
    }
    pugi::xml_attribute a = pugi::xml_node(node_).attribute(name.c_str());
    if (!a) {
        return std::nullopt;
    }
    return std::string(a.value());
}

XmlNode XmlNode::ParentNode() const {
    if (node_ == nullptr || attribute_ != nullptr) {
        return XmlNode();
    }
    pugi::xml_node parent = pugi::xml_node(node_).parent();
    // An element still waiting in the holder has no visible parent; a top-level node answers the
    // document node.
    if (!parent || IsDetachedHolder(parent)) {
        return XmlNode();
    }
    return XmlNode(parent.internal_object(), nullptr);
}

}  // namespace zrx
