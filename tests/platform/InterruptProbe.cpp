// A program that takes no notice of interrupts, then meets Ctrl+C and
// Ctrl+Break as the console delivers them: the system's routine for a
// console event, run on a thread of the process, calls its handlers and, if
// none takes the event, the default one, which ends the process. Exit status
// kLivedThrough only when the process is still there after both.

#include <initializer_list>

#include "platform/Interrupts.h"
#include "platform/SerialServices.h"

namespace {

constexpr int kLivedThrough = 7;  // 0 is what Wine's default handler ends a process with on Ctrl+Break
constexpr int kNoRoutine = 3;

}  // namespace

int main() {
    IgnoreInterruptsUntilAbandoned();
    // GenerateConsoleCtrlEvent would start the same routine, but it reaches
    // every process on the console and needs one that Wine can raise
    // events on.
    const FARPROC routine = GetProcAddress(GetModuleHandleW(L"kernelbase.dll"), "CtrlRoutine");
    if (routine == nullptr) return kNoRoutine;
    for (DWORD event : {CTRL_C_EVENT, CTRL_BREAK_EVENT}) {
        const HANDLE thread =
            CreateThread(nullptr, 0, reinterpret_cast<LPTHREAD_START_ROUTINE>(reinterpret_cast<void*>(routine)),
                         reinterpret_cast<void*>(static_cast<DWORD_PTR>(event)), 0, nullptr);
        if (thread == nullptr) return kNoRoutine;
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
    }
    return kLivedThrough;
}
