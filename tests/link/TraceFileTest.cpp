// The trace's file on a POSIX system: what name it may have, and a file that
// stops growing (a file-size limit, as a full disk) ends the trace, never
// the tool.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "link/Trace.h"
#include "platform/FileSizeLimit.h"
#include "tests/support/TestFolders.h"

namespace {

class TraceFileOnDisk : public ::testing::Test {
protected:
    TestFolder temporary;
    const std::string folder = temporary.Root().string();

    void TearDown() override { EndTrace(); }

    std::string File(const std::string& name, mode_t mode, const std::string& text = "held\n") {
        const std::string path = folder + "/" + name;
        std::ofstream(path) << text;
        chmod(path.c_str(), mode);
        return path;
    }
};

// Tier of TraceFileOnDisk: unit
// A trace shows what went to the device: it never goes through a link
// planted under its name, nor into a file another user owns; a file of the
// user's own that others may read (made with touch, say) is closed to them
// and used. The reason goes to standard error.
TEST_F(TraceFileOnDisk, IsRefusedThroughALinkOrForAFileNotTheUsers) {
    const std::string own = File("own", 0600);
    const std::string link = folder + "/link";
    const std::string dangling = folder + "/dangling";
    ASSERT_EQ(symlink(own.c_str(), link.c_str()), 0);
    ASSERT_EQ(symlink((folder + "/missing").c_str(), dangling.c_str()), 0);
    const std::string fifo = folder + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        std::string path;
        std::string reason;
    };
    std::vector<Case> cases = {
        {link, "it is a symbolic link; name the file itself"},
        {dangling, "it is a symbolic link; name the file itself"},
        {fifo, "not a regular file"},
    };
    if (geteuid() == 0) {
        const std::string foreign = File("foreign", 0600);
        ASSERT_EQ(chown(foreign.c_str(), 65534, 65534), 0);
        cases.push_back({foreign, "it belongs to another user (nobody)"});
    }
    for (const Case& refused : cases) {
        SCOPED_TRACE(refused.path);
        std::string error;
        EXPECT_FALSE(StartTrace(refused.path.c_str(), error));
        EXPECT_EQ(error, refused.reason);
        EXPECT_FALSE(TraceEnabled);
    }
    EXPECT_EQ(FileText(own), "held\n");
    EXPECT_NE(access((folder + "/missing").c_str(), F_OK), 0);

