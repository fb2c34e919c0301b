// The bootloader link on a pseudo-terminal: how many request/reply exchanges
// a second the tool manages when the line costs nothing, and how long a read
// on a silent line really waits against the 280 ms it is set to.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "link/BootloaderCommands.h"
#include "link/SerialPort.h"
#include "tests/device/SimulatedDevice.h"

namespace {

// Points VELKO_COM_DIR at the simulated device's directory, so that opening COM1 reaches that
// device, then times one request and its reply per iteration on a port opened once.
void BM_ReadVersionExchange(benchmark::State& state) {
    SimulatedDevice device;
    setenv("VELKO_COM_DIR", device.ComDir().c_str(), 1);
    PortHandle = OpenComPort("COM1", 9600, 280);
    if (PortHandle == INVALID_HANDLE_VALUE) {
        state.SkipWithError("cannot open the simulated device's port");
        return;
    }
    for (auto _ : state) {
        // An exchange that gives another version ends the run with an error, so a failed one
        // cannot pass for a fast one. The break still leads through the release of the port below.
        if (ReadVersion(PortHandle) != 5) {
            state.SkipWithError("read version failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
    ReleasePortHandle();
    unsetenv("VELKO_COM_DIR");
}
BENCHMARK(BM_ReadVersionExchange)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Nothing is ever written to the master end, so each one-byte read has to wait out its timeout.
void BM_SilentLineReadTimeout(benchmark::State& state) {
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    // mkdtemp writes the directory's real name over the X's, so this must be a writable array and
    // not a pointer to a literal.
    char dir[] = "/tmp/velko-bench-XXXXXX";
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0 || mkdtemp(dir) == nullptr) {
        state.SkipWithError("no pseudo-terminal");
        return;
    }
    const std::string link = std::string(dir) + "/COM1";
    if (symlink(ptsname(master), link.c_str()) != 0) {
        state.SkipWithError("cannot link the port");
        return;
    }
    setenv("VELKO_COM_DIR", dir, 1);
    const HANDLE port = OpenComPort("COM1", 9600, 280);
    double totalMs = 0;
    double worstMs = 0;
    for (auto _ : state) {
        uint8_t byte = 0;
        DWORD count = 0;
        const auto start = std::chrono::steady_clock::now();
        ReadFile(port, &byte, 1, &count, nullptr);
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        totalMs += ms;
        worstMs = std::max(worstMs, ms);
    }
    state.counters["timeout_ms"] = totalMs / static_cast<double>(state.iterations());
    state.counters["worst_ms"] = worstMs;
    state.counters["configured_ms"] = 280;
    CloseHandle(port);
    unsetenv("VELKO_COM_DIR");
    // The link goes first, because rmdir removes only an empty directory.
    unlink(link.c_str());
    rmdir(dir);
    close(master);
}
// The count is fixed: ten reads of about 280 ms take roughly 2.8 s.
BENCHMARK(BM_SilentLineReadTimeout)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
