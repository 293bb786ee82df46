#!/usr/bin/env python3
"""Writes quorbel-format/src/mbcs_tables.cpp: the code-page tables of the document reader.

Run by hand on Debian 12 (glibc 2.36), from the repository's top folder:

    python3 quorbel-format/tools/gen_mbcs_tables.py > quorbel-format/src/mbcs_tables.cpp

Each table is read cell by cell from the C library's iconv(3), then the cells where the reader
decodes otherwise are set by the rules and lists below. Every table is written as runs and a
list (the form mbcs_tables.hpp describes); the program expands a table on its first use.
"""

import ctypes
import ctypes.util
import sys

UNMAPPED = 0xFFFF

# ---------------------------------------------------------------------------------------------
# iconv(3) through ctypes: one character's bytes to its code points.

_libc = ctypes.CDLL(ctypes.util.find_library("c"), use_errno=True)
_libc.iconv_open.restype = ctypes.c_void_p
_libc.iconv_open.argtypes = [ctypes.c_char_p, ctypes.c_char_p]
_libc.iconv.restype = ctypes.c_size_t
_libc.iconv.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_char_p), ctypes.POINTER(ctypes.c_size_t),
                        ctypes.POINTER(ctypes.c_char_p), ctypes.POINTER(ctypes.c_size_t)]
_libc.iconv_close.argtypes = [ctypes.c_void_p]
_FAILED = ctypes.c_size_t(-1).value


class Charset:
    def __init__(self, name):
        self.name = name
        self.cd = _libc.iconv_open(b"UTF-32LE", name.encode())
        if self.cd is None or self.cd == ctypes.c_void_p(-1).value:
            sys.exit(f"iconv has no charset {name}")

    def decode(self, data):
        """The code point of `data` when the bytes are exactly one character, else None."""
        _libc.iconv(self.cd, None, None, None, None)
        inbuf = ctypes.create_string_buffer(bytes(data), len(data))
        outbuf = ctypes.create_string_buffer(64)
        inp = ctypes.c_char_p(ctypes.addressof(inbuf))
        inleft = ctypes.c_size_t(len(data))
        outp = ctypes.c_char_p(ctypes.addressof(outbuf))
        outleft = ctypes.c_size_t(64)
        if _libc.iconv(self.cd, ctypes.byref(inp), ctypes.byref(inleft), ctypes.byref(outp),
                       ctypes.byref(outleft)) == _FAILED or inleft.value != 0:
            return None
        # Charsets that combine a base letter with a following mark hold the letter back.
        if _libc.iconv(self.cd, None, None, ctypes.byref(outp), ctypes.byref(outleft)) == _FAILED:
            return None
        count = (64 - outleft.value) // 4
        if count != 1:
            return None
        return int.from_bytes(outbuf.raw[0:4], "little")


# ---------------------------------------------------------------------------------------------
# Single-byte tables: the upper half, bytes 0x80-0xFF. 0x00-0x7F are ASCII in every table.

ISO, WINDOWS, PLAIN = "iso", "windows", "plain"

# (name in the program, iconv name, kind, cells set here: byte -> code point or None)
SINGLE_BYTE = [
    ("ISO8859_2", "ISO-8859-2", ISO, {}),
    ("ISO8859_3", "ISO-8859-3", ISO, {}),
    ("ISO8859_4", "ISO-8859-4", ISO, {}),
    ("ISO8859_5", "ISO-8859-5", ISO, {}),
    ("ISO8859_6", "ISO-8859-6", ISO, {}),
    # The 1987 edition of ISO 8859-7.
    ("ISO8859_7", "ISO-8859-7", ISO, {0xA1: 0x02BD, 0xA2: 0x02BC, 0xA4: None, 0xA5: None, 0xAA: None}),
    # The 1988 edition of ISO 8859-8.
    ("ISO8859_8", "ISO-8859-8", ISO, {0xAF: 0x203E, 0xFD: None, 0xFE: None}),
    ("CP1254", "CP1254", WINDOWS, {}),
    ("ISO8859_15", "ISO-8859-15", ISO, {}),
    ("KOI8_R", "KOI8-R", PLAIN, {}),
    ("KOI8_U", "KOI8-U", PLAIN, {}),
    ("CP1250", "CP1250", WINDOWS, {}),
    ("CP1251", "CP1251", WINDOWS, {}),
    ("CP1253", "CP1253", WINDOWS, {}),
    ("CP1255", "CP1255", WINDOWS, {0xCA: 0x05BA}),
    ("CP1256", "CP1256", WINDOWS, {}),
    ("CP1257", "CP1257", WINDOWS, {}),
    ("CP1258", "CP1258", WINDOWS, {}),
    ("CP874", "CP874", WINDOWS, {}),
]