    std::string error;
    EXPECT_TRUE(StartTrace(own.c_str(), error)) << error;
    for (const mode_t mode : {0644, 0660, 0602, 0666}) {
        SCOPED_TRACE(mode);
        const std::string touched = File("touched-" + std::to_string(mode), mode);
        EXPECT_TRUE(StartTrace(touched.c_str(), error)) << error;
        TraceNote("taken");
        EndTrace();
        struct stat info {};
        ASSERT_EQ(stat(touched.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0600u);
        EXPECT_EQ(FileText(touched).rfind("held\n", 0), 0u);
        EXPECT_NE(FileText(touched).find(" # taken\n"), std::string::npos);
    }
    // A new one is the user's alone whatever the umask.
    const mode_t umaskBefore = umask(0);
    const std::string fresh = folder + "/fresh";
    EXPECT_TRUE(StartTrace(fresh.c_str(), error)) << error;
    umask(umaskBefore);
    struct stat info {};
    ASSERT_EQ(stat(fresh.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
}

// Under a file-size limit (ulimit -f) the trace takes the lines that fit
// whole and closes with a '!' line where that fits too; the process goes on.
TEST_F(TraceFileOnDisk, AFileSizeLimitEndsTheTraceWithAFaultLineNotTheProcess) {
    constexpr int kNotes = 6000;  // about 130 KiB of lines, flushed as they fill 64 KiB
    const std::string closing = " ! trace ends here: the file cannot grow (a full disk or a file-size limit)";
    struct Case {
        rlim_t limit;
        bool closingFits;
    };
    const Case cases[] = {{0, false}, {40, false}, {200, true}, {50000, true}, {70000, true}};
    for (const Case& limited : cases) {
        SCOPED_TRACE(limited.limit);
        const std::string path = File("limited-" + std::to_string(limited.limit), 0600, "");
        const pid_t tool = fork();
        ASSERT_GE(tool, 0);
        if (tool == 0) {
            LetWritesFailAtFileSizeLimit();
            const rlimit limit{limited.limit, RLIM_INFINITY};
            std::string error;
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0 || !StartTrace(path.c_str(), error)) _exit(2);
            for (int note = 0; note < kNotes; ++note) TraceNote("note " + std::to_string(note));
            EndTrace();
            _exit(0);
        }
        int status = -1;
        ASSERT_EQ(waitpid(tool, &status, 0), tool);
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
        ASSERT_EQ(WEXITSTATUS(status), 0);

        const std::string written = FileText(path);
        EXPECT_LE(written.size(), limited.limit);
        EXPECT_TRUE(written.empty() || written.back() == '\n');
        std::vector<std::string> lines;
        for (size_t at = 0; at < written.size(); at = written.find('\n', at) + 1)
            lines.push_back(written.substr(at, written.find('\n', at) - at));
        ASSERT_EQ(!lines.empty() && lines.back().find(closing) != std::string::npos, limited.closingFits)
            << (lines.empty() ? "" : lines.back());
        // Before it, the notes in order, each whole.
        for (size_t i = 0; i + (limited.closingFits ? 1 : 0) < lines.size(); ++i)
            EXPECT_EQ(lines[i].substr(lines[i].find(' ')), " # note " + std::to_string(i));
        // As much as fits, within a line of the limit (and of the closing
        // line's room); without the closing line, the lines that fit.
        EXPECT_GT(written.size() + (limited.closingFits ? 30 : 16), limited.limit);
    }
}

// Several workers tracing into one file under one limit: each one's lines
// come whole and in order, with none lost while the file had room, and each
// part that stops short ends with that worker's own closing line.
TEST_F(TraceFileOnDisk, WorkersSharingAFileUnderALimitEachEndTheirPart) {
    constexpr int kWorkers = 4;
    constexpr int kNotes = 6000;  // about 150 KiB each
    const std::string closing = "! trace ends here: the file cannot grow (a full disk or a file-size limit)";
    for (const rlim_t limit : {rlim_t{1000}, rlim_t{250000}, rlim_t{4000000}}) {
        SCOPED_TRACE(limit);
        const std::string path = File("shared-" + std::to_string(limit), 0600, "");
        std::vector<pid_t> workers;
        for (int worker = 0; worker < kWorkers; ++worker) {
            const pid_t pid = fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                LetWritesFailAtFileSizeLimit();
                const rlimit limited{limit, RLIM_INFINITY};
                std::string error;
                if (setrlimit(RLIMIT_FSIZE, &limited) != 0 || !StartTrace(path.c_str(), error)) _exit(2);
                SetTraceSource("COM" + std::to_string(worker + 1), kWorkers);
                for (int note = 0; note < kNotes; ++note) TraceNote("note " + std::to_string(note));
                EndTrace();
                _exit(0);
            }
            workers.push_back(pid);
        }
        for (const pid_t pid : workers) {
            int status = -1;
            ASSERT_EQ(waitpid(pid, &status, 0), pid);
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }

        const std::string written = FileText(path);
        EXPECT_LE(written.size(), limit);
        EXPECT_TRUE(written.empty() || written.back() == '\n');
        std::map<std::string, int> notesOf;
        std::map<std::string, bool> closedOf;
        for (size_t at = 0; at < written.size(); at = written.find('\n', at) + 1) {
            std::istringstream words(written.substr(at, written.find('\n', at) - at));
            std::string time, port, rest;
            words >> time >> port;
            std::getline(words, rest);
            SCOPED_TRACE(port + rest);
            ASSERT_FALSE(closedOf[port]) << "a line after the closing line";
            if (rest == " " + closing)
                closedOf[port] = true;
            else
                ASSERT_EQ(rest, " # note " + std::to_string(notesOf[port]++));
        }
        for (int worker = 0; worker < kWorkers; ++worker) {
            const std::string port = "COM" + std::to_string(worker + 1);
            EXPECT_TRUE(notesOf[port] == kNotes || closedOf[port]) << port << " lost lines: " << notesOf[port];
            EXPECT_EQ(closedOf[port], notesOf[port] < kNotes) << port;
        }
    }
}

}  // namespace
