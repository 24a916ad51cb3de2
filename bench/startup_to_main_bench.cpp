// From the start of the uninstaller's temporary copy ("/READYUNINSTALL") to
// its main window on screen: with the feedback service answering at once,
// with it unreachable (nothing listens), and with it too slow (the window
// waits its bounded 2000 ms for the problem options). A responder in this
// program plays the service at the address the build was configured with.
// Prints the median and best of a few runs each; the goal is under 0.5 s
// plus the bounded service wait.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "net/ServiceHosts.h"

namespace {

// Runs per situation; Report takes index 2 of the five sorted times as the median.
constexpr int kRuns = 5;
// Bounds both the wait for the main window and the wait for the copy to exit afterwards.
constexpr DWORD kWindowWaitMs = 20000;
constexpr double kGoalSeconds = 0.5;
// Added to the goal for the slow-service situation, giving 2.5 s there.
constexpr double kServiceWaitSeconds = 2.0;
const wchar_t kMainClass[] = L"KelWallPaperSetupMainWnd";
// The key whose "path" value Fixture points at its empty installation folder and restores in its
// destructor.
const wchar_t kAppPaths[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Kelwpapp.exe";

std::wstring BuildDir() {
    wchar_t self[MAX_PATH] = {};
    DWORD length = ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring path(self, length);
    // Drops two trailing path components, the program's name and its folder; the loop stops early
    // if the path runs out.
    for (int up = 0; up < 2 && !path.empty(); ++up) path = path.substr(0, path.find_last_of(L'\\'));
    return path;
}

// The port of a "http://127.0.0.1:PORT" base; 0 for any other address.
int LoopbackPort(const std::wstring& base) {
    const std::wstring prefix = L"http://127.0.0.1:";
    // A base that does not start with the loopback prefix yields 0, which main treats as nothing
    // to measure.
    if (base.compare(0, prefix.size(), prefix) != 0) return 0;
    return _wtoi(base.c_str() + prefix.size());
}

// The feedback service as far as the first screen needs it: the problem
// options at once (or after `optionsDelayMs`), an empty success for anything else.
class Responder {
public:
    // Binds to loopback only; a bind or listen failure, such as a port in use, closes the socket
    // and returns false, which main reports as a taken port.
    bool Start(int port, DWORD optionsDelayMs) {
        optionsDelayMs_ = optionsDelayMs;
        listener_ = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        if (listener_ == INVALID_SOCKET) return false;
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<u_short>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
            ::listen(listener_, 16) != 0) {
            ::closesocket(listener_);
            listener_ = INVALID_SOCKET;
            return false;
        }
        // The accept thread starts only after the listener is bound and listening.
        acceptor_ = std::thread([this] { AcceptLoop(); });
        return true;
    }
    // Closing the listener makes the blocking accept fail, so AcceptLoop returns. The acceptor is
    // joined before the connection threads, so no thread is added while they are joined. A second
    // call finds nothing left to do.
    void Stop() {
        stopping_ = true;
        if (listener_ != INVALID_SOCKET) ::closesocket(listener_);
        listener_ = INVALID_SOCKET;
        // Joining here also makes sure connections_ is no longer touched by the accept thread.
        if (acceptor_.joinable()) acceptor_.join();
        for (std::thread& connection : connections_) connection.join();
        connections_.clear();
    }
    ~Responder() { Stop(); }

private:
    void AcceptLoop() {
        for (;;) {
            SOCKET client = ::accept(listener_, nullptr, nullptr);
            // Fails once Stop closes the listener, which ends the loop.
            if (client == INVALID_SOCKET) return;
            // One thread per connection, so a delayed options answer does not hold up other
            // requests.
            connections_.emplace_back([this, client] { Answer(client); });
        }
    }
    void Answer(SOCKET client) {
        std::string request;
        char buffer[4096];
        // Reads only up to the blank line that ends the headers; a closed or failed receive stops
        // early with what arrived.
        while (request.find("\r\n\r\n") == std::string::npos) {
            int got = ::recv(client, buffer, sizeof(buffer), 0);
            if (got <= 0) break;
            request.append(buffer, static_cast<size_t>(got));
        }
        bool options = request.find("/live/intf/getUninstallOptions") != std::string::npos;
        if (options && optionsDelayMs_ > 0) {
            // Sleeps in 50 ms steps and checks stopping_ each time. A 10000 ms delay is up to 200
            // steps, cut short when Stop runs.
            for (DWORD waited = 0; waited < optionsDelayMs_ && !stopping_; waited += 50) ::Sleep(50);
        }
        // Only the options request gets data; every other path gets an empty success.
        std::string body = options ? "{\"errno\":0,\"data\":\"1,2,3,4\"}" : "{\"errno\":0}";
        // Content-Length is taken from the body's size, and the reply announces a close, so each
        // connection carries one exchange.
        std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                            std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
        ::send(client, reply.data(), static_cast<int>(reply.size()), 0);
        ::shutdown(client, SD_SEND);
        ::closesocket(client);
    }

    SOCKET listener_ = INVALID_SOCKET;
    std::thread acceptor_;
    std::vector<std::thread> connections_;
    std::atomic<bool> stopping_{false};
    DWORD optionsDelayMs_ = 0;
};

struct Search {
    // Restricts the match to the process this run started, so windows of other processes with the
    // same class do not count.
    DWORD processId;
    HWND found;
};

BOOL CALLBACK FindMain(HWND hwnd, LPARAM lParam) {
    auto* search = reinterpret_cast<Search*>(lParam);
    wchar_t name[64] = {};
    ::GetClassNameW(hwnd, name, 64);
    DWORD owner = 0;
    ::GetWindowThreadProcessId(hwnd, &owner);
    // A match needs the right owner process, the exact class name and a visible window; returning
    // FALSE stops the enumeration.
    if (owner == search->processId && wcscmp(name, kMainClass) == 0 && ::IsWindowVisible(hwnd)) {
        search->found = hwnd;
        return FALSE;
    }
    return TRUE;
}

// The relaunch's copy and a fixture installation in a private temporary folder.
class Fixture {
public:
    // Also runs again after every timed run. CreateDirectoryW on an existing folder just fails,
    // and CopyFileW overwrites because its last argument is FALSE.
    bool Make() {
        wchar_t temp[MAX_PATH] = {};
        ::GetTempPathW(MAX_PATH, temp);
        // The process id in the name keeps two bench processes from sharing a folder.
        root_ = std::wstring(temp) + L"lumora-bench-" + std::to_wstring(::GetCurrentProcessId());
        copy_ = root_ + L"\\{5A1F0C2E-7B3D-4e8e-A521-86DD34FF011F}.tmp";
        install_ = root_ + L"\\Lumora";
        ::CreateDirectoryW(root_.c_str(), nullptr);
        ::CreateDirectoryW(copy_.c_str(), nullptr);
        ::CreateDirectoryW(install_.c_str(), nullptr);
        std::wstring build = BuildDir();
        for (const wchar_t* file : {L"Uninstall.exe", L"7z.dll", L"DarIR.dll"}) {
            if (!::CopyFileW((build + L"\\" + file).c_str(), (copy_ + L"\\" + file).c_str(), FALSE)) return false;
        }
        // The earlier "path" value is saved only on the first call, so later calls do not record
        // the bench's own value as the earlier one.
        return ::RegCreateKeyExW(HKEY_LOCAL_MACHINE, kAppPaths, 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_32KEY,
                                 nullptr, &key_, nullptr) == ERROR_SUCCESS &&
               SaveAndSetPath();
    }
    // Restores or deletes the "path" value, then deletes the whole private folder.
    ~Fixture() {
        if (key_) {
            if (hadPath_) ::RegSetValueExW(key_, L"path", 0, REG_SZ, reinterpret_cast<const BYTE*>(previous_.c_str()),
                                           static_cast<DWORD>((previous_.size() + 1) * sizeof(wchar_t)));
            else ::RegDeleteValueW(key_, L"path");
            ::RegCloseKey(key_);
        }
        SHFILEOPSTRUCTW operation = {};
        // SHFileOperationW wants a list ended by two nulls: the explicit L'\0' plus the string's
        // own terminator.
        std::wstring from = root_ + L'\0';
        operation.wFunc = FO_DELETE;
        operation.pFrom = from.c_str();
        operation.fFlags = FOF_NO_UI;
        // Nothing is deleted when Make never ran and root_ is empty.
        if (!root_.empty()) ::SHFileOperationW(&operation);
    }

