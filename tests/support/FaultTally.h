// The fault suite's account: every scenario records whether the program came
// through it (ended within its bounded waits, did what the scenario expects)
// and how many bytes outside the product it changed. At the end of the test
// program one summary line is printed and written to
// <build>/fault-suite-summary.txt, so the test run can show it.
#pragma once

#include <string>

namespace testing_support {

void RecordFaultScenario(const std::string& name, bool survived, unsigned long long bytesTouchedOutside);

// "fault suite: scenarios run N, faults survived M, bytes touched outside the product B"
std::string FaultSummaryLine();

}  // namespace testing_support
