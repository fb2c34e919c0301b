#pragma once
// Points one of this program's import entries, the pointer through which
// all its code calls a system function, at a stand-in for the length of a
// scope: to see what the tool hands the system where Wine keeps nothing of it
// to read back, or to stand in for a part of Wine that fails on its own.
//   extern "C" decltype(&SetCommState) __imp_SetCommState;
//   ImportHook<decltype(&SetCommState)> hook(__imp_SetCommState, &Recorder);

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

template <class Function>
class ImportHook {
public:
    ImportHook(Function& entry, Function standIn) : entry_(entry), system_(entry) { Point(standIn); }
    ~ImportHook() { Point(system_); }
    ImportHook(const ImportHook&) = delete;
    ImportHook& operator=(const ImportHook&) = delete;

    // The system's own function, for the stand-in to pass calls on to.
    Function System() const { return system_; }

private:
    void Point(Function to) {
        DWORD protection = 0;
        VirtualProtect(&entry_, sizeof entry_, PAGE_READWRITE, &protection);
        entry_ = to;
        VirtualProtect(&entry_, sizeof entry_, protection, &protection);
    }

    Function& entry_;
    Function system_;
};
