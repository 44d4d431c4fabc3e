/*
 * Checks a UTF-8 document against the XML 1.0 well-formedness rules and records the byte range of
 * each node, keyed by the offset a tree parser reports for it. Scanner first decodes every code
 * point, then walks the optional declaration, the prolog, the root element and what follows it.
 * Each construct's method advances an end offset through an out parameter and records an extent.
 * The first failure stores its offset and reason and stops the walk; Run then drops all extents,
 * so a failed scan carries only the error. Entity names declared in the internal subset are
 * collected so that references to them get their own message.
 */
#include "platform/common/xml_source.h"

#include <cstdint>
#include <cstdio>
#include <set>
#include <vector>

#include "platform/common/text_codec.h"

namespace zrx {
namespace {

// The four whitespace bytes XML allows between markup; other Unicode spaces do not count.
bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The Char production: tab, LF and CR, plus every code point from U+0020 except surrogates and
// U+FFFE/U+FFFF. For example 0x1 and 0xFFFE fail.
bool IsChar(std::uint32_t cp) {
    return cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) ||
           (cp >= 0xE000 && cp <= 0xFFFD) || (cp >= 0x10000 && cp <= 0x10FFFF);
}

// Digits, '-' and '.' are absent here, so "1a" or "-a" cannot begin a name.
bool IsNameStartChar(std::uint32_t cp) {
    return cp == ':' || (cp >= 'A' && cp <= 'Z') || cp == '_' || (cp >= 'a' && cp <= 'z') ||
           (cp >= 0xC0 && cp <= 0xD6) || (cp >= 0xD8 && cp <= 0xF6) ||
           (cp >= 0xF8 && cp <= 0x2FF) || (cp >= 0x370 && cp <= 0x37D) ||
           (cp >= 0x37F && cp <= 0x1FFF) || (cp >= 0x200C && cp <= 0x200D) ||
           (cp >= 0x2070 && cp <= 0x218F) || (cp >= 0x2C00 && cp <= 0x2FEF) ||
           (cp >= 0x3001 && cp <= 0xD7FF) || (cp >= 0xF900 && cp <= 0xFDCF) ||
           (cp >= 0xFDF0 && cp <= 0xFFFD) || (cp >= 0x10000 && cp <= 0xEFFFF);
}

// The start set plus what may follow the first character: digits, '-', '.', U+00B7 and the
// combining ranges.
bool IsNameChar(std::uint32_t cp) {
    return IsNameStartChar(cp) || cp == '-' || cp == '.' || (cp >= '0' && cp <= '9') ||
           cp == 0xB7 || (cp >= 0x300 && cp <= 0x36F) || (cp >= 0x203F && cp <= 0x2040);
}

// Single use: Run moves the result out, and t_ refers to the caller's text, which must outlive the
// scanner.
class Scanner {
  public:
    explicit Scanner(const std::string& text) : t_(text) {}

    XmlSourceScan Run() {
        // Characters are checked before structure, so an encoding fault is reported at its own
        // offset before any structural error that it might cause.
        if (CheckCharacters() && Document()) {
            result_.wellFormed = true;
        } else {
            // Extents gathered before the failure are dropped so that no caller copies ranges from
            // a document that was refused.
            result_.extents.clear();
        }
        return std::move(result_);
    }

  private:
    // Returns false so callers can write "return Fail(...)". Scanning stops at the first failure,
    // so that failure's offset and reason are the ones kept.
    bool Fail(std::size_t at, std::string reason) {
        result_.errorOffset = at;
        result_.reason = std::move(reason);
        return false;
    }

    // Where a fault at the end of the text is shown: on its last line that holds something.
    std::size_t LastCharacter() const { return t_.empty() ? 0 : t_.size() - 1; }

    bool At(std::size_t pos, const char* literal) const {
        // Near the end of the text, compare takes only the bytes that remain, so a literal that
        // would run past the end does not match.
        return t_.compare(pos, std::char_traits<char>::length(literal), literal) == 0;
    }

