// XML documents with XPath 1.0 selection: the launch lists and the bridge configuration.
// One implementation serves every platform (platform/common/xml_document.cpp).
//
// The class never touches files: callers read the bytes and write them back through the
// Shell port. A document keeps the character encoding it was loaded in and everything the
// file holds besides the elements (declaration, comments, processing instructions, white
// space, line ends), so a load and save changes nothing that was not edited.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pugi {
struct xml_node_struct;
struct xml_attribute_struct;
}  // namespace pugi

namespace zrx {

// Error codes of a failed load.
namespace xmlerr {
constexpr std::uint32_t kNone = 0;
// A file that does not exist. The class never sees files; callers that read through the
// Shell port report a missing file with this code.
constexpr std::uint32_t kFileNotFound = 0x800C0005;
constexpr std::uint32_t kNotWellFormed = 0xC00CE501;
constexpr std::uint32_t kInvalidCharacter = 0xC00CE502;  // bytes that are not in the encoding
constexpr std::uint32_t kUnsupportedEncoding = 0xC00CE503;
constexpr std::uint32_t kOutOfMemory = 0x8007000E;
}  // namespace xmlerr

struct XmlParseError {
    std::uint32_t errorCode = xmlerr::kNone;
    int line = 0;  // 1-based line of the fault
    std::string reason;
};

// The encoding a document is saved in: the one it was loaded in (a byte order mark, else the
// declaration's encoding, else UTF-8). Other: one the platform converts (EncodingName).
enum class XmlEncoding { Utf8, Utf16LE, Utf16BE, Windows1252, Latin1, Ascii, Other };

enum class XmlNodeType {
    None,
    Document,
    Element,
    Attribute,
    Text,
    CData,
    Comment,
    ProcessingInstruction,
    Declaration,
    DocumentType,
};

// A node of a document, or nothing. Valid while its document lives and the node has not been
// removed. Texts are UTF-8.
class XmlNode {
  public:
    XmlNode() = default;

    bool IsEmpty() const { return node_ == nullptr; }
    explicit operator bool() const { return node_ != nullptr; }
    XmlNodeType Type() const;
    // Element and attribute names, a processing instruction's target; "#text" and the like
    // for the other kinds.
    std::string Name() const;
    // The XPath string value: an element's text with that of every descendant, an
    // attribute's value, the text of a text, comment or processing instruction node.
    std::string Text() const;
    // An element's attribute, or nothing when the element has no such attribute.
    std::optional<std::string> AttributeValue(const std::string& name) const;
    // The parent (the document for the root element); nothing for an attribute, a document
    // and a node not yet appended anywhere.
    XmlNode ParentNode() const;

    friend bool operator==(const XmlNode& a, const XmlNode& b) {
        return a.node_ == b.node_ && a.attribute_ == b.attribute_;
    }
    friend bool operator!=(const XmlNode& a, const XmlNode& b) { return !(a == b); }

  private:
    friend class XmlDocument;
    XmlNode(pugi::xml_node_struct* node, pugi::xml_attribute_struct* attribute)
        : node_(node), attribute_(attribute) {}

    pugi::xml_node_struct* node_ = nullptr;            // for an attribute: its element
    pugi::xml_attribute_struct* attribute_ = nullptr;  // set for attribute nodes only
};

// The nodes of a selection, in document order.
class XmlNodeList {
  public:
    XmlNodeList() = default;
    explicit XmlNodeList(std::vector<XmlNode> nodes) : nodes_(std::move(nodes)) {}

    std::size_t Length() const { return nodes_.size(); }
    // Nothing for an index out of range.
    XmlNode Item(std::size_t index) const {
        return index < nodes_.size() ? nodes_[index] : XmlNode();
    }
    std::vector<XmlNode>::const_iterator begin() const { return nodes_.begin(); }
    std::vector<XmlNode>::const_iterator end() const { return nodes_.end(); }

  private:
    std::vector<XmlNode> nodes_;
};

// XPath variables by name ("$name" in the expression), each a string. Outside texts reach a
// selection only as variables, never as part of the expression.
using XPathVariables = std::map<std::string, std::string>;

class XmlDocument {
  public:
    XmlDocument();
    ~XmlDocument();
    XmlDocument(const XmlDocument&) = delete;
    XmlDocument& operator=(const XmlDocument&) = delete;

    // A new, empty document; nothing when there is not enough memory.
    static std::unique_ptr<XmlDocument> Create() noexcept;

    // Replaces the document by the file contents given (any encoding the file declares or
    // marks with a byte order mark: UTF-8, UTF-16, Windows-1252, ISO-8859-1, US-ASCII, and
    // whatever else the platform converts). A text that is not well-formed XML 1.0, or that
    // uses an entity of its document type, is refused. On failure the document is empty and
    // ParseError tells why and where.
    bool LoadBytes(const std::string& bytes);
    // Replaces the document by UTF-8 text. The declaration's encoding, when it names one,
    // is the encoding the document is saved in.
    bool LoadText(const std::string& text);
    const XmlParseError& ParseError() const;

    // The document as file contents in its encoding (with its byte order mark, if it had
    // one). Every node that no edit reached keeps the bytes it was loaded with. Fails for a
    // document without a root element, and when the encoding cannot hold a character in a place
    // where XML allows no character reference (names, comments, processing instructions, CDATA
    // sections).
    bool Save(std::string* bytes) const;
    XmlEncoding Encoding() const;
    // The declared name of an Other encoding, else "".
    std::string EncodingName() const;
    bool HasByteOrderMark() const;

    XmlNode DocumentElement() const;

    // XPath 1.0 selection with `context` as the context node. Both answer false when the
    // expression is not a valid node-set expression or the context is not of this document;
    // an empty result is success.
    bool SelectSingleNode(const std::string& xpath, const XmlNode& context, XmlNode* found,
                          const XPathVariables& variables = {}) const;
    bool SelectNodes(const std::string& xpath, const XmlNode& context, XmlNodeList* found,
                     const XPathVariables& variables = {}) const;

    // A new element in no namespace, not yet in the tree; nothing for a name that is not an
    // XML name.
    XmlNode CreateElement(const std::string& name);
    // Moves `child` to the end of `parent`'s children; answers the appended node, or nothing
    // when the edit is refused.
    XmlNode AppendChild(const XmlNode& parent, const XmlNode& child);
    // Removes `child` (and its subtree) from `parent`; the node is gone afterwards.
    bool RemoveChild(const XmlNode& parent, const XmlNode& child);
    // An element's content becomes that one text; for other nodes their value.
    bool SetText(const XmlNode& node, const std::string& text);

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace zrx
