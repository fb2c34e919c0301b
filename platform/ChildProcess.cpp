#include "platform/ChildProcess.h"

bool ChildProcess::ReadLine(std::string& line) {
    size_t end;
    while ((end = pending_.find('\n')) == std::string::npos)
        if (!ReadMore()) {
            // A last line without its line end still counts.
            if (pending_.empty()) return false;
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
