// The station's parts that need no device: the record of an update, the
// ports it finds there, and the words of its table.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cli/Station.h"
#include "cli/StationView.h"
#include "cli/UpdateRecord.h"
#include "platform/BuildVersion.h"

namespace {

using namespace std::chrono;

// Tier of UpdateRecord: unit
TEST(UpdateRecord, IsOneJsonLineWithEveryField) {
    // 2027-01-03 00:41:07.045 UTC.
    const WallClock::time_point start{sys_days{year{2027} / 1 / 3} + hours{0} + minutes{41} + seconds{7} +
                                      milliseconds{45}};
    EXPECT_EQ(UtcTime(start), "2027-01-03T00:41:07.045Z");
    EXPECT_EQ(UtcTime(WallClock::time_point{sys_days{year{1999} / 12 / 31} + hours{23} + minutes{59} +
                                            seconds{59} + milliseconds{999}}),
              "1999-12-31T23:59:59.999Z");

    UpdateRecord record;
    record.start = start;
    record.end = start + milliseconds{31250};
    record.image.source = "built-in + extra.hex";
    record.image.sent.blocks = 976;
    record.image.sent.bytes = 7808;
    record.image.sent.sha256 = std::string(64, 'a');
    record.device.port = "usb:0403:6001";
    record.device.device = "/dev/ttyUSB3";
    record.device.failedStep = "program";
    record.device.reason = "no reply to \"block 177\"\nafter 4 attempts";
    record.device.deviceState = "erased and partly written: update it again";
    record.device.blocks = 177;
    record.device.bytes = 1416;
    record.device.retried = 3;
    record.device.seconds = 9.04;
    record.device.bootloaderVersion = "0002010A";
    record.adapter.vendorId = "0403";
    record.adapter.productId = "6001";
    record.adapter.serialNumber = "A50285BI";
    // What the user typed or scanned is outside text: escaped as any string.
    record.tags = {{"lot", "4\"2\\"}, {"operator", "\x1b[2J\xff"}};
    record.boardId = "PCB-0042\t";
    EXPECT_EQ(RecordLine(record),
              "{\"port\":\"usb:0403:6001\",\"device\":\"/dev/ttyUSB3\",\"result\":\"failed\",\"step\":\"program\","
              "\"reason\":\"no reply to \\\"block 177\\\"\\u000aafter 4 attempts\",\"state\":\"erased and partly "
              "written: update it again\",\"seconds\":9.0,\"blocks\":177,\"bytes\":1416,\"image\":\"built-in + "
              "extra.hex\",\"imageBlocks\":976,\"imageBytes\":7808,\"sha256\":\"" +
                  std::string(64, 'a') +
                  "\",\"start\":\"2027-01-03T00:41:07.045Z\",\"end\":\"2027-01-03T00:41:38.295Z\",\"toolVersion\":\"" +
                  VELKO_VERSION +
                  "\",\"usbVid\":\"0403\",\"usbPid\":\"6001\",\"usbSerial\":\"A50285BI\",\"bootloaderVersion\":"
                  "\"0002010A\",\"retried\":3,\"boardId\":\"PCB-0042\\u0009\",\"tags\":{\"lot\":\"4\\\"2\\\\\","
                  "\"operator\":\"\\u001b[2J\\ufffd\"}}\n");

    // Updated, through no USB adapter, before any version reply: nulls.
    record.device.updated = true;
    record.device.deviceState.clear();
    record.device.bootloaderVersion.clear();
    record.adapter = {};
    record.tags.clear();
    record.boardId.clear();
    const std::string updated = RecordLine(record);
    for (const char* field : {"\"boardId\":null", "\"tags\":{}}", "\"usbVid\":null", "\"usbSerial\":null", "\"bootloaderVersion\":null",
                              "\"result\":\"updated\"", "\"step\":null", "\"reason\":null"})
        EXPECT_NE(updated.find(field), std::string::npos) << field;
}

TEST(UpdateRecord, TheAdapterIsFoundByAnyNameOfItsPort) {
    SerialPortInfo ftdi;
    ftdi.device = "/dev/ttyUSB0";
    ftdi.byId = "/dev/serial/by-id/usb-FTDI_FT232R_A50285BI-if00-port0";
    ftdi.vendorId = "0403";
    ftdi.serialNumber = "A50285BI";
    SerialPortInfo uart;
    uart.device = "/dev/ttyS0";
    const std::vector<SerialPortInfo> present{uart, ftdi};
    EXPECT_EQ(AdapterOf("/dev/ttyUSB0", "/dev/ttyUSB0", present).serialNumber, "A50285BI");
    EXPECT_EQ(AdapterOf(ftdi.byId, "/nowhere/link", present).serialNumber, "A50285BI");
    EXPECT_EQ(AdapterOf("COM9", "/dev/ttyACM0", present).device, "");
}

// A worker whose parent ended keeps the record itself, unless the parent
// kept it a moment before: one record, never two, never none.
TEST(UpdateRecord, AWorkerFindsTheRecordItsParentKeptBeforeItEnded) {
    const std::string log = (std::filesystem::temp_directory_path() /
                             ("velko-records-" + std::to_string(steady_clock::now().time_since_epoch().count())))
                                .string();
    UpdateRecord ours;
    ours.start = WallClock::time_point{sys_days{year{2027} / 1 / 3} + hours{9} + milliseconds{5}};
    ours.device.port = "COM1";
    UpdateRecord otherPort = ours;
    otherPort.device.port = "COM10";
    UpdateRecord later = ours;
    later.start += milliseconds{1};
    struct Case {
        const char* log;
        std::vector<const UpdateRecord*> lines;
        bool holds;
    };
    const Case cases[] = {
        {"no log at all", {}, false},
        {"another port's of the same moment, and ours later", {&otherPort, &later}, false},
        {"ours, with others appended after it", {&later, &ours, &otherPort, &later}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.log);
        std::filesystem::remove(log);
        if (!c.lines.empty()) {
            std::ofstream file(log, std::ios::binary);
            for (const UpdateRecord* line : c.lines) file << RecordLine(*line);
        }
        EXPECT_EQ(LogHoldsRecord(log, ours), c.holds);
    }
    std::filesystem::remove(log);
}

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