    std::size_t SkipSpace(std::size_t pos) const {
        // Returns `pos` unchanged when no whitespace follows; callers compare the result with
        // `pos` to tell whether required whitespace was present.
        while (pos < t_.size() && IsSpace(t_[pos])) {
            ++pos;
        }
        return pos;
    }

    // The end of the name at `pos`, or `pos` when no name begins there.
    std::size_t NameEnd(std::size_t pos) const {
        std::size_t at = pos;
        bool first = true;
        // Stops at the first byte that does not decode or whose code point is not allowed in that
        // position. For example, "ab1=" scanned from 0 returns 3, and "1ab" returns `pos`.
        while (at < t_.size()) {
            std::size_t next = at;
            std::uint32_t cp;
            if (!codec::NextUtf8(t_, &next, &cp) ||
                !(first ? IsNameStartChar(cp) : IsNameChar(cp))) {
                break;
            }
            at = next;
            first = false;
        }
        return at;
    }

    void Record(std::size_t key, std::size_t begin, std::size_t end) {
        XmlSourceExtent extent;
        extent.begin = begin;
        extent.end = end;
        // A repeated key overwrites the earlier extent.
        result_.extents[key] = extent;
    }

    bool CheckCharacters() {
        std::size_t pos = 0;
        while (pos < t_.size()) {
            std::size_t at = pos;
            std::uint32_t cp;
            // NextUtf8 advances `pos`, so `at` keeps the start of the failing sequence for the
            // error offset.
            if (!codec::NextUtf8(t_, &pos, &cp)) {
                return Fail(at, "The text is not valid UTF-8.");
            }
            if (!IsChar(cp)) {
                // Large enough for the message with a code point of up to six hex digits.
                char reason[96];
                std::snprintf(reason, sizeof reason,
                              "The document holds a character that XML does not allow (U+%04X).",
                              static_cast<unsigned>(cp));
                return Fail(at, reason);
            }
        }
        return true;
    }

    // &#...; &#x...; or one of the five predefined entities; the DTD's own entities are never
    // expanded here, so a document using one is refused rather than rewritten wrongly.
    bool Reference(std::size_t pos, std::size_t* end) {
        // `pos` is at '&'. Only a lowercase "x" selects hexadecimal.
        std::size_t at = pos + 1;
        if (at < t_.size() && t_[at] == '#') {
            ++at;
            bool hex = at < t_.size() && t_[at] == 'x';
            if (hex) {
                ++at;
            }
            std::uint32_t value = 0;
            std::size_t digits = at;
            while (at < t_.size()) {
                char c = t_[at];
                int digit = -1;
                if (c >= '0' && c <= '9') {
                    digit = c - '0';
                } else if (hex && c >= 'a' && c <= 'f') {
                    digit = c - 'a' + 10;
                } else if (hex && c >= 'A' && c <= 'F') {
                    digit = c - 'A' + 10;
                }
                if (digit < 0) {
                    break;
                }
                // Once the value passes 0x10FFFF it stops growing, so long digit runs cannot wrap
                // the 32-bit value; it stays above 0x10FFFF and IsChar rejects it.
                value = value > 0x10FFFF ? value : value * (hex ? 16 : 10) + digit;
                ++at;
            }
            // Covers no digits ("&#x;"), a missing ';', and values that are not characters, such
            // as "&#0;", which yields 0.
            if (at == digits || at >= t_.size() || t_[at] != ';' || !IsChar(value)) {
                return Fail(pos,
                            "A character reference is not well-formed or names no XML "
                            "character.");
            }
            *end = at + 1;
            return true;
        }
        std::size_t nameEnd = NameEnd(at);
        if (nameEnd == at || nameEnd >= t_.size() || t_[nameEnd] != ';') {
            return Fail(pos,
                        "The character \"&\" must be written as \"&amp;\" unless it begins "
                        "a reference.");
        }
        std::string name = t_.substr(at, nameEnd - at);
        // Only the five predefined names are accepted; any other name fails, with a separate
        // message when the internal subset declared it.
        if (name != "lt" && name != "gt" && name != "amp" && name != "apos" && name != "quot") {
            // declaredEntities_ is filled by DocumentType, which Document allows only before the
            // root, so the set is complete before any content reference is read.
            if (declaredEntities_.count(name) != 0) {
                return Fail(pos, "The entity \"" + name +
                                     "\" is declared in the document type; such references "
                                     "cannot be kept and are not supported.");
            }
            return Fail(pos, "The entity \"" + name + "\" is not defined.");
        }
        *end = nameEnd + 1;
        return true;
    }

