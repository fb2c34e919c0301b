// What a program leaves behind on, and lives through from, the console it
// shares with others. Each probe is a process of its own: what it meets can
// end it, and what it leaves shows once it has ended.

#include <gtest/gtest.h>

#include <string>

#include "platform/SerialServices.h"

namespace {

// Runs the probe program beside this one, on this process's console, and
// gives its exit status.
DWORD RunProbe(const wchar_t* name) {
    std::wstring program(32768, L'\0');
    program.resize(GetModuleFileNameW(nullptr, program.data(), static_cast<DWORD>(program.size())));
    program = program.substr(0, program.find_last_of(L"\\/") + 1) + name;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    if (!CreateProcessW(program.c_str(), program.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &started)) {
        ADD_FAILURE() << "cannot start " << std::string(program.begin(), program.end()) << ": error " << GetLastError();
        return 0xFFFFFFFF;
    }
    CloseHandle(started.hThread);
    WaitForSingleObject(started.hProcess, INFINITE);
    DWORD status = 0xFFFFFFFF;
    GetExitCodeProcess(started.hProcess, &status);
    CloseHandle(started.hProcess);
    return status;
}

// Tier of Interrupts: unit
TEST(Interrupts, CtrlCAndCtrlBreakLeaveAProcessThatIgnoresThemRunning) {
    // 7: it lived through both; 3: the system has no routine to deliver them
    // with; anything else: a default handler ended it.
    const DWORD status = RunProbe(L"interrupt_probe.exe");
    EXPECT_EQ(status, 7u) << "exit status 0x" << std::hex << status;
}

// A console of its own comes up on the display that the window tests share.
// Tier of Terminal: window
TEST(Terminal, TheConsoleGetsItsCodePageBackWhenTheProgramEnds) {
    // A console of this process's own, which the probe shares; hidden.
    FreeConsole();
    ASSERT_TRUE(AllocConsole()) << GetLastError();
    ShowWindow(GetConsoleWindow(), SW_HIDE);
    const UINT before = GetConsoleOutputCP();
    ASSERT_NE(before, static_cast<UINT>(CP_UTF8));
    // 0: it found the console redrawable and showing UTF-8.
    EXPECT_EQ(RunProbe(L"terminal_probe.exe"), 0u);
    EXPECT_EQ(GetConsoleOutputCP(), before);
}

}  // namespace
