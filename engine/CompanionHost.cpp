/*
 * Runs one library export in a child process, so that a hang or crash in the library cannot take
 * the caller down. CallInHelperProcess builds the child's command line and gives the child an
 * inheritable pipe as standard output. It drains that pipe on an OutputReader thread and waits at
 * most the configured time. In the child, RunCompanionCallCommandLine picks the five arguments
 * after the switch, and RunCompanionCall loads the library, calls the export and writes any
 * interface text out. The exit code carries the outcome back: 0 called, 1 not called, anything
 * else abnormal. The host and the wait are process-wide settings that each call reads when it
 * starts.
 */
#include "engine/CompanionHost.h"

#include <shellapi.h>

#include <thread>

#include "base/PathUtil.h"
#include "base/SmartLogger.h"
#include "base/WinHandle.h"
#include "engine/ProgramRunner.h"

namespace {

// Not owned; null means this module's own path with kCompanionCallSwitch. The host pointed to must
// stay alive while set.
const CompanionHost* g_host = nullptr;
DWORD g_callWaitMs = kCompanionCallWaitMs;

constexpr int kInterfaceBufferChars = MAX_PATH;
// Upper bound on an interface export's text, both in the helper and in how much output the caller
// keeps.
constexpr int kMaxInterfaceChars = 32767;

// One argument quoted so that CommandLineToArgvW gives it back unchanged.
std::wstring Quote(const std::wstring& argument) {
    std::wstring quoted = L"\"";
    size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"') quoted.append(backslashes * 2 + 1, L'\\');
        else quoted.append(backslashes, L'\\');
        backslashes = 0;
        quoted.push_back(c);
    }
    quoted.append(backslashes * 2, L'\\');
    quoted.push_back(L'"');
    return quoted;
}

// Anything but Interface is sent as "simple", and the helper treats every kind other than
// "interface" as a simple call.
const wchar_t* KindName(CompanionCallKind kind) { return kind == CompanionCallKind::Interface ? L"interface" : L"simple"; }

// Everything the helper writes to its output, read on a thread of its own so
// that a full pipe never holds the helper.
class OutputReader {
public:
    explicit OutputReader(win::UniqueFile readEnd) : readEnd_(std::move(readEnd)) {
        // Started in the constructor body, after readEnd_ is in place. The loop ends when the
        // helper's write end closes and ReadFile fails, or when a read returns nothing.
        thread_ = std::thread([this] {
            char buffer[4096];
            DWORD got = 0;
            while (::ReadFile(readEnd_.get(), buffer, sizeof(buffer), &got, nullptr) && got > 0) {
                // Whole chunks are kept only while the total is under 32768 wide characters, so
                // the kept bytes may pass that by less than one chunk. Later output is read and
                // dropped, so the helper never blocks on a full pipe.
                if (bytes_.size() < (kMaxInterfaceChars + 1) * sizeof(wchar_t)) bytes_.append(buffer, got);
            }
        });
    }
    // Any early return still waits for the thread, which ends once the helper's write end is
    // closed.
    ~OutputReader() { Join(); }
    void Join() {
        if (thread_.joinable()) thread_.join();
    }
    std::wstring Text() const {
        // Valid only after Join. An odd last byte is dropped by the division.
        return std::wstring(reinterpret_cast<const wchar_t*>(bytes_.data()), bytes_.size() / sizeof(wchar_t));
    }

private:
    win::UniqueFile readEnd_;
    std::string bytes_;
    std::thread thread_;
};

}  // namespace

const CompanionHost* SetCompanionHost(const CompanionHost* host) {
    const CompanionHost* previous = g_host;
    g_host = host;
    return previous;
}

DWORD SetCompanionCallWait(DWORD waitMs) {
    DWORD previous = g_callWaitMs;
    g_callWaitMs = waitMs;
    return previous;
}

