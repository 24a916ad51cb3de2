/*
 * Drives the file logger through its public calls and then reads the file's raw bytes back. It
 * checks the header and timestamp format, line-ending rules, the 511-character limit, code page
 * 936 output, lines buffered before a path exists, and deletion of oversized logs. It also checks
 * how planted symbolic or hard links are refused, what happens while another process holds the log
 * open, and that whole lines survive concurrent threads and processes. Most tests build a regular
 * expression from kStamp and HeaderPattern and require the entire file to match it. The
 * two-process test runs this program again in the "log-writer" role, registered at the end.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "base/SmartLogger.h"
#include "base/PathUtil.h"
#include "base/WinHandle.h"
#include "support/Canary.h"
#include "support/TestSupport.h"

using testing_support::ReadFileBytes;
using testing_support::ScopedTempDir;

namespace {

// Lets tests pass printf-style arguments, since the logger only takes a va_list.
void Log(CSmartLogger& logger, const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    logger.WriteV(format, args);
    va_end(args);
}

// Matches the "YYYY-MM-DD HH:MM:SS " prefix that starts every logged line and the header.
const char kStamp[] = R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2} )";

std::string HeaderPattern() {
    // The header's leading "\r\r\n" is matched exactly, so any change to how a process's first
    // entry begins must be made here too.
    return std::string(R"(\r\r\n================== Start Log:)") + kStamp + R"( ==================\r\n)";
}

size_t CountOf(const std::string& haystack, const std::string& needle) {
    size_t count = 0;
    // Searching again from at + 1 counts overlapping hits: "aaa" holds "aa" twice.
    for (size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) ++count;
    return count;
}

bool MakeSizedFile(const std::wstring& path, unsigned long long size) {
    // CREATE_ALWAYS truncates any earlier file of the same name, so each case starts from the
    // exact size requested.
    win::UniqueFile file(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    if (!file) return false;
    LARGE_INTEGER target;
    target.QuadPart = static_cast<LONGLONG>(size);
    // Moving the pointer past the end and calling SetEndOfFile sets the length without writing any
    // bytes, which keeps files over the size limit quick to make.
    return ::SetFilePointerEx(file.get(), target, nullptr, FILE_BEGIN) && ::SetEndOfFile(file.get());
}

unsigned long long FileSize(const std::wstring& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    // A missing file reads as size 0.
    if (!::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return 0;
    return (static_cast<unsigned long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

}  // namespace

TEST(SmartLogger, FirstEntryOfProcessStartsWithHeaderThenTimeStampedLines) {
    ScopedTempDir dir;
    std::wstring file = dir.Join(L"tapis_uninst.log");
    CSmartLogger logger;
    logger.SetLogPath(file);
    Log(logger, L"hello %d", 42);
    Log(logger, L"second %s", L"line");

    // regex_match must cover the whole file, so any stray byte, a second header or a missing line
    // ending fails the test.
    std::string expected = HeaderPattern() + kStamp + R"(hello 42\r\n)" + kStamp + R"(second line\r\n)";
    EXPECT_TRUE(std::regex_match(ReadFileBytes(file), std::regex(expected))) << ReadFileBytes(file);
}

TEST(SmartLogger, LineFeedRulesAndPercentSignsInArguments) {
    ScopedTempDir dir;
    std::wstring file = dir.Join(L"log.txt");
    CSmartLogger logger;
    logger.SetLogPath(file);
    Log(logger, L"ends with feed\n");
    Log(logger, L"");
    Log(logger, L"value %s", L"100%s %d done");

    // Traced: a message already ending in "\n" gets one "\r\n", not two; the empty message leaves
    // a bare stamp followed directly by the next stamp; "%s" and "%d" inside an argument appear
    // literally and are not formatted again.
    std::string expected = HeaderPattern() + kStamp + R"(ends with feed\r\n)" + kStamp + kStamp +
                           R"(value 100%s %d done\r\n)";
    EXPECT_TRUE(std::regex_match(ReadFileBytes(file), std::regex(expected))) << ReadFileBytes(file);
}

TEST(SmartLogger, MessagesOver511CharactersAreDropped) {
    ScopedTempDir dir;
    std::wstring file = dir.Join(L"log.txt");
    CSmartLogger logger;
    logger.SetLogPath(file);
    Log(logger, L"%s", std::wstring(511, L'a').c_str());
    // At 512 characters the whole message is dropped, not cut to 511, so no 'b' may appear at all.
    Log(logger, L"%s", std::wstring(512, L'b').c_str());

    std::string content = ReadFileBytes(file);
    EXPECT_NE(content.find(std::string(511, 'a') + "\r\n"), std::string::npos);
    EXPECT_EQ(content.find('b'), std::string::npos);
}

TEST(SmartLogger, ChineseTextIsWrittenInCodePage936) {
    ScopedTempDir dir;
    std::wstring file = dir.Join(L"log.txt");
    CSmartLogger logger;
    logger.SetLogPath(file);
    Log(logger, L"%s", L"卸载程序");
    // GBK: 卸 D0B6, 载 D4D8, 程 B3CC, 序 D0F2.
    EXPECT_NE(ReadFileBytes(file).find("\xD0\xB6\xD4\xD8\xB3\xCC\xD0\xF2\r\n"), std::string::npos);
}

TEST(SmartLogger, LinesAddedBeforeThePathIsSetAreWrittenByTheFirstFlush) {
    ScopedTempDir dir;
    std::wstring file = dir.Join(L"nested\\deeper\\log.txt");
    CSmartLogger logger;
    // Before a path is set, AddLine returns 1 for this first line and Flush reports 0.
    EXPECT_EQ(logger.AddLine(L"early"), 1u);
    EXPECT_EQ(logger.Flush(), 0);
    logger.SetLogPath(file);
    Log(logger, L"late");
    // The first write after SetLogPath must also create the missing "nested\deeper" folders and
    // write the earlier line before the new one.
    std::string expected = HeaderPattern() + kStamp + R"(early\r\n)" + kStamp + R"(late\r\n)";
    EXPECT_TRUE(std::regex_match(ReadFileBytes(file), std::regex(expected))) << ReadFileBytes(file);
}

TEST(SmartLogger, SizeRuleDeletesOnlyFilesOverOneGibibyte) {
    ScopedTempDir dir;
    struct Case {
        unsigned long long size;
        bool deleted;
    } cases[] = {{CSmartLogger::kMaxFileSize + 1, true}, {CSmartLogger::kMaxFileSize, false}};
    for (const Case& c : cases) {
        std::wstring file = dir.Join(L"big.log");
        ASSERT_TRUE(MakeSizedFile(file, c.size));
        {
            CSmartLogger logger;
            logger.SetLogPath(file);
            // SetLogPath alone applies the size rule, before anything is logged.
            EXPECT_EQ(path::Exists(file), !c.deleted) << c.size;
            Log(logger, L"after");
        }
        if (c.deleted) {
            EXPECT_LT(FileSize(file), 1000u);
        } else {
            // A kept file grows past its old size as the new line is appended.
            EXPECT_GT(FileSize(file), c.size);
        }
        ::DeleteFileW(file.c_str());
    }
}

// The log lives in a folder that unprivileged users can write. A name planted
// there as a link, or as a second name of another file, is never written or
// deleted through: a hard link is set aside and a fresh log takes its place; a
// link the platform follows is left alone and the lines go to a fresh file.
TEST(SmartLogger, APlantedLinkOrHardLinkIsNeverWrittenThrough) {
    for (bool hard : {false, true}) {
        // The canaries outlive the folder: its links go while they lead somewhere.
        testing_support::CanaryFiles canaries(1);
        ScopedTempDir dir;
        std::wstring file = dir.Join(L"tapis_uninst.log");
        // The first pass plants a symbolic link and the second a hard link, both to the canary
        // file.
        ASSERT_TRUE(testing_support::MakeUnixLink(file, canaries.Files()[0], hard)) << hard;
        std::wstring written;
        {
            CSmartLogger logger;
            logger.SetLogPath(file);
            Log(logger, L"line after the plant");
            // CurrentFile reports where the lines actually went, which can differ from the path
            // that was set.
            written = logger.CurrentFile();
        }
        std::string content = ReadFileBytes(written);
        EXPECT_NE(content.find("line after the plant"), std::string::npos) << hard;
        // The refusal and its reason are logged into the file that was actually written.
        EXPECT_NE(content.find(hard ? "refused (it has another name (hard link)), set aside as "
                                    : "refused (it leads to another file), writing to "),
                  std::string::npos)
            << content;
        if (hard) {
            EXPECT_EQ(written, file) << "the set-aside name frees the log's own";
        }
        // An empty change report means the canary's contents are unchanged.
        EXPECT_EQ(canaries.Changes(), "") << hard;
    }
}

// A link to a name that does not exist yet would make an ordinary open create
// that file, wherever it is: the log creates only new files of its own.
TEST(SmartLogger, ALinkToNothingCreatesNothingThere) {
    ScopedTempDir outside;
    std::wstring target = outside.Join(L"created-through-the-link.dll");
    ASSERT_TRUE(testing_support::WriteFileBytes(target, "x"));
    ScopedTempDir dir;
    std::wstring file = dir.Join(L"tapis_uninst.log");
    ASSERT_TRUE(testing_support::MakeUnixLink(file, target));
    ASSERT_TRUE(::DeleteFileW(target.c_str()));  // the link now leads to nothing
    std::wstring written;
    {
        CSmartLogger logger;
        logger.SetLogPath(file);
        Log(logger, L"kept");
        written = logger.CurrentFile();
    }
    EXPECT_FALSE(path::Exists(target));
    // The dangling link is refused, so the lines must land in a different, fresh file.
    EXPECT_NE(written, file);
    EXPECT_NE(ReadFileBytes(written).find("kept"), std::string::npos);
    testing_support::RemoveUnixLink(file);
}

TEST(SmartLogger, TheSizeRuleNeverDeletesWhatALinkLeadsTo) {
    ScopedTempDir dir, outside;
    std::wstring big = outside.Join(L"big.bin");
    ASSERT_TRUE(MakeSizedFile(big, CSmartLogger::kMaxFileSize + 1));
    std::wstring file = dir.Join(L"tapis_uninst.log");
    ASSERT_TRUE(testing_support::MakeUnixLink(file, big));
    {
        CSmartLogger logger;
        logger.SetLogPath(file);
        Log(logger, L"x");
    }
    // The link's target keeps its full size because the size rule does not delete through the
    // link.
    EXPECT_EQ(FileSize(big), CSmartLogger::kMaxFileSize + 1);
    testing_support::RemoveUnixLink(file);
}

// Another process writing the oversized log keeps it open: it is emptied in
// place under the append lock, or, while it is held without sharing, the rule
// is applied again before a later write.
TEST(SmartLogger, AnOversizedLogHeldByAnotherProcessIsEmptiedOrCheckedAgainLater) {
    ScopedTempDir dir;
    struct Case {
        const char* label;
        DWORD holderShare;
    } cases[] = {{"held by another logger", FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE},
                 {"held without sharing", 0}};
    for (const Case& c : cases) {
        std::wstring file = dir.Join(L"big.log");
        ASSERT_TRUE(MakeSizedFile(file, CSmartLogger::kMaxFileSize + 1));
        {
            // The holder opens the file before the logger, so the logger meets an oversized file
            // that is already open.
            win::UniqueFile holder(::CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE, c.holderShare, nullptr,
                                                 OPEN_EXISTING, 0, nullptr));
            ASSERT_TRUE(holder.valid()) << c.label;
            CSmartLogger logger;
            logger.SetLogPath(file);
            Log(logger, L"while held");
            // Closing the holder between the two writes means the size rule must take effect no
            // later than the second write.
            holder.reset();
            Log(logger, L"after");
        }
        EXPECT_LT(FileSize(file), 1000u) << c.label;
        EXPECT_NE(ReadFileBytes(file).find("after"), std::string::npos) << c.label;
        ::DeleteFileW(file.c_str());
    }
}

TEST(SmartLogger, AFileHeldWithoutSharingLosesTheLinesButNothingFails) {
    ScopedTempDir dir;
    std::wstring file = dir.Join(L"log.txt");
    {
        win::UniqueFile holder(::CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                             0, nullptr));
        ASSERT_TRUE(holder.valid());
        CSmartLogger logger;
        logger.SetLogPath(file);
        Log(logger, L"lost");
        // The failed open is not an error: Flush returns 0 and the pending line is discarded, not
        // kept for later.
        EXPECT_EQ(logger.Flush(), 0);
        holder.reset();
        Log(logger, L"kept");
    }
    std::string content = ReadFileBytes(file);
    EXPECT_EQ(content.find("lost"), std::string::npos);
    EXPECT_NE(content.find("kept"), std::string::npos);
    // Exactly one header even though the first attempt to write failed.
    EXPECT_EQ(CountOf(content, "Start Log:"), 1u);
}

TEST(SmartLogger, ThreadsNeverMixWithinALine) {
    ScopedTempDir dir;
    std::wstring file = dir.Join(L"log.txt");
    CSmartLogger logger;
    logger.SetLogPath(file);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&logger, t] {
            // 4 threads × 200 lines = 800 lines, each with the same 60 x's.
            for (int i = 0; i < 200; ++i) Log(logger, L"thread %d line %d %s", t, i, std::wstring(60, L'x').c_str());
        });
    for (auto& thread : threads) thread.join();

    std::string content = ReadFileBytes(file);
    std::regex line(std::string(kStamp) + R"(thread \d line \d+ x{60}\r\n)");
    // Only whole, unbroken lines match the pattern, so any interleaving brings the count below
    // 800.
    EXPECT_EQ(std::distance(std::sregex_iterator(content.begin(), content.end(), line), std::sregex_iterator()),
              800);
}

// Two processes append to one file: every line of both arrives whole, each
// process's share starts with its own header.
TEST(SmartLogger, TwoProcessesAppendToTheSameFileWithoutLosingLines) {
    ScopedTempDir dir;
    std::wstring file = dir.Join(L"shared.log");
    std::wstring self = path::ModulePath();
    auto start = [&](const wchar_t* tag) {
        // The program path and the log path are quoted so paths with spaces survive. Each child
        // writes 500 lines tagged with its own tag.
        std::wstring commandLine = L"\"" + self + L"\" --role log-writer \"" + file + L"\" 500 " + tag;
        STARTUPINFOW si = {};
        si.cb = sizeof(si);
        PROCESS_INFORMATION pi = {};
        // CreateProcessW may modify the command-line buffer, so a writable pointer into the string
        // is passed.
        EXPECT_TRUE(::CreateProcessW(self.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                     &si, &pi));
        ::CloseHandle(pi.hThread);
        return win::UniqueHandle(pi.hProcess);
    };
    win::UniqueHandle first = start(L"AAA"), second = start(L"BBB");
    HANDLE both[] = {first.get(), second.get()};
    // TRUE waits until both children have exited, for up to 120 s.
    ASSERT_EQ(::WaitForMultipleObjects(2, both, TRUE, 120000), WAIT_OBJECT_0);

    std::string content = ReadFileBytes(file);
    // Each process writes its own header, so there are two.
    EXPECT_EQ(CountOf(content, "Start Log:"), 2u);
    for (const char* tag : {"AAA", "BBB"}) {
        std::regex line(std::string(kStamp) + "writer " + tag + R"( \d+ y{100}\r\n)");
        EXPECT_EQ(std::distance(std::sregex_iterator(content.begin(), content.end(), line), std::sregex_iterator()),
                  500)
            << tag;
    }
}

namespace {
// Child role: log-writer FILE COUNT TAG.
int RunLogWriter(int argc, wchar_t** argv) {
    // The role receives only its own arguments: file path, count and tag. Any other count of
    // arguments returns 2.
    if (argc != 3) return 2;
    CSmartLogger logger;
    logger.SetLogPath(argv[0]);
    // A count that is not a number gives 0, so no lines are written.
    int count = _wtoi(argv[1]);
    for (int i = 0; i < count; ++i) Log(logger, L"writer %s %d %s", argv[2], i, std::wstring(100, L'y').c_str());
    return 0;
}
testing_support::ChildRoleRegistrar g_logWriter(L"log-writer", &RunLogWriter);
}  // namespace
