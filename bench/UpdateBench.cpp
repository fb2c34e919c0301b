// A whole update against the simulated bootloader. With the line's speed
// emulated at 9600 baud, the programming stage's wall time against the time
// its bytes need on the wire shows how close the tool comes to the physical
// limit; without emulation, the wall time per exchange is the tool's own
// overhead; the CPU time against the wall time shows that it waits rather
// than spins.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/WireTime.h"
#include "link/SerialPort.h"
#include "tests/device/SimulatedDevice.h"
#include "tests/support/RecordingDisplay.h"
#include "tests/support/TestImage.h"
#include "update/UpdateSequence.h"

namespace {

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Runs the handshake, then times the programming stage alone.
void ProgrammingStage(benchmark::State& state, std::vector<std::string> deviceOptions, int baud) {
    LoadBuiltInImage();
    for (auto _ : state) {
        state.PauseTiming();
        ResetDisplay();
        SimulatedDevice device(deviceOptions);
        setenv("VELKO_COM_DIR", device.ComDir().c_str(), 1);
        PortHandle = OpenComPort("COM1", 9600, 280);
        BeginUpdate();
        const size_t handshakeRequests = device.Requests().size();
        state.ResumeTiming();

        const double cpuBefore = CpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        ContinueUpdateOnTick();
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const double cpu = CpuSeconds() - cpuBefore;

        state.PauseTiming();
        device.Stop();
        if (Display().statusText != "Programming Succesfull") state.SkipWithError("the update failed");
        const auto requests = device.Requests();
        const double exchanges = static_cast<double>(requests.size() - handshakeRequests);
        state.counters["exchanges"] = exchanges;
        state.counters["wall_s"] = wall;
        state.counters["us_per_exchange"] = wall * 1e6 / exchanges;
        state.counters["cpu_share_pct"] = 100 * cpu / wall;
        if (baud > 0) {
            const double wire = WireBytesFrom(device, static_cast<int>(handshakeRequests) + 1) * kBitsPerByte / baud;
            state.counters["wire_s"] = wire;
            state.counters["wall_to_wire"] = wall / wire;
        }
        ReleasePortHandle();
        unsetenv("VELKO_COM_DIR");
        state.ResumeTiming();
    }
}

void BM_UpdateAt9600Baud(benchmark::State& state) { ProgrammingStage(state, {"--baud", "9600"}, 9600); }
BENCHMARK(BM_UpdateAt9600Baud)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

void BM_UpdateWithoutLineSpeed(benchmark::State& state) { ProgrammingStage(state, {}, 0); }
BENCHMARK(BM_UpdateWithoutLineSpeed)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