CompanionCallResult CallInHelperProcess(CompanionCallKind kind, const std::wstring& library, const char* exportName,
                                        const std::wstring& argument) {
    CompanionCallResult result;
    // Read once, so a change made during the call does not affect it.
    const DWORD timeoutMs = g_callWaitMs;
    std::wstring program = g_host ? g_host->program : path::ModulePath();
    // A custom host's leading arguments go in unquoted and must contain kCompanionCallSwitch,
    // since the child takes its arguments after that switch.
    std::wstring leading = g_host ? g_host->leadingArguments : std::wstring(kCompanionCallSwitch);
    std::wstring commandLine = Quote(program) + L" " + leading + L" " + Quote(CSmartLogger::Process().CurrentFile()) +
                               L" " + KindName(kind) + L" " + Quote(library) + L" " +
                               Quote(text::FromUtf8(exportName ? exportName : "")) + L" " + Quote(argument);

    SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
    win::UniqueFile readEnd, writeEnd;
    // Both ends start inheritable; the read end is then made non-inheritable, so only the write
    // end reaches the child.
    if (!::CreatePipe(readEnd.put(), writeEnd.put(), &inherit, 0)) return result;
    ::SetHandleInformation(readEnd.get(), HANDLE_FLAG_INHERIT, 0);

    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = writeEnd.get();
    startup.hStdInput = nullptr;
    startup.hStdError = nullptr;
    PROCESS_INFORMATION started = {};
    // CreateProcessW may write into the command-line buffer, so it gets a modifiable copy.
    std::vector<wchar_t> line(commandLine.begin(), commandLine.end());
    line.push_back(L'\0');
    if (!::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr,
                          &startup, &started)) {
        WriteLog(L"companion call of %s not made: helper not started, error %u", library.c_str(),
                 static_cast<unsigned>(::GetLastError()));
        return result;
    }
    win::UniqueHandle process(started.hProcess), thread(started.hThread);
    writeEnd.reset();  // the helper's end alone: its exit ends the output
    OutputReader output(std::move(readEnd));

    // On timeout the helper is ended with ERROR_TIMEOUT and given up to five seconds to go. The
    // result stays not called with no text, and the reader's destructor then waits for the closed
    // pipe.
    if (::WaitForSingleObject(process.get(), timeoutMs) != WAIT_OBJECT_0) {
        ::TerminateProcess(process.get(), ERROR_TIMEOUT);
        ::WaitForSingleObject(process.get(), 5000);
        WriteLog(L"companion call of %s did not end within %lu ms, helper ended", library.c_str(),
                 static_cast<unsigned long>(timeoutMs));
        return result;
    }
    // All output must be in before Text is read.
    output.Join();
    DWORD exitCode = 0;
    ::GetExitCodeProcess(process.get(), &exitCode);
    // RunCompanionCall returns only 0 or 1. Any other code, such as an exception code set by
    // EndOnCrash, means the call did not finish normally.
    if (exitCode != 0 && exitCode != 1) {
        WriteLog(L"companion call of %s ended abnormally, code 0x%08X", library.c_str(),
                 static_cast<unsigned>(exitCode));
        return result;
    }
    result.called = exitCode == 0;
    if (kind == CompanionCallKind::Interface) result.text = output.Text();
    return result;
}

bool IsCompanionCallCommandLine(const wchar_t* commandLine) {
    if (commandLine == nullptr) return false;
    int count = 0;
    LPWSTR* argv = ::CommandLineToArgvW(commandLine, &count);
    if (argv == nullptr) return false;
    bool asked = false;
    // Only the first two tokens are checked: the program name and the first argument.
    for (int i = 0; i < count && i < 2; ++i) asked = asked || wcscmp(argv[i], kCompanionCallSwitch) == 0;
    ::LocalFree(argv);
    return asked;
}