def single_byte_table(iconv_name, kind, cells):
    cs = Charset(iconv_name)
    for b in range(0x80):
        if cs.decode([b]) != b:
            sys.exit(f"{iconv_name}: byte {b:#04x} is not ASCII")
    upper = []
    for b in range(0x80, 0x100):
        cp = cs.decode([b])
        if kind == ISO and b <= 0x9F:
            cp = None                      # the ISO tables leave the C1 range unmapped
        elif kind == WINDOWS and b <= 0x9F and cp is None:
            cp = b                         # a byte the code page leaves undefined: its C1 control
        if b in cells:
            cp = cells[b]
        upper.append(UNMAPPED if cp is None else cp)
    return upper


# ---------------------------------------------------------------------------------------------
# Multibyte tables, indexed by pointer.

def row_cell(pointer):
    return 0xA1 + pointer // 94, 0xA1 + pointer % 94


def jis0208():
    """Shift_JIS leads 0x81-0x9F and 0xE0-0xEF, 188 trails each, as code page 932 decodes them."""
    cs = Charset("CP932")
    table = []
    for pointer in range(47 * 188):
        lead, trail = divmod(pointer, 188)
        lead += 0x81 if lead < 31 else 0xC1
        trail += 0x40 if trail < 63 else 0x41
        table.append(cs.decode([lead, trail]))
    return table


def jis0212():
    """The JIS X 0212 rows of EUC-JP (0x8F, then two bytes 0xA1-0xFE)."""
    cs = Charset("EUC-JP")
    return [cs.decode([0x8F, *row_cell(p)]) for p in range(94 * 94)]


def ksx1001():
    """KS X 1001 as code page 949 decodes it; its user-defined rows 0xC9 and 0xFE in the Private
    Use Area in byte order, and 0xA1 0xA9 read as an ampersand."""
    cs = Charset("CP949")
    table = []
    for p in range(94 * 94):
        lead, trail = row_cell(p)
        cp = cs.decode([lead, trail])
        if lead in (0xC9, 0xFE):
            if cp is not None:
                sys.exit(f"CP949 maps the user-defined {lead:02X}{trail:02X}")
            cp = 0xE000 + (0 if lead == 0xC9 else 94) + trail - 0xA1
        table.append(cp)
    table[(0xA1 - 0xA1) * 94 + (0xA9 - 0xA1)] = 0x0026
    return table


# Two-byte codes that iconv (the 2022 edition) maps outside the Private Use Area, where the 2000
# edition keeps them in it.
GB18030_2000_CODES = [
    0xA6D9, 0xA6DA, 0xA6DB, 0xA6DC, 0xA6DD, 0xA6DE, 0xA6DF, 0xA6EC, 0xA6ED, 0xA6F3, 0xA8BC,
    0xFE51, 0xFE52, 0xFE53, 0xFE59, 0xFE61, 0xFE66, 0xFE67, 0xFE6C, 0xFE6D, 0xFE76, 0xFE7E,
    0xFE90, 0xFE91, 0xFEA0,
]


def gb_code(pointer):
    lead, trail = divmod(pointer, 190)
    return 0x81 + lead, trail + (0x40 if trail < 63 else 0x41)


