// The tool's program run as a script runs it, its ports in a folder of
// simulated bootloaders on pseudo-terminals, and the reading of what it
// printed: what the command line's tests of a running tool share.

#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/device/SimulatedDevice.h"
#include "tests/support/TestImage.h"

using Arguments = std::vector<std::string>;

struct ToolRun {
    int status = -1;
    std::string out;
    std::string err;
};

// Where the tool's standard output or standard error goes besides the file
// the run captures.
enum class Stream {
    Captured,
    Closed,  // `>&-`
    Full,    // /dev/full
    Gone,    // a pipe whose reader has ended (`| head -1` after its line)
};

// The tool as it runs, for what a test does meanwhile.
struct RunningTool {
    pid_t pid;
    std::string errPath;
    std::string Err() const;
    // Its workers, as they are now.
    std::vector<pid_t> Workers() const;
};

// The tool with `arguments`, its ports in `comDir`, and `environment`
// besides (in place of the variables of those names), in a process group of
// its own as a terminal's foreground job; `meanwhile` runs while it does.
// Waits for the tool to end. `prepare` runs in the tool's process before it
// starts (a process limit, another user).
ToolRun RunTool(const Arguments& arguments, const std::string& comDir, const Arguments& environment = {},
                const std::function<void(const RunningTool&)>& meanwhile = {}, Stream outStream = Stream::Captured,
                Stream errStream = Stream::Captured, const std::function<void()>& prepare = {});

// The fields of one JSON object, read strictly: strings unquoted, numbers,
// null, arrays and objects as written (an object's own fields by JsonFields
// again). Empty when the line is no such object.
std::map<std::string, std::string> JsonFields(const std::string& line);

// The text with each line that the tool broke to fit the width joined again.
std::string Unwrapped(std::string text);

std::vector<std::string> Lines(const std::string& text);

// The SHA-256 that the tool gives the built-in image, from what the write
// passes should send for it (tests/support's own walk of the table, not the
// tool's).
std::string BuiltInDigest();

// The tool's ports: a folder of COM names, each a link to a simulated device.
class ToolOnPorts : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(LoadBuiltInImage(), 0);
        ports_ = std::filesystem::temp_directory_path() / ("velko-cli-ports-" + std::to_string(getpid()));
        std::filesystem::create_directories(ports_);
    }
    void TearDown() override {
        devices_.clear();
        std::filesystem::remove_all(ports_);
    }

    // A simulated device, which the tool's port `name` stands for.
    SimulatedDevice& AddDevice(Arguments options = {}, const std::string& name = "COM1") {
        devices_.push_back(std::make_unique<SimulatedDevice>(options, name));
        std::filesystem::remove(ports_ / name);
        std::filesystem::create_symlink(devices_.back()->PortPath(), ports_ / name);
        return *devices_.back();
    }
    // The folder of the tool's ports.
    std::string ComDir() const { return ports_.string(); }

    std::filesystem::path ports_;
    std::vector<std::unique_ptr<SimulatedDevice>> devices_;
};
