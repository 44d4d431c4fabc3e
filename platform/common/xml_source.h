// The strict reading of a document's text that the tree parser leaves out: every rule of
// well-formed XML 1.0 outside the document type's inner declarations, and where each node's
// bytes lie, so that a save can copy what was not edited byte for byte.
#pragma once

#include <cstddef>
#include <string>
#include <unordered_map>

namespace zrx {

// Where one node lies in the text: [begin, end). For an element also where its start tag
// ends and, unless it is written "<a/>", where its end tag begins.
struct XmlSourceExtent {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::size_t startTagEnd = 0;
    std::size_t endTagBegin = 0;
    bool selfClosing = false;
};

struct XmlSourceScan {
    bool wellFormed = false;
    std::size_t errorOffset = 0;
    std::string reason;
    // Keyed by the offset the tree parser reports for the node: an element's, a processing
    // instruction's and the declaration's name; a text's, comment's, CDATA section's and the
    // document type's value.
    std::unordered_map<std::size_t, XmlSourceExtent> extents;
};

// `text` is UTF-8 without a byte order mark.
XmlSourceScan ScanXmlSource(const std::string& text);

// Whether the UTF-8 text is an XML name.
bool IsXmlNameText(const std::string& name);

}  // namespace zrx