def gb18030_two_byte():
    """The two-byte codes of GB 18030-2000.

    The codes that the older two-byte charset (GBK) leaves unassigned, apart from the
    user-defined areas (U+E000-U+E765), take the Private Use Area values from U+E766 in code
    order; a code the standard gave a character keeps its value unused. That sequence gives
    the listed codes their values, and must agree with every such value iconv gives."""
    cs = Charset("GB18030")
    gbk = Charset("GBK")
    table = [cs.decode(gb_code(p)) for p in range(126 * 190)]
    listed = set(GB18030_2000_CODES)
    held = set(table)
    next_value = 0xE766
    for p, cp in enumerate(table):
        lead, trail = gb_code(p)
        if gbk.decode([lead, trail]) is not None or (cp is not None and 0xE000 <= cp < 0xE766):
            continue
        if (lead << 8 | trail) in listed:
            if next_value in held:
                sys.exit(f"GB18030: U+{next_value:04X} for {lead:02X}{trail:02X} is held already")
            table[p] = next_value
            listed.discard(lead << 8 | trail)
        elif cp is not None and 0xE000 <= cp <= 0xF8FF and cp != next_value:
            sys.exit(f"GB18030: {lead:02X}{trail:02X} is U+{cp:04X} in iconv, U+{next_value:04X} in order")
        next_value += 1
    if listed or next_value != 0xE865:
        sys.exit("GB18030: the unassigned codes do not end at U+E864")
    return table


def gb18030_four_byte(two_byte):
    """Four-byte pointers 0-39419: the BMP code points from U+0080 that the two-byte codes do not
    hold, ascending, surrogates left out; the last pointer (39419) stays unmapped."""
    held = set(two_byte)
    free = [cp for cp in range(0x80, 0x10000) if cp not in held and not 0xD800 <= cp <= 0xDFFF]
    if len(free) != 39420:
        sys.exit(f"GB18030: {len(free)} four-byte code points, not 39420")
    free[39419] = None
    # Check against iconv away from the values of the 2000 edition's codes.
    cs = Charset("GB18030")
    moved = set(range(0xE78D, 0xE797)) | {0xE7C7} | set(range(0xE816, 0xE865)) | {0x1E3F, *range(0xFE10, 0xFE1A),
                                                                                   *range(0x9FB4, 0x9FBC)}
    for p in range(0, 39419, 7):
        b1, r = divmod(p, 12600)
        b2, r = divmod(r, 1260)
        b3, b4 = divmod(r, 10)
        got = cs.decode([0x81 + b1, 0x30 + b2, 0x81 + b3, 0x30 + b4])
        if got != free[p] and got not in moved and free[p] not in moved:
            sys.exit(f"GB18030: four-byte pointer {p} is {got} in iconv, {free[p]} here")
    return free


def big5_code(pointer):
    lead, trail = divmod(pointer, 157)
    return 0x81 + lead, trail + (0x40 if trail < 63 else 0x62)


# Code page 950's user-defined areas: (first code, last code, first code point), in pointer order.
BIG5_USER_AREAS = [
    (0xFA40, 0xFEFE, 0xE000),
    (0x8E40, 0xA0FE, 0xE311),
    (0x8140, 0x8DFE, 0xEEB8),
    (0xC6A1, 0xC8FE, 0xF6B1),
]


def big5():
    """Big5 as code page 950 decodes it, its user-defined areas in the Private Use Area."""
    cs = Charset("CP950")
    table = [cs.decode(big5_code(p)) for p in range(126 * 157)]

    def pointer(code):
        t = code & 0xFF
        return ((code >> 8) - 0x81) * 157 + t - (0x40 if t < 0x7F else 0x62)

    for first, last, cp in BIG5_USER_AREAS:
        for p in range(pointer(first), pointer(last) + 1):
            value = cp + p - pointer(first)
            if table[p] is not None and table[p] != value:
                sys.exit(f"CP950: pointer {p} is {table[p]:04X}, not {value:04X}")
            table[p] = value
    return table


# ---------------------------------------------------------------------------------------------
# Runs and lists.

MIN_RUN = 4


