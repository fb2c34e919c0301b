#pragma once
// The time an update spends on the line with the loaded image, and how far it
// has come from the requests the device answered: the progress that
// UpdateEvents tells.

#include <string_view>

class LineTime {
public:
    // For the image loaded now.
    LineTime();

    double TotalMs() const;
    double DoneMs() const { return done_; }

    // The step begun, with the requests of the steps before it all done.
    void StepBegun(std::string_view step);
    void EraseDone();
    void BlockWritten();

private:
    int programBlocks_ = 0;
    int eepromBlocks_ = 0;
    double done_ = 0;
};
