#include "platform/ChildProcess.h"

#include "platform/SerialServices.h"

// After <windows.h>, which the line above brings in.
#include <shellapi.h>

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
        line.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        line += c;
    }
    line.append(2 * backslashes, L'\\');
    line += L'"';
}

HANDLE AsHandle(intptr_t value) { return reinterpret_cast<HANDLE>(value); }

}  // namespace

ChildProcess::~ChildProcess() {
    if (output_ != -1) CloseHandle(AsHandle(output_));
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
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = writeEnd;
    startup.hStdError = writeEnd;
    PROCESS_INFORMATION started{};
    const BOOL ok =
        CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &started);
    const DWORD failure = GetLastError();
    CloseHandle(writeEnd);
    if (!ok) {
        CloseHandle(readEnd);
        error = SystemMessage(failure);
        return false;
    }
    CloseHandle(started.hThread);
    process_ = reinterpret_cast<intptr_t>(started.hProcess);
    output_ = reinterpret_cast<intptr_t>(readEnd);
    return true;
}

bool ChildProcess::ReadMore() {
    if (output_ == -1) return false;
    char buffer[4096];
    DWORD got = 0;
    if (!ReadFile(AsHandle(output_), buffer, sizeof buffer, &got, nullptr) || got == 0) return false;
    pending_.append(buffer, got);
    return true;
}

int ChildProcess::Wait() {
    if (process_ == -1) return -1;
    HANDLE process = AsHandle(process_);
    process_ = -1;
    DWORD status = 0;
    const bool ended = WaitForSingleObject(process, INFINITE) == WAIT_OBJECT_0 && GetExitCodeProcess(process, &status);
    CloseHandle(process);
    return ended ? static_cast<int>(status) : -1;
}

std::vector<std::string> ProgramArguments(int, char**) {
    int count = 0;
    LPWSTR* words = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> arguments;
    for (int i = 1; i < count; ++i) arguments.push_back(ToUtf8(words[i]));
    LocalFree(words);
    return arguments;
}