def pack(values, first_position):
    """Runs (first position, first position of its list, base) and the list.

    A run's positions up to its list decode to base + (position - first); the positions from its
    list up to the next run take the list's entries in turn."""
    runs, entries = [], []
    i, n = 0, len(values)

    def run_length(at):
        length = 1
        while at + length < n:
            a, b = values[at + length - 1], values[at + length]
            if a == UNMAPPED and b == UNMAPPED or a != UNMAPPED and b == a + 1:
                length += 1
            else:
                break
        return length

    while i < n:
        length = run_length(i)
        if length >= MIN_RUN or i == 0:
            if length < MIN_RUN:
                length = 0
            base = values[i] if length else UNMAPPED
            start = i
            i += length
            list_start = i
            while i < n and run_length(i) < MIN_RUN:
                entries.append(values[i])
                i += 1
            runs.append((first_position + start, first_position + list_start, base))
    return runs, entries


def cells(values):
    return [UNMAPPED if v is None else v for v in values]


def write_list(out, name, values):
    out.append(f"constexpr std::string_view {name} =")
    lines = [values[at:at + 24] for at in range(0, len(values), 24)]
    for n, line in enumerate(lines):
        end = ";" if n == len(lines) - 1 else ""
        out.append('    "' + "".join(f"{v:04X}" for v in line) + '"' + end)


def write_packed(out, name, values, first_position, comment):
    runs, entries = pack(values, first_position)
    out.append(f"// {comment}")
    out.append(f"constexpr Run {name}_RUNS[] = {{")
    for at in range(0, len(runs), 4):
        out.append("    " + " ".join(f"{{0x{f:04X}, 0x{l:04X}, 0x{b:04X}}}," for f, l, b in runs[at:at + 4]))
    out.append("};")
    if entries:
        write_list(out, f"{name}_LIST", entries)
        list_ref = f"{name}_LIST"
    else:
        list_ref = "{}"
    end = first_position + len(values)
    return f"Packed{{0x{first_position:04X}, 0x{end:04X}, {name}_RUNS, {list_ref}}}"


def main():
    out = [
        "// The code-page tables of the document reader, as runs and lists (mbcs_tables.hpp).",
        "// Generated by quorbel-format/tools/gen_mbcs_tables.py; do not edit.",
        "",
        '#include "mbcs_tables.hpp"',
        "",
        "namespace quorbel_format::mbcs::tables {",
        "",
        "namespace {",
        "",
    ]
    single = []
    for name, iconv_name, kind, patched in SINGLE_BYTE:
        upper = single_byte_table(iconv_name, kind, patched)
        while upper and upper[-1] == UNMAPPED:
            upper.pop()               # the table ends at the highest byte it maps
        single.append(write_packed(out, name, upper, 0x80, f"{iconv_name}, bytes 0x80 and up."))
        out.append("")

    two_byte = gb18030_two_byte()
    multi = [
        ("JIS0208", jis0208(), "JIS X 0208 as code page 932, by Shift_JIS pointer (188 per lead)."),
        ("JIS0212", jis0212(), "JIS X 0212, by row and cell (94 each)."),
        ("KSX1001", ksx1001(), "KS X 1001 as code page 949, by row and cell (94 each)."),
        ("GB18030_TWO", two_byte, "GB 18030-2000 two-byte codes, by pointer (190 per lead)."),
        ("GB18030_FOUR", gb18030_four_byte(two_byte), "GB 18030-2000 four-byte pointers 0-39419 (BMP)."),
        ("BIG5", big5(), "Big5 as code page 950, by pointer (157 per lead)."),
    ]
    packed = {}
    for name, values, comment in multi:
        values = cells(values)
        if any(v > 0xFFFF or 0xD800 <= v <= 0xDFFF for v in values):
            sys.exit(f"{name}: values outside the BMP's characters")
        packed[name] = (write_packed(out, name, values, 0, comment), len(values) - values.count(UNMAPPED))
        out.append("")

    out.append("}  // namespace")
    out.append("")
    out.append(f"constinit const std::array<Packed, {len(single)}> SINGLE_BYTE = {{{{")
    for entry in single:
        out.append(f"    {entry},")
    out.append("}};")
    out.append("")
    for name, _, _ in multi:
        text, mapped = packed[name]
        out.append(f"constinit const Packed {name} = {text};  // {mapped} mapped")
    out.append("")
    out.append("}  // namespace quorbel_format::mbcs::tables")
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
