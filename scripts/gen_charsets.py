#!/usr/bin/env python3
"""Writes src/model/KRCharSetTables.cpp: the 256-entry tables of the
single-byte character sets, one Unicode code point per byte value, 0 where
the byte stands for no character.

The tables come from glibc's iconv (called through ctypes, one byte at a
time, so every byte is judged on its own) with the exceptions below applied;
the few sets glibc does not know are written out from their published
definitions. Run it again only when a table must change:

    python3 scripts/gen_charsets.py > src/model/KRCharSetTables.cpp
"""

import ctypes
import ctypes.util
import sys

libc = ctypes.CDLL(ctypes.util.find_library("c"), use_errno=True)
libc.iconv_open.restype = ctypes.c_void_p
libc.iconv_open.argtypes = [ctypes.c_char_p, ctypes.c_char_p]
libc.iconv.restype = ctypes.c_size_t
libc.iconv.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_char_p), ctypes.POINTER(ctypes.c_size_t),
                       ctypes.POINTER(ctypes.c_char_p), ctypes.POINTER(ctypes.c_size_t)]
libc.iconv_close.argtypes = [ctypes.c_void_p]

ICONV_FAILED = ctypes.c_size_t(-1).value


def from_iconv(name):
    """Code point of every byte value in glibc's charset `name` (0: no character)."""
    cd = libc.iconv_open(b"UTF-32LE", name.encode())
    if cd is None or cd == ICONV_FAILED:
        sys.exit("iconv does not know " + name)
    table = []
    try:
        for b in range(256):
            src = ctypes.create_string_buffer(bytes([b]), 1)
            dst = ctypes.create_string_buffer(16)
            inp = ctypes.c_char_p(ctypes.addressof(src))
            outp = ctypes.c_char_p(ctypes.addressof(dst))
            inleft = ctypes.c_size_t(1)
            outleft = ctypes.c_size_t(16)
            libc.iconv(cd, None, None, None, None)  # reset the shift state
            r = libc.iconv(cd, ctypes.byref(inp), ctypes.byref(inleft), ctypes.byref(outp), ctypes.byref(outleft))
            produced = 16 - outleft.value
            if r == ICONV_FAILED or inleft.value != 0 or produced != 4:
                table.append(0)
            else:
                table.append(int.from_bytes(dst.raw[:4], "little"))
    finally:
        libc.iconv_close(cd)
    return table


def ascii_base():
    return list(range(128)) + [0] * 128


def apply(table, changes):
    t = list(table)
    for byte, cp in changes.items():
        t[byte] = cp
    return t


def none_at(*bytes_):
    return {b: 0 for b in bytes_}


def none_range(first, last):
    return {b: 0 for b in range(first, last + 1)}


# The 437 upper half (box drawing, Greek and mathematical signs), shared by
# Kamenicky from 0xB0 on.
CP437_B0_FF = [
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C,
    0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566,
    0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518,
    0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321,
    0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
]

# Kamenicky (the Czech and Slovak DOS code page) 0x80 to 0xAF; 0xAD is its
# section sign, where code page 437 has the inverted exclamation mark.
KEYBCS2_80_AF = [
    0x010C, 0x00FC, 0x00E9, 0x010F, 0x00E4, 0x010E, 0x0164, 0x010D, 0x011B, 0x011A, 0x0139, 0x00CD, 0x013E, 0x013A,
    0x00C4, 0x00C1, 0x00C9, 0x017E, 0x017D, 0x00F4, 0x00F6, 0x00D3, 0x016F, 0x00DA, 0x00FD, 0x00D6, 0x00DC, 0x0160,
    0x013D, 0x00DD, 0x0158, 0x0165, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x0148, 0x0147, 0x016E, 0x00D4, 0x0161, 0x0159,
    0x0155, 0x0154, 0x00BC, 0x00A7, 0x00AB, 0x00BB,
]


def keybcs2():
    return list(range(128)) + KEYBCS2_80_AF + CP437_B0_FF


# GEOSTD8 0xC0 to 0xE5: the 33 letters of the modern alphabet in their
# order, with the five archaic letters set in among them.
GEOSTD8_C0_E5 = [
    0x10D0, 0x10D1, 0x10D2, 0x10D3, 0x10D4, 0x10D5, 0x10D6, 0x10F1, 0x10D7, 0x10D8, 0x10D9, 0x10DA, 0x10DB, 0x10DC,
    0x10F2, 0x10DD, 0x10DE, 0x10DF, 0x10E0, 0x10E1, 0x10E2, 0x10F3, 0x10E3, 0x10E4, 0x10E5, 0x10E6, 0x10E7, 0x10E8,
    0x10E9, 0x10EA, 0x10EB, 0x10EC, 0x10ED, 0x10EE, 0x10F4, 0x10EF, 0x10F0, 0x10F5,
]


def geostd8():
    # Georgian standard 8-bit: ASCII, the punctuation of the Western Windows
    # code page in 0x80 to 0x9F (its letters left out), the Latin-1 signs in
    # 0xA0 to 0xBF, the Georgian letters from 0xC0 and the numero sign at 0xFD.
    t = ascii_base()
    row80 = {
        0x80: 0x20AC, 0x82: 0x201A, 0x84: 0x201E, 0x85: 0x2026, 0x86: 0x2020, 0x87: 0x2021, 0x89: 0x2030,
        0x8B: 0x2039, 0x91: 0x2018, 0x92: 0x2019, 0x93: 0x201C, 0x94: 0x201D, 0x95: 0x2022, 0x96: 0x2013,
        0x97: 0x2014, 0x9B: 0x203A,
    }
    for b, cp in row80.items():
        t[b] = cp
    for b in range(0xA0, 0xC0):
        t[b] = b
    for i, cp in enumerate(GEOSTD8_C0_E5):
        t[0xC0 + i] = cp
    t[0xFD] = 0x2116
    return t


