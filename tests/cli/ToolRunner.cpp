// The command line's tests' runner of the tool, and their readers of its output.

#include "tests/cli/ToolRunner.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "image/BuiltInImage.h"
#include "image/ImageTable.h"
#include "image/Sha256.h"
#include "link/BootloaderCommands.h"
#include "tests/support/ExpectedRequests.h"
#include "tests/support/JsonReading.h"
#include "tests/support/TestFolders.h"

extern char** environ;

std::string RunningTool::Err() const { return FileText(errPath); }

std::vector<pid_t> RunningTool::Workers() const {
    std::ifstream children("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
    std::vector<pid_t> pids;
    for (pid_t child; children >> child;) pids.push_back(child);
    return pids;
}

// Waits for the tool to end. `prepare` runs in the tool's process before it
// starts (a process limit, another user).
ToolRun RunTool(const Arguments& arguments, const std::string& comDir, const Arguments& environment,
                const std::function<void(const RunningTool&)>& meanwhile, Stream outStream, Stream errStream,
                const std::function<void()>& prepare) {
    char outPath[] = "/tmp/velko-cli-out-XXXXXX";
    char errPath[] = "/tmp/velko-cli-err-XXXXXX";
    const int out = mkstemp(outPath);
    const int err = mkstemp(errPath);
    // What each stream is given.
    std::vector<int> opened;
    auto target = [&](Stream stream, int captured) {
        int ends[2];
        switch (stream) {
        case Stream::Captured: return captured;
        case Stream::Closed: return -1;
        case Stream::Full: opened.push_back(open("/dev/full", O_WRONLY | O_CLOEXEC)); return opened.back();
        case Stream::Gone:
            if (pipe2(ends, O_CLOEXEC) != 0) return -1;
            close(ends[0]);
            opened.push_back(ends[1]);
            return ends[1];
        }
        return -1;
    };
    const int outTarget = target(outStream, out);
    const int errTarget = target(errStream, err);
    Arguments words{VELKO_TOOL_PATH};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    Arguments variables{"VELKO_COM_DIR=" + comDir};
    const auto overridden = [&](const std::string& variable) {
        const std::string name = variable.substr(0, variable.find('=') + 1);
        return name.rfind("VELKO_", 0) == 0 ||
               std::any_of(environment.begin(), environment.end(),
                           [&](const std::string& given) { return given.rfind(name, 0) == 0; });
    };
    for (char** variable = environ; *variable != nullptr; ++variable)
        if (!overridden(*variable)) variables.push_back(*variable);
    variables.insert(variables.end(), environment.begin(), environment.end());
    std::vector<char*> envp;
    for (std::string& variable : variables) envp.push_back(variable.data());
    envp.push_back(nullptr);
    ToolRun run;
    const pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        for (const auto& [from, to] : {std::pair{outTarget, STDOUT_FILENO}, std::pair{errTarget, STDERR_FILENO}})
            if (from < 0)
                close(to);
            else
                dup2(from, to);
        if (prepare) prepare();
        execve(VELKO_TOOL_PATH, argv.data(), envp.data());
        _exit(127);
    }
    if (pid > 0) {
        setpgid(pid, pid);  // before the test signals the group, whichever runs first
        for (int fd : opened) close(fd);
        opened.clear();
        if (meanwhile) meanwhile({pid, errPath});
        int status = 0;
        waitpid(pid, &status, 0);
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    for (int fd : opened) close(fd);
    close(out);
    close(err);
    run.out = FileText(outPath);
    run.err = FileText(errPath);
    unlink(outPath);
    unlink(errPath);
    return run;
}

std::map<std::string, std::string> JsonFields(const std::string& line) {
    JsonValue object;
    if (!ReadJson(line, object) || object.kind != JsonValue::Kind::Object) return {};
    std::map<std::string, std::string> fields;
    for (const auto& [key, value] : object.fields)
        fields[key] = value.kind == JsonValue::Kind::String ? value.text : value.written;
    return fields;
}

std::string Unwrapped(std::string text) {
    for (size_t at; (at = text.find("\n  ")) != std::string::npos;) text.replace(at, 3, " ");
    return text;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::string BuiltInDigest() {
    ClearImage();
    LoadImageFromMemo(BuiltInImageLines{});
    Sha256 hash;
    const auto add = [&](const PassPlan& plan, uint8_t command, uint8_t count) {
        for (const SentBlock& block : plan.blocks) {
            const uint8_t head[5] = {command, count, static_cast<uint8_t>(block.address),
                                     static_cast<uint8_t>(block.address >> 8),
                                     static_cast<uint8_t>(block.address >> 16)};
            hash.Add(head, sizeof head);
            hash.Add(block.bytes, sizeof block.bytes);
        }
    };
    add(PlanProgramPass(), kCommandWriteProgram, 1);
    add(PlanEepromPass(), kCommandWriteEeprom, 8);
    return HexDigest(hash.Finish());
}
