// The process's GDI+ session: started before the first window, shut down after
// the last GDI+ object is gone.
#pragma once

#include <windows.h>

namespace gdip {

class CGdiPlusSession {
public:
    CGdiPlusSession() = default;
    ~CGdiPlusSession() { Shutdown(); }
    CGdiPlusSession(const CGdiPlusSession&) = delete;
    CGdiPlusSession& operator=(const CGdiPlusSession&) = delete;

    // Starts GDI+ (version 1, with its background thread); false when GDI+ is
    // missing or refuses. Starting an started session does nothing.
    bool Start();
    // Ends the session; nothing when it was not started.
    void Shutdown();
    bool IsStarted() const { return token_ != 0; }

private:
    ULONG_PTR token_ = 0;
};

}  // namespace gdip
