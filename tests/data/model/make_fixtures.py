#!/usr/bin/env python3
"""Writes the binary fixtures of the model tests from the byte layouts of the
answer records and of the control configuration file. Run it in this folder
after changing a layout; the tests read the files it writes."""
import struct


def crc16(data, crc=0):
    for b in data:
        crc ^= b
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return crc


def write(name, data):
    with open(name, "wb") as f:
        f.write(bytes(data))


# --- descriptor answers (the 4-byte user value first) ---------------------

# 32-bit layout: a signed 32-bit parameter, 2 decimals, writable, enum texts
# off; min -1000, max 100000, default 1500, value -250.
d32 = struct.pack("<I", 0x11223344)                      # user value
d32 += struct.pack("<I", 0x0000210C)                     # flags: type 4, signed, writable, 2 decimals
d32 += struct.pack("<i", -250)                           # value
d32 += struct.pack("<i", -1000)                          # minimum
d32 += struct.pack("<i", 100000)                         # maximum
d32 += struct.pack("<i", 1500)                           # default
d32 += b"\xAA\xBB\xCC\xDD"                               # not used
d32 += b"Hz  "                                           # units, not terminated
d32 += struct.pack("<HHHh", 3, 7, 2, -5)                 # multiplier, divisor, base, offset
d32 += struct.pack("<H", 77)                             # link source
d32 += b"\xEE\xEE"                                       # not used
d32 += b"Accel Time 1    "                               # name, not terminated
assert len(d32) == 60
write("descriptor32.bin", d32)

# 16-bit layout with the name and units fields filled to the last byte (no
# terminator anywhere): the record must end them inside their fields.
d16 = struct.pack("<I", 0x55667788)                      # user value
d16 += struct.pack("<H", 10)                             # base
d16 += struct.pack("<H", 0xFFFE)                         # default
d16 += struct.pack("<H", 0x030B)                         # flags: type 3, signed, writable, not in run
d16 += struct.pack("<H", 4)                              # divisor
d16 += struct.pack("<H", 42)                             # parameter number
d16 += struct.pack("<H", 0x8001)                         # value
d16 += struct.pack("<H", 0x7FFF)                         # maximum
d16 += struct.pack("<H", 0x8000)                         # minimum
d16 += struct.pack("<H", 2)                              # multiplier
d16 += struct.pack("<h", 1)                              # offset
d16 += b"Motor NP Volts XY"                              # name: 17 bytes, no terminator
d16 += b"VoltZ"                                          # units: 5 bytes, no terminator
d16 += b"TRAILINGBYTES"                                  # more bytes the record must not read
write("descriptor16.bin", d16)

# Reference and feedback information block (the payload only).
rf = struct.pack("<IIII", 0x00001104, 3000, 6000, 0)     # reference: flags, value, maximum, minimum
rf += struct.pack("<HHHh", 1, 10, 1, 0) + b"Hz  "
rf += struct.pack("<III", 0x0000010B, 32767, 0xFFFF8000)  # feedback: flags, maximum, minimum
rf += struct.pack("<HHHh", 5, 1, 1, -2) + b"Amps"
assert len(rf) == 52
write("reffbk.bin", rf)


# --- control configuration files -------------------------------------------

def text(s):
    return bytes([0xFF]) + struct.pack("<H", 0xFFFE) + bytes([len(s)]) + \
        b"".join(struct.pack("<H", ord(c)) for c in s)


def wide_text(chars):
    # 16-bit characters whose high bytes must be dropped
    return bytes([0xFF]) + struct.pack("<H", 0xFFFE) + bytes([len(chars)]) + \
        b"".join(struct.pack("<H", c) for c in chars)


def record(tag, content, length=None):
    if length is None:
        length = len(content)
    return bytes([tag]) + struct.pack("<I", length) + content


def button(style, icon, words, caption, tip):
    return bytes([style]) + icon + struct.pack("<5H", *words) + caption + tip


HEADER = bytes([1, 1, 1, 1, 1, 0, 1])


def config(body, header=HEADER, crc_delta=0):
    data = header + body + bytes([255])
    return data + struct.pack("<H", (crc16(data) + crc_delta) & 0xFFFF)


buttons = bytes([3])
buttons += button(0, text("start.ico"), (0x0001, 0x0003, 0x0002, 0x0002, 0x0000),
                  text("Start"), text("Start the drive"))
buttons += button(1, text(""), (0, 0, 0, 0, 0), text(""), text(""))
# 16-bit characters 0x0153 'S', 0x0174 't', ... : only the low bytes count
buttons += button(2, text("jog.ico"), (0x0008, 0x0004, 0x0004, 0x0000, 0x0000),
                  wide_text([0x014A, 0x026F, 0x0367]), text("Jog"))
status = bytes([3])
status += struct.pack("<H", 0x0003) + text("Stopped") + text("Running") + text("Faulted") + text("Alarm")
status += struct.pack("<H", 0x0000)
status += struct.pack("<H", 0x0300) + text("a") + text("b") + text("c") + text("d")
values = struct.pack("<4I", 10, 20, 30, 40) + struct.pack("<4I", 1, 2, 3, 4)
good_body = (record(0, buttons) + record(1, b"") + record(2, b"") +
             record(9, b"\x01\x02\x03\x04\x05") + record(3, b"") +
             record(4, status) + record(5, values) + record(6, b""))
write("cc_good.bin", config(good_body))
write("cc_bad_crc.bin", config(good_body, crc_delta=1))
write("cc_version2.bin", config(good_body, header=bytes([2, 1, 1, 1, 1, 0, 1])))
write("cc_language0.bin", config(good_body, header=bytes([1, 1, 1, 1, 1, 0, 0])))
write("cc_language0_bad_crc.bin", config(good_body, header=bytes([1, 1, 1, 1, 1, 0, 0]), crc_delta=7))
write("cc_slider_only.bin", config(record(3, b"")))
write("cc_empty.bin", config(b""))

too_many_buttons = bytes([11]) + b"".join(
    button(0, text("b.ico"), (0, 0, 0, 0, 0), text("B%d" % i), text("")) for i in range(11))
write("cc_11_buttons.bin", config(record(0, too_many_buttons)))
too_many_records = bytes([17]) + struct.pack("<H", 0) * 17
write("cc_17_records.bin", config(record(4, too_many_records)))
mask5 = bytes([1]) + struct.pack("<H", 0x001F) + b"".join(text("t%d" % i) for i in range(32))
write("cc_mask_5_bits.bin", config(record(4, mask5)))
mask8 = bytes([1]) + struct.pack("<H", 0x00FF)
write("cc_mask_8_bits.bin", config(record(4, mask8) + record(3, b"")))
good = config(good_body)
write("cc_truncated.bin", good[:40])
write("cc_huge_skip.bin", HEADER + record(9, b"\x00" * 8, length=0xFFFFFFFF))
