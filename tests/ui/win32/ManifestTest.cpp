// The application manifest of velko-firmware.exe, read back from the
// program's resources as Windows reads it, entry by entry. An entry in the
// wrong XML namespace is ignored by Windows without a word, so each is
// checked with its namespace. And the version both programs show in their
// Properties, read as Explorer reads it.

#include <gtest/gtest.h>

#include "platform/WindowsHeader.h"

#include <winver.h>

#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "platform/BuildVersion.h"

namespace {

// A program of the tool, beside this test program in the build folder.
std::wstring ToolPath(const std::wstring& program = L"velko-firmware.exe") {
    wchar_t own[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, own, MAX_PATH);
    std::wstring path(own);
    return path.substr(0, path.find_last_of(L"\\/") + 1) + program;
}

class ToolModule {
public:
    ToolModule() : module_(LoadLibraryExW(ToolPath().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE)) {}
    ~ToolModule() {
        if (module_ != nullptr) FreeLibrary(module_);
    }
    ToolModule(const ToolModule&) = delete;
    ToolModule& operator=(const ToolModule&) = delete;
    HMODULE Handle() const { return module_; }

private:
    HMODULE module_;
};

// The names (numbers) of the program's resources of a type.
std::vector<ULONG_PTR> ResourceIds(HMODULE module, LPCWSTR type) {
    std::vector<ULONG_PTR> ids;
    EnumResourceNamesW(
        module, type,
        [](HMODULE, LPCWSTR, LPWSTR name, LONG_PTR found) -> BOOL {
            reinterpret_cast<std::vector<ULONG_PTR>*>(found)->push_back(reinterpret_cast<ULONG_PTR>(name));
            return TRUE;
        },
        reinterpret_cast<LONG_PTR>(&ids));
    return ids;
}

std::string ManifestText(HMODULE module) {
    const HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
    if (found == nullptr) return {};
    const auto* bytes = static_cast<const char*>(LockResource(LoadResource(module, found)));
    return std::string(bytes, SizeofResource(module, found));
}

// One element of the manifest: its attributes and its text.
struct Element {
    std::map<std::string, std::string> attributes;
    std::string text;
};

// Every element of that name, in order: empty, with text, or holding
// others (whose text is then left empty).
std::vector<Element> Elements(const std::string& xml, const std::string& name) {
    std::vector<Element> found;
    const std::regex element("<" + name + R"(\b([^>]*?)(/>|>([^<]*)</)" + name + ">|>)");
    const std::regex attribute(R"re(([A-Za-z:]+)="([^"]*)")re");
    for (auto match = std::sregex_iterator(xml.begin(), xml.end(), element); match != std::sregex_iterator(); ++match) {
        Element entry;
        const std::string attributes = (*match)[1];
        for (auto pair = std::sregex_iterator(attributes.begin(), attributes.end(), attribute);
             pair != std::sregex_iterator(); ++pair)
            entry.attributes[(*pair)[1]] = (*pair)[2];
        entry.text = (*match)[3];
        found.push_back(entry);
    }
    return found;
}

const char kWindowsSettings2005[] = "http://schemas.microsoft.com/SMI/2005/WindowsSettings";
const char kWindowsSettings2016[] = "http://schemas.microsoft.com/SMI/2016/WindowsSettings";

class Manifest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(tool_.Handle(), nullptr) << "velko-firmware.exe is not beside the test";
        xml_ = ManifestText(tool_.Handle());
        ASSERT_FALSE(xml_.empty()) << "no manifest resource 1";
    }

    // The one element of that name.
    Element Only(const std::string& name) {
        const std::vector<Element> found = Elements(xml_, name);
        EXPECT_EQ(found.size(), 1u) << name;
        return found.empty() ? Element{} : found.front();
    }

    ToolModule tool_;
    std::string xml_;
};

// Tier of Manifest: window
TEST_F(Manifest, IsTheOneWindowsReadsAtStartAndItTakesIt) {
    EXPECT_EQ(ResourceIds(tool_.Handle(), MAKEINTRESOURCEW(24)), std::vector<ULONG_PTR>{1});
    EXPECT_EQ(ResourceIds(tool_.Handle(), MAKEINTRESOURCEW(14)).size(), 1u);  // the icon group
    EXPECT_EQ(ResourceIds(tool_.Handle(), MAKEINTRESOURCEW(16)).size(), 1u);  // the version

    // Windows' own reader builds an activation context from it.
    const std::wstring path = ToolPath();
    ACTCTXW context{};
    context.cbSize = sizeof context;
    context.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
    context.lpSource = path.c_str();
    context.lpResourceName = MAKEINTRESOURCEW(1);
    const HANDLE activation = CreateActCtxW(&context);
    ASSERT_NE(activation, INVALID_HANDLE_VALUE) << "error " << GetLastError();
    ReleaseActCtx(activation);
}

TEST_F(Manifest, NamesTheToolAndAsksForTheThemedControls) {
    const std::vector<Element> identities = Elements(xml_, "assemblyIdentity");
    ASSERT_EQ(identities.size(), 2u);
    EXPECT_EQ(identities[0].attributes, (std::map<std::string, std::string>{{"type", "win32"},
                                                                            {"name", "VELKO.Firmware1Z10"},
                                                                            {"version", "1.0.0.0"},
                                                                            {"processorArchitecture", "amd64"}}));
    EXPECT_EQ(identities[1].attributes,
              (std::map<std::string, std::string>{{"type", "win32"},
                                                  {"name", "Microsoft.Windows.Common-Controls"},
                                                  {"version", "6.0.0.0"},
                                                  {"processorArchitecture", "*"},
                                                  {"publicKeyToken", "6595b64144ccf1df"},
                                                  {"language", "*"}}));
    // The dependency is where Windows looks for it.
    EXPECT_TRUE(std::regex_search(
        xml_, std::regex(R"(<dependency>\s*<dependentAssembly>\s*<assemblyIdentity[^>]*Common-Controls)")));
}

TEST_F(Manifest, RunsWithTheUsersRights) {
    EXPECT_EQ(Only("trustInfo").attributes.at("xmlns"), "urn:schemas-microsoft-com:asm.v3");
    EXPECT_EQ(Only("requestedExecutionLevel").attributes,
              (std::map<std::string, std::string>{{"level", "asInvoker"}, {"uiAccess", "false"}}));
}

TEST_F(Manifest, IsMadeForWindows7To11) {
    EXPECT_EQ(Only("compatibility").attributes.at("xmlns"), "urn:schemas-microsoft-com:compatibility.v1");
    std::set<std::string> systems;
    for (const Element& os : Elements(xml_, "supportedOS")) systems.insert(os.attributes.at("Id"));
    EXPECT_EQ(systems, (std::set<std::string>{
                           "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",  // 7
                           "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",  // 8
                           "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",  // 8.1
                           "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",  // 10 and 11
                       }));
}

TEST_F(Manifest, ScalesItselfPerMonitorAndTakesLongPaths) {
    EXPECT_EQ(Only("windowsSettings").attributes.size(), 0u);
    const Element dpiAware = Only("dpiAware");
    EXPECT_EQ(dpiAware.attributes.at("xmlns"), kWindowsSettings2005);
    EXPECT_EQ(dpiAware.text, "true/pm");  // 8.1: per monitor; 7 and 8: the system's DPI
    const Element dpiAwareness = Only("dpiAwareness");
    EXPECT_EQ(dpiAwareness.attributes.at("xmlns"), kWindowsSettings2016);
    EXPECT_EQ(dpiAwareness.text, "PerMonitorV2, PerMonitor");  // the first one Windows knows counts
    const Element longPaths = Only("longPathAware");
    EXPECT_EQ(longPaths.attributes.at("xmlns"), kWindowsSettings2016);
    EXPECT_EQ(longPaths.text, "true");
    // The paths cross to Windows as UTF-16: the ANSI code page is left alone.
    EXPECT_TRUE(Elements(xml_, "activeCodePage").empty());
}

// Tier of VersionResource: unit
TEST(VersionResource, NamesTheBuildAsMinusVDoes) {
    // The release's numbers, "1.0.0" of "1.0.0+g1a2b3c4d5e6f", in the numeric fields.
    const std::string version = VELKO_VERSION;
    std::smatch release;
    ASSERT_TRUE(std::regex_search(version, release, std::regex(R"(^(\d+)\.(\d+)\.(\d+)\+)"))) << version;
    const DWORD high = std::stoul(release[1]) << 16 | std::stoul(release[2]);
    const DWORD low = std::stoul(release[3]) << 16;
    for (const std::string program : {"velko-firmware.exe", "velko-firmware-cli.exe"}) {
        SCOPED_TRACE(program);
        const std::wstring path = ToolPath(std::wstring(program.begin(), program.end()));
        std::vector<char> info(GetFileVersionInfoSizeW(path.c_str(), nullptr));
        ASSERT_FALSE(info.empty()) << "no version resource, error " << GetLastError();
        ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, static_cast<DWORD>(info.size()), info.data()));

        VS_FIXEDFILEINFO* fixed = nullptr;
        UINT size = 0;
        ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &size));
        EXPECT_EQ(fixed->dwFileVersionMS, high);
        EXPECT_EQ(fixed->dwFileVersionLS, low);
        EXPECT_EQ(fixed->dwProductVersionMS, high);
        EXPECT_EQ(fixed->dwProductVersionLS, low);
        for (const wchar_t* field : {L"\\StringFileInfo\\040904B0\\FileVersion",
                                     L"\\StringFileInfo\\040904B0\\ProductVersion"}) {
            wchar_t* text = nullptr;
            ASSERT_TRUE(VerQueryValueW(info.data(), field, reinterpret_cast<void**>(&text), &size));
            EXPECT_EQ(std::wstring(text), std::wstring(version.begin(), version.end()));
        }
    }
}

}  // namespace
