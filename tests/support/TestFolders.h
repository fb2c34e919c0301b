#pragma once
// Folders under the names users' files really live in: letters of other
// scripts, and paths longer than Windows' classic limit of 260 characters.
// Paths cross to the code under test as UTF-8, as the tool keeps them.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <system_error>
#include <vector>

// A path as UTF-8 text.
inline std::string Utf8(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// What a file holds, byte for byte; empty when it cannot be read.
inline std::string FileText(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

// A fresh folder in the temporary folder, removed with what it holds.
class TestFolder {
public:
    TestFolder()
        : root_(std::filesystem::temp_directory_path() /
                ("velko-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()))) {
        std::filesystem::create_directories(root_);
    }
    ~TestFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    TestFolder(const TestFolder&) = delete;
    TestFolder& operator=(const TestFolder&) = delete;

    const std::filesystem::path& Root() const { return root_; }

    // A folder inside, made with its parents.
    std::filesystem::path Make(const std::filesystem::path& relative) const {
        const std::filesystem::path folder = root_ / relative;
        std::filesystem::create_directories(folder);
        return folder;
    }

private:
    std::filesystem::path root_;
};

// Cyrillic and Chinese letters, a space and an accent.
inline std::filesystem::path ForeignLettersFolderName() { return std::filesystem::path(u8"прошивка 固件 é"); }

// Six nested folders of 50 letters: 300 characters below any folder.
inline std::filesystem::path LongFolderName() {
    std::filesystem::path name;
    for (char letter = 'a'; letter < 'g'; ++letter) name /= std::string(50, letter);
    return name;
}

// The folders a file of a test may be in: plain, named in other scripts, and
// too long for the classic limit. A test's parameter, named by `name`.
struct FolderCase {
    const char* name;
    std::filesystem::path folder;  // relative to a TestFolder
};

inline void PrintTo(const FolderCase& folderCase, std::ostream* out) { *out << folderCase.name; }

inline std::vector<FolderCase> FolderCases() {
    return {{"Plain", {}},
            {"NamedInOtherScripts", ForeignLettersFolderName()},
            {"LongerThan260Characters", LongFolderName()}};
}

// The test's name for a FolderCase parameter (for INSTANTIATE_TEST_SUITE_P).
struct FolderCaseName {
    template <class ParamInfo>
    std::string operator()(const ParamInfo& info) const {
        return info.param.name;
    }
};
