#pragma once
// What a station shows on standard error: on a terminal, a table redrawn in
// place, a row per port (waiting, updating with its step, a bar, the
// percentage and time left, updated, failed with the reason in a few words)
// and a line of totals; elsewhere one plain line per event.

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/report/DeviceProgress.h"
#include "cli/view/RedrawnLines.h"

using StationClock = ProgressClock;

struct StationRow {
    enum class State { Absent, Waiting, Updating, Done };
    State state = State::Absent;
    DeviceProgress progress;  // of the update under way, or of the last one
    std::string boardId;      // of that update's board, when one was typed
};

struct StationTotals {
    int updated = 0;
    int failed = 0;
    StationClock::time_point since;
    std::string sinceText;  // the start's time of day, UTC
};

// A row's words: "waiting for a device", "erase [####----]  45%  0:12 left",
// "updated in 31.2 s; next device, or Enter", "failed at program: no reply".
// At most `columns` wide, the port's name first, padded to `portWidth`, then
// the board's id padded to `boardIdWidth` (none when 0).
std::string StationRowText(const StationRow& row, size_t portWidth, size_t columns, StationClock::time_point now,
                           size_t boardIdWidth = 0);

// "updated 3, failed 1, 42 per hour, since 00:41:07 UTC (12 min)".
std::string TotalsText(const StationTotals& totals, StationClock::time_point now);

class StationView {
public:
    // `eventColumns` 0: event lines as wide as a person reads on the stream
    // (TerminalText.h).
    StationView(std::FILE* stream, bool redrawable, size_t eventColumns = 0);
    // Redraws the table (on a terminal, at most every tenth of a second
    // unless `force`).
    void Show(const std::vector<StationRow>& rows, const StationTotals& totals, bool force = false);
    // An event: a line of its own, above the table on a terminal; elsewhere
    // after the time (EventTime), as logs are read.
    void Tell(const std::vector<StationRow>& rows, const StationTotals& totals, const std::string& text);
    // Ends the table, so that what follows goes below it.
    void Close(const std::vector<StationRow>& rows, const StationTotals& totals);
    bool Redrawable() const { return redrawable_; }
    // "2027-01-03T00:41:07Z " (UTC) before an event's line off a terminal;
    // empty on a terminal, whose table says what is now.
    std::string EventTime() const;
    // An event's text as the lines it takes within `columns`, after its time.
    std::string EventLines(const std::string& text, size_t columns) const;
    // The terminal showed `lines` line ends the operator typed, below the table.
    void Echoed(int lines) { block_.Echoed(lines); }

private:
    void Redraw(const std::vector<StationRow>& rows, const StationTotals& totals);

    std::FILE* stream_;
    bool redrawable_;
    size_t eventColumns_;
    RedrawnLines block_;
};
