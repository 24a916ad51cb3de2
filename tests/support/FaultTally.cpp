/*
 * Keeps one process-wide tally of fault scenarios behind a mutex. RecordFaultScenario adds to the
 * counters. A gtest environment, registered during static initialisation, reads the tally at
 * TearDown. It prints the summary line and writes it to the build folder, and it does neither when
 * no scenario ran.
 */
#include "support/FaultTally.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <mutex>

#include "support/TestSupport.h"

namespace testing_support {

namespace {

struct Tally {
    std::mutex lock;
    int scenarios = 0;
    int survived = 0;
    unsigned long long bytesOutside = 0;
};

Tally& TheTally() {
    // The tally is built on its first use, so static initialisation order across files does not
    // matter.
    static Tally tally;
    return tally;
}

// Prints the summary once the program's tests are over, only in programs
// that ran a scenario.
class SummaryAtTheEnd : public ::testing::Environment {
public:
    void TearDown() override {
        {
            std::lock_guard<std::mutex> hold(TheTally().lock);
            // The lock is released before FaultSummaryLine runs, because that function takes the
            // same non-recursive mutex.
            if (TheTally().scenarios == 0) return;
        }
        std::string line = FaultSummaryLine();
        std::printf("%s\n", line.c_str());
        std::fflush(stdout);
        WriteFileBytes(BuildDir() + L"\\fault-suite-summary.txt", line + "\n");
    }
};

// Runs during static initialisation, and gtest takes ownership of the environment object.
const bool kRegistered = [] {
    ::testing::AddGlobalTestEnvironment(new SummaryAtTheEnd);
    return true;
}();

}  // namespace

void RecordFaultScenario(const std::string& name, bool survived, unsigned long long bytesTouchedOutside) {
    (void)kRegistered;
    std::lock_guard<std::mutex> hold(TheTally().lock);
    ++TheTally().scenarios;
    if (survived) ++TheTally().survived;
    TheTally().bytesOutside += bytesTouchedOutside;
    // Passing scenarios that touched nothing print nothing, so only failures and writes outside
    // the product appear.
    if (!survived || bytesTouchedOutside != 0)
        std::printf("fault scenario \"%s\": %s, %llu bytes touched outside\n", name.c_str(),
                    survived ? "survived" : "NOT survived", bytesTouchedOutside);
}

std::string FaultSummaryLine() {
    std::lock_guard<std::mutex> hold(TheTally().lock);
    // snprintf cuts any longer line to fit the 200-character buffer.
    char line[200];
    std::snprintf(line, sizeof(line), "fault suite: scenarios run %d, faults survived %d, bytes touched outside the product %llu",
                  TheTally().scenarios, TheTally().survived, TheTally().bytesOutside);
    return line;
}

}  // namespace testing_support