def swe7():
    t = ascii_base()
    t[127] = 0
    for b, cp in {64: 0xC9, 91: 0xC4, 92: 0xD6, 93: 0xC5, 94: 0xDC, 96: 0xE9, 123: 0xE4, 124: 0xF6, 125: 0xE5,
                  126: 0xFC}.items():
        t[b] = cp
    return t


def ascii_set():
    t = ascii_base()
    t[127] = 0
    return t


def dec8():
    changes = {168: 0x00A4, 215: 0x0152, 221: 0x0178, 247: 0x0153, 253: 0x00FF}
    changes.update(none_at(164, 166, 172, 173, 174, 175, 180, 184, 190, 208, 222, 240, 254, 255))
    return apply(from_iconv("ISO-8859-1"), changes)


def ansi_code_page():
    # The Western Windows code page as the system's widening uses it: its five
    # unassigned bytes become the C1 control of the same value.
    t = from_iconv("WINDOWS-1252")
    return [cp if cp or b == 0 else b for b, cp in enumerate(t)]


koi8r = from_iconv("KOI8-R")

SETS = [
    # (member, value, table)
    # Latin-1 text is Windows-1252 in every direction (widening, UTF-8 and the
    # reverse map alike), so a byte reads as the same character whichever way
    # it is converted and every byte still comes back.
    ("CS_LATIN1", 2, ansi_code_page()),
    ("CS_LATIN2", 3, from_iconv("ISO-8859-2")),
    ("CS_LATIN5", 4, from_iconv("ISO-8859-9")),
    ("CS_LATIN7", 5, from_iconv("ISO-8859-13")),
    ("CS_ARMSCII8", 6, apply(from_iconv("ARMSCII-8"), {161: 0x2741, 162: 0x00A7, 254: 0x2019, 255: 0x0027})),
    ("CS_ASCII", 7, ascii_set()),
    ("CS_CP1250", 8, from_iconv("WINDOWS-1250")),
    ("CS_CP1251", 9, apply(from_iconv("WINDOWS-1251"), none_at(136))),
    ("CS_CP1256", 10, apply(from_iconv("WINDOWS-1256"), none_at(138, 143, 152, 154, 159, 170, 192, 255))),
    ("CS_CP1257", 11, from_iconv("WINDOWS-1257")),
    ("CS_CP850", 12, from_iconv("CP850")),
    ("CS_CP852", 13, from_iconv("CP852")),
    ("CS_CP866", 14, apply(from_iconv("CP866"), {252: 0x207F, 253: 0x00B2})),
    ("CS_DEC8", 15, dec8()),
    ("CS_GEOSTD8", 16, geostd8()),
    ("CS_GREEK", 17, apply(from_iconv("ISO-8859-7"), {161: 0x02BD, 162: 0x02BC, **none_at(164, 165, 170)})),
    ("CS_HEBREW", 18, apply(from_iconv("ISO-8859-8"), {175: 0x203E, **none_at(253, 254)})),
    ("CS_HP8", 19, from_iconv("HP-ROMAN8")),
    ("CS_KEYBCS2", 20, keybcs2()),
    ("CS_KOI8R", 21, koi8r),
    ("CS_KOI8U", 22, koi8r),
    ("CS_MACCE", 23, from_iconv("MAC-CENTRALEUROPE")),
    # iconv gives Greek capital delta and a private-use point for these two;
    # the Mac Roman characters are the increment sign and the Apple logo.
    ("CS_MACROMAN", 24, apply(from_iconv("MACINTOSH"), {198: 0x2206, 240: 0xF8FF})),
    ("CS_SWE7", 25, swe7()),
    ("CS_TIS620", 26, apply(from_iconv("TIS-620"), none_range(127, 160))),
]


def emit_table(out, name, table):
    assert len(table) == 256
    out.append("const uint32_t %s[256] = {" % name)
    for row in range(0, 256, 8):
        out.append("    " + ", ".join("0x%04X" % cp for cp in table[row:row + 8]) + ",")
    out.append("};")


def main():
    out = [
        "// Generated by scripts/gen_charsets.py from glibc's iconv; do not edit by hand.",
        "// One Unicode code point per byte value; 0 where the byte stands for no character.",
        "",
        "#include \"model/KRCharSets.h\"",
        "",
        "namespace kr::charsets {",
        "",
    ]
    emit_table(out, "kAnsiCodePage", ansi_code_page())
    out.append("")
    for member, value, table in SETS:
        emit_table(out, "k" + member[3:].title().replace("_", ""), table)
        out.append("")
    out.append("const CharSetTable kTables[] = {")
    for member, value, table in SETS:
        out.append("    {%s, k%s}," % (member, member[3:].title().replace("_", "")))
    out.append("};")
    out.append("const size_t kTableCount = sizeof kTables / sizeof kTables[0];")
    out.append("")
    out.append("}  // namespace kr::charsets")
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