    bool Comment(std::size_t pos, std::size_t* end) {
        // `pos` is at "<!--". The first "--" after the opener must begin "-->", so "--" inside the
        // comment fails. For example, "<!---->" finds "--" at pos+4, has '>' at pos+6, and ends at
        // pos+7.
        std::size_t dashes = t_.find("--", pos + 4);
        if (dashes == std::string::npos) {
            return Fail(pos, "A comment is not well-formed or not closed.");
        }
        if (dashes + 2 >= t_.size() || t_[dashes + 2] != '>') {
            return Fail(dashes, "A comment is not well-formed: it holds \"--\" before its end.");
        }
        *end = dashes + 3;
        // Keyed by the offset where the comment's text begins.
        Record(pos + 4, pos, *end);
        return true;
    }

    bool ProcessingInstruction(std::size_t pos, std::size_t* end) {
        std::size_t nameEnd = NameEnd(pos + 2);
        // `target` is empty when no name follows "<?"; that case fails below.
        std::string target = t_.substr(pos + 2, nameEnd - pos - 2);
        // OR-ing 0x20 folds ASCII upper case to lower case, so the target "XmL" is refused as well
        // as "xml".
        if (target.size() == 3 && (target[0] | 0x20) == 'x' && (target[1] | 0x20) == 'm' &&
            (target[2] | 0x20) == 'l') {
            return Fail(pos, "The XML declaration is allowed only at the start of the document.");
        }
        std::size_t close = t_.find("?>", nameEnd);
        // The target must be followed by whitespace unless "?>" comes right after it: "<?pi?>"
        // passes and "<?pi!x?>" fails.
        if (nameEnd == pos + 2 || close == std::string::npos ||
            (close != nameEnd && !IsSpace(t_[nameEnd]))) {
            return Fail(pos, "A processing instruction is not well-formed or not closed.");
        }
        *end = close + 2;
        // Keyed by the target's offset.
        Record(pos + 2, pos, *end);
        return true;
    }

    // <?xml version="1.x" (encoding="...")? (standalone="yes|no")? ?>
    bool Declaration(std::size_t* end) {
        // Called only when "<?xml" is at offset 0, so scanning starts at 5. `next` indexes `names`
        // and only moves forward, which keeps the pseudo-attributes in order and each one at most
        // once.
        const std::string bad = "The XML declaration is not well-formed.";
        std::size_t pos = 5;
        const char* names[] = {"version", "encoding", "standalone"};
        int next = 0;
        while (true) {
            std::size_t spaced = SkipSpace(pos);
            // "?>" may close the declaration only after version has been read (`next` > 0).
            if (At(spaced, "?>")) {
                if (next == 0) {
                    return Fail(0, bad);
                }
                *end = spaced + 2;
                // Keyed at 2, the offset of the name "xml".
                Record(2, 0, *end);
                return true;
            }
            // Each pseudo-attribute must be preceded by whitespace.
            if (spaced == pos) {
                return Fail(pos, bad);
            }
            pos = spaced;
            std::size_t nameEnd = NameEnd(pos);
            std::string name = t_.substr(pos, nameEnd - pos);
            // Optional names are skipped forward. For example, version then standalone moves
            // `next` from 1 past encoding to 2 and matches; an encoding that follows standalone
            // finds `next` at 3 and fails.
            while (next < 3 && name != names[next]) {
                if (next == 0) {
                    return Fail(pos, bad);  // version comes first
                }
                ++next;
            }
            if (next == 3) {
                return Fail(pos, bad);
            }
            ++next;
            pos = SkipSpace(nameEnd);
            if (pos >= t_.size() || t_[pos] != '=') {
                return Fail(pos, bad);
            }
            pos = SkipSpace(pos + 1);
            if (pos >= t_.size() || (t_[pos] != '"' && t_[pos] != '\'')) {
                return Fail(pos, bad);
            }
            std::size_t close = t_.find(t_[pos], pos + 1);
            // The value must be closed by the same quote, must not be empty, and must hold no '<',
            // '>' or '?' before its closing quote.
            if (close == std::string::npos || t_.find_first_of("<>?", pos + 1) < close ||
                close == pos + 1) {
                return Fail(pos, bad);
            }
            pos = close + 1;
        }
    }