int RunCompanionCallCommandLine(const wchar_t* commandLine) {
    int count = 0;
    LPWSTR* argv = ::CommandLineToArgvW(commandLine, &count);
    if (argv == nullptr) return 1;
    std::vector<std::wstring> arguments;
    bool afterSwitch = false;
    for (int i = 0; i < count; ++i) {
        // Collects everything after the first occurrence of the switch, in order.
        if (afterSwitch) arguments.push_back(argv[i]);
        else afterSwitch = wcscmp(argv[i], kCompanionCallSwitch) == 0;
    }
    ::LocalFree(argv);
    return RunCompanionCall(arguments);
}

namespace {

// A crash in the library ends the helper at once with the exception's code,
// without an error dialog that would hold it until the caller's wait ran out.
LONG WINAPI EndOnCrash(EXCEPTION_POINTERS* exception) {
    // The exception code becomes the exit code. Without a record, 2 is used, which the caller also
    // treats as abnormal.
    DWORD code = exception && exception->ExceptionRecord ? exception->ExceptionRecord->ExceptionCode : 2;
    ::TerminateProcess(::GetCurrentProcess(), code);
    return EXCEPTION_EXECUTE_HANDLER;
}

}  // namespace

int RunCompanionCall(const std::vector<std::wstring>& arguments) {
    // Any other count gives exit code 1, read by the caller as not called.
    if (arguments.size() != 5) return 1;
    ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    ::SetUnhandledExceptionFilter(&EndOnCrash);
    const std::wstring& log = arguments[0];
    const std::wstring& kind = arguments[1];
    const std::wstring& library = arguments[2];
    // The export name arrived as wide text converted from UTF-8 and is converted back for
    // GetProcAddress.
    std::string exportName = text::ToUtf8(arguments[3]);
    const std::wstring& argument = arguments[4];
    // An empty log path keeps the logger's default file.
    if (!log.empty()) CSmartLogger::Process().SetLogPath(log);
    CSmartLogger::Process().OmitHeader();

    win::UniqueModule module(LoadCompanionLibrary(library));
    if (!module) return 1;
    FARPROC address = ::GetProcAddress(module.get(), exportName.c_str());
    if (address == nullptr) return 1;

    WriteLog(L"call dll func start, path=[%s]", library.c_str());
    if (kind == L"interface") {
        auto function = reinterpret_cast<InterfaceExportFn>(reinterpret_cast<void*>(address));
        // One more element than announced: the text ends there whatever the library wrote.
        std::vector<wchar_t> buffer(kInterfaceBufferChars + 1, L'\0');
        // The export returns the length its text needs; this first call offers MAX_PATH
        // characters.
        int needed = function(argument.c_str(), buffer.data(), kInterfaceBufferChars);
        buffer[kInterfaceBufferChars] = L'\0';
        std::wstring text = buffer.data();
        // A length over 32767 is logged, and the first, truncated text is still sent.
        if (needed > kMaxInterfaceChars) {
            WriteLog(L"interface text of %d characters refused, path=[%s]", needed, library.c_str());
        } else if (needed > 0) {
            // Example: needed 500 gives 502 elements, the export is told 501, and element 501 is
            // forced to zero. Any positive length makes this second call, even one that fit the
            // first buffer.
            std::vector<wchar_t> larger(static_cast<size_t>(needed) + 2, L'\0');
            function(argument.c_str(), larger.data(), needed + 1);
            larger[static_cast<size_t>(needed) + 1] = L'\0';
            text = larger.data();
        }
        WriteLog(L"call dll fun end, path=[%s]", library.c_str());
        DWORD written = 0;
        HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
        // Written as raw UTF-16 without a terminator; the caller rebuilds the string from the byte
        // count.
        if (out != nullptr && out != INVALID_HANDLE_VALUE && !text.empty()) {
            ::WriteFile(out, text.data(), static_cast<DWORD>(text.size() * sizeof(wchar_t)), &written, nullptr);
        }
    } else {
        auto function = reinterpret_cast<SimpleExportFn>(reinterpret_cast<void*>(address));
        function(argument.c_str());
        WriteLog(L"call dll fun end, path=[%s]", library.c_str());
    }
    // 0 means the export was called and returned, whatever it returned.
    return 0;
}
