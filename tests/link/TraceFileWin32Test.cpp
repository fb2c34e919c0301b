// The trace file on Windows: made for the user alone, under any name, at
// any length, and named through the environment in any letters.
//
// Wine keeps no security descriptor on a file: it turns the one a file is
// made with into Unix permissions and makes one up from those when asked
// (with SYSTEM in it). So the descriptor is checked as the tool hands it to
// CreateFileW, and the file's own as far as Wine keeps it: no one else is let in.

#include <gtest/gtest.h>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "link/Trace.h"
#include "platform/Environment.h"
#include "platform/WideText.h"
#include "tests/support/ImportHook.h"
#include "tests/support/TestFolders.h"

extern "C" decltype(&CreateFileW) __imp_CreateFileW;

namespace {

using Sid = std::vector<BYTE>;

Sid SidBytes(PSID sid) {
    const auto* bytes = static_cast<const BYTE*>(sid);
    return Sid(bytes, bytes + GetLengthSid(sid));
}

// The user this test runs as.
Sid UserSid() {
    HANDLE token = nullptr;
    OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token);
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<BYTE> user(size);
    GetTokenInformation(token, TokenUser, user.data(), size, &size);
    CloseHandle(token);
    return SidBytes(reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid);
}

Sid SystemSid() {
    BYTE sid[SECURITY_MAX_SID_SIZE] = {};
    DWORD size = sizeof sid;
    CreateWellKnownSid(WinLocalSystemSid, nullptr, sid, &size);
    return SidBytes(sid);
}

// Who may do what, as a security descriptor says: one "allowed" entry per
// SID with its access mask; nothing when it holds no access list, which
// would let everyone in.
struct Access {
    bool protectedFromInheritance = false;
    std::vector<std::pair<Sid, ACCESS_MASK>> allowed;
    int denied = 0;
};

std::optional<Access> AccessOf(PSECURITY_DESCRIPTOR descriptor) {
    if (descriptor == nullptr) return std::nullopt;
    Access access;
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    GetSecurityDescriptorControl(descriptor, &control, &revision);
    access.protectedFromInheritance = (control & SE_DACL_PROTECTED) != 0;
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    ACL* acl = nullptr;
    if (!GetSecurityDescriptorDacl(descriptor, &present, &acl, &defaulted) || !present || acl == nullptr)
        return std::nullopt;
    for (DWORD i = 0; i < acl->AceCount; ++i) {
        void* entry = nullptr;
        GetAce(acl, i, &entry);
        const auto* header = static_cast<const ACE_HEADER*>(entry);
        if (header->AceType == ACCESS_ALLOWED_ACE_TYPE) {
            const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
            const auto* sid = reinterpret_cast<const BYTE*>(&allowed->SidStart);
            access.allowed.emplace_back(SidBytes(const_cast<BYTE*>(sid)), allowed->Mask);
        } else if (header->AceType == ACCESS_DENIED_ACE_TYPE) {
            ++access.denied;
        }
    }
    return access;
}

std::optional<Access> AccessTo(const std::filesystem::path& file) {
    std::wstring path;
    if (!ToWidePath(Utf8(file).c_str(), path)) return std::nullopt;
    DWORD size = 0;
    GetFileSecurityW(path.c_str(), DACL_SECURITY_INFORMATION, nullptr, 0, &size);
    std::vector<BYTE> descriptor(size);
    if (size == 0 || !GetFileSecurityW(path.c_str(), DACL_SECURITY_INFORMATION, descriptor.data(), size, &size))
        return std::nullopt;
    return AccessOf(descriptor.data());
}

// The access the tool gives the files it makes, as it hands it to CreateFileW.
std::vector<std::optional<Access>> madeWith;
ImportHook<decltype(&CreateFileW)>* createHook = nullptr;

HANDLE WINAPI RecordCreateFileW(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                                DWORD disposition, DWORD flags, HANDLE model) {
    madeWith.push_back(security != nullptr ? AccessOf(security->lpSecurityDescriptor) : std::nullopt);
    if (security != nullptr) {
        EXPECT_FALSE(security->bInheritHandle) << "handed on to child processes";
    }
    return createHook->System()(name, access, share, security, disposition, flags, model);
}