    bool DocumentType(std::size_t pos, std::size_t* end) {
        const std::string bad = "The document type declaration is not well-formed.";
        // "<!DOCTYPE" is nine bytes, and whitespace must follow it before the root name.
        std::size_t at = pos + 9;
        if (at >= t_.size() || !IsSpace(t_[at])) {
            return Fail(pos, bad);
        }
        std::size_t key = SkipSpace(at);
        if (NameEnd(key) == key) {
            return Fail(pos, bad);
        }
        at = NameEnd(key);
        // Walks the external identifier, jumping over quoted literals so that a '>' or '[' inside
        // one does not end it.
        while (at < t_.size() && t_[at] != '>' && t_[at] != '[') {
            if (t_[at] == '"' || t_[at] == '\'') {
                at = t_.find(t_[at], at + 1);
                if (at == std::string::npos) {
                    return Fail(pos, bad);
                }
            }
            ++at;
        }
        if (at < t_.size() && t_[at] == '[') {
            ++at;
            // In the internal subset, quoted literals, comments and processing instructions are
            // skipped whole, so a ']' inside them does not close the subset.
            while (at < t_.size() && t_[at] != ']') {
                if (t_[at] == '"' || t_[at] == '\'') {
                    at = t_.find(t_[at], at + 1);
                    if (at == std::string::npos) {
                        return Fail(pos, bad);
                    }
                    ++at;
                } else if (At(at, "<!--")) {
                    std::size_t close = t_.find("-->", at + 4);
                    if (close == std::string::npos) {
                        return Fail(pos, bad);
                    }
                    at = close + 3;
                } else if (At(at, "<?")) {
                    std::size_t close = t_.find("?>", at + 2);
                    if (close == std::string::npos) {
                        return Fail(pos, bad);
                    }
                    at = close + 2;
                } else if (At(at, "<!ENTITY") && at + 8 < t_.size() && IsSpace(t_[at + 8])) {
                    std::size_t name = SkipSpace(at + 8);
                    std::size_t nameEnd = NameEnd(name);
                    declaredEntities_.insert(t_.substr(name, nameEnd - name));
                    // When no name follows "<!ENTITY " (for example at the '%' of a parameter
                    // entity), the scan steps over one byte so the loop always advances.
                    at = nameEnd > name ? nameEnd : name + 1;
                } else {
                    ++at;
                }
            }
            if (at >= t_.size()) {
                return Fail(pos, bad);
            }
            // Whitespace may follow ']' before the closing '>'.
            at = SkipSpace(at + 1);
        }
        if (at >= t_.size() || t_[at] != '>') {
            return Fail(pos, bad);
        }
        *end = at + 1;
        // Keyed by the root name's offset.
        Record(key, pos, *end);
        return true;
    }

