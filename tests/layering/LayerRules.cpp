#include "tests/layering/LayerRules.h"

#include <algorithm>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

std::vector<std::string> Words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

std::string Joined(const std::vector<std::string>& words) {
    std::string text;
    for (const std::string& word : words) text += (text.empty() ? "" : " ") + word;
    return text;
}

// '*' stands for any letters, '/' among them.
bool Matches(const char* pattern, const char* text) {
    if (*pattern == '\0') return *text == '\0';
    if (*pattern == '*') return Matches(pattern + 1, text) || (*text != '\0' && Matches(pattern, text + 1));
    return *pattern == *text && Matches(pattern + 1, text + 1);
}

// Whether `path` ("ui/qt/QtForms.cpp") lies in `folder` ("ui/qt", or "ui").
bool InFolder(const std::string& path, const std::string& folder) {
    return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/';
}

bool InAnyFolder(const std::string& path, const std::vector<std::string>& folders) {
    return std::any_of(folders.begin(), folders.end(),
                       [&](const std::string& folder) { return InFolder(path, folder); });
}

// The longest folder with a "uses" rule that holds `path`; null for none.
const LayerRules::Uses* FolderOf(const std::string& path, const LayerRules& rules) {
    const LayerRules::Uses* found = nullptr;
    for (const LayerRules::Uses& rule : rules.uses)
        if (InFolder(path, rule.folder) && (!found || rule.folder.size() > found->folder.size())) found = &rule;
    return found;
}

bool IsDeclared(const std::string& folder, const LayerRules& rules) {
    return std::any_of(rules.uses.begin(), rules.uses.end(),
                       [&](const LayerRules::Uses& rule) { return rule.folder == folder; });
}

// A folder that a rule names but no "uses" rule declares: a slip of the pen
// that would leave files unchecked.
std::string UndeclaredFolder(const LayerRules& rules) {
    std::vector<std::string> named;
    for (const LayerRules::Uses& rule : rules.uses) named.insert(named.end(), rule.folders.begin(), rule.folders.end());
    for (const LayerRules::Private& rule : rules.privates) named.push_back(rule.owner);
    for (const LayerRules::SystemHeaders& rule : rules.systemHeaders)
        named.insert(named.end(), rule.folders.begin(), rule.folders.end());
    for (const std::string& folder : named)
        if (!IsDeclared(folder, rules)) return folder;
    return {};
}

// "<windows.h>", "<sys/*>": a system header's name, or a pattern of names.
bool IsSystemHeader(const std::string& word) { return word.size() > 2 && word.front() == '<' && word.back() == '>'; }

struct Include {
    int line;
    bool system;  // <name> rather than "name"
    std::string name;
};

// The #include lines of a source, with their numbers.
std::vector<Include> IncludesOf(const fs::path& file) {
    std::ifstream in(file);
    std::vector<Include> includes;
    std::string text;
    for (int line = 1; std::getline(in, text); ++line) {
        std::string::size_type at = text.find_first_not_of(" \t");
        if (at == std::string::npos || text[at] != '#') continue;
        at = text.find_first_not_of(" \t", at + 1);
        if (at == std::string::npos || text.compare(at, 7, "include") != 0) continue;
        at = text.find_first_not_of(" \t", at + 7);
        if (at == std::string::npos || (text[at] != '"' && text[at] != '<')) continue;
        const char close = text[at] == '"' ? '"' : '>';
        const std::string::size_type end = text.find(close, at + 1);
        if (end == std::string::npos) continue;
        includes.push_back({line, close == '>', text.substr(at + 1, end - at - 1)});
    }
    return includes;
}

// The project path a quoted include names: beside the including file when
// such a file is there, else from the root of the sources, where the
// build's include path starts.
std::string Resolved(const fs::path& root, const std::string& file, const std::string& name) {
    const fs::path beside = (fs::path(file).parent_path() / name).lexically_normal();
    if (fs::exists(root / beside)) return beside.generic_string();
    return fs::path(name).lexically_normal().generic_string();
}

