#pragma once
// A block of lines at the foot of a terminal, drawn again in place as it
// changes: the devices' progress, the station's table. A line of its own
// goes above it.

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

class RedrawnLines {
public:
    explicit RedrawnLines(std::FILE* stream) : stream_(stream) {}

    // Whether to draw now: with `force`, before the first time, and
    // otherwise at most every tenth of a second.
    bool Due(bool force);
    // The columns a line may take: the terminal's (`columns` when given)
    // less one, since a line that fills the last column wraps on some
    // terminals and the redraw would then climb too few lines.
    size_t Width(int columns = 0) const;
    // Draws `lines` where the block stood; `clearBelow` also clears what
    // the terminal shows below them.
    void Draw(const std::vector<std::string>& lines, bool clearBelow = false);
    // Clears the block, so that what is written next stands where it was;
    // the next Draw goes below that.
    void Lift();
    // What follows goes below the block, which stays as drawn.
    void Leave() { drawn_ = 0; }
    // The terminal showed `lines` line ends the operator typed, below the block.
    void Echoed(int lines) { drawn_ += drawn_ > 0 ? lines : 0; }
    bool Drawn() const { return drawn_ > 0; }

private:
    std::FILE* stream_;
    int drawn_ = 0;  // the terminal's lines from the block's top to the cursor
    std::chrono::steady_clock::time_point drawnAt_;
};
