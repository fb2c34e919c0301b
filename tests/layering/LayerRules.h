#pragma once
// The table of who may include whom (layers.txt at the root of the sources)
// and the includes of the tool's sources that break it.

#include <filesystem>
#include <string>
#include <vector>

struct LayerRules {
    // A folder's quoted includes may name these folders, and its own.
    struct Uses {
        std::string folder;
        std::vector<std::string> folders;
    };
    // The headers in `folder` are included from `owner` only.
    struct Private {
        std::string folder;
        std::string owner;
    };
    // System headers matching `patterns` are included from `folders` only.
    struct SystemHeaders {
        std::vector<std::string> patterns;
        std::vector<std::string> folders;
    };
    std::vector<Uses> uses;
    std::vector<Private> privates;
    std::vector<SystemHeaders> systemHeaders;
};

// Reads the table's text; false, with the line at fault in `problem`, for a
// line that is no rule.
bool ReadLayerRules(const std::string& text, LayerRules& rules, std::string& problem);

// Every include in the sources of the table's folders under `root` that
// breaks a rule, as "file:line: what it includes and the rule it breaks".
std::vector<std::string> FindLayeringBreaks(const std::filesystem::path& root, const LayerRules& rules);
