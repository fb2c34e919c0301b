// The simulated device's program in a Windows test under Wine: the Linux
// build's bootloader-sim, started through Wine, which runs Linux programs
// but hands back no handle to wait on or to end them with. The device is
// stopped with --stop-file and is known to have ended by its log's END line.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <thread>

#include "tests/device/SimulatedDevice.h"

const char* BootloaderSimPath() { return VELKO_BOOTLOADER_SIM_PATH; }

std::string LocalPath(const std::string& simulatorPath) {
    // Wine's Z: drive is the Linux root.
    std::string path = "Z:" + simulatorPath;
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

namespace {

constexpr auto kStartTimeout = std::chrono::seconds(10);
constexpr auto kStopTimeout = std::chrono::seconds(5);
// A device whose test died without stopping it ends by itself.
const char kTimeLimitS[] = "300";

// The folder Wine's registry maps COM1 to COM11 into, as <folder>/COMn.
std::string WineComDir() {
    const char* dir = std::getenv("VELKO_WINE_COM_DIR");
    if (dir == nullptr || dir[0] == '\0')
        throw std::runtime_error("SimulatedDevice: VELKO_WINE_COM_DIR names no folder");
    return dir;
}

std::string MakeDeviceFolder(const std::string& comDir) {
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string folder = comDir + "/device-" + std::to_string(random());
        if (std::filesystem::create_directory(LocalPath(folder))) return folder;
    }
    throw std::runtime_error("SimulatedDevice: cannot make a folder in " + comDir);
}

bool PortOpens(const std::string& name) {
    const HANDLE port = CreateFileA(("\\\\.\\" + name).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (port == INVALID_HANDLE_VALUE) return false;
    DCB settings{};
    const bool opens = GetCommState(port, &settings) != FALSE;
    CloseHandle(port);
    return opens;
}

}  // namespace

SimulatedDevice::SimulatedDevice(std::vector<std::string> options, std::string name)
    : dir_(WineComDir()), files_(MakeDeviceFolder(dir_)), name_(std::move(name)) {
    logPath_ = files_ + "/sim.log";
    memoryPath_ = files_ + "/memory.hex";
    std::vector<std::string> args = {
        BootloaderSimPath(), "--dir",     dir_,          "--name",         name_,          "--log",    logPath_,
        "--memory-out",      memoryPath_, "--stop-file", files_ + "/stop", "--time-limit", kTimeLimitS};
    args.insert(args.end(), options.begin(), options.end());
    Start(args);
}

void SimulatedDevice::Start(const std::vector<std::string>& arguments) {
    // A link left by a device that did not end cleanly must not pass for the new one's.
    DeleteFileA(LocalPath(PortPath()).c_str());
    std::string command;
    for (const std::string& argument : arguments) command += (command.empty() ? "" : " ") + argument;
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        throw std::runtime_error("SimulatedDevice: cannot start " + command);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    pid_ = static_cast<pid_t>(process.dwProcessId);

    // For a moment after the link appears Wine cannot use the port yet: wait
    // until it opens as a serial port.
    const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
    while (!PortOpens(name_)) {
        if (std::chrono::steady_clock::now() > deadline)
            throw std::runtime_error("SimulatedDevice: " + command + " made no port within 10 s");
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

SimulatedDevice::~SimulatedDevice() {
    Stop();
    std::error_code ignored;
    std::filesystem::remove_all(LocalPath(files_), ignored);
}

bool SimulatedDevice::Running() const {
    if (!exited_) {
        const std::vector<std::string> lines = LogLines();
        exited_ = !lines.empty() && lines.back().rfind("END ", 0) == 0;
    }
    return !exited_;
}

void SimulatedDevice::End(bool) {
    if (!Running()) return;
    std::ofstream(LocalPath(files_ + "/stop")) << "stop\n";
    const auto deadline = std::chrono::steady_clock::now() + kStopTimeout;
    while (Running() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}