// C++ sources and headers, and the resource scripts the compiler's
// preprocessor reads (also as templates, "name.rc.in").
bool IsSource(const fs::path& path) {
    fs::path name = path.filename();
    if (name.extension() == ".in") name = name.stem();
    const std::string kind = name.extension().string();
    return kind == ".h" || kind == ".hpp" || kind == ".cpp" || kind == ".cc" || kind == ".c" || kind == ".rc";
}

std::vector<std::string> SourcesIn(const fs::path& root, const LayerRules& rules) {
    std::vector<std::string> files;
    for (const LayerRules::Uses& rule : rules.uses) {
        if (!fs::is_directory(root / rule.folder)) continue;
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root / rule.folder))
            if (entry.is_regular_file() && IsSource(entry.path()))
                files.push_back(entry.path().lexically_relative(root).generic_string());
    }
    std::sort(files.begin(), files.end());
    files.erase(std::unique(files.begin(), files.end()), files.end());
    return files;
}

}  // namespace

bool ReadLayerRules(const std::string& text, LayerRules& rules, std::string& problem) {
    std::istringstream in(text);
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        const std::vector<std::string> words = Words(line.substr(0, line.find('#')));
        if (words.empty()) continue;
        const auto only = std::find(words.begin(), words.end(), "only");
        const bool headers = only != words.begin() && std::all_of(words.begin(), only, IsSystemHeader);
        if (words.size() >= 2 && words[1] == "uses") {
            rules.uses.push_back({words[0], {words.begin() + 2, words.end()}});
        } else if (words.size() == 4 && words[1] == "private" && words[2] == "to") {
            rules.privates.push_back({words[0], words[3]});
        } else if (headers && words.end() - only > 2 && only[1] == "in") {
            LayerRules::SystemHeaders rule{{}, {only + 2, words.end()}};
            for (auto word = words.begin(); word != only; ++word)
                rule.patterns.push_back(word->substr(1, word->size() - 2));
            rules.systemHeaders.push_back(rule);
        } else {
            problem = "line " + std::to_string(number) + " is no rule: " + Joined(words);
            return false;
        }
    }
    const std::string undeclared = UndeclaredFolder(rules);
    if (!undeclared.empty()) {
        problem = "the folder " + undeclared + " is named but has no \"uses\" rule";
        return false;
    }
    return true;
}

std::vector<std::string> FindLayeringBreaks(const fs::path& root, const LayerRules& rules) {
    std::vector<std::string> breaks;
    for (const std::string& file : SourcesIn(root, rules)) {
        const LayerRules::Uses& own = *FolderOf(file, rules);
        for (const Include& include : IncludesOf(root / file)) {
            const std::string where = file + ":" + std::to_string(include.line) + ": includes ";
            if (include.system) {
                for (const LayerRules::SystemHeaders& rule : rules.systemHeaders) {
                    const bool named = std::any_of(
                        rule.patterns.begin(), rule.patterns.end(),
                        [&](const std::string& pattern) { return Matches(pattern.c_str(), include.name.c_str()); });
                    if (named && !InAnyFolder(file, rule.folders))
                        breaks.push_back(where + "<" + include.name + ">, which is for " + Joined(rule.folders) +
                                         " only");
                }
                continue;
            }
            const std::string target = Resolved(root, file, include.name);
            const std::string quoted = "\"" + include.name + "\"";
            for (const LayerRules::Private& rule : rules.privates)
                if (InFolder(target, rule.folder) && !InFolder(file, rule.owner))
                    breaks.push_back(where + quoted + ", which is private to " + rule.owner);
            const LayerRules::Uses* theirs = FolderOf(target, rules);
            if (!theirs) {
                breaks.push_back(where + quoted + ", which is in none of the table's folders");
            } else if (theirs != &own &&
                       std::find(own.folders.begin(), own.folders.end(), theirs->folder) == own.folders.end()) {
                breaks.push_back(where + quoted + ", but " + own.folder + " uses " +
                                 (own.folders.empty() ? "no other folder" : Joined(own.folders) + " only"));
            }
        }
    }
    return breaks;
}