    // Seconds from the copy's start to its main window; negative on failure.
    double TimeToMainWindow() {
        std::wstring program = copy_ + L"\\Uninstall.exe";
        std::wstring commandLine = L"\"" + program + L"\" /READYUNINSTALL";
        STARTUPINFOW startup = {};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION process = {};
        LARGE_INTEGER frequency, start, now;
        ::QueryPerformanceFrequency(&frequency);
        ::QueryPerformanceCounter(&start);
        // The copy starts in its own folder with the /READYUNINSTALL switch.
        if (!::CreateProcessW(program.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, copy_.c_str(),
                              &startup, &process))
            return -1;
        ::CloseHandle(process.hThread);
        Search search = {process.dwProcessId, nullptr};
        double seconds = -1;
        // Each pass looks for the window, then reads the clock. It stops on a match, after 20 s,
        // or when the process has ended; the 2 ms wait is also the poll interval.
        for (;;) {
            search.found = nullptr;
            ::EnumWindows(&FindMain, reinterpret_cast<LPARAM>(&search));
            ::QueryPerformanceCounter(&now);
            double elapsed = static_cast<double>(now.QuadPart - start.QuadPart) / frequency.QuadPart;
            if (search.found) {
                seconds = elapsed;
                break;
            }
            if (elapsed * 1000 > kWindowWaitMs ||
                ::WaitForSingleObject(process.hProcess, 2) == WAIT_OBJECT_0)
                break;
        }
        // Closes the window; a copy that does not exit within the limit is terminated, so the next
        // run does not overlap it.
        if (search.found) ::PostMessageW(search.found, WM_CLOSE, 0, 0);
        if (::WaitForSingleObject(process.hProcess, kWindowWaitMs) != WAIT_OBJECT_0) ::TerminateProcess(process.hProcess, 1);
        ::CloseHandle(process.hProcess);
        // The run deleted its copy's folder: put the copy back for the next one.
        Make();
        return seconds;
    }

private:
    bool SaveAndSetPath() {
        if (!saved_) {
            wchar_t buffer[1024] = {};
            // Two bytes fewer than the buffer keep its last wchar_t zero, so the saved text stays
            // terminated.
            DWORD size = sizeof(buffer) - sizeof(wchar_t), type = 0;
            hadPath_ = ::RegQueryValueExW(key_, L"path", nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) ==
                       ERROR_SUCCESS;
            previous_ = buffer;
            saved_ = true;
        }
        // The byte count includes the terminating null.
        return ::RegSetValueExW(key_, L"path", 0, REG_SZ, reinterpret_cast<const BYTE*>(install_.c_str()),
                                static_cast<DWORD>((install_.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
    }

    std::wstring root_, copy_, install_;
    HKEY key_ = nullptr;
    bool saved_ = false;
    bool hadPath_ = false;
    std::wstring previous_;
};

// Whether something accepts connections on the loopback port.
bool SomethingListens(int port) {
    // A successful connect means something holds the port, so the unreachable situation would not
    // be unreachable.
    SOCKET probe = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (probe == INVALID_SOCKET) return false;
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<u_short>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool connected = ::connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    ::closesocket(probe);
    return connected;
}

void Report(const char* situation, std::vector<double> seconds, double goal) {
    // Negative results are failed runs and are dropped before sorting.
    seconds.erase(std::remove_if(seconds.begin(), seconds.end(), [](double s) { return s < 0; }), seconds.end());
    if (seconds.empty()) {
        std::printf("%-42s no main window appeared\n", situation);
        return;
    }
    std::sort(seconds.begin(), seconds.end());
    // Index size/2 is the median for an odd count and the upper middle value for an even one.
    std::printf("%-42s median %.3f s, best %.3f s over %zu runs (goal under %.1f s)\n", situation,
                seconds[seconds.size() / 2], seconds.front(), seconds.size(), goal);
}

}  // namespace

int main() {
    WSADATA wsa;
    ::WSAStartup(MAKEWORD(2, 2), &wsa);
    // A feedback base that is not a loopback address yields 0, and the bench stops with nothing
    // measured.
    int port = LoopbackPort(LUMORA_FEEDBACK_BASE);
    if (port == 0) {
        std::printf("this build talks to %ls, not to a local service: nothing measured\n", LUMORA_FEEDBACK_BASE);
        return 0;
    }
    // One layout serves all three situations; TimeToMainWindow lays the copy out again after each
    // run.
    Fixture fixture;
    if (!fixture.Make()) {
        std::printf("the copy could not be laid out\n");
        return 1;
    }
    struct Situation {
        const char* name;
        bool listening;
        DWORD optionsDelayMs;
        double goal;
    } situations[] = {
        {"copy start to main window, service answering", true, 0, kGoalSeconds},
        {"copy start to main window, service unreachable", false, 0, kGoalSeconds},
        {"copy start to main window, service too slow", true, 10000, kGoalSeconds + kServiceWaitSeconds},
    };
    for (const Situation& situation : situations) {
        // A fresh responder per situation; its destructor calls Stop again when a situation is
        // skipped or finishes.
        Responder responder;
        // The unreachable case needs no listener at all, so it is skipped when the port is in use.
        if (!situation.listening && SomethingListens(port)) {
            std::printf("%-42s port %d is taken (is a test service running?): skipped\n", situation.name, port);
            continue;
        }
        if (situation.listening && !responder.Start(port, situation.optionsDelayMs)) {
            std::printf("%-42s port %d is taken (is a test service running?): skipped\n", situation.name, port);
            continue;
        }
        std::vector<double> seconds;
        for (int run = 0; run < kRuns; ++run) seconds.push_back(fixture.TimeToMainWindow());
        // Stopping here closes the port before the next situation, which may need it free.
        responder.Stop();
        Report(situation.name, seconds, situation.goal);
    }
    ::WSACleanup();
    return 0;
}
