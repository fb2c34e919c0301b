#!/usr/bin/env python3
"""Writes image/firmware.hex, the firmware that the tool carries inside it.

The build does not run this script: it embeds the committed firmware.hex.
Run it only to produce the file again; the output is the same on every run.

Layout (8-bit microcontroller, the family's usual HEX address map):
  0x000000-0x0001FF  bootloader area, left erased (0xFF)
  0x000200-0x001FFF  application code, with an erased gap at 0x1BB0-0x1C6F
  0xF00000-0xF000FF  data EEPROM: settings, texts, a calibration table
  0x300000-0x30000D  configuration bytes
  0x200000-0x200007  ID locations, erased
The application records were patched after their checksums were computed, so
all of them but the two entry records and the erased gap carry a stale one.
The tool never checks HEX checksums, and the device gets the bytes as they are.
"""

import os
import sys


class Lcg:
    """Small deterministic generator, independent of Python's own."""

    def __init__(self, seed):
        self.state = seed & 0xFFFFFFFF

    def next(self, bound):
        self.state = (self.state * 1664525 + 1013904223) & 0xFFFFFFFF
        return (self.state >> 8) % bound


# Special function registers in the access bank, and general-purpose RAM.
SFRS = [0x80, 0x81, 0x82, 0x89, 0x8A, 0x8B, 0x92, 0x93, 0x94, 0x9D, 0x9E,
        0xAB, 0xAC, 0xAD, 0xAE, 0xAF, 0xC2, 0xC4, 0xCD, 0xCE, 0xCF, 0xD0,
        0xD8, 0xE8, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8]
RAM = list(range(0x00, 0x60))

APP_START = 0x0200
APP_END = 0x2000
GAP_START = 0x1BB0
GAP_END = 0x1C70


def words_le(words):
    out = []
    for w in words:
        out += [w & 0xFF, (w >> 8) & 0xFF]
    return out


def string_table(text):
    # RETLW k for each character, 0-terminated, as the code reads its texts.
    return [0x0C00 | ord(c) for c in text] + [0x0C00]


def random_function(rng, functions):
    """One subroutine of plausible instructions ending with RETURN."""
    words = []
    length = 6 + rng.next(28)
    while len(words) < length:
        reg = SFRS[rng.next(len(SFRS))] if rng.next(3) == 0 else RAM[rng.next(len(RAM))]
        bit = rng.next(8)
        pick = rng.next(20)
        if pick < 3:
            words.append(0x0E00 | rng.next(256))             # MOVLW
            words.append(0x6E00 | reg)                       # MOVWF
        elif pick == 3:
            words.append(0x6A00 | reg)                       # CLRF
        elif pick == 4:
            words.append(0x5000 | reg)                       # MOVF f,W
        elif pick == 5:
            words.append(0x2600 | reg)                       # ADDWF f,F
        elif pick == 6:
            words.append(0x2A00 | reg)                       # INCF f,F
        elif pick == 7:
            words.append(0x2E00 | reg)                       # DECFSZ f,F
            words.append(0xD000 | (0x800 - 3 - rng.next(4)))  # BRA back
        elif pick == 8:
            words.append(0x8000 | (bit << 9) | reg)          # BSF
        elif pick == 9:
            words.append(0x9000 | (bit << 9) | reg)          # BCF
        elif pick == 10:
            words.append(0xA000 | (bit << 9) | reg)          # BTFSS
            words.append(0xD000 | (0x800 - 2))               # BRA to the test
        elif pick == 11:
            words.append(0xB000 | (bit << 9) | reg)          # BTFSC
            words.append(0x0E00 | rng.next(256))             # MOVLW
        elif pick == 12 and functions:
            target = functions[rng.next(len(functions))] >> 1
            words.append(0xEC00 | (target & 0xFF))           # CALL
            words.append(0xF000 | (target >> 8))
        elif pick == 13:
            src = RAM[rng.next(len(RAM))]
            words.append(0xC000 | src)                       # MOVFF
            words.append(0xF000 | reg)
        elif pick == 14:
            words.append(0x0B00 | rng.next(256))             # ANDLW
            words.append(0xE100 | (0x100 - 2 - rng.next(6)))  # BNZ back
        elif pick == 15:
            words.append(0x0900 | (1 << rng.next(8)))        # IORLW
        elif pick == 16:
            words.append(0x0A00 | rng.next(256))             # XORLW
            words.append(0xE000 | (1 + rng.next(3)))         # BZ ahead
        elif pick == 17:
            words.append(0xEE00 | (rng.next(3) << 4))        # LFSR
            words.append(0xF000 | rng.next(256))
        elif pick == 18:
            words.append(0x0009)                             # TBLRD*+
            words.append(0xCFF5)                             # MOVFF TABLAT,
            words.append(0xF000 | RAM[rng.next(len(RAM))])
        else:
            words.append(0x0100 | rng.next(4))               # MOVLB
    words.append(0x0012)                                     # RETURN
    return words


