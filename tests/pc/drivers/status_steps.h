// A resident driver's status word as the program sees it over time: a table of
// machine times and the value the word holds at each, checked in order.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>

#include "pc/core/time.h"

namespace pc::testing {

struct StatusStep {
    Cycles time = 0;
    uint16_t status = 0;
};

// Runs the machine to each step's time (run_until) and checks the status word there.
template <class RunUntil, class Status>
void expect_status_steps(std::initializer_list<StatusStep> steps, RunUntil run_until, Status status) {
    for (const StatusStep& step : steps) {
        run_until(step.time);
        EXPECT_EQ(status(), step.status) << "at machine time " << step.time;
    }
}

}  // namespace pc::testing
