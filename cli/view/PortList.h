#pragma once
// --list-ports: the serial ports there are, and what COM1 to COM11 stand for.

#include <cstdio>
#include <string>
#include <vector>

#include "platform/PortNames.h"

// On `stream`: a line per port of `ports` (its device, what it is, its USB
// adapter's identity, the COM name that stands for it, its stable name),
// then a line per name of the window's list; with `json` instead, one JSON
// object per port of `ports`, absent values null, its keys those of the
// records (usbVid, byId, ...).
void ShowPortList(std::FILE* stream, const std::vector<SerialPortInfo>& ports, bool json);

// "FT232R USB UART, USB 0403:6001, serial A50285BI, COM5, /dev/serial/by-id/..."
std::string PortWords(const SerialPortInfo& port);

// What the port is, as fields of a JSON object behind a comma:
// ,"kind":...,"usbVid":...,"usbPid":...,"usbSerial":...,"usbProduct":...,"usbManufacturer":...
std::string AdapterJsonFields(const SerialPortInfo& port);
