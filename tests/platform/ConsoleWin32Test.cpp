// What a program leaves behind on, and lives through from, the console it
// shares with others. Each probe is a process of its own: what it meets can
// end it, and what it leaves shows once it has ended.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/SerialServices.h"
#include "platform/TypedInput.h"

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

// What an operator types at the console, as its key events: the letters of
// any script, a backspace, Enter; the console itself shows none of them.
// Tier of ConsoleTyping: window
TEST(ConsoleTyping, KeysTypedAtTheConsoleComeAsLines) {
    FreeConsole();
    ASSERT_TRUE(AllocConsole()) << GetLastError();
    ShowWindow(GetConsoleWindow(), SW_HIDE);
    const HANDLE input = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(input, INVALID_HANDLE_VALUE) << GetLastError();
    SetStdHandle(STD_INPUT_HANDLE, input);
    std::vector<INPUT_RECORD> events;
    const auto press = [&](WORD key, wchar_t letter) {
        for (const BOOL down : {TRUE, FALSE}) {
            INPUT_RECORD event{};
            event.EventType = KEY_EVENT;
            event.Event.KeyEvent.bKeyDown = down;
            event.Event.KeyEvent.wRepeatCount = 1;
            event.Event.KeyEvent.wVirtualKeyCode = key;
            event.Event.KeyEvent.uChar.UnicodeChar = letter;
            events.push_back(event);
        }
    };
    // "PCB-Ü4x", a backspace over the x, a letter beyond the 16 bits (two
    // UTF-16 units), Enter; then Enter alone.
    for (const wchar_t letter : std::wstring(L"PCB-\u00dc4x")) press(0, letter);
    press(VK_BACK, L'\b');
    press(0, 0xD83D);
    press(0, 0xDE42);
    press(VK_RETURN, L'\r');
    press(VK_RETURN, L'\r');
    DWORD written = 0;
    ASSERT_TRUE(WriteConsoleInputW(input, events.data(), static_cast<DWORD>(events.size()), &written));
    std::vector<std::string> lines;
    EXPECT_TRUE(TakeTypedLines(lines));
    EXPECT_EQ(lines, (std::vector<std::string>{"PCB-\xc3\x9c" "4\xf0\x9f\x99\x82", ""}));
    CloseHandle(input);
}

}  // namespace
