// The tool's time on the line, for comparing builds: the same program runs
// natively on Linux and, built for Windows, under Wine against the same
// simulated device. It prints one "figure NAME VALUE" line per figure:
//   exchange_us            a read-version exchange, the line not paced (median)
//   exchange_9600_ms       a read-version exchange at 9600 baud (median)
//   exchange_9600_wire_ms  what that exchange's bytes need on the wire
//   stage_9600_s           the programming stage at 9600 baud
//   stage_9600_wire_s      what its bytes need on the wire
//   stage_9600_ratio       the two against each other
//   stage_cpu_pct          the processor time the tool spent in the stage
// Usage: line-timing [exchanges]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#ifdef _WIN32
#include "platform/SerialServices.h"
#else
#include <sys/resource.h>
#endif

#include "bench/WireTime.h"
#include "link/BootloaderCommands.h"
#include "link/SerialPort.h"
#include "tests/device/SimulatedDevice.h"
#include "tests/support/RecordingDisplay.h"
#include "tests/support/TestImage.h"
#include "update/UpdateSequence.h"

namespace {

using Clock = std::chrono::steady_clock;

double CpuSeconds() {
#ifdef _WIN32
    FILETIME created, exited, kernel, user;
    GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
    auto seconds = [](const FILETIME& t) {
        return (static_cast<unsigned long long>(t.dwHighDateTime) << 32 | t.dwLowDateTime) / 1e7;
    };
    return seconds(kernel) + seconds(user);
#else
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
#endif
}

// As choosing the device's port in the window does.
void OpenDevicePort(const SimulatedDevice& device) {
#ifndef _WIN32
    setenv("VELKO_COM_DIR", device.ComDir().c_str(), 1);
#endif
    PortHandle = OpenComPort(device.PortName().c_str(), 9600, 280);
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Seconds per read-version exchange, one sample per exchange.
std::vector<double> Exchanges(const std::vector<std::string>& deviceOptions, int count) {
    SimulatedDevice device(deviceOptions);
    OpenDevicePort(device);
    std::vector<double> samples;
    for (int i = 0; i < count; ++i) {
        const auto start = Clock::now();
        if (ReadVersion(PortHandle) != 5) {
            std::fprintf(stderr, "line-timing: the read-version exchange failed\n");
            std::exit(1);
        }
        samples.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    }
    ReleasePortHandle();
    return samples;
}

void Figure(const char* name, double value) { std::printf("figure %s %.4f\n", name, value); }

}  // namespace

int main(int argc, char** argv) {
    const int exchanges = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    Figure("exchange_us", Median(Exchanges({}, exchanges)) * 1e6);
    Figure("exchange_9600_ms", Median(Exchanges({"--baud", "9600"}, std::min(exchanges, 50))) * 1e3);
    Figure("exchange_9600_wire_ms",
           (FrameBytes({0x00, 0x02}) + FrameBytes({0x00, 0x02, 0x01, 0x0A})) * kBitsPerByte / 9600 * 1e3);

    LoadBuiltInImage();
    SimulatedDevice device({"--baud", "9600"});
    OpenDevicePort(device);
    BeginUpdate();
    const int handshakeRequests = static_cast<int>(device.Requests().size());
    const double cpuBefore = CpuSeconds();
    const auto start = Clock::now();
    ContinueUpdateOnTick();
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    const double cpu = CpuSeconds() - cpuBefore;
    device.Stop();
    ReleasePortHandle();
    if (Display().statusText != "Programming Succesfull") {
        std::fprintf(stderr, "line-timing: the update failed\n");
        return 1;
    }
    const double wire = WireBytesFrom(device, handshakeRequests + 1) * kBitsPerByte / 9600;
    Figure("stage_9600_s", wall);
    Figure("stage_9600_wire_s", wire);
    Figure("stage_9600_ratio", wall / wire);
    Figure("stage_cpu_pct", 100 * cpu / wall);
    return 0;
}
