// A worker that takes no notice of interrupts lives through the console's
// Ctrl+C and Ctrl+Break; the probe that meets them is a process of its own,
// since without a handler that takes them they end it.

#include <gtest/gtest.h>

#include <string>

#include "platform/SerialServices.h"

namespace {

std::wstring ProbePath() {
    std::wstring path(32768, L'\0');
    path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
    return path.substr(0, path.find_last_of(L"\\/") + 1) + L"interrupt_probe.exe";
}

TEST(Interrupts, CtrlCAndCtrlBreakLeaveAProcessThatIgnoresThemRunning) {
    std::wstring program = ProbePath();
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    ASSERT_TRUE(CreateProcessW(program.c_str(), program.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                               &started))
        << GetLastError();
    CloseHandle(started.hThread);
    ASSERT_EQ(WaitForSingleObject(started.hProcess, INFINITE), WAIT_OBJECT_0);
    DWORD status = 0;
    GetExitCodeProcess(started.hProcess, &status);
    CloseHandle(started.hProcess);
    // 7: it lived through both; 3: the system has no routine to deliver them
    // with; anything else: a default handler ended it.
    EXPECT_EQ(status, 7u) << "exit status 0x" << std::hex << status;
}

}  // namespace
