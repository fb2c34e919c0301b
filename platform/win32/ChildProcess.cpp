#include "platform/ChildProcess.h"

#include "platform/SerialServices.h"

// After <windows.h>, which the line above brings in.
#include <shellapi.h>

#include "platform/Interrupts.h"
#include "platform/WideText.h"
#include "platform/win32/SystemMessage.h"

namespace {

// One argument as the receiving program's command-line parser takes it back
// whole: in quotes, with backslashes before a quote doubled.
void AppendQuoted(std::wstring& line, const std::wstring& argument) {
    line += L'"';
    size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are special only before a quote: a\"b has one, so 2 * 1 + 1 = 3 go before
        // the quote, while a\b keeps its one.
        line.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        line += c;
    }
    // The closing quote comes next, so a trailing run is doubled, or it would escape that quote.
    line.append(2 * backslashes, L'\\');
    line += L'"';
}

HANDLE AsHandle(intptr_t value) { return reinterpret_cast<HANDLE>(value); }

}  // namespace

ChildProcess::~ChildProcess() {
    CloseOutput();
    if (input_ != -1) CloseHandle(AsHandle(input_));
    if (process_ != -1) Wait();
}

bool ChildProcess::Start(const std::vector<std::string>& arguments, std::string& error) {
    std::wstring program(32768, L'\0');
    program.resize(GetModuleFileNameW(nullptr, program.data(), static_cast<DWORD>(program.size())));
    std::wstring line;
    AppendQuoted(line, program);
    for (const std::string& argument : arguments) {
        std::wstring wide;
        if (!ToWide(argument, wide)) {
            error = "an argument is not UTF-8";
            return false;
        }
        line += L' ';
        AppendQuoted(line, wide);
    }
    SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inherited, 0)) {
        error = SystemMessage(GetLastError());
        return false;
    }
    // Only the write end goes to the child.
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    // Its input: the read end goes to the child, the write end stays with
    // this process alone, so that the child reads the input's end when this
    // process ends, however it ends.
    HANDLE inputRead = nullptr;
    HANDLE inputWrite = nullptr;
    if (!CreatePipe(&inputRead, &inputWrite, &inherited, 0)) {
        error = SystemMessage(GetLastError());
        CloseHandle(readEnd);
        CloseHandle(writeEnd);
        return false;
    }
    SetHandleInformation(inputWrite, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = inputRead;
    startup.hStdOutput = writeEnd;
    startup.hStdError = writeEnd;
    PROCESS_INFORMATION started{};
    // A process group of its own starts with Ctrl+C set aside, before the
    // worker has installed its own handler; the console's Ctrl+C still
    // reaches it, to be ignored, as it reaches this process to be counted.
    const BOOL ok = CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, CREATE_NEW_PROCESS_GROUP,
                                   nullptr, nullptr, &startup, &started);
    const DWORD failure = GetLastError();
    CloseHandle(writeEnd);
    CloseHandle(inputRead);
    if (!ok) {
        CloseHandle(readEnd);
        CloseHandle(inputWrite);
        error = SystemMessage(failure);
        return false;
    }
    CloseHandle(started.hThread);
    process_ = reinterpret_cast<intptr_t>(started.hProcess);
    output_ = reinterpret_cast<intptr_t>(readEnd);
    input_ = reinterpret_cast<intptr_t>(inputWrite);
    return true;
}

bool ChildProcess::Tell(const std::string& line) {
    if (input_ == -1) return false;
    const std::string text = line + "\n";
    DWORD written = 0;
    return WriteFile(AsHandle(input_), text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
           written == text.size();
}

bool ReadParentLine(std::string& line) {
    line.clear();
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    for (;;) {
        char c = 0;
        DWORD got = 0;
        // A broken pipe: the parent has ended.
        if (!ReadFile(input, &c, 1, &got, nullptr) || got == 0) return false;
        if (c == '\n') return true;
        line += c;
    }
}

// Anonymous pipes cannot be waited on together: each is looked at in turn,
// a few milliseconds apart, which is soon enough for progress lines.
void ChildProcess::ReadAvailable(const std::vector<ChildProcess*>& processes, std::chrono::milliseconds wait) {
    const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(wait.count());
    for (;;) {
        bool changed = false, watching = false;
        for (ChildProcess* process : processes) {
            if (process->output_ == -1) continue;
            watching = true;
            const size_t before = process->pending_.size();
            process->ReadMore();
            changed = changed || process->output_ == -1 || process->pending_.size() != before;
        }
        if (changed || !watching || GetTickCount64() >= deadline) return;
        Sleep(10);
    }
}

void ChildProcess::ReadMore() {
    if (output_ == -1) return;
    for (;;) {
        DWORD available = 0;
        if (!PeekNamedPipe(AsHandle(output_), nullptr, 0, nullptr, &available, nullptr)) {
            CloseOutput();  // the writing end has closed
            return;
        }
        if (available == 0) return;
        char buffer[4096];
        DWORD got = 0;
        const DWORD asked = available < sizeof buffer ? available : static_cast<DWORD>(sizeof buffer);
        if (!ReadFile(AsHandle(output_), buffer, asked, &got, nullptr) || got == 0) {
            CloseOutput();
            return;
        }
        pending_.append(buffer, got);
    }
}

void ChildProcess::CloseOutput() {
    if (output_ != -1) CloseHandle(AsHandle(output_));
    output_ = -1;
}

// Ending the process closes its port; Windows keeps no lock files.
void ChildProcess::AskToAbandon() {
    if (process_ != -1) TerminateProcess(AsHandle(process_), kAbandonedStatus);
}

bool ChildProcess::EndsWithin(std::chrono::milliseconds wait) {
    if (process_ == -1) return true;
    if (WaitForSingleObject(AsHandle(process_), static_cast<DWORD>(wait.count())) != WAIT_OBJECT_0) return false;
    Wait();
    return true;
}

void ChildProcess::Kill() {
    if (process_ == -1) return;
    TerminateProcess(AsHandle(process_), kAbandonedStatus);
    Wait();
}

ProcessEnd ChildProcess::Wait() {
    if (ended_ || process_ == -1) return end_;
    HANDLE process = AsHandle(process_);
    process_ = -1;
    ended_ = true;
    DWORD status = 0;
    if (WaitForSingleObject(process, INFINITE) == WAIT_OBJECT_0 && GetExitCodeProcess(process, &status))
        end_.exitStatus = static_cast<int>(status);
    CloseHandle(process);
    return end_;
}

// Ignores the narrow argv and splits the wide command line, so characters outside the code page
// survive; word 0, the program, is skipped.
std::vector<std::string> ProgramArguments(int, char**) {
    int count = 0;
    LPWSTR* words = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> arguments;
    for (int i = 1; i < count; ++i) arguments.push_back(ToUtf8(words[i]));
    LocalFree(words);
    return arguments;
}