    // A start tag at `pos`; *closed tells whether it was written "<a/>".
    bool StartTag(std::size_t pos, std::size_t* end, bool* closed) {
        std::size_t nameEnd = NameEnd(pos + 1);
        if (nameEnd == pos + 1) {
            return Fail(pos, "A tag is not well-formed.");
        }
        // Holds attribute names already seen, so a repeated name fails.
        std::set<std::string> names;
        std::size_t at = nameEnd;
        while (true) {
            std::size_t spaced = SkipSpace(at);
            if (spaced >= t_.size()) {
                return Fail(pos, "A start tag is not well-formed or not closed.");
            }
            if (t_[spaced] == '>' || At(spaced, "/>")) {
                *closed = t_[spaced] == '/';
                *end = spaced + (*closed ? 2 : 1);
                break;
            }
            std::size_t attributeEnd = NameEnd(spaced);
            // `spaced == at` means no whitespace separated this attribute from the previous token,
            // so `<a b="1"c="2">` fails.
            if (spaced == at || attributeEnd == spaced) {
                return Fail(spaced, "A start tag is not well-formed.");
            }
            std::string name = t_.substr(spaced, attributeEnd - spaced);
            if (!names.insert(name).second) {
                return Fail(spaced,
                            "The attribute \"" + name + "\" appears twice in one start tag.");
            }
            at = SkipSpace(attributeEnd);
            if (at >= t_.size() || t_[at] != '=') {
                return Fail(at, "An attribute is not well-formed (values need quotes).");
            }
            at = SkipSpace(at + 1);
            if (at >= t_.size() || (t_[at] != '"' && t_[at] != '\'')) {
                return Fail(at, "An attribute is not well-formed (values need quotes).");
            }
            char quote = t_[at];
            ++at;
            while (at < t_.size() && t_[at] != quote) {
                if (t_[at] == '<') {
                    return Fail(at, "An attribute value holds \"<\".");
                }
                // An '&' in a value must begin a valid reference; Reference moves `at` past it.
                if (t_[at] == '&') {
                    if (!Reference(at, &at)) {
                        return false;
                    }
                } else {
                    ++at;
                }
            }
            if (at >= t_.size()) {
                return Fail(spaced, "An attribute value is not closed.");
            }
            ++at;
        }
        XmlSourceExtent extent;
        extent.begin = pos;
        extent.startTagEnd = *end;
        if (*closed) {
            extent.end = *end;
            extent.selfClosing = true;
        }
        // Keyed by the element name's offset. For an element that is not self-closing, Element
        // fills endTagBegin and end when it reaches the matching end tag.
        result_.extents[pos + 1] = extent;
        return true;
    }

    // Text inside the root element, up to the next markup.
    bool Text(std::size_t pos, std::size_t* end) {
        std::size_t at = pos;
        // Runs until '<' or the end of the text; a text node may therefore be empty only if
        // Element calls it at '<', which it does not.
        while (at < t_.size() && t_[at] != '<') {
            if (t_[at] == '&') {
                if (!Reference(at, &at)) {
                    return false;
                }
            } else if (At(at, "]]>")) {
                return Fail(at, "Text holds \"]]>\", which only ends a CDATA section.");
            } else {
                ++at;
            }
        }
        *end = at;
        Record(pos, pos, at);
        return true;
    }

    bool Element(std::size_t pos, std::size_t* end) {
        // Open elements are kept on a heap stack rather than in recursion, so nesting depth does
        // not use the call stack. The loop's first pass is always at the root's start tag, because
        // Document has already excluded every other construct at `pos`.
        struct Open {
            std::size_t nameAt;
            std::string name;
        };
        std::vector<Open> open;
        std::size_t at = pos;
        do {
            if (at >= t_.size()) {
                // Reaching the end of the text while elements are still open fails at the last
                // byte.
                return Fail(LastCharacter(), "The document ends before every element is closed.");
            }
            if (t_[at] != '<') {
                if (!Text(at, &at)) {
                    return false;
                }
            } else if (At(at, "</")) {
                std::size_t nameEnd = NameEnd(at + 2);
                std::string name = t_.substr(at + 2, nameEnd - at - 2);
                std::size_t close = SkipSpace(nameEnd);
                if (nameEnd == at + 2 || close >= t_.size() || t_[close] != '>') {
                    return Fail(at, "An end tag is not well-formed.");
                }
                // `open` is not empty here: after the first pass the loop runs only while an
                // element is open.
                if (name != open.back().name) {
                    return Fail(at + 2, "The end tag </" + name +
                                            "> does not match the element that is open.");
                }
                // This entry was created by StartTag at the same name offset.
                XmlSourceExtent& extent = result_.extents[open.back().nameAt];
                extent.endTagBegin = at;
                extent.end = close + 1;
                open.pop_back();
                at = close + 1;
            } else if (At(at, "<!--")) {
                if (!Comment(at, &at)) {
                    return false;
                }
            } else if (At(at, "<![CDATA[")) {
                std::size_t close = t_.find("]]>", at + 9);
                if (close == std::string::npos) {
                    return Fail(at, "A CDATA section is not well-formed or not closed.");
                }
                // Keyed by the offset where the section's content begins, after "<![CDATA[".
                Record(at + 9, at, close + 3);
                at = close + 3;
            } else if (At(at, "<?")) {
                if (!ProcessingInstruction(at, &at)) {
                    return false;
                }
            } else {
                bool closed = false;
                std::size_t tagAt = at;
                if (!StartTag(at, &at, &closed)) {
                    return false;
                }
                // A self-closing root leaves `open` empty, so the loop ends after one pass.
                if (!closed) {
                    open.push_back(
                        {tagAt + 1, t_.substr(tagAt + 1, NameEnd(tagAt + 1) - tagAt - 1)});
                }
            }
        } while (!open.empty());
        *end = at;
        return true;
    }

