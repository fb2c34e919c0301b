// The record of an update as the log and --json carry it, the adapter it
// names, and the record a worker finds its parent kept.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cli/record/UpdateRecord.h"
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

}  // namespace
