#include "cli/StationView.h"

#include <algorithm>

namespace {

constexpr int kBarWidth = 20;
constexpr auto kRedrawEvery = std::chrono::milliseconds(100);
// Without the terminal's width, a row stays within the narrowest common one.
constexpr size_t kColumns = 79;

std::string Minutes(double seconds) {
    const long whole = static_cast<long>(seconds + 0.5);
    char text[32];
    std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
    return text;
}

std::string Updating(const StationRow& row, StationClock::time_point now) {
    const DeviceProgress& d = row.progress;
    const int percent = d.total > 0 ? std::min(100, d.done * 100 / d.total) : 0;
    const int filled = percent * kBarWidth / 100;
    std::string text = d.step;
    text.resize(std::max<size_t>(text.size(), 9) + 1, ' ');
    text.append(1, '[').append(static_cast<size_t>(filled), '#').append(kBarWidth - filled, '-').append("] ");
    char figure[16];
    std::snprintf(figure, sizeof figure, "%3d%%", percent);
    text += figure;
    // The time left at the pace so far.
    const double elapsed = std::chrono::duration<double>(now - row.startedAt).count();
    if (d.done > 0 && d.total > d.done) text += "  " + Minutes(elapsed * (d.total - d.done) / d.done) + " left";
    return text;
}

std::string RowWords(const StationRow& row, StationClock::time_point now) {
    const DeviceProgress& d = row.progress;
    switch (row.state) {
    case StationRow::State::Absent: return "waiting for a device";
    case StationRow::State::Waiting: return "waiting: Enter updates it";
    case StationRow::State::Updating: return Updating(row, now);
    case StationRow::State::Done: break;
    }
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.1f s", d.seconds);
    if (d.updated) return std::string("updated in ") + seconds + "; next device, or Enter";
    std::string text = "failed at " + d.failedStep;
    if (!d.reason.empty()) text += ": " + d.reason;
    return text;
}

}  // namespace

std::string StationRowText(const StationRow& row, size_t portWidth, size_t columns, StationClock::time_point now) {
    std::string text = row.progress.port;
    text.resize(std::max(text.size(), portWidth) + 2, ' ');
    text += RowWords(row, now);
    if (text.size() > columns) text.resize(columns > 3 ? columns - 3 : columns), text += columns > 3 ? "..." : "";
    return text;
}

std::string TotalsText(const StationTotals& totals, StationClock::time_point now) {
    const double hours = std::chrono::duration<double>(now - totals.since).count() / 3600;
    char text[160];
    std::snprintf(text, sizeof text, "updated %d, failed %d, %.0f per hour, since %s (%s)", totals.updated,
                  totals.failed, hours > 0 ? totals.updated / hours : 0.0, totals.sinceText.c_str(),
                  Minutes(hours * 3600).c_str());
    return text;
}

StationView::StationView(std::FILE* stream, bool redrawable) : stream_(stream), redrawable_(redrawable) {}

void StationView::Show(const std::vector<StationRow>& rows, const StationTotals& totals, bool force) {
    if (!redrawable_) return;
    const auto now = StationClock::now();
    if (!force && linesDrawn_ > 0 && now - drawnAt_ < kRedrawEvery) return;
    drawnAt_ = now;
    Redraw(rows, totals);
}

void StationView::Tell(const std::vector<StationRow>& rows, const StationTotals& totals, const std::string& text) {
    if (redrawable_ && linesDrawn_ > 0) {
        // Over the table, which is drawn again below it.
        std::fprintf(stream_, "\x1b[%dA\r\x1b[J", linesDrawn_);
        linesDrawn_ = 0;
    }
    std::fprintf(stream_, "%s\n", text.c_str());
    if (redrawable_) Redraw(rows, totals);
    std::fflush(stream_);
}

void StationView::Close(const std::vector<StationRow>& rows, const StationTotals& totals) {
    if (redrawable_) Redraw(rows, totals);
    linesDrawn_ = 0;
}

void StationView::Redraw(const std::vector<StationRow>& rows, const StationTotals& totals) {
    const auto now = StationClock::now();
    size_t width = 0;
    for (const StationRow& row : rows) width = std::max(width, row.progress.port.size());
    std::string lines;
    if (linesDrawn_ > 0) lines += "\x1b[" + std::to_string(linesDrawn_) + "A";
    for (const StationRow& row : rows) lines += "\r\x1b[K" + StationRowText(row, width, kColumns, now) + "\n";
    lines += "\r\x1b[K" + TotalsText(totals, now) + "\n\x1b[J";
    std::fputs(lines.c_str(), stream_);
    linesDrawn_ = static_cast<int>(rows.size()) + 1;
    std::fflush(stream_);
}
