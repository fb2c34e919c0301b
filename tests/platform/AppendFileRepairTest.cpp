// A record that goes in partly, under a file-size limit, is cut off again;
// what another writer appended meanwhile must never go with it. The moment
// between the write and its repair is held open, so that the other writer
// comes in exactly there.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "platform/AppendFile.h"
#include "platform/FileSizeLimit.h"
#include "tests/support/TestFolders.h"

namespace {

std::string Text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

int readyPipe = -1;

void TellReadyAndPause() {
    const char ready = 'r';
    (void)!write(readyPipe, &ready, 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
}

// Tier of AppendFileRepair: unit
TEST(AppendFileRepair, NeverRemovesWhatAnotherWriterAppended) {
    const std::string kept = "{\"kept\":\"earlier\"}\n";
    const std::string cutShort = "{\"record\":\"that the file-size limit cuts short\"}\n";
    const std::string other = "{\"record\":\"of the other writer\"}\n";
    struct Case {
        const char* other;
        bool takesTheTurn;  // another of the tool's processes, or a program that takes no lock
        std::string expected;
    };
    // A writer that takes no turn appended behind the fragment: the fragment
    // stays rather than take the other's record with it.
    const Case cases[] = {{"the tool", true, kept + other},
                          {"another program", false, kept + cutShort.substr(0, 10) + other}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.other);
        TestFolder folder;
        const std::string path = (folder.Root() / "log").string();
        std::ofstream(path) << kept;
        int ends[2];
        ASSERT_EQ(pipe(ends), 0);
        const pid_t writer = fork();
        if (writer == 0) {
            close(ends[0]);
            readyPipe = ends[1];
            LetWritesFailAtFileSizeLimit();
            const rlimit limit{kept.size() + 10, RLIM_INFINITY};
            setrlimit(RLIMIT_FSIZE, &limit);
            AppendFile log;
            std::string error;
            if (!log.Open(path.c_str(), error, AppendFile::Readers::Shared)) _exit(2);
            AppendFile::beforeRepair = TellReadyAndPause;
            _exit(log.Append(cutShort.data(), cutShort.size()) ? 3 : 0);
        }
        close(ends[1]);
        char ready = 0;
        ASSERT_EQ(read(ends[0], &ready, 1), 1);
        close(ends[0]);
        if (c.takesTheTurn) {
            AppendFile log;
            std::string error;
            ASSERT_TRUE(log.Open(path.c_str(), error, AppendFile::Readers::Shared)) << error;
            EXPECT_TRUE(log.Append(other.data(), other.size()));
        } else {
            const int fd = open(path.c_str(), O_WRONLY | O_APPEND);
            EXPECT_EQ(write(fd, other.data(), other.size()), static_cast<ssize_t>(other.size()));
            close(fd);
        }
        int status = -1;
        waitpid(writer, &status, 0);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(Text(path), c.expected);
    }
}

}  // namespace
