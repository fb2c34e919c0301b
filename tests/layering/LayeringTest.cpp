// Every include of the tool's sources against the table of who may include
// whom (layers.txt): the whole tree is on every target's include path, so an
// include that reaches up a layer, or into another folder's private headers,
// builds without a word unless this says so.

#include <gtest/gtest.h>

#include <fstream>

#include "tests/layering/LayerRules.h"
#include "tests/support/TestFolders.h"

namespace {

std::string Listed(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

LayerRules RulesFrom(const std::string& text) {
    LayerRules rules;
    std::string problem;
    EXPECT_TRUE(ReadLayerRules(text, rules, problem)) << problem;
    return rules;
}

void Write(const TestFolder& tree, const std::string& file, const std::string& text) {
    tree.Make(std::filesystem::path(file).parent_path());
    std::ofstream(tree.Root() / file) << text;
}

}  // namespace

TEST(Layering, TheToolKeepsItsLayers) {
    const std::filesystem::path root = VELKO_SOURCE_DIR;
    const LayerRules rules = RulesFrom(FileText(root / "layers.txt"));
    ASSERT_FALSE(rules.uses.empty()) << "layers.txt holds no rule";
    const std::vector<std::string> breaks = FindLayeringBreaks(root, rules);
    EXPECT_TRUE(breaks.empty()) << "includes that break layers.txt:\n" << Listed(breaks);
}

// A small tree in which every kind of include appears once allowed and once
// not: exactly the forbidden ones are named, with their file and line.
TEST(Layering, EachIncludeThatBreaksARuleIsNamedWithItsFileAndLine) {
    const LayerRules rules = RulesFrom(R"(
platform uses
link uses platform
ui uses link platform      # the window
ui/qt uses ui link platform
cli uses link platform
platform/posix private to platform
<Q*> only in ui/qt
<unistd.h> <sys/*> only in platform
)");
    TestFolder tree;
    Write(tree, "platform/Port.h", "#include \"platform/posix/Port.h\"\n");
    Write(tree, "platform/posix/Port.h", "");
    Write(tree, "platform/posix/Port.cpp",
          "#include <unistd.h>\n#include <sys/ioctl.h>\n#include \"platform/Port.h\"\n");
    Write(tree, "platform/Clock.cpp", "// reads the clock\n#include <chrono>\n#include \"link/Link.h\"\n");
    Write(tree, "link/Link.h", "#pragma once\n#include \"platform/Port.h\"\n  #  include <sys/types.h>\n");
    Write(tree, "link/Link.cpp", "#include \"Link.h\"\n#include \"../platform/posix/Port.h\"\n");
    Write(tree, "ui/Unit.cpp", "#include \"link/Link.h\"\n#include \"ui/qt/Forms.h\"\n#include <QWidget>\n");
    Write(tree, "ui/qt/Forms.h", "#include <QWidget>\n#include \"ui/Unit.h\"\n#include \"link/Link.h\"\n");
    Write(tree, "cli/Main.cpp", "#include \"tests/support/Display.h\"\n#include \"ui/Unit.h\"\n");
    Write(tree, "cli/notes.txt", "#include \"ui/Unit.h\"\n");

    EXPECT_EQ(Listed(FindLayeringBreaks(tree.Root(), rules)),
              "cli/Main.cpp:1: includes \"tests/support/Display.h\", which is in none of the table's folders\n"
              "cli/Main.cpp:2: includes \"ui/Unit.h\", but cli uses link platform only\n"
              "link/Link.cpp:2: includes \"../platform/posix/Port.h\", which is private to platform\n"
              "link/Link.h:3: includes <sys/types.h>, which is for platform only\n"
              "platform/Clock.cpp:3: includes \"link/Link.h\", but platform uses no other folder\n"
              "ui/Unit.cpp:2: includes \"ui/qt/Forms.h\", but ui uses link platform only\n"
              "ui/Unit.cpp:3: includes <QWidget>, which is for ui/qt only\n");
}

TEST(Layering, ATableLineThatIsNoRuleIsRefused) {
    struct Case {
        const char* table;
        const char* problem;
    };
    const Case cases[] = {
        {"platform uses\nlink needs platform\n", "line 2 is no rule: link needs platform"},
        {"platform uses\nplatform/posix private platform\n", "line 2 is no rule: platform/posix private platform"},
        {"ui uses\n<Q*> only in\n", "line 2 is no rule: <Q*> only in"},
        {"ui uses\nQt only in ui\n", "line 2 is no rule: Qt only in ui"},
        {"platform uses\nlink uses platfrom\n", "the folder platfrom is named but has no \"uses\" rule"},
        {"platform uses\nplatform/posix private to platfrom\n",
         "the folder platfrom is named but has no \"uses\" rule"},
    };
    for (const Case& c : cases) {
        LayerRules rules;
        std::string problem;
        EXPECT_FALSE(ReadLayerRules(c.table, rules, problem)) << c.table;
        EXPECT_EQ(problem, c.problem);
    }
}
