// A program that waits by polling the clock, on the real time base: how much host
// CPU the wait burns, and how late the poller sees its deadline pass.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "bench/chip_alone.h"
#include "pc/core/machine.h"
#include "pc/core/time.h"

namespace {

using benchsupport::thread_cpu_seconds;

// A machine on the real time base, with nothing scheduled but the VGA's retraces.
pc::MachineConfig real_time() {
    pc::MachineConfig config;
    config.time_base = pc::TimeBase::Real;
    config.sound.present = false;
    return config;
}

// One pass of the fine clock a program builds: the BIOS tick count, then a latched
// read of timer 0.
void read_clock(pc::Machine& m) {
    pc::Registers r;
    r.ax = 0;
    m.interrupt(0x1A, r);
    m.port_out8(0x43, 0x00);
    m.port_in8(0x40);
    benchmark::DoNotOptimize(m.port_in8(0x40));
}

// Polls until machine time passes deadline; returns how late, in host ms.
double poll_until(pc::Machine& m, pc::Cycles deadline) {
    while (m.now() < deadline) read_clock(m);
    return static_cast<double>(m.host_ns() - pc::ns_from_cycles(deadline)) / 1e6;
}

void BM_PollingWaitOfOneSecond(benchmark::State& state) {
    pc::Machine m(real_time());
    pc::MachineScope scope(m);
    double cpu = 0, wall = 0, late = 0;
    int waits = 0;
    for (auto _ : state) {
        m.service();
        const double cpu0 = thread_cpu_seconds();
        const int64_t wall0 = m.host_ns();
        late += poll_until(m, m.now() + pc::kPitHz);
        cpu += thread_cpu_seconds() - cpu0;
        wall += static_cast<double>(m.host_ns() - wall0) * 1e-9;
        ++waits;
    }
    state.counters["cpu_percent_of_wall"] = 100.0 * cpu / wall;
    state.counters["lateness_ms"] = late / waits;
}
BENCHMARK(BM_PollingWaitOfOneSecond)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WakeUpLateness(benchmark::State& state) {
    pc::Machine m(real_time());
    pc::MachineScope scope(m);
    std::vector<double> lateness;
    for (auto _ : state) {
        m.service();
        // Deadlines at odd times, as a program's frame delays fall.
        const pc::Cycles wait = pc::cycles_from_us(3'000 + 137 * (lateness.size() % 50));
        lateness.push_back(poll_until(m, m.now() + wait));
    }
    std::sort(lateness.begin(), lateness.end());
    state.counters["median_lateness_ms"] = lateness[lateness.size() / 2];
    state.counters["p99_lateness_ms"] = lateness[lateness.size() * 99 / 100];
}
BENCHMARK(BM_WakeUpLateness)->Iterations(300)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
