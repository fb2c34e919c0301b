// The station's table and event lines on standard error.
#include "cli/view/StationView.h"

#include <algorithm>
#include <vector>

#include "cli/record/UpdateRecord.h"
#include "cli/text/TerminalText.h"
#include "cli/view/ProgressLine.h"
#include "platform/PrintableText.h"

namespace {

// The first `columns` columns of `text`, "..." closing what is cut.
std::string Within(const std::string& text, size_t columns) {
    if (Columns(text) <= columns) return text;
    if (columns <= 3) return FirstColumns(text, columns);
    return FirstColumns(text, columns - 3) + "...";
}

std::string RowWords(const StationRow& row) {
    const DeviceProgress& d = row.progress;
    switch (row.state) {
    case StationRow::State::Absent: return "waiting for a device";
    case StationRow::State::Waiting: return "waiting: Enter updates it";
    case StationRow::State::Updating: return d.step;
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

std::string StationRowText(const StationRow& row, size_t portWidth, size_t columns, StationClock::time_point now,
                           size_t boardIdWidth) {
    std::string label = Padded(PrintableText(row.progress.port), portWidth + 2);
    // A port with no device shows no board: the id was that of the one taken off.
    if (boardIdWidth > 0)
        label += Padded(row.state == StationRow::State::Absent ? "" : PrintableText(row.boardId), boardIdWidth + 2);
    if (row.state == StationRow::State::Updating) return LabelledProgressLine(row.progress, label, columns, now);
    return Within(label + PrintableText(RowWords(row)), columns);
}

std::string TotalsText(const StationTotals& totals, StationClock::time_point now) {
    const double hours = std::chrono::duration<double>(now - totals.since).count() / 3600;
    char text[160];
    std::snprintf(text, sizeof text, "updated %d, failed %d, %.0f per hour, since %s (%s)", totals.updated,
                  totals.failed, hours > 0 ? totals.updated / hours : 0.0, totals.sinceText.c_str(),
                  MinutesAndSeconds(static_cast<long long>(hours * 3600 + 0.5)).c_str());
    return text;
}

StationView::StationView(std::FILE* stream, bool redrawable, size_t eventColumns)
    : stream_(stream), redrawable_(redrawable), eventColumns_(eventColumns), block_(stream) {}

void StationView::Show(const std::vector<StationRow>& rows, const StationTotals& totals, bool force) {
    if (redrawable_ && block_.Due(force)) Redraw(rows, totals);
}

void StationView::Tell(const std::vector<StationRow>& rows, const StationTotals& totals, const std::string& text) {
    // Over the table, which is drawn again below it.
    if (redrawable_) block_.Lift();
    std::fputs(EventLines(text, eventColumns_ > 0 ? eventColumns_ : LineColumns(stream_)).c_str(), stream_);
    if (redrawable_) Redraw(rows, totals);
    std::fflush(stream_);
}

std::string StationView::EventTime() const {
    if (redrawable_) return {};
    // To the second: UtcTime's milliseconds would only crowd the line.
    return UtcTime(WallClock::now()).substr(0, 19) + "Z ";
}

std::string StationView::EventLines(const std::string& text, size_t columns) const {
    // A long event goes on below its words, not below its time.
    const std::string time = EventTime();
    return Wrapped(time + text, columns, time.empty() ? 2 : time.size() + 2);
}

void StationView::Close(const std::vector<StationRow>& rows, const StationTotals& totals) {
    if (redrawable_) Redraw(rows, totals);
    block_.Leave();
}

void StationView::Redraw(const std::vector<StationRow>& rows, const StationTotals& totals) {
    const auto now = StationClock::now();
    size_t width = 0, boardIdWidth = 0;
    for (const StationRow& row : rows) {
        width = std::max(width, Columns(PrintableText(row.progress.port)));
        if (row.state != StationRow::State::Absent)
            boardIdWidth = std::max(boardIdWidth, Columns(PrintableText(row.boardId)));
    }
    const size_t columns = block_.Width();
    std::vector<std::string> lines;
    for (const StationRow& row : rows) lines.push_back(StationRowText(row, width, columns, now, boardIdWidth));
    lines.push_back(Within(TotalsText(totals, now), columns));
    block_.Draw(lines, true);
}
