#include "platform/TypedInput.h"

void TypedLineSplitter::Take(const char* bytes, size_t count, std::vector<std::string>& lines) {
    for (size_t i = 0; i < count; ++i) {
        const char c = bytes[i];
        const bool lfOfCrLf = c == '\n' && afterCr_;
        afterCr_ = c == '\r';
        if (lfOfCrLf) continue;
        if (c == '\n' || c == '\r') {
            lines.push_back(pending_);
            pending_.clear();
        } else if (c == '\b' || c == '\x7f') {
            // The whole letter, however many bytes its UTF-8 takes.
            while (!pending_.empty() && (static_cast<unsigned char>(pending_.back()) & 0xC0) == 0x80)
                pending_.pop_back();
            if (!pending_.empty()) pending_.pop_back();
        } else if (pending_.size() < kLongest) {
            pending_ += c;
        }
    }
}
