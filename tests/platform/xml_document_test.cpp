/*
 * Exercises XmlDocument through load, edit, select and save, checking that an unedited document
 * saves back byte for byte, that an edited one keeps its loaded encoding and changes only the
 * bytes of the edit, and that malformed input fails with a line and a reason. Parameterized suites
 * drive the round-trip and parse-error checks from tables of byte strings. The other tests chain
 * LoadBytes or LoadText, CreateElement, SetText, AppendChild or RemoveChild, and Save on one
 * document, then compare the saved string. Selection tests load one fixture document in SetUp and
 * query it with XPath-style paths and bound variables.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/xml.h"

namespace zrx {
namespace {

using ::testing::HasSubstr;

// Builds little-endian UTF-16 bytes from ASCII text: a two-byte byte order mark, then each input
// byte followed by a zero byte, so "ab" becomes six bytes. Each char is widened without decoding,
// so only plain ASCII input gives valid UTF-16.
std::string Utf16Le(const std::string& ascii) {
    std::string out = "\xFF\xFE";
    for (char c : ascii) {
        out.push_back(c);
        out.push_back('\0');
    }
    return out;
}

// One round-trip row: the bytes to load, the encoding and byte-order-mark flag the document must
// report after loading, and a name that becomes the test name suffix, so it must stay a valid
// gtest identifier.
struct RoundTripCase {
    const char* name;
    std::string bytes;
    XmlEncoding encoding;
    bool byteOrderMark;
};

class XmlRoundTripTest : public ::testing::TestWithParam<RoundTripCase> {};

// Loading and saving without an edit gives the file back byte for byte.
TEST_P(XmlRoundTripTest, SavesWhatItLoaded) {
    const RoundTripCase& c = GetParam();
    XmlDocument doc;
    // The parse error reason is streamed only when the load fails, so a bad row shows why it did
    // not load.
    ASSERT_TRUE(doc.LoadBytes(c.bytes)) << doc.ParseError().reason;
    EXPECT_EQ(doc.Encoding(), c.encoding);
    EXPECT_EQ(doc.HasByteOrderMark(), c.byteOrderMark);
    std::string saved;
    ASSERT_TRUE(doc.Save(&saved));
    // Comparing with the input checks that line endings, quoting, blanks inside tags, comments,
    // processing instructions, CDATA and references all survive without being normalized.
    EXPECT_EQ(saved, c.bytes);
}

// Rows cover CRLF line ends, comments and processing instructions outside and inside the root,
// both empty-element forms, CDATA, single quotes, an internal DOCTYPE subset, a file with no
// declaration, and several encodings; the windows-1251 row is reported as Other rather than a
// built-in encoding.
INSTANTIATE_TEST_SUITE_P(
    Files, XmlRoundTripTest,
    ::testing::Values(
        RoundTripCase{"CrLfCommentsAndEmptyElements",
                      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
                      "<!-- written by hand -->\r\n"
                      "<SimBase.Document Type=\"Launch\" version=\"1,0\">\r\n"
                      "  <Descr>Launch</Descr>\r\n"
                      "  <?editor keep=\"me\"?>\r\n"
                      "  <Launch.Addon>\r\n"
                      "    <Name>Other &amp; Co</Name>\r\n"
                      "    <CommandLine></CommandLine>\r\n"
                      "    <Args/>\r\n"
                      "    <Script><![CDATA[a < b]]></Script>\r\n"
                      "  </Launch.Addon>\r\n"
                      "</SimBase.Document>\r\n"
                      "<!-- trailing -->\r\n",
                      XmlEncoding::Utf8, false},
        RoundTripCase{"Utf8WithBom",
                      "\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<a>Zo\xC3\xAB \xE2\x82\xAC</a>\n",
                      XmlEncoding::Utf8, true},
        RoundTripCase{"Windows1252",
                      "<?xml version=\"1.0\" encoding=\"Windows-1252\"?>\r\n"
                      "<a t=\"caf\xE9\">\r\n\t<b>Zo\xEB \x80 \x99 \x9F</b>\r\n</a>\r\n",
                      XmlEncoding::Windows1252, false},
        RoundTripCase{"Latin1", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>\xE9</a>",
                      XmlEncoding::Latin1, false},
        RoundTripCase{"Windows1251",
                      "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\r\n"
                      "<a t=\"\xCF\xF0\xE8\">\xE2\xE5\xF2 \x88</a>\r\n",
                      XmlEncoding::Other, false},
        RoundTripCase{"MarkupAsWritten",
                      "<?xml version='1.0' encoding='UTF-8' ?>\n"
                      "<!DOCTYPE a [ <!ENTITY unused \"x\"> ]>\n"
                      "<a  x = 'y' Type=\"Launch\" >\n\t<b />\n\t<c></c>\n"
                      "\t<d>&#233;&quot;&#x41;&gt;</d>\n</a >",
                      XmlEncoding::Utf8, false},
        RoundTripCase{"NoDeclaration", "\n\n<a>\n\t<b/>\n</a>", XmlEncoding::Utf8, false},
        RoundTripCase{"Utf16LittleEndianWithBom",
                      Utf16Le("<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n<a>x</a>\r\n"),
                      XmlEncoding::Utf16LE, true}),
    [](const ::testing::TestParamInfo<RoundTripCase>& param) { return param.param.name; });

// The encoding of the printed file is the loaded one; what it cannot hold becomes a character
// reference in text and attribute values.
TEST(XmlDocumentTest, EditedWindows1252FileKeepsItsEncoding) {
    XmlDocument doc;
    ASSERT_TRUE(doc.LoadBytes(
        "<?xml version=\"1.0\" encoding=\"Windows-1252\"?>\r\n<a>\r\n\t<b>caf\xE9</b>\r\n</a>"));
    // SetText takes UTF-8. On save, the characters the declared code page holds are written as
    // single bytes, and the last one, which it lacks, becomes the numeric reference in the
    // expected string.
    XmlNode added = doc.CreateElement("Path");
    ASSERT_TRUE(doc.SetText(added, "C:\\Users\\Zo\xC3\xAB\\\xE2\x82\xAC\xE2\x84\xA2\xCE\xA9"));
    ASSERT_TRUE(doc.AppendChild(doc.DocumentElement(), added));
    std::string saved;
    ASSERT_TRUE(doc.Save(&saved));
    // The new element goes straight before the root's end tag, after the CRLF that ended the last
    // child, with no line break or indentation of its own.
    EXPECT_EQ(saved,
              "<?xml version=\"1.0\" encoding=\"Windows-1252\"?>\r\n<a>\r\n\t<b>caf\xE9</b>\r\n"
              "<Path>C:\\Users\\Zo\xEB\\\x80\x99&#937;</Path></a>");

    // A name the encoding cannot hold has no escape: the save is refused.
    ASSERT_TRUE(doc.AppendChild(doc.DocumentElement(), doc.CreateElement("\xCE\xA9")));
    // Save is refused as a whole even though the same document saved a moment earlier; the test
    // does not look at what is left in saved.
    EXPECT_FALSE(doc.Save(&saved));
}

TEST(XmlDocumentTest, TextDeclaringAnEncodingIsSavedInIt) {
    XmlDocument doc;
    // LoadText takes UTF-8 input even when the declaration names another encoding; the document
    // reports the declared encoding, and Save turns the two-byte UTF-8 sequence into one code-page
    // byte.
    ASSERT_TRUE(doc.LoadText("<?xml version=\"1.0\" encoding=\"Windows-1252\"?><a>\xC3\xAB</a>\n"));
    EXPECT_EQ(doc.Encoding(), XmlEncoding::Windows1252);
    std::string saved;
    ASSERT_TRUE(doc.Save(&saved));
    EXPECT_EQ(saved, "<?xml version=\"1.0\" encoding=\"Windows-1252\"?><a>\xEB</a>\n");

    // Loading again into the same object replaces the earlier document.
    ASSERT_TRUE(
        doc.LoadText("<?xml version=\"1.0\" encoding=\"windows-1252\"?><a><!-- \xCE\xA9 --></a>"));
    EXPECT_FALSE(doc.Save(&saved)) << "a comment holds no character references";

    // With no declaration the encoding is UTF-8, so the same bytes save unchanged.
    ASSERT_TRUE(doc.LoadText("<a>\xCE\xA9</a>"));
    EXPECT_EQ(doc.Encoding(), XmlEncoding::Utf8);
    ASSERT_TRUE(doc.Save(&saved));
    EXPECT_EQ(saved, "<a>\xCE\xA9</a>");
}

TEST(XmlDocumentTest, Utf16FileIsEditedAndSavedAsUtf16) {
    XmlDocument doc;
    ASSERT_TRUE(doc.LoadBytes(Utf16Le("<a>\r\n</a>")));
    XmlNode added = doc.CreateElement("b");
    // The two-byte UTF-8 sequence comes out as a single 16-bit code unit, low byte first.
    ASSERT_TRUE(doc.SetText(added, "\xC3\xAB"));
    ASSERT_TRUE(doc.AppendChild(doc.DocumentElement(), added));
    std::string saved;
    ASSERT_TRUE(doc.Save(&saved));
    std::string expected = Utf16Le("<a>\r\n<b>");
    expected += std::string("\xEB\x00", 2);
    // substr(2) drops the second byte order mark, so the expected bytes hold only the one at the
    // start.
    expected += Utf16Le("</b></a>").substr(2);
    EXPECT_EQ(saved, expected);
}

// What a save writes for an edit: the new entry as printed, every other byte as loaded, and
// the original again once the entry is gone.
TEST(XmlDocumentTest, EditsChangeOnlyTheEditedBytes) {
    // Tabs, CRLFs, a blank inside the declaration, a single-quoted attribute, references in text
    // and self-closed elements with and without a blank must all be reproduced around the inserted
    // entry.
    const std::string original =
        "<?xml version=\"1.0\" encoding=\"Windows-1252\" ?>\r\n"
        "<SimBase.Document Type=\"Launch\" version='1,0' >\r\n"
        "\t<Launch.Addon>\r\n\t\t<Name>Caf\xE9 &amp; &#233;</Name>\r\n"
        "\t\t<Commandline />\r\n\t</Launch.Addon>\r\n"
        "\t<Empty/>\r\n</SimBase.Document>\r\n";
    XmlDocument doc;
    ASSERT_TRUE(doc.LoadBytes(original)) << doc.ParseError().reason;
    XmlNode root = doc.DocumentElement();
    XmlNode added = doc.CreateElement("Launch.Addon");
    ASSERT_TRUE(doc.AppendChild(root, added));
    XmlNode path = doc.CreateElement("Path");
    // The text holds '&', '<', '>', a carriage return and a character outside Windows-1252. The
    // expected entry shows each escape: named references for the markup characters and numeric
    // references for the carriage return and the unencodable character.
    ASSERT_TRUE(doc.SetText(path, "C:\\Zo\xC3\xAB & <\xCE\xA9>\r"));
    ASSERT_TRUE(doc.AppendChild(added, path));
    XmlNode empty = doc.CreateElement("CommandLine");
    // Empty text still prints as a start and end tag pair, not a self-closed element.
    ASSERT_TRUE(doc.SetText(empty, ""));
    ASSERT_TRUE(doc.AppendChild(added, empty));
    std::string saved;
    ASSERT_TRUE(doc.Save(&saved));
    const std::string entry =
        "<Launch.Addon><Path>C:\\Zo\xEB &amp; &lt;&#937;&gt;&#13;</Path>"
        "<CommandLine></CommandLine></Launch.Addon>";
    std::size_t end = original.find("</SimBase.Document>");
    // Everything before and after the insertion point must match the loaded bytes exactly.
    EXPECT_EQ(saved, original.substr(0, end) + entry + original.substr(end));

    // An element written "<a/>" that gains content keeps its own bytes up to the "/>".
    XmlNode inner = doc.CreateElement("x");
    // A default-constructed XmlNode is empty; SelectSingleNode fills it with the match.
    XmlNode emptyElement;
    ASSERT_TRUE(doc.SelectSingleNode("Empty", root, &emptyElement));
    ASSERT_TRUE(doc.AppendChild(emptyElement, inner));
    ASSERT_TRUE(doc.Save(&saved));
    // Only a substring is checked. The appended child, which has no content, prints self-closed,
    // unlike an element given empty text.
    EXPECT_NE(saved.find("\t<Empty><x/></Empty>\r\n<Launch.Addon>"), std::string::npos) << saved;
    // Removing the child again lets the final comparison with the original hold.
    ASSERT_TRUE(doc.RemoveChild(emptyElement, inner));

    ASSERT_TRUE(doc.RemoveChild(root, added));
    ASSERT_TRUE(doc.Save(&saved));
    // Once the added entry is removed, the save equals the loaded bytes, including the element
    // that briefly gained a child.
    EXPECT_EQ(saved, original);
}

// Code pages beyond the built-in ones come from the platform, for reading and for writing.
TEST(XmlDocumentTest, PlatformCodePagesAreReadAndWritten) {
    XmlDocument doc;
    const std::string head = "<?xml version=\"1.0\" encoding=\"windows-1250\"?>\n<a>";
    ASSERT_TRUE(doc.LoadBytes(head + "\x8Aimek \xB3</a>")) << doc.ParseError().reason;
    // A code page without a built-in encoding reports Other, with the declared name kept as
    // written.
    EXPECT_EQ(doc.Encoding(), XmlEncoding::Other);
    EXPECT_EQ(doc.EncodingName(), "windows-1250");
    // Text() returns UTF-8, so each code-page byte reads back as a two-byte sequence.
    EXPECT_EQ(doc.DocumentElement().Text(), "\xC5\xA0imek \xC5\x82");
    XmlNode added = doc.CreateElement("b");
    // \xC4\x8D is in the code page, \xC3\xA0 and \xCE\xA9 are not.
    ASSERT_TRUE(doc.SetText(added, "\xC4\x8D\xC3\xA0\xCE\xA9"));
    ASSERT_TRUE(doc.AppendChild(doc.DocumentElement(), added));
    std::string saved;
    ASSERT_TRUE(doc.Save(&saved));
    // The one character in the code page is written as its single byte; the other two become
    // numeric references.
    EXPECT_EQ(saved, head + "\x8Aimek \xB3<b>\xE8&#224;&#937;</b></a>");

    ASSERT_TRUE(doc.LoadText("<?xml version=\"1.0\" encoding=\"windows-1251\"?><a>\xD0\x96</a>"));
    ASSERT_TRUE(doc.Save(&saved));
    // LoadText with a platform code page is converted to that page on save, just as with a
    // built-in one.
    EXPECT_EQ(saved, "<?xml version=\"1.0\" encoding=\"windows-1251\"?><a>\xC6</a>");
}

// code is compared with ParseError().errorCode and line with the reported 1-based line; reason
// only has to appear somewhere in the message.
struct ParseErrorCase {
    const char* name;
    std::string bytes;
    std::uint32_t code;
    int line;
    const char* reason;
};

class XmlParseErrorTest : public ::testing::TestWithParam<ParseErrorCase> {};

TEST_P(XmlParseErrorTest, NamesLineAndReason) {
    const ParseErrorCase& c = GetParam();
    XmlDocument doc;
    EXPECT_FALSE(doc.LoadBytes(c.bytes));
    EXPECT_EQ(doc.ParseError().errorCode, c.code);
    EXPECT_EQ(doc.ParseError().line, c.line);
    EXPECT_THAT(doc.ParseError().reason, HasSubstr(c.reason));
    // After a failed load there is no document element, and Save refuses, so no partial tree is
    // kept.
    EXPECT_FALSE(doc.DocumentElement());
    std::string saved;
    EXPECT_FALSE(doc.Save(&saved)) << "a failed load leaves nothing to write";
}

INSTANTIATE_TEST_SUITE_P(
    Files, XmlParseErrorTest,
    ::testing::Values(
        ParseErrorCase{"MismatchedEndTagCrLf",
                       "<?xml version=\"1.0\"?>\r\n<a>\r\n  <b>\r\n  </c>\r\n</a>\r\n",
                       xmlerr::kNotWellFormed, 4, "The end tag </c> does not match"},
        ParseErrorCase{"UnclosedElement", "<a>\n<b>\n</b>\n", xmlerr::kNotWellFormed, 3,
                       "ends before every element is closed"},
        ParseErrorCase{"UnquotedAttribute", "<a>\n<b x=1/></a>", xmlerr::kNotWellFormed, 2,
                       "attribute"},
        ParseErrorCase{"EmptyFile", "", xmlerr::kNotWellFormed, 1, "no root element"},
        ParseErrorCase{"TwoRoots", "<a/>\n<b/>", xmlerr::kNotWellFormed, 2,
                       "more than one root element"},
        ParseErrorCase{"TextAfterRoot", "<a/>\n\n oops", xmlerr::kNotWellFormed, 3,
                       "Text is not allowed outside the root element"},
        ParseErrorCase{"LateDeclaration", "<!-- c -->\n<?xml version=\"1.0\"?><a/>",
                       xmlerr::kNotWellFormed, 2, "only at the start"},
        ParseErrorCase{"BadUtf8", "<a>\n<b>\n caf\xE9</b></a>", xmlerr::kInvalidCharacter, 3,
                       "UTF-8"},
        ParseErrorCase{"AsciiWithHighByte",
                       "<?xml version=\"1.0\" encoding=\"us-ascii\"?>\n<a>\xE9</a>",
                       xmlerr::kInvalidCharacter, 2, "US-ASCII"},
        ParseErrorCase{"UnknownEncoding", "<?xml version=\"1.0\" encoding=\"x-zrx-none\"?><a/>",
                       xmlerr::kUnsupportedEncoding, 1, "\"x-zrx-none\" is not supported"},
        ParseErrorCase{"BadByteInDeclaredCodePage",
                       "<?xml version=\"1.0\" encoding=\"us-ascii\"?>\n<a>\n\x98</a>",
                       xmlerr::kInvalidCharacter, 3, "US-ASCII"},
        // What a lenient parser would accept and then write back "repaired".
        ParseErrorCase{"RawAmpersand", "<a>\n<b>Tom & Jerry</b></a>", xmlerr::kNotWellFormed, 2,
                       "&amp;"},
        ParseErrorCase{"UndefinedEntity", "<a>\n<b>x&nbsp;y</b></a>", xmlerr::kNotWellFormed, 2,
                       "\"nbsp\" is not defined"},
        ParseErrorCase{"BadCharacterReference", "<a>\n\n<b>&#xZZ;</b></a>", xmlerr::kNotWellFormed,
                       3, "character reference"},
        ParseErrorCase{"ReferenceToNoCharacter", "<a>&#0;</a>", xmlerr::kNotWellFormed, 1,
                       "character reference"},
        ParseErrorCase{"ControlCharacter", "<a>\n\x01</a>", xmlerr::kNotWellFormed, 2, "U+0001"},
        ParseErrorCase{"DuplicateAttribute", "<a>\n<b x=\"1\" x=\"2\"/></a>",
                       xmlerr::kNotWellFormed, 2, "\"x\" appears twice"},
        ParseErrorCase{"AttributesWithoutBlank", "<a x=\"1\"y=\"2\"/>", xmlerr::kNotWellFormed, 1,
                       "start tag"},
        ParseErrorCase{"LessThanInAttribute", "<a>\n<b x=\"1<2\"/></a>", xmlerr::kNotWellFormed, 2,
                       "holds \"<\""},
        ParseErrorCase{"CDataEndInText", "<a>\n<b>x]]>y</b></a>", xmlerr::kNotWellFormed, 2,
                       "\"]]>\""},
        ParseErrorCase{"SecondDeclaration",
                       "<?xml version=\"1.0\"?>\n<?xml version=\"1.0\"?>\n<a/>",
                       xmlerr::kNotWellFormed, 2, "only at the start"},
        ParseErrorCase{"BlankLineBeforeDeclaration",
                       "\r\n<?xml version=\"1.0\" encoding=\"windows-1252\"?>\r\n<a>\xE9</a>",
                       xmlerr::kNotWellFormed, 2, "only at the start"},
        ParseErrorCase{"DeclarationWithoutVersion", "<?xml encoding=\"UTF-8\"?><a/>",
                       xmlerr::kNotWellFormed, 1, "declaration"},
        ParseErrorCase{"DoubleHyphenInComment", "<a>\n<!-- a -- b --></a>", xmlerr::kNotWellFormed,
                       2, "comment"},
        ParseErrorCase{"BackslashTag", "<a>\n  <b>x<\\b>\n</a>", xmlerr::kNotWellFormed, 2, "tag"},
        // A reference the parser cannot expand is refused, never rewritten.
        ParseErrorCase{"EntityOfTheDocumentType",
                       "<?xml version=\"1.0\"?>\n<!DOCTYPE a [\n<!ENTITY p \"C:\\\\x\">\n]>\n"
                       "<a>\n<Path>&p;\\traffic.exe</Path>\n</a>",
                       xmlerr::kNotWellFormed, 6, "\"p\" is declared in the document type"}),
    [](const ::testing::TestParamInfo<ParseErrorCase>& param) { return param.param.name; });

// Each test gets a fresh document. The second module's name mixes double quotes with an &apos;
// reference, which the variable tests below match.
class XmlSelectionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(doc_.LoadText(
            "<korbanelimited><squawkrelay><modules>"
            "<module name=\"First\"><function name=\"tara\"><fsuipc offset=\"0x3300\"/></function>"
            "<function name=\"Ident\"><fsuipc offset=\"1\"/><fsuipc offset=\"2\"/></function>"
            "</module>"
            "<module name='He said \"hi\" it&apos;s'/>"
            "</modules></squawkrelay></korbanelimited>"));
        // root_ is the context node for the absolute and descendant paths below.
        root_ = doc_.DocumentElement();
    }
    XmlDocument doc_;
    XmlNode root_;
};

TEST_F(XmlSelectionTest, SelectsInDocumentOrderWithVariables) {
    XmlNodeList modules;
    // An absolute path starts from the document whatever the context node; the matches come back
    // in document order.
    ASSERT_TRUE(doc_.SelectNodes("/korbanelimited/squawkrelay/modules/module", root_, &modules));
    ASSERT_EQ(modules.Length(), 2u);
    EXPECT_EQ(modules.Item(0).AttributeValue("name"), std::optional<std::string>("First"));
    // Item past the end gives an empty node rather than failing.
    EXPECT_FALSE(modules.Item(2));
    // A missing attribute gives nullopt, which is not the same as an empty value.
    EXPECT_EQ(modules.Item(0).AttributeValue("missing"), std::nullopt);

    XmlNodeList entries;
    // translate upper-cases the name attribute, so comparing it with the upper-case variable
    // ignores case. The path is relative to the first module, so only its functions are searched.
    ASSERT_TRUE(doc_.SelectNodes(
        "./function[translate(@name,'abcdefghijklmnopqrstuvwxyz','ABCDEFGHIJKLMNOPQRSTUVWXYZ')"
        "=$function]/fsuipc",
        modules.Item(0), &entries, {{"function", "IDENT"}}));
    ASSERT_EQ(entries.Length(), 2u);
    EXPECT_EQ(entries.Item(0).AttributeValue("offset"), std::optional<std::string>("1"));
    EXPECT_EQ(entries.Item(1).AttributeValue("offset"), std::optional<std::string>("2"));

    // Quotes of both kinds in a value are only data.
    XmlNode found;
    // Bound values are data, so a value holding both quote kinds needs no escaping in the path.
    ASSERT_TRUE(doc_.SelectSingleNode("//module[@name=$name]", root_, &found,
                                      {{"name", "He said \"hi\" it's"}}));
    EXPECT_EQ(found, modules.Item(1));
    // This value would change the query if pasted into the path text. Bound as a variable, it
    // matches no name, and the call still succeeds with an empty result.
    ASSERT_TRUE(doc_.SelectSingleNode("//module[@name=$name]", root_, &found,
                                      {{"name", "x\"] | //*[\"\"=\""}}));
    EXPECT_FALSE(found);
}

TEST_F(XmlSelectionTest, RefusesWhatIsNoNodeSelection) {
    XmlNode found;
    // A syntax error, an expression yielding a number rather than nodes, an unbound variable, an
    // empty context node and a context node from another document each make the call fail.
    EXPECT_FALSE(doc_.SelectSingleNode("module[", root_, &found));
    EXPECT_FALSE(doc_.SelectSingleNode("count(*)", root_, &found));
    EXPECT_FALSE(doc_.SelectSingleNode("*[$undeclared]", root_, &found));
    EXPECT_FALSE(doc_.SelectSingleNode("*", XmlNode(), &found));
    XmlDocument other;
    ASSERT_TRUE(other.LoadText("<x/>"));
    EXPECT_FALSE(doc_.SelectSingleNode("*", other.DocumentElement(), &found));
}

TEST(XmlDocumentTest, CreatedElementsStayOutsideTheTreeUntilAppended) {
    XmlDocument doc;
    ASSERT_TRUE(doc.LoadText("<a>\n</a>\n"));
    XmlNode root = doc.DocumentElement();
    XmlNode created = doc.CreateElement("Launch.Addon");
    ASSERT_TRUE(created);
    EXPECT_FALSE(created.ParentNode());
    EXPECT_EQ(doc.DocumentElement(), root);
    XmlNodeList all;
    // The union matches the root twice but counts it once, so a length of 1 shows the created
    // element is not reachable.
    ASSERT_TRUE(doc.SelectNodes("//* | /*", root, &all));
    EXPECT_EQ(all.Length(), 1u);
    std::string saved;
    ASSERT_TRUE(doc.Save(&saved));
    EXPECT_EQ(saved, "<a>\n</a>\n");

    // AppendChild returns the appended node itself, which is also why it works as a boolean
    // elsewhere.
    XmlNode appended = doc.AppendChild(root, created);
    EXPECT_EQ(appended, created);
    XmlNode name = doc.CreateElement("Name");
    ASSERT_TRUE(doc.SetText(name, "R&D <1>"));
    ASSERT_TRUE(doc.AppendChild(created, name));
    XmlNode empty = doc.CreateElement("CommandLine");
    ASSERT_TRUE(doc.SetText(empty, ""));
    ASSERT_TRUE(doc.AppendChild(created, empty));
    ASSERT_TRUE(doc.Save(&saved));
    EXPECT_EQ(saved,
              "<a>\n<Launch.Addon><Name>R&amp;D &lt;1&gt;</Name><CommandLine></CommandLine>"
              "</Launch.Addon></a>\n");
    // Text() on the parent joins its descendants' text, unescaped; the empty CommandLine adds
    // nothing.
    EXPECT_EQ(created.Text(), "R&D <1>");
    EXPECT_EQ(created.ParentNode(), root);
    // The root's parent is the document node.
    EXPECT_EQ(root.ParentNode().Type(), XmlNodeType::Document);

    ASSERT_TRUE(doc.RemoveChild(root, created));
    ASSERT_TRUE(doc.Save(&saved));
    // Removing the appended subtree brings the saved bytes back to the loaded ones.
    EXPECT_EQ(saved, "<a>\n</a>\n");
}

TEST(XmlDocumentTest, RefusesEditsThatBreakTheDocument) {
    XmlDocument doc;
    ASSERT_TRUE(doc.LoadText("<a><b/></a>"));
    XmlNode root = doc.DocumentElement();
    XmlNode b;
    ASSERT_TRUE(doc.SelectSingleNode("b", root, &b));
    // CreateElement returns an empty node for an empty name, a leading digit, a blank or a '<'.
    EXPECT_FALSE(doc.CreateElement(""));
    EXPECT_FALSE(doc.CreateElement("1st"));
    EXPECT_FALSE(doc.CreateElement("a b"));
    EXPECT_FALSE(doc.CreateElement("a<b"));
    EXPECT_FALSE(doc.AppendChild(b, root)) << "an element cannot go inside its own child";
    // The document node already has its root, so a second element there is refused.
    EXPECT_FALSE(doc.AppendChild(root.ParentNode(), doc.CreateElement("second")));
    // root is not a child of b, so the removal fails.
    EXPECT_FALSE(doc.RemoveChild(b, root));
    // Text with an embedded NUL, or bytes that are not valid UTF-8, is refused.
    EXPECT_FALSE(doc.SetText(b, std::string("a\0b", 3)));
    EXPECT_FALSE(doc.SetText(b, "\xE9"));
    XmlDocument other;
    ASSERT_TRUE(other.LoadText("<x/>"));
    // A node created by another document cannot be appended here.
    EXPECT_FALSE(doc.AppendChild(root, other.CreateElement("y")));
    std::string saved;
    ASSERT_TRUE(doc.Save(&saved));
    // None of the refused edits changed the tree, so the save equals the input.
    EXPECT_EQ(saved, "<a><b/></a>");
}

}  // namespace
}  // namespace zrx
