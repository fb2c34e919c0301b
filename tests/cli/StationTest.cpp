// The station's parts that need no device: the ports it finds there, and
// the words of its table.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/supervise/Station.h"
#include "cli/view/StationView.h"

namespace {

using namespace std::chrono;

// Tier of Station: unit
bool OnlyCom1(const std::string& port) { return port == "COM1"; }

TEST(Station, FindsTheNamedPortsThereAndEveryAdapterOfASelection) {
    const auto adapter = [](const char* device, const char* vid, const char* serial) {
        SerialPortInfo info;
        info.device = device;
        info.vendorId = vid;
        info.productId = "6001";
        info.serialNumber = serial;
        return info;
    };
    const std::vector<SerialPortInfo> listing{adapter("/dev/ttyUSB0", "0403", "A1"),
                                              adapter("/dev/ttyUSB1", "10c4", "B1"),
                                              adapter("/dev/ttyUSB2", "0403", "A2")};
    struct Case {
        std::vector<std::string> given;
        std::vector<std::string> present;
    };
    const Case cases[] = {
        {{"COM1", "COM2"}, {"COM1"}},
        {{"usb:0403:6001"}, {"/dev/ttyUSB0", "/dev/ttyUSB2"}},
        {{"usb:0403:6001:A2", "COM1"}, {"/dev/ttyUSB2", "COM1"}},
        {{"usb:0403:6001", "usb:0403:6001:A1"}, {"/dev/ttyUSB0", "/dev/ttyUSB2"}},
        {{"usb:1234:5678", "COM3"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.given));
        EXPECT_EQ(PortsPresent(c.given, listing, OnlyCom1), c.present);
    }
}

// Tier of StationView: unit
TEST(StationView, ARowSaysWhatThePortDoesWithinItsWidth) {
    const StationClock::time_point now = StationClock::now();
    StationRow row;
    row.progress.port = "COM1";
    EXPECT_EQ(StationRowText(row, 6, 79, now), "COM1    waiting for a device");

    // Updating: the command line's progress line, within the width.
    row.state = StationRow::State::Updating;
    row.progress.started = true;
    row.progress.startedAt = now - seconds{10};
    row.progress.step = "program";
    row.progress.lineDone = 25000;
    row.progress.lineTotal = 100000;
    const std::string updating = StationRowText(row, 4, 40, now);
    EXPECT_LE(updating.size(), 40u);
    EXPECT_EQ(updating.rfind("COM1  program", 0), 0u) << updating;
    EXPECT_NE(updating.find("25%"), std::string::npos) << updating;

    row.state = StationRow::State::Done;
    row.progress.ended = true;
    row.progress.failedStep = "program";
    row.progress.reason = "no reply to the program-memory write of block 177 of 975 after 4 attempts";
    EXPECT_EQ(StationRowText(row, 4, 40, now), "COM1  failed at program: no reply to ...");
    row.progress.updated = true;
    row.progress.seconds = 31.24;
    EXPECT_EQ(StationRowText(row, 4, 79, now), "COM1  updated in 31.2 s; next device, or Enter");

    // The board's id beside the port, in a column of its own; a port with no
    // device shows none.
    row.boardId = "PCB-\x1b[2J42";
    EXPECT_EQ(StationRowText(row, 4, 79, now, 13), "COM1  PCB-\\x1B[2J42  updated in 31.2 s; next device, or Enter");
    row.state = StationRow::State::Updating;
    row.progress.ended = row.progress.updated = false;
    EXPECT_EQ(StationRowText(row, 4, 79, now, 13).rfind("COM1  PCB-\\x1B[2J42  program ", 0), 0u);
    row.state = StationRow::State::Absent;
    EXPECT_EQ(StationRowText(row, 4, 79, now, 13), "COM1                 waiting for a device");

    StationTotals totals{3, 1, now - minutes{30}, "00:41:07 UTC"};
    EXPECT_EQ(TotalsText(totals, now), "updated 3, failed 1, 6 per hour, since 00:41:07 UTC (30:00)");
}

// An event line within 80 columns (a log is read so too), or the width asked
// for, after its time; what goes past goes on below its words.
TEST(StationView, EventLinesFitTheirWidth) {
    const std::string failed =
        "COM1: failed at program: no valid reply to the program-memory write of block 177 of 975 at 0x0780 "
        "after 4 attempts; the device is erased and partly written: update it again";
    for (const size_t columns : {0u, 40u}) {
        SCOPED_TRACE(columns);
        std::FILE* stream = std::tmpfile();
        ASSERT_NE(stream, nullptr);
        StationView view(stream, false, columns);
        view.Tell({}, {}, failed);
        std::rewind(stream);
        std::string joined;
        char line[256];
        while (std::fgets(line, sizeof line, stream) != nullptr) {
            std::string text(line);
            ASSERT_EQ(text.back(), '\n');
            text.pop_back();
            EXPECT_LE(text.size(), columns == 0 ? 80u : columns) << text;
            // "2027-01-03T00:41:07Z " first; a line that goes on begins below
            // the words.
            const bool first = joined.empty();
            if (first) {
                EXPECT_EQ(text.substr(0, 2), "20") << text;
                EXPECT_EQ(text.substr(19, 2), "Z ") << text;
            } else {
                joined += ' ';
                EXPECT_EQ(text.substr(0, 23), std::string(23, ' ')) << text;
            }
            joined.append(text, first ? 21 : 23, std::string::npos);
        }
        std::fclose(stream);
        EXPECT_EQ(joined, failed);
    }
}

}  // namespace
