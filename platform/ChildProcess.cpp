#include "platform/ChildProcess.h"

#include <cstring>

bool ChildProcess::NextLine(std::string& line) {
    const size_t end = pending_.find('\n');
    if (end == std::string::npos) {
        // A last line without its line end still counts.
        if (output_ != -1 || pending_.empty()) return false;
        line.swap(pending_);
        pending_.clear();
        return true;
    }
    line = pending_.substr(0, end);
    // What a Windows program writes in text mode ends its lines so.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    pending_.erase(0, end + 1);
    return true;
}

std::string ProcessEnd::InWords() const {
    if (exitStatus >= 0) return "ended with exit status " + std::to_string(exitStatus);
#ifndef _WIN32
    if (signal > 0) {
        const char* name = strsignal(signal);
        return "ended by signal " + std::to_string(signal) + (name != nullptr ? std::string(" (") + name + ")" : "");
    }
#endif
    return "ended, how is not known";
}
