// Cost of WriteLog against the bare file appends it performs.
#include <windows.h>

#include <cstdio>
#include <locale.h>
#include <string>

#include "base/SmartLogger.h"
#include "base/PathUtil.h"
#include "base/WinHandle.h"

namespace {

// Both loops write this many lines, so the ratio printed at the end compares equal amounts of
// output.
constexpr int kLines = 20000;

// Divides the tick difference by the counter frequency; for example 3,000,000 ticks at 10,000,000
// per second give 0.3 s.
double Seconds(LARGE_INTEGER from, LARGE_INTEGER to) {
    LARGE_INTEGER frequency;
    ::QueryPerformanceFrequency(&frequency);
    return double(to.QuadPart - from.QuadPart) / double(frequency.QuadPart);
}

// Packs the variadic arguments into a va_list for WriteV; va_end must run before returning.
void Log(CSmartLogger& logger, const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    logger.WriteV(format, args);
    va_end(args);
}

}  // namespace

int main() {
    _wsetlocale(LC_ALL, L"chs");
    std::wstring dir = path::TempDirectory();
    std::wstring logFile = path::Join(dir, L"bench_writelog.log");
    std::wstring bareFile = path::Join(dir, L"bench_bare.log");
    ::DeleteFileW(logFile.c_str());
    ::DeleteFileW(bareFile.c_str());
    const wchar_t* sample = L"C:\\Program Files (x86)\\Lumora\\wallpaper\\cache\\item.dat";

    LARGE_INTEGER t0, t1, t2;
    ::QueryPerformanceCounter(&t0);
    {
        // The logger lives only inside this block, so its destructor runs before t1 is read and
        // its closing work counts toward the WriteLog time.
        CSmartLogger logger;
        logger.SetLogPath(logFile);
        for (int i = 0; i < kLines; ++i) Log(logger, L"delete file [%s] %d ok", sample, i);
    }
    ::QueryPerformanceCounter(&t1);
    {
        // Append-only access puts each WriteFile at the end of the file; the handle closes when
        // the block ends, before t2 is read.
        win::UniqueFile file(::CreateFileW(bareFile.c_str(), FILE_APPEND_DATA,
                                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                           OPEN_ALWAYS, 0, nullptr));
        char line[256];
        for (int i = 0; i < kLines; ++i) {
            // A fixed timestamp and a CRLF ending make each bare line about as long as a logged
            // one, roughly a hundred bytes inside the 256-byte buffer.
            int length = std::snprintf(line, sizeof(line),
                                       "2026-01-01 00:00:00 delete file [C:\\Program Files (x86)\\Lumora\\wallpaper"
                                       "\\cache\\item.dat] %d ok\r\n",
                                       i);
            DWORD written = 0;
            ::WriteFile(file.get(), line, static_cast<DWORD>(length), &written, nullptr);
        }
    }
    ::QueryPerformanceCounter(&t2);
    double logged = Seconds(t0, t1), bare = Seconds(t1, t2);
    std::printf("writelog: %d lines in %.3f s\n", kLines, logged);
    std::printf("bare appends: %d lines in %.3f s\n", kLines, bare);
    // Skips the division when the bare time is zero; 2.00 would mean WriteLog took twice as long
    // as the bare appends.
    std::printf("log: writelog/bare = %.2f\n", bare > 0 ? logged / bare : 0.0);
    ::DeleteFileW(logFile.c_str());
    ::DeleteFileW(bareFile.c_str());
    return 0;
}
