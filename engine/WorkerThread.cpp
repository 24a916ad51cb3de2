/*
 * Creates one thread on the first Start and wakes it once for each later run. An auto-reset event
 * wakes the thread and a manual-reset event stops it. running_ covers each callback, so Start
 * skips while a run is in progress; started_ keeps the thread and events from being created twice.
 */
#include "engine/WorkerThread.h"

#include <exception>

#include "base/SmartLogger.h"

// A run in progress is not interrupted. The wait only bounds how long destruction blocks.
CXThread::~CXThread() {
    if (!thread_) return;
    ::SetEvent(shutdownEvent_.get());
    ::WaitForSingleObject(thread_.get(), kShutdownWaitMs);
}

bool CXThread::Start(void* argument, IThreadCallback* callback) {
    if (::InterlockedCompareExchange(&running_, 0, 0) == 1) return true;
    if (::InterlockedCompareExchange(&started_, 0, 0) == 0) {
        // The shutdown event stays signalled once set. The wake event resets itself, so each
        // SetEvent yields one run.
        shutdownEvent_.reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
        wakeEvent_.reset(::CreateEventW(nullptr, FALSE, FALSE, nullptr));
        if (!shutdownEvent_ || !wakeEvent_) return false;
        callback_ = callback;
        thread_.reset(::CreateThread(nullptr, 0, &CXThread::ThreadMain, this, 0, nullptr));
        if (!thread_) return false;
        ::InterlockedExchange(&started_, 1);
    }
    argument_ = argument;
    ::SetEvent(wakeEvent_.get());
    return true;
}

DWORD WINAPI CXThread::ThreadMain(void* self) {
    static_cast<CXThread*>(self)->Loop();
    return 0;
}

void CXThread::Loop() {
    HANDLE events[] = {shutdownEvent_.get(), wakeEvent_.get()};
    for (;;) {
        DWORD which = ::WaitForMultipleObjects(2, events, FALSE, INFINITE);
        // Shutdown or a failed wait ends the loop; only the wake event runs the callback.
        if (which != WAIT_OBJECT_0 + 1) return;
        try {
            Execute();
        } catch (const std::exception&) {
            // Only a failed allocation gets here: the worker ends and no later run starts.
            ::InterlockedExchange(&running_, 0);
            WriteLog(L"uninstall worker ended by an exception");
            return;
        }
    }
}

void CXThread::Execute() {
    // Each run gets its own single-threaded COM apartment, released when Execute returns.
    win::ComApartment apartment(COINIT_APARTMENTTHREADED);
    ::InterlockedExchange(&running_, 1);
    callback_->Run(argument_);
    ::InterlockedExchange(&running_, 0);
}