class TraceFileOnWindows : public testing::TestWithParam<FolderCase> {
protected:
    void TearDown() override { EndTrace(); }
    TestFolder folder_;
};

INSTANTIATE_TEST_SUITE_P(Folders, TraceFileOnWindows, testing::ValuesIn(FolderCases()), FolderCaseName());

TEST_P(TraceFileOnWindows, IsMadeForTheUserAloneAndAppendedToLater) {
    const std::filesystem::path file = folder_.Make(GetParam().folder) / u8"трасса 追踪.log";
    std::string error;
    {
        ImportHook<decltype(&CreateFileW)> hook(__imp_CreateFileW, &RecordCreateFileW);
        createHook = &hook;
        madeWith.clear();
        ASSERT_TRUE(StartTrace(Utf8(file).c_str(), error)) << error;
    }
    TraceNote("first");
    EndTrace();
    ASSERT_TRUE(StartTrace(Utf8(file).c_str(), error)) << error;
    TraceNote("second");
    EndTrace();
    const std::string written = FileText(file);
    EXPECT_NE(written.find(" # first\n"), std::string::npos) << written;
    EXPECT_NE(written.find(" # second\n"), std::string::npos) << written;

    // Made with one entry, the user's, and none of the folder's.
    ASSERT_EQ(madeWith.size(), 1u);
    ASSERT_TRUE(madeWith[0].has_value()) << "made without an access list of its own";
    EXPECT_TRUE(madeWith[0]->protectedFromInheritance) << "the folder's entries would apply too";
    EXPECT_EQ(madeWith[0]->denied, 0);
    EXPECT_EQ(madeWith[0]->allowed, (std::vector<std::pair<Sid, ACCESS_MASK>>{{UserSid(), FILE_ALL_ACCESS}}));

    // The file as the system keeps it lets no one else in.
    const std::optional<Access> kept = AccessTo(file);
    ASSERT_TRUE(kept.has_value()) << "no access list on " << Utf8(file);
    for (const auto& [sid, mask] : kept->allowed)
        EXPECT_TRUE(sid == UserSid() || sid == SystemSid()) << "someone else may access it, mask " << mask;
}

TEST(TraceFileName, ComesFromTheEnvironmentInAnyLetters) {
    const std::wstring value = L"C:\\\x043F\x0440\x043E\x0448\x0438\x0432\x043A\x0430\\\x56FA\x4EF6.log";
    ASSERT_TRUE(SetEnvironmentVariableW(L"VELKO_TEST_TRACE", value.c_str()));
    EXPECT_EQ(EnvironmentValue("VELKO_TEST_TRACE"), std::optional<std::string>(ToUtf8(value)));
    EXPECT_EQ(ToUtf8(value), Utf8(std::filesystem::path(u8"C:\\прошивка\\固件.log")));
    // Longer than the first try's room, and empty, and missing.
    const std::wstring longValue(5000, L'\x56FA');
    ASSERT_TRUE(SetEnvironmentVariableW(L"VELKO_TEST_TRACE", longValue.c_str()));
    EXPECT_EQ(EnvironmentValue("VELKO_TEST_TRACE"), std::optional<std::string>(ToUtf8(longValue)));
    ASSERT_TRUE(SetEnvironmentVariableW(L"VELKO_TEST_TRACE", L""));
    EXPECT_EQ(EnvironmentValue("VELKO_TEST_TRACE"), std::optional<std::string>(""));
    ASSERT_TRUE(SetEnvironmentVariableW(L"VELKO_TEST_TRACE", nullptr));
    EXPECT_EQ(EnvironmentValue("VELKO_TEST_TRACE"), std::nullopt);
}

TEST(TraceFileName, ThatIsNotUtf8IsRefusedWithAReason) {
    std::string error;
    EXPECT_FALSE(StartTrace("C:\\\xC0\xC1.log", error));
    EXPECT_EQ(error, "the file name is not UTF-8 text");
    EXPECT_FALSE(TraceEnabled);
}

}  // namespace
