/*
 * Tests CUninstallRootDirList, which loads an XML list of root-folder item names from a file or a
 * resource and answers case-insensitive lookups. Each test writes a UTF-16 document through
 * WriteList, loads it into list_ and checks it through GetCount and GetItem, Contains and Remove.
 * Items are keyed by their upper-cased name and indexed in key order, and a name under both Dir
 * and File ends up as a file. A successful load replaces the contents, while a failed one keeps
 * them.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/PathUtil.h"
#include "config/UninstallRootDirList.h"
#include "config/config_test_support.h"
#include "config/fixture_resources.h"
#include "support/TestSupport.h"

using config_test::ConfigTest;
using config_test::RootListXml;
using config_test::WriteUtf16File;
using testing_support::ScopedTempDir;

namespace {

class RootDirListTest : public ConfigTest {
protected:
    // Uses EXPECT rather than ASSERT, so the path is returned even when writing fails and the
    // following Load reports the failure.
    std::wstring WriteList(const std::wstring& dirItems, const std::wstring& fileItems,
                           const std::wstring& name = L"list.xml") {
        std::wstring file = dir_.Join(name);
        EXPECT_TRUE(WriteUtf16File(file, RootListXml(dirItems, fileItems)));
        return file;
    }
    // Collects item names in index order, skipping any index GetItem rejects.
    std::vector<std::wstring> Names() {
        std::vector<std::wstring> names;
        RootDirItem item;
        for (int i = 0; i < list_.GetCount(); ++i)
            if (list_.GetItem(i, &item)) names.push_back(item.name);
        return names;
    }

    ScopedTempDir dir_;
    CUninstallRootDirList list_;
};

TEST_F(RootDirListTest, ContainsIgnoresCase) {
    ASSERT_TRUE(list_.Load(WriteList(L"<Item Name='Utils'/>", L"<Item Name='config.set'/>").c_str()));
    for (const wchar_t* name : {L"utils", L"Utils", L"UTILS", L"CONFIG.SET", L"Config.Set"})
        EXPECT_TRUE(list_.Contains(name)) << text::ToUtf8(name);
    // A prefix of a listed name does not match, and a null name is rejected.
    EXPECT_FALSE(list_.Contains(L"Util"));
    EXPECT_FALSE(list_.Contains(nullptr));
}

TEST_F(RootDirListTest, ItemsCarryKindAndOptionalFlag) {
    ASSERT_TRUE(list_.Load(WriteList(L"<Item Name='cache' optional='1'/><Item Name='Utils'/>",
                                     L"<Item Name='a.log' optional=' 0x2'/>")
                               .c_str()));
    ASSERT_EQ(3, list_.GetCount());
    RootDirItem item;
    // Index 0 is a.log because its key A.LOG sorts before CACHE and UTILS.
    ASSERT_TRUE(list_.GetItem(0, &item));  // "A.LOG"
    EXPECT_STREQ(L"a.log", item.name);
    EXPECT_EQ(0u, item.isDirectory);
    EXPECT_EQ(2u, item.optional);
    ASSERT_TRUE(list_.GetItem(1, &item));  // "CACHE"
    EXPECT_EQ(1u, item.isDirectory);
    EXPECT_EQ(1u, item.optional);
    ASSERT_TRUE(list_.GetItem(2, &item));  // "UTILS"
    // An item without an optional attribute has 0.
    EXPECT_EQ(0u, item.optional);
    // Two directories and one file make up the three items.
    EXPECT_EQ(2, list_.DirectoryCount());
    EXPECT_EQ(1, list_.FileCount());
}

TEST_F(RootDirListTest, ItemsComeInUpperCasedKeyOrder) {
    ASSERT_TRUE(list_.Load(WriteList(L"<Item Name='zeta'/><Item Name='_tmp'/>",
                                     L"<Item Name='beta'/><Item Name='Alpha'/>")
                               .c_str()));
    // "_" (0x5F) sorts after the upper-case letters.
    EXPECT_EQ((std::vector<std::wstring>{L"Alpha", L"beta", L"zeta", L"_tmp"}), Names());
}

TEST_F(RootDirListTest, NameListedAsDirectoryAndFileEndsAsFile) {
    ASSERT_TRUE(list_.Load(WriteList(L"<Item Name='logs'/>", L"<Item Name='LOGS'/>").c_str()));
    ASSERT_EQ(1, list_.GetCount());
    RootDirItem item;
    ASSERT_TRUE(list_.GetItem(0, &item));
    // The single item keeps the spelling of the File entry and is marked as a file.
    EXPECT_STREQ(L"LOGS", item.name);
    EXPECT_EQ(0u, item.isDirectory);
}

TEST_F(RootDirListTest, ItemWithoutNameAddsTheEmptyKey) {
    // An Item without a Name attribute still adds one entry, keyed by the empty string.
    ASSERT_TRUE(list_.Load(WriteList(L"<Item/>", L"").c_str()));
    EXPECT_EQ(1, list_.GetCount());
    EXPECT_TRUE(list_.Contains(L""));
    EXPECT_FALSE(list_.Contains(L"x"));
}

TEST_F(RootDirListTest, ItemsAreFoundAtAnyDepthBelowDirAndFile) {
    // Items nested deeper below Dir, here inside Group, are found, while items under any other
    // element are ignored.
    ASSERT_TRUE(WriteUtf16File(dir_.Join(L"deep.xml"),
                               L"<RootDirFiles><Dir><Group><Item Name='deep'/></Group></Dir>"
                               L"<Other><Item Name='ignored'/></Other></RootDirFiles>"));
    ASSERT_TRUE(list_.Load(dir_.Join(L"deep.xml").c_str()));
    EXPECT_TRUE(list_.Contains(L"DEEP"));
    EXPECT_FALSE(list_.Contains(L"ignored"));
}

TEST_F(RootDirListTest, SecondLoadReplacesAndAFailedLoadKeeps) {
    ASSERT_TRUE(list_.Load(WriteList(L"<Item Name='one'/>", L"", L"first.xml").c_str()));
    ASSERT_TRUE(list_.Load(WriteList(L"", L"<Item Name='two'/>", L"second.xml").c_str()));
    EXPECT_FALSE(list_.Contains(L"one"));
    EXPECT_TRUE(list_.Contains(L"two"));

    // A truncated document, a missing file and a null path all fail and leave the second list
    // intact.
    ASSERT_TRUE(testing_support::WriteFileBytes(dir_.Join(L"broken.xml"), "<RootDirFiles><Dir>"));
    EXPECT_FALSE(list_.Load(dir_.Join(L"broken.xml").c_str()));
    EXPECT_FALSE(list_.Load(dir_.Join(L"missing.xml").c_str()));
    EXPECT_FALSE(list_.Load(nullptr));
    EXPECT_EQ(1, list_.GetCount());
    EXPECT_TRUE(list_.Contains(L"two"));
}

TEST_F(RootDirListTest, DocumentWithoutDirOrFileLoadsEmpty) {
    ASSERT_TRUE(list_.Load(WriteList(L"<Item Name='x'/>", L"", L"first.xml").c_str()));
    // A root element with neither Dir nor File loads successfully and empties the earlier list.
    ASSERT_TRUE(WriteUtf16File(dir_.Join(L"empty.xml"), L"<RootDirFiles/>"));
    EXPECT_TRUE(list_.Load(dir_.Join(L"empty.xml").c_str()));
    EXPECT_EQ(0, list_.GetCount());
}

TEST_F(RootDirListTest, GetItemChecksItsArgumentsAndCutsLongNames) {
    std::wstring longName(300, L'n');
    ASSERT_TRUE(list_.Load(WriteList(L"", L"<Item Name='" + longName + L"'/>").c_str()));
    RootDirItem item;
    // Filled with 0xAB first so the test shows GetItem writes a terminated name: 300 characters
    // come back cut to 259.
    std::memset(&item, 0xAB, sizeof(item));
    ASSERT_TRUE(list_.GetItem(0, &item));
    EXPECT_EQ(longName.substr(0, 259), item.name);
    // An index equal to the count, a negative index and a null item pointer are all rejected.
    EXPECT_FALSE(list_.GetItem(1, &item));
    EXPECT_FALSE(list_.GetItem(-1, &item));
    EXPECT_FALSE(list_.GetItem(0, nullptr));
}

TEST_F(RootDirListTest, RemoveDropsTheUpperCasedKey) {
    ASSERT_TRUE(list_.Load(WriteList(L"<Item Name='Utils'/>", L"<Item Name='a.exe'/>").c_str()));
    // Remove returns true even for a name never listed and false only for null; a.exe remains, so
    // the count is 1.
    EXPECT_TRUE(list_.Remove(L"UTILS"));
    EXPECT_FALSE(list_.Contains(L"Utils"));
    EXPECT_TRUE(list_.Remove(L"never-listed"));
    EXPECT_FALSE(list_.Remove(nullptr));
    EXPECT_EQ(1, list_.GetCount());
}

TEST_F(RootDirListTest, LoadsFromAPlainXmlResourceAndLeavesNoFile) {
    // Called through the IUninstallRootDirList interface to check that the resource path works
    // there.
    IUninstallRootDirList& asInterface = list_;
    ASSERT_TRUE(asInterface.LoadFromResource(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(FIXTURE_ROOT_LIST),
                                             L"ROOTLIST"));
    EXPECT_EQ(5, asInterface.GetCount());
    EXPECT_TRUE(asInterface.Contains(L"uninstall.exe"));
    // Only the test's own folder remains in the temporary directory.
    EXPECT_EQ(1u, temp_.Entries().size());

    // An unknown resource fails and keeps the five items loaded before.
    EXPECT_FALSE(asInterface.LoadFromResource(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(999), L"ROOTLIST"));
    EXPECT_EQ(5, asInterface.GetCount());
}

}  // namespace
