/*
 * Points the process logger at a file in a temporary folder for this object's lifetime and reads
 * that file back as wide text. Text decodes the file again on every call. Lines, HasLine and
 * CountLines search that text, assuming CRLF line endings and a timestamp at the start of each
 * line.
 */
#include "support/LogCapture.h"

#include <windows.h>

#include "base/SmartLogger.h"

namespace testing_support {

LogCapture::LogCapture() : file_(dir_.Join(L"capture.log")) { CSmartLogger::Process().SetLogPath(file_); }

LogCapture::~LogCapture() { CSmartLogger::Process().SetLogPath(std::wstring()); }

std::wstring LogCapture::Text() const {
    std::string bytes = ReadFileBytes(file_);
    if (bytes.empty()) return std::wstring();
    // The first call measures the wide length and the second fills the string, using the fixed
    // code page passed in.
    int length = ::MultiByteToWideChar(936, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(length), L'\0');
    ::MultiByteToWideChar(936, 0, bytes.data(), static_cast<int>(bytes.size()), &wide[0], length);
    return wide;
}

std::vector<std::wstring> LogCapture::Lines() const {
    std::wstring text = Text();
    std::vector<std::wstring> messages;
    constexpr size_t kStampChars = 20;  // "YYYY-MM-DD hh:mm:ss "
    size_t begin = 0;
    while (begin < text.size()) {
        size_t end = text.find(L"\r\n", begin);
        if (end == std::wstring::npos) end = text.size();
        std::wstring line = text.substr(begin, end - begin);
        // A line is kept only if '-' sits at index 4 and ':' at index 13, as in a stamp. The
        // 20-character stamp and its space are cut off, and unstamped lines are dropped.
        if (line.size() >= kStampChars && line[4] == L'-' && line[13] == L':') messages.push_back(line.substr(kStampChars));
        // Skips the CRLF. After a final line with no CRLF, begin passes the end and the loop
        // stops.
        begin = end + 2;
    }
    return messages;
}

bool LogCapture::HasLine(const std::wstring& line) const {
    // The needle is the message with a leading space and a trailing CRLF, so it matches any line
    // that ends with " message".
    return Text().find(L" " + line + L"\r\n") != std::wstring::npos;
}

int LogCapture::CountLines(const std::wstring& line) const {
    std::wstring text = Text();
    std::wstring needle = L" " + line + L"\r\n";
    int count = 0;
    // Each match starts after the previous one, so every line ending in the needle is counted
    // once.
    for (size_t at = text.find(needle); at != std::wstring::npos; at = text.find(needle, at + 1)) ++count;
    return count;
}

}  // namespace testing_support
