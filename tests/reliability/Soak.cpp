// soak N: N whole updates in a row in one process, through the real window,
// against the simulated bootloader. Before every fifth update the device is
// restarted and the port chosen again (a missing port in between). Fails
// when an update does not succeed, the device does not hold the image, or
// the process's memory or open descriptors grow from the first update to
// the last. Those are figures of the tool's own making: before each measure
// the toolkit's pooled worker threads are ended (Qt starts up to one per
// core for its painting and keeps each, with its descriptor, until 30 s
// idle), so the figures are the same on 2 cores and on 64.
// Tier: window device slow

#include <dirent.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "tests/device/SimulatedDevice.h"
#include "tests/reliability/ToolWindow.h"
#include "tests/support/ExpectedRequests.h"
#include "tests/support/TestImage.h"
#include "tests/ui/ToolkitDriver.h"

namespace {

constexpr int kUpdatesPerDevice = 5;
constexpr int kUpdateTimeoutMs = 120000;
constexpr long kMemoryToleranceKiB = 2 * 1024;
const char* const kDevicePort = "COM1";
const char* const kMissingPort = "COM11";

struct Figures {
    long rssKiB = 0;
    long hwmKiB = 0;
    int descriptors = 0;
};

long StatusKiB(const std::string& key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(key + ":", 0) == 0) return std::atol(line.c_str() + key.size() + 1);
    return -1;
}

int OpenDescriptors() {
    DIR* dir = opendir("/proc/self/fd");
    if (dir == nullptr) return -1;
    int count = 0;
    while (const dirent* entry = readdir(dir))
        if (entry->d_name[0] != '.') ++count;
    closedir(dir);
    return count - 1;  // the directory being read
}

Figures Measure() {
    SettleToolkitWorkers();
    return Figures{StatusKiB("VmRSS"), StatusKiB("VmHWM"), OpenDescriptors()};
}

class Soak {
public:
    bool Run(int updates);

private:
    bool Fail(const std::string& what) {
        std::fprintf(stderr, "soak: %s\n", what.c_str());
        return false;
    }
    bool StartDevice();
    bool RetireDevice();

    std::unique_ptr<SimulatedDevice> device_;
    std::unique_ptr<ToolWindow> window_;
    size_t logLinesSeen_ = 0;  // of the device's log, before this update
    long requestsTotal_ = 0;
    long retriesTotal_ = 0;
};

bool Soak::StartDevice() {
    device_ = std::make_unique<SimulatedDevice>(std::vector<std::string>{}, kDevicePort);
    setenv("VELKO_COM_DIR", device_->ComDir().c_str(), 1);
    logLinesSeen_ = 0;
    if (!window_->ChoosePort(kDevicePort) || !window_->UpgradeShown() || window_->StatusShown())
        return Fail("choosing the device's port did not show \"Upgrade software\"");
    return true;
}

// Stops the device, checks what it holds, and lets go of its port by
// choosing one that does not exist.
bool Soak::RetireDevice() {
    device_->Stop();
    const std::string memory = CheckDeviceMemory(device_->Memory());
    device_.reset();
    if (!memory.empty()) return Fail("the device does not hold the image: " + memory);
    if (!window_->ChoosePort(kMissingPort) || window_->StatusText() != kWrongComText || !window_->ChangeComShown() ||
        window_->UpgradeShown())
        return Fail("a missing port did not show \"Wrong COM Settings\"");
    return true;
}

bool Soak::Run(int updates) {
    window_ = std::make_unique<ToolWindow>();
    // The built-in image, as the window loaded it.
    const ExpectedSteps expected = UndisturbedUpdate();
    if (!StartDevice()) return false;
    Figures first, last;
    for (int update = 1; update <= updates; ++update) {
        if (update % kUpdatesPerDevice == 0 && !(RetireDevice() && StartDevice())) return false;
        const std::string which = "update " + std::to_string(update);
        if (!window_->RunUpdate(kUpdateTimeoutMs)) return Fail(which + " did not end");
        if (window_->StatusText() != kSuccessText || window_->StatusColour() != "blue")
            return Fail(which + " ended with \"" + window_->StatusText() + "\" in " + window_->StatusColour());
        const std::vector<std::string> log = device_->LogLines();
        const std::vector<std::string> these(log.begin() + static_cast<long>(logLinesSeen_), log.end());
        logLinesSeen_ = log.size();
        const std::string requests = CompareWithLog(these, expected);
        if (!requests.empty()) return Fail(which + ": unexpected requests: " + requests);
        for (const std::string& line : these) requestsTotal_ += line.rfind("REQ ", 0) == 0;
        retriesTotal_ += RetriesIn(these, expected);
        if (update == 1) first = Measure();
        if (update == updates) last = Measure();
    }
    if (!RetireDevice()) return false;
    window_.reset();

    std::printf("updates done:        %d\n", updates);
    std::printf("requests exchanged:  %ld (%ld of them sent again after a late or garbled reply)\n", requestsTotal_,
                retriesTotal_);
    std::printf("after update 1:      VmRSS %ld KiB, VmHWM %ld KiB, %d descriptors\n", first.rssKiB, first.hwmKiB,
                first.descriptors);
    std::printf("after update %d:%*s VmRSS %ld KiB, VmHWM %ld KiB, %d descriptors\n", updates,
                6 - static_cast<int>(std::to_string(updates).size()), "", last.rssKiB, last.hwmKiB, last.descriptors);
    bool ok = true;
    if (last.descriptors > first.descriptors) ok = Fail("open descriptors grew");
#ifdef __SANITIZE_ADDRESS__
    std::printf("memory growth not judged: the sanitizers' own bookkeeping grows\n");
#else
    if (last.rssKiB - first.rssKiB > kMemoryToleranceKiB) ok = Fail("VmRSS grew by more than 2 MiB");
    if (last.hwmKiB - first.hwmKiB > kMemoryToleranceKiB) ok = Fail("VmHWM grew by more than 2 MiB");
#endif
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    const int updates = argc == 2 ? std::atoi(argv[1]) : 0;
    if (updates < 1) {
        std::fprintf(stderr, "usage: soak N   (N whole updates, N >= 1)\n");
        return 2;
    }
    UseTestDisplay();
    try {
        return Soak().Run(updates) ? 0 : 1;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "soak: %s\n", error.what());
        return 1;
    }
}