def program_memory():
    rng = Lcg(0x1210)
    mem = {}
    functions = []

    def fill(start, end, texts):
        addr = start
        text_index = 0
        while addr < end:
            if text_index < len(texts) and rng.next(6) == 0:
                words = string_table(texts[text_index])
                text_index += 1
            else:
                words = random_function(rng, functions)
                functions.append(addr)
            data = words_le(words)
            for b in data:
                if addr >= end:
                    break
                mem[addr] = b
                addr += 1

    # Entry: GOTO main, then the two interrupt vectors of the application.
    entry = words_le([0xEF00 | 0x40, 0xF001,      # GOTO 0x0280
                      0x0000, 0x0000,
                      0xEF00 | 0x60, 0xF001,      # GOTO 0x02C0 (high priority)
                      0x0000, 0x0000,
                      0x0012, 0x0000, 0x0000, 0x0000,
                      0xEF00 | 0x80, 0xF001,      # GOTO 0x0300 (low priority)
                      0x0000, 0x0000])
    for i, b in enumerate(entry):
        mem[APP_START + i] = b
    texts = ["VELKO FIRMWARE 1Z10", "READY", "ERROR", "CAL", "SENSOR FAULT",
             "LOW BATTERY", "SERVICE", "V1.10"]
    fill(APP_START + len(entry), GAP_START, texts)
    fill(GAP_END, APP_END, ["END OF TABLE"])
    return mem


def eeprom():
    data = [0xFF] * 256
    header = [0x5A, 0xA5, 0x01, 0x10] + [ord(c) for c in "1Z10"] + \
             [0x00, 0x20, 0x00, 0x01, 0x25, 0x80, 0x03, 0xE8]
    texts = ("VELKO 1Z10\0" "PORT A\0" "PORT B\0" "ALARM HIGH\0" "ALARM LOW\0"
             "UNITS C\0" "UNITS F\0" "DEFAULTS\0" "RS232 9600\0" "CHECK OK\0"
             "LANG EN\0")
    settings = header + [ord(c) for c in texts]
    rng = Lcg(0xEE)
    while len(settings) < 0x80:
        settings.append(rng.next(0x60))
    data[0:0x80] = settings[:0x80]
    # Calibration table, 12 points of 16 bits, then erased up to 0xEF.
    for i in range(12):
        value = 0x0400 + i * 0x0155 + rng.next(0x20)
        data[0x80 + 2 * i] = value & 0xFF
        data[0x81 + 2 * i] = value >> 8
    # Serial number, build date and a table checksum at the top.
    data[0xF0:0x100] = [0x00, 0x00, 0x31, 0x7A, 0x19, 0x03, 0x15, 0x01,
                        0x00, 0x0C, 0x00, 0x00, 0x00, 0x00, 0x4B, 0xB4]
    return data


CONFIG = [0x00, 0x22, 0x1E, 0x1E, 0x00, 0x81, 0x85, 0x00,
          0x0F, 0xC0, 0x0F, 0xE0, 0x0F, 0x40]


def record(offset, rtype, data, stale=0):
    body = [len(data), offset >> 8, offset & 0xFF, rtype] + data
    checksum = (-sum(body) + stale) & 0xFF
    return ":" + "".join("%02X" % b for b in body) + "%02X" % checksum


def lines():
    out = [record(0, 4, [0x00, 0x00])]
    mem = program_memory()
    for address in range(0, APP_END, 16):
        line_number = len(out) + 1
        if address < APP_START or GAP_START <= address < GAP_END:
            data = [0xFF] * 16
        else:
            data = [mem[address + i] for i in range(16)]
        right = line_number in (34, 35) or GAP_START <= address < GAP_END
        stale = 0 if right or line_number < 34 else 1 + (line_number * 37) % 254
        out.append(record(address, 0, data, stale))
    out.append(record(0, 4, [0x00, 0xF0]))
    ee = eeprom()
    for offset in range(0, 256, 16):
        out.append(record(offset, 0, ee[offset:offset + 16]))
    out.append(record(0, 4, [0x00, 0x30]))
    out.append(record(0, 0, CONFIG))
    out.append(record(0, 4, [0x00, 0x20]))
    out.append(record(0, 0, [0xFF] * 8))
    out.append(record(0, 1, []))
    return out


def check(text_lines):
    assert len(text_lines) == 535
    lengths = {1: 15, 514: 15, 531: 15, 532: 39, 533: 15, 534: 27, 535: 11}
    wrong = []
    for number, text in enumerate(text_lines, 1):
        assert len(text) == lengths.get(number, 43), number
        raw = bytes.fromhex(text[1:])
        if sum(raw) & 0xFF:
            wrong.append(number)
    assert len(wrong) == 466 and all(34 <= n <= 513 for n in wrong)
    # 8-byte groups that are all 0xFF outside the erased lines: exactly one,
    # in the EEPROM between 0xF00080 and 0xF0009F.
    erased = set(range(2, 34)) | set(range(445, 457)) | set(range(525, 530)) | {534}
    blank = []
    for number, text in enumerate(text_lines, 1):
        if number in erased or text[7:9] != "00":
            continue
        data = bytes.fromhex(text[9:-2])
        for i in range(0, len(data), 8):
            if all(b == 0xFF for b in data[i:i + 8]):
                blank.append((number, i))
    assert blank == [(524, 8)], blank


def main():
    text_lines = lines()
    check(text_lines)
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "firmware.hex")
    with open(path, "w", newline="\n") as f:
        f.write("\n".join(text_lines) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