    bool Document() {
        std::size_t pos = 0;
        // The declaration is recognised only at offset 0 and only when whitespace or "?>" follows
        // "<?xml"; "<?xml-x" is read as a processing instruction.
        if (At(0, "<?xml") && (t_.size() > 5 && (IsSpace(t_[5]) || At(5, "?>")))) {
            if (!Declaration(&pos)) {
                return false;
            }
        }
        bool root = false;
        bool doctype = false;
        while (pos < t_.size()) {
            std::size_t next = pos;
            if (IsSpace(t_[pos])) {
                next = SkipSpace(pos);
                // Each whitespace run outside the root is recorded as a node keyed at its first
                // byte.
                Record(pos, pos, next);
            } else if (At(pos, "<!--")) {
                if (!Comment(pos, &next)) {
                    return false;
                }
            } else if (At(pos, "<?")) {
                if (!ProcessingInstruction(pos, &next)) {
                    return false;
                }
            } else if (At(pos, "<!DOCTYPE")) {
                if (doctype || root) {
                    return Fail(pos,
                                "The document type declaration is allowed only once, "
                                "before the root element.");
                }
                doctype = true;
                if (!DocumentType(pos, &next)) {
                    return false;
                }
            } else if (At(pos, "<![CDATA[")) {
                return Fail(pos, "A CDATA section is not allowed outside the root element.");
            } else if (At(pos, "</")) {
                return Fail(pos, "An end tag has no element to close.");
            } else if (t_[pos] == '<') {
                // A '<' not followed by a name, such as "<!FOO", fails as a malformed tag before
                // the root count is checked.
                if (NameEnd(pos + 1) == pos + 1) {
                    return Fail(pos, "A tag is not well-formed.");
                }
                if (root) {
                    return Fail(pos, "The document has more than one root element.");
                }
                root = true;
                if (!Element(pos, &next)) {
                    return false;
                }
            } else {
                return Fail(pos, "Text is not allowed outside the root element.");
            }
            pos = next;
        }
        if (!root) {
            // Also reached for empty text or text holding only whitespace, comments and
            // instructions.
            return Fail(LastCharacter(), "The document has no root element.");
        }
        return true;
    }

    const std::string& t_;
    XmlSourceScan result_;
    // Entity names from the internal subset, used only to choose the error message in Reference.
    std::set<std::string> declaredEntities_;
};

}  // namespace

// Empty text returns false because `first` is still true. For example, "a1" returns true and "1a"
// returns false.
bool IsXmlNameText(const std::string& name) {
    std::size_t pos = 0;
    bool first = true;
    while (pos < name.size()) {
        std::uint32_t cp;
        if (!codec::NextUtf8(name, &pos, &cp) || !(first ? IsNameStartChar(cp) : IsNameChar(cp))) {
            return false;
        }
        first = false;
    }
    return !first;
}

XmlSourceScan ScanXmlSource(const std::string& text) {
    // The temporary Scanner lives only for this call, so its reference to `text` stays valid
    // throughout.
    return Scanner(text).Run();
}

}  // namespace zrx
