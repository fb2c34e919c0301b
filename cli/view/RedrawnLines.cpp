// A block of lines at a terminal's foot, redrawn in place.
#include "cli/view/RedrawnLines.h"

#include <algorithm>

#include "platform/Terminal.h"

namespace {

constexpr auto kRedrawEvery = std::chrono::milliseconds(100);
// When the terminal does not say how wide it is.
constexpr int kAssumedColumns = 80;

}  // namespace

bool RedrawnLines::Due(bool force) {
    const auto now = std::chrono::steady_clock::now();
    if (!force && drawn_ > 0 && now - drawnAt_ < kRedrawEvery) return false;
    drawnAt_ = now;
    return true;
}

size_t RedrawnLines::Width(int columns) const {
    const int width = columns > 0 ? columns : TerminalColumns(stream_);
    return static_cast<size_t>(std::max(1, (width > 0 ? width : kAssumedColumns) - 1));
}

void RedrawnLines::Draw(const std::vector<std::string>& lines, bool clearBelow) {
    std::string text;
    if (drawn_ > 0) text += "\x1b[" + std::to_string(drawn_) + "A";
    for (const std::string& line : lines) text += "\r\x1b[K" + line + "\n";
    if (clearBelow) text += "\x1b[J";
    std::fputs(text.c_str(), stream_);
    drawn_ = static_cast<int>(lines.size());
    std::fflush(stream_);
}

void RedrawnLines::Lift() {
    if (drawn_ == 0) return;
    std::fprintf(stream_, "\x1b[%dA\r\x1b[J", drawn_);
    drawn_ = 0;
}
