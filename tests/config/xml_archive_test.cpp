/*
 * Exercises the XML archive wrapper: integer parsing of attribute text, path lookup through
 * SelectSingleNode and SelectNodes, the attribute getters and Open in its load and create modes.
 * Most tests go through XMLArchiveTest, which writes a UTF-16 document into a per-test temporary
 * directory and opens it into archive_. The path tests pin the lookup rules: the first name
 * selects the first matching element, each further name is searched at any depth below the first
 * match of the previous name, and matches come back in document order. A failed Open leaves the
 * archive closed, and every lookup on it then comes back empty.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "base/PathUtil.h"
#include "config/XMLArchive.h"
#include "config/config_test_support.h"
#include "support/TestSupport.h"

using config_test::ConfigTest;
using config_test::WriteUtf16File;
using config_test::WriteUtf8File;
using testing_support::ScopedTempDir;

namespace {

// One input text and the integer ParseAttrInt must return for it.
struct IntCase {
    const wchar_t* text;
    int expected;
};

class ParseAttrIntTest : public ::testing::TestWithParam<IntCase> {};

TEST_P(ParseAttrIntTest, ReadsHexOrDecimalAfterBlanks) {
    // The failure message prints the input as UTF-8 so a failing instance shows which text it was.
    EXPECT_EQ(GetParam().expected, ParseAttrInt(GetParam().text)) << "text [" << text::ToUtf8(GetParam().text) << "]";
}

// The cases fix the rules: a 0x or 0X prefix selects hex with either letter case, leading blanks
// and tabs are skipped, parsing stops at the first unusable character ("12abc" gives 12, "0x1G"
// gives 1), 0xFFFFFFFF wraps to -1 in an int, and a sign before a hex prefix is read as decimal ("
// -0x10" reads "-0", stops at x, gives 0).
INSTANTIATE_TEST_SUITE_P(
    Values, ParseAttrIntTest,
    ::testing::Values(IntCase{L"0x9C4B", 40011}, IntCase{L"0X9c4b", 40011}, IntCase{L"40011", 40011},
                      IntCase{L" 102", 102}, IntCase{L"\t 102", 102}, IntCase{L"102 ", 102},
                      IntCase{L"  0x10", 16}, IntCase{L"0x10 ", 16}, IntCase{L"0x", 0}, IntCase{L"0x1", 1},
                      IntCase{L"0x1G", 1}, IntCase{L"0xG", 0}, IntCase{L"0xFFFFFFFF", -1},
                      // "0x" and nine digits is 11 characters: read as decimal, which stops at the x.
                      IntCase{L"0x123456789", 0}, IntCase{L"", 0}, IntCase{L"   ", 0}, IntCase{L"\t", 0},
                      IntCase{L"-5", -5}, IntCase{L"+7", 7}, IntCase{L"12abc", 12}, IntCase{L"abc", 0},
                      IntCase{L" -0x10", 0}));

// A null pointer yields 0, the same as empty text.
TEST(ParseAttrInt, NullIsZero) { EXPECT_EQ(0, ParseAttrInt(nullptr)); }

// Fixture for the lookup and attribute tests; every test gets its own temporary directory and
// archive.
class XMLArchiveTest : public ConfigTest {
protected:
    // Opens a UTF-16 document with the given text.
    void OpenDocument(const std::wstring& xml) {
        std::wstring file = dir_.Join(L"doc.xml");
        // ASSERT inside a void helper returns only from the helper, so a failed write or open lets
        // the calling test go on with a closed archive.
        ASSERT_TRUE(WriteUtf16File(file, xml));
        // Opened in load mode (false), with the default declaration.
        ASSERT_EQ(S_OK, archive_.Open(file, false, CXMLArchive::kDefaultDeclaration));
    }
    std::wstring Version(const CXMLArchiveItem& item) {
        std::wstring value;
        item.GetAttrText(L"Version", value, L"<none>");
        return value;
    }

    ScopedTempDir dir_;
    CXMLArchive archive_;
};

TEST_F(XMLArchiveTest, OnlyTheFirstSetupElementIsSearched) {
    // Two Setup elements: only the first is searched, so the Program under the second one is never
    // found.
    OpenDocument(L"<Projects><Setup><Main Version='first'/></Setup>"
                 L"<Setup><Main Version='second'/><CloseAllPrograms><Program/></CloseAllPrograms></Setup></Projects>");
    EXPECT_EQ(L"first", Version(archive_.SelectSingleNode(L"Setup/Main")));
    EXPECT_EQ(1, archive_.SelectNodes(L"Setup/Main").Count());
    EXPECT_EQ(0, archive_.SelectNodes(L"Setup/CloseAllPrograms/Program").Count());
}

TEST_F(XMLArchiveTest, ElementsAreFoundAtAnyDepthInDocumentOrder) {
    // The nested Main inside Group comes first in document order, so it is the single match and
    // item 0 even though the top-level Main is a direct child of Setup.
    OpenDocument(L"<Setup><Group><Main Version='deep'/></Group><Main Version='top'/></Setup>");
    EXPECT_EQ(L"deep", Version(archive_.SelectSingleNode(L"Setup/Main")));
    CXMLArchiveItemList all = archive_.SelectNodes(L"Setup/Main");
    ASSERT_EQ(2, all.Count());
    EXPECT_EQ(L"deep", Version(all.Item(0)));
    EXPECT_EQ(L"top", Version(all.Item(1)));
    // Out-of-range indexes, above the count or negative, give an empty item rather than failing.
    EXPECT_TRUE(all.Item(2).IsEmpty());
    EXPECT_TRUE(all.Item(-1).IsEmpty());
}

TEST_F(XMLArchiveTest, FurtherNamesSearchBelowTheFirstMatchOnly) {
    // Only the first List is searched for Program, so "c" in the second List is left out; a
    // missing middle or first name yields an empty list.
    OpenDocument(L"<Setup><List><Program Version='a'/><Program Version='b'/></List>"
                 L"<List><Program Version='c'/></List></Setup>");
    CXMLArchiveItemList programs = archive_.SelectNodes(L"Setup/List/Program");
    ASSERT_EQ(2, programs.Count());
    EXPECT_EQ(L"a", Version(programs.Item(0)));
    EXPECT_EQ(L"b", Version(programs.Item(1)));
    EXPECT_EQ(0, archive_.SelectNodes(L"Setup/Missing/Program").Count());
    EXPECT_EQ(0, archive_.SelectNodes(L"Nothing/List").Count());
}

TEST_F(XMLArchiveTest, BackslashSeparatesLikeSlash) {
    OpenDocument(L"<Setup><Main Version='v'/></Setup>");
    EXPECT_EQ(L"v", Version(archive_.SelectSingleNode(L"Setup\\Main")));
}

// "Setup/" is 6 characters, so the A path is exactly kMaxPathChars long and resolves; the B path
// is one character longer and finds nothing even though its element exists.
TEST_F(XMLArchiveTest, PathsLongerThan2047CharactersFindNothing) {
    // Tag names sized so the path is exactly at and just over the limit.
    std::wstring atLimit(CXMLArchive::kMaxPathChars - 6, L'A');
    std::wstring overLimit(CXMLArchive::kMaxPathChars - 5, L'B');
    OpenDocument(L"<Setup><" + atLimit + L" Version='at'/><" + overLimit + L" Version='over'/></Setup>");
    EXPECT_EQ(L"at", Version(archive_.SelectSingleNode(L"Setup/" + atLimit)));
    EXPECT_EQ(1, archive_.SelectNodes(L"Setup/" + atLimit).Count());
    EXPECT_EQ(0, archive_.SelectNodes(L"Setup/" + overLimit).Count());
    EXPECT_TRUE(archive_.SelectSingleNode(L"Setup/" + overLimit).IsEmpty());
    // An empty path also finds nothing.
    EXPECT_EQ(0, archive_.SelectNodes(L"").Count());
}

TEST_F(XMLArchiveTest, TextAttributesTellPresentFromMissing) {
    // GetAttrText returns true for an attribute that is present, even when it is empty, and false
    // for a missing one, writing the default in that case.
    OpenDocument(L"<Setup><Main Version='1.2' Empty=''/></Setup>");
    CXMLArchiveItem main = archive_.SelectSingleNode(L"Setup/Main");
    std::wstring value = L"unchanged";
    EXPECT_TRUE(main.GetAttrText(L"Empty", value, L"default"));
    EXPECT_EQ(L"", value);
    EXPECT_FALSE(main.GetAttrText(L"Missing", value, L"default"));
    EXPECT_EQ(L"default", value);
    // A null default writes an empty string.
    EXPECT_FALSE(main.GetAttrText(L"Missing", value, nullptr));
    EXPECT_EQ(L"", value);
    EXPECT_FALSE(main.GetAttrText(L"version", value, L"names are case-sensitive"));
    EXPECT_EQ(L"names are case-sensitive", value);
    value = L"unchanged";
    // An empty attribute name returns false and leaves the output untouched; the default is not
    // written.
    EXPECT_FALSE(main.GetAttrText(L"", value, L"default"));
    EXPECT_EQ(L"unchanged", value);
}

TEST_F(XMLArchiveTest, IntegerAttributesEmptyIsZeroMissingIsDefault) {
    // WaitTime is present but empty; Timeout has a leading blank before its hex value.
    OpenDocument(L"<Setup><Program WaitTime='' Timeout=' 0x9C4B'/></Setup>");
    CXMLArchiveItem program = archive_.SelectSingleNode(L"Setup/Program");
    int value = 7;
    // An empty attribute counts as present and parses to 0, not to the default.
    EXPECT_TRUE(program.GetAttrInt(L"WaitTime", value, 5000));
    EXPECT_EQ(0, value);
    EXPECT_TRUE(program.GetAttrInt(L"Timeout", value, 5000));
    // " 0x9C4B": the blank is skipped and hex 9C4B is 40011.
    EXPECT_EQ(40011, value);
    EXPECT_FALSE(program.GetAttrInt(L"Missing", value, 5000));
    EXPECT_EQ(5000, value);
    value = 7;
    // As with text, an empty name returns false and leaves the output at 7.
    EXPECT_FALSE(program.GetAttrInt(L"", value, 5000));
    EXPECT_EQ(7, value);
}

TEST_F(XMLArchiveTest, ChildNodesListsDescendantsOfOneItem) {
    // ChildNodes searches at any depth below Dir, so it finds "a" and the "b" under Sub, but not
    // the Item that is a sibling of Dir.
    OpenDocument(L"<Setup><Dir><Item Name='a'/><Sub><Item Name='b'/></Sub></Dir><Item Name='outside'/></Setup>");
    CXMLArchiveItemList items = archive_.SelectSingleNode(L"Setup/Dir").ChildNodes(L"Item");
    ASSERT_EQ(2, items.Count());
    std::wstring name;
    items.Item(1).GetAttrText(L"Name", name, nullptr);
    EXPECT_EQ(L"b", name);
    // The shared empty item has no children.
    EXPECT_EQ(0, CXMLArchiveItem::Empty().ChildNodes(L"Item").Count());
}

TEST_F(XMLArchiveTest, EmptyItemAnswersWithDefaults) {
    // Empty() is a static empty item; each getter on it returns false and writes its default.
    const CXMLArchiveItem& empty = CXMLArchiveItem::Empty();
    std::wstring text;
    int number = 0;
    EXPECT_FALSE(empty.GetAttrText(L"Version", text, L"d"));
    EXPECT_EQ(L"d", text);
    EXPECT_FALSE(empty.GetAttrInt(L"WaitTime", number, 12));
    EXPECT_EQ(12, number);
}

// One Open case: raw file bytes and whether Open must succeed.
struct OpenCase {
    const char* name;
    std::string bytes;  // empty: no file at all
    bool opens;
};

class XMLArchiveOpenTest : public ConfigTest, public ::testing::WithParamInterface<OpenCase> {};

// Appends the raw wchar_t bytes, two little-endian bytes each on Windows, after an optional FF FE
// byte-order mark.
std::string Utf16Bytes(const std::wstring& text, bool bom) {
    std::string bytes = bom ? "\xFF\xFE" : "";
    bytes.append(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t));
    return bytes;
}

// Success of the HRESULT and IsOpen must agree with the case; an open document must give Version
// "7", a refused one no nodes.
TEST_P(XMLArchiveOpenTest, LoadsWhatTheParserAcceptsAndRefusesTheRest) {
    ScopedTempDir dir;
    std::wstring file = dir.Join(L"doc.xml");
    if (!GetParam().bytes.empty()) {
        ASSERT_TRUE(testing_support::WriteFileBytes(file, GetParam().bytes));
    }
    CXMLArchive archive;
    HRESULT hr = archive.Open(file, false, CXMLArchive::kDefaultDeclaration);
    EXPECT_EQ(GetParam().opens, SUCCEEDED(hr)) << GetParam().name << " hr=0x" << std::hex << hr;
    EXPECT_EQ(GetParam().opens, archive.IsOpen());
    if (!GetParam().opens) {
        EXPECT_EQ(0, archive.SelectNodes(L"Setup/Main").Count());
    } else {
        std::wstring version;
        EXPECT_TRUE(archive.SelectSingleNode(L"Setup/Main").GetAttrText(L"Version", version, nullptr));
        EXPECT_EQ(L"7", version);
    }
}

// The naming lambda uses each case's name as the test name, so names must stay letters, digits and
// underscores as gtest requires.
INSTANTIATE_TEST_SUITE_P(
    Documents, XMLArchiveOpenTest,
    ::testing::Values(
        OpenCase{"utf16_with_bom", Utf16Bytes(L"<?xml version=\"1.0\" encoding=\"utf-16\"?><Setup><Main Version='7'/></Setup>", true), true},
        OpenCase{"utf16_bom_no_declaration", Utf16Bytes(L"<Setup><Main Version='7'/></Setup>", true), true},
        OpenCase{"utf8_declared", "<?xml version=\"1.0\" encoding=\"utf-8\"?><Setup><Main Version='7'/></Setup>", true},
        OpenCase{"declared_utf16_but_single_byte", "<?xml version=\"1.0\" encoding=\"utf-16\"?><Setup><Main Version='7'/></Setup>", false},
        OpenCase{"missing_file", "", false},
        OpenCase{"not_xml", "this is not a document\r\n", false},
        OpenCase{"unclosed_element", "<Setup><Main Version='7'>", false},
        OpenCase{"binary_garbage", std::string("7z\xBC\xAF\x27\x1C\x00\x04\x01\x02", 10), false}),
    [](const ::testing::TestParamInfo<OpenCase>& info) { return std::string(info.param.name); });

// A directory path fails with exactly E_FAIL and leaves the archive closed.
TEST_F(XMLArchiveTest, DirectoryIsNotADocument) {
    EXPECT_EQ(E_FAIL, archive_.Open(dir_.path(), false, CXMLArchive::kDefaultDeclaration));
    EXPECT_FALSE(archive_.IsOpen());
}

// A failed Open after a successful one drops the earlier document: IsOpen is false and lookups
// come back empty.
TEST_F(XMLArchiveTest, FailedOpenDropsThePreviousDocument) {
    OpenDocument(L"<Setup><Main Version='v'/></Setup>");
    EXPECT_TRUE(FAILED(archive_.Open(dir_.Join(L"missing.xml"), false, CXMLArchive::kDefaultDeclaration)));
    EXPECT_FALSE(archive_.IsOpen());
    EXPECT_TRUE(archive_.SelectSingleNode(L"Setup/Main").IsEmpty());
}

// Create mode with a null declaration still starts the document with an XML declaration naming a
// version.
TEST_F(XMLArchiveTest, CreateModeStartsADocumentWithTheDeclaration) {
    ASSERT_EQ(S_OK, archive_.Open(dir_.Join(L"new.xml"), true, nullptr));
    win::ComPtr<IXMLDOMNode> first;
    ASSERT_EQ(S_OK, archive_.Document()->get_firstChild(first.put()));
    BSTR markup = nullptr;
    // The BSTR from get_xml is freed with SysFreeString; a null BSTR is read as empty text.
    ASSERT_EQ(S_OK, first->get_xml(&markup));
    std::wstring xml = markup ? markup : L"";
    ::SysFreeString(markup);
    EXPECT_NE(std::wstring::npos, xml.find(L"<?xml")) << text::ToUtf8(xml);
    EXPECT_NE(std::wstring::npos, xml.find(L"version")) << text::ToUtf8(xml);
}

}  // namespace
