// The bootloader link on a pseudo-terminal: how many request/reply exchanges
// a second the tool manages when the line costs nothing, how long a read on a
// silent line really waits against the 280 ms it is set to, and the processor
// time a byte costs that arrives at 9600 baud, a millisecond after the last.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <string>
#include <thread>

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

// Each byte of a reply wakes the reading thread on its own, since it is
// returned as soon as it arrives: the processor time shown per iteration is
// that of one such byte (an update receives some 6,800).
void BM_ByteArrivingAtLineSpeed(benchmark::State& state) {
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        state.SkipWithError("no pseudo-terminal");
        return;
    }
    const HANDLE port = OpenComPort(ptsname(master), 9600, 280);
    if (port == INVALID_HANDLE_VALUE) {
        state.SkipWithError("cannot open the pseudo-terminal as a port");
        return;
    }
    const auto bytes = static_cast<long>(state.max_iterations);
    std::thread line([master, bytes] {
        constexpr long kByteNs = 10 * 1000000000L / 9600;
        timespec due{};
        clock_gettime(CLOCK_MONOTONIC, &due);
        for (long i = 0; i < bytes; ++i) {
            due.tv_nsec += kByteNs;
            if (due.tv_nsec >= 1000000000L) {
                due.tv_nsec -= 1000000000L;
                ++due.tv_sec;
            }
            clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr);
            const uint8_t byte = 0x55;
            if (write(master, &byte, 1) != 1) break;
        }
    });
    for (auto _ : state) {
        uint8_t byte = 0;
        DWORD count = 0;
        if (!ReadFile(port, &byte, 1, &count, nullptr) || count != 1) {
            state.SkipWithError("a byte did not arrive");
            break;
        }
    }
    line.join();
    CloseHandle(port);
    close(master);
}
BENCHMARK(BM_ByteArrivingAtLineSpeed)->Iterations(3000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
