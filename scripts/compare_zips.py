#!/usr/bin/env python3
"""Compares two zip archives byte for byte, apart from their time fields.

Both archives are parsed (end records, Zip64 end record and locator, central
headers, local headers, entry data, data descriptors, extra fields) to find
the time fields: the DOS time and date of every local and central header and
the times inside the timestamp extra fields (0x5455, 0x000a, 0x5855, 0x000d).
Those bytes are blanked; every other byte must be the same, in the same
place: entry order, names, flags, CRCs, sizes, compressed data, attributes,
"version made by", extra fields, comments, end records, and any bytes that
lie outside every record. The first difference is printed with the record and
field it falls in.

    compare_zips.py [--time-slack SECONDS] A.zip B.zip
        status 0: the same apart from time fields; 1: they differ (with
        --time-slack also when the DOS times of a header lie further apart,
        as a time-zone fault would make them); 2: one cannot be parsed
    compare_zips.py --self-test   checks that differences are found and time
                                  fields are ignored
"""

import datetime
import io
import struct
import sys
import zipfile

LOCAL_SIG = 0x04034B50
CENTRAL_SIG = 0x02014B50
END_SIG = 0x06054B50
ZIP64_END_SIG = 0x06064B50
ZIP64_LOCATOR_SIG = 0x07064B50
DESCRIPTOR_SIG = 0x08074B50
MARKER32 = 0xFFFFFFFF
MARKER16 = 0xFFFF

EXTRA_NAMES = {
    0x0001: "Zip64",
    0x000A: "NTFS times",
    0x000D: "PKWARE Unix",
    0x5455: "extended timestamp",
    0x5855: "Info-ZIP Unix (old)",
    0x7075: "Unicode Path",
    0x6375: "Unicode Comment",
    0x7875: "Info-ZIP Unix UID/GID",
}

TIME_FIELDS = {"DOS time", "DOS date"}


class RecordLayout(struct.Struct):
    """A fixed record's struct, its field names and its time fields' ranges."""

    def __init__(self, fields):
        super().__init__("<" + "".join({2: "H", 4: "I", 8: "Q"}[w] for _, w in fields))
        self.fields = fields
        self.names = [name for name, _ in fields]
        self.times = []
        at = 0
        for name, width in fields:
            if name in TIME_FIELDS:
                self.times.append((at, at + width))
            at += width


# The fixed records: (field name, size) in record order.
LOCAL = RecordLayout([
    ("signature", 4), ("version needed", 2), ("flags", 2), ("method", 2), ("DOS time", 2),
    ("DOS date", 2), ("CRC-32", 4), ("compressed size", 4), ("uncompressed size", 4),
    ("name length", 2), ("extra length", 2)])
CENTRAL = RecordLayout([
    ("signature", 4), ("version made by", 2), ("version needed", 2), ("flags", 2),
    ("method", 2), ("DOS time", 2), ("DOS date", 2), ("CRC-32", 4), ("compressed size", 4),
    ("uncompressed size", 4), ("name length", 2), ("extra length", 2), ("comment length", 2),
    ("disk number", 2), ("internal attributes", 2), ("external attributes", 4),
    ("local header offset", 4)])
END = RecordLayout([
    ("signature", 4), ("disk number", 2), ("central directory disk", 2),
    ("entries on this disk", 2), ("entries", 2), ("central directory size", 4),
    ("central directory offset", 4), ("comment length", 2)])
ZIP64_END = RecordLayout([
    ("signature", 4), ("record size", 8), ("version made by", 2), ("version needed", 2),
    ("disk number", 4), ("central directory disk", 4), ("entries on this disk", 8),
    ("entries", 8), ("central directory size", 8), ("central directory offset", 8)])
ZIP64_LOCATOR = RecordLayout([
    ("signature", 4), ("Zip64 end record disk", 4), ("Zip64 end record offset", 8),
    ("disks", 4)])


class Unreadable(Exception):
    pass


class Layout:
    """Where each record and field of one archive lies, and which byte
    ranges are time fields."""

    def __init__(self, data):
        self.data = data
        # (start, end, label, fields): a record with its [(field, width)], or
        # a span of bytes (fields None); field labels are made only when asked.
        self.regions = []
        self.times = []  # (start, end)
        self.stamps = []  # (label, DOS date, DOS time) of every header
        self.entries = 0
        self.extra_counts = {}  # id: how many headers hold it
        self.zip64_end = False
        self._parse()

    def _need(self, offset, size, what):
        if offset < 0 or offset + size > len(self.data):
            raise Unreadable("%s at byte %d runs past the end (%d bytes)"
                             % (what, offset, len(self.data)))

    def _record(self, offset, layout, label, signature):
        """Reads a fixed record, marks it; returns ({field: value}, its end)."""
        self._need(offset, layout.size, label)
        values = dict(zip(layout.names, layout.unpack_from(self.data, offset)))
        self.regions.append((offset, offset + layout.size, label, layout.fields))
        for start, end in layout.times:
            self.times.append((offset + start, offset + end))
        if layout.times:
            self.stamps.append((label, values["DOS date"], values["DOS time"]))
        if values["signature"] != signature:
            raise Unreadable("%s at byte %d: signature 0x%08x, not 0x%08x"
                             % (label, offset, values["signature"], signature))
        return values, offset + layout.size

    def _span(self, start, size, label):
        self._need(start, size, label)
        if size > 0:
            self.regions.append((start, start + size, label, None))
        return start + size

    def _extras(self, start, length, label):
        """Marks the extra fields; returns {id: data}."""
        self._need(start, length, label + ": extra fields")
        found = {}
        at = start
        end = start + length
        while at < end:
            if at + 4 > end:
                self._span(at, end - at, label + ": extra fields: trailing bytes")
                break
            ident, size = struct.unpack_from("<HH", self.data, at)
            name = "extra field 0x%04x (%s)" % (ident, EXTRA_NAMES.get(ident, "unknown"))
            self._span(at, 4, "%s: %s: id and length" % (label, name))
            body = at + 4
            if body + size > end:
                raise Unreadable("%s: %s runs past the extra fields" % (label, name))
            self._span(body, size, "%s: %s: data" % (label, name))
            found[ident] = self.data[body:body + size]
            self.extra_counts[ident] = self.extra_counts.get(ident, 0) + 1
            self._time_extra(ident, body, size)
            at = body + size
        return found

    def _time_extra(self, ident, body, size):
        ranges = []
        if ident == 0x5455 and size > 1:
            ranges.append((body + 1, body + size))  # flags, then 4-byte times
        elif ident == 0x000A:
            at = body + 4  # reserved
            while at + 4 <= body + size:
                tag, length = struct.unpack_from("<HH", self.data, at)
                if tag == 1 and length == 24 and at + 4 + length <= body + size:
                    ranges.append((at + 4, at + 4 + length))
                at += 4 + length
        elif ident in (0x5855, 0x000D) and size >= 8:
            ranges.append((body, body + 8))  # access and modification time
        self.times.extend(ranges)

    @staticmethod
    def _zip64(extra, wanted, label):
        """The values of the Zip64 extra field for the 32-bit fields in
        `wanted` (in order) that hold the marker."""
        data = extra.get(0x0001)
        values = {}
        at = 0
        for name, marked in wanted:
            if not marked:
                continue
            if data is None or at + 8 > len(data):
                raise Unreadable("%s: %s is 0xFFFFFFFF but the Zip64 field does not hold it"
                                 % (label, name))
            values[name] = int.from_bytes(data[at:at + 8], "little")
            at += 8
        return values

    def _parse(self):
        data = self.data
        # The end record: the last signature whose comment reaches the end.
        end = -1
        search = len(data) - 22
        while search >= max(0, len(data) - 22 - 0xFFFF):
            found = data.rfind(struct.pack("<I", END_SIG), max(0, len(data) - 22 - 0xFFFF),
                               search + 4)
            if found < 0:
                break
            if found + 22 + struct.unpack_from("<H", data, found + 20)[0] == len(data):
                end = found
                break
            search = found - 1
        if end < 0:
            raise Unreadable("no end of central directory record")
        record, at = self._record(end, END, "end record", END_SIG)
        self._span(at, record["comment length"], "end record: archive comment")
        entries = record["entries"]
        central_size = record["central directory size"]
        central_offset = record["central directory offset"]

        locator = end - 20
        if locator >= 0 and struct.unpack_from("<I", data, locator)[0] == ZIP64_LOCATOR_SIG:
            loc, _ = self._record(locator, ZIP64_LOCATOR, "Zip64 end locator",
                                  ZIP64_LOCATOR_SIG)
            start = loc["Zip64 end record offset"]
            z64, at = self._record(start, ZIP64_END, "Zip64 end record", ZIP64_END_SIG)
            self._span(at, z64["record size"] - 44, "Zip64 end record: extensible data")
            self.zip64_end = True
            entries = z64["entries"]
            central_size = z64["central directory size"]
            central_offset = z64["central directory offset"]

        at = central_offset
        for index in range(entries):
            label = "entry %d, central header" % (index + 1)
            header, body = self._record(at, CENTRAL, label, CENTRAL_SIG)
            name = bytes(data[body:body + header["name length"]])
            label = "entry %d (%s), central header" % (index + 1, name.decode("utf-8", "replace"))
            self.regions[-1] = self.regions[-1][:2] + (label,) + self.regions[-1][3:]
            self.stamps[-1] = (label,) + self.stamps[-1][1:]
            body = self._span(body, header["name length"], label + ": name")
            extra = self._extras(body, header["extra length"], label)
            body = self._span(body + header["extra length"], header["comment length"],
                              label + ": comment")
            big = self._zip64(extra, [
                ("uncompressed size", header["uncompressed size"] == MARKER32),
                ("compressed size", header["compressed size"] == MARKER32),
                ("local header offset", header["local header offset"] == MARKER32)], label)
            compressed = big.get("compressed size", header["compressed size"])
            local = big.get("local header offset", header["local header offset"])
            self._local(index, name, local, compressed, header["flags"])
            at = body
        if at != central_offset + central_size:
            raise Unreadable("the central directory ends at byte %d, the end record says %d"
                             % (at, central_offset + central_size))
        self.entries = entries

    def _local(self, index, central_name, offset, compressed, central_flags):
        label = "entry %d (%s), local header" % (index + 1,
                                                 central_name.decode("utf-8", "replace"))
        header, at = self._record(offset, LOCAL, label, LOCAL_SIG)
        at = self._span(at, header["name length"], label + ": name")
        extra = self._extras(at, header["extra length"], label)
        at += header["extra length"]
        zip64 = 0x0001 in extra
        if not header["flags"] & 0x08:
            big = self._zip64(extra, [
                ("uncompressed size", header["uncompressed size"] == MARKER32),
                ("compressed size", header["compressed size"] == MARKER32)], label)
            compressed = big.get("compressed size", header["compressed size"])
        data_label = "entry %d (%s), data" % (index + 1, central_name.decode("utf-8", "replace"))
        at = self._span(at, compressed, data_label)
        if header["flags"] & 0x08 or central_flags & 0x08:
            size = 24 if zip64 else 16
            self._need(at, 4, data_label)
            if struct.unpack_from("<I", self.data, at)[0] != DESCRIPTOR_SIG:
                size -= 4
            self._span(at, size, "entry %d, data descriptor" % (index + 1))

    def label(self, offset):
        """The label of the field (or span) that holds byte `offset`, with
        its first and last byte."""
        for start, end, label, fields in self.regions:
            if not start <= offset < end:
                continue
            if fields is None:
                return label, start, end
            at = start
            for name, width in fields:
                if at <= offset < at + width:
                    return "%s: %s" % (label, name), at, at + width
                at += width
        return "bytes outside every record", offset, offset + 1

    def blanked(self):
        out = bytearray(self.data)
        for start, end in self.times:
            out[start:end] = bytes(end - start)
        return out


def first_difference(left, right):
    """The first offset where the two differ (the shorter one's length when
    it is the other's start)."""
    size = min(len(left), len(right))
    step = 1 << 16
    for chunk in range(0, size, step):
        if left[chunk:chunk + step] != right[chunk:chunk + step]:
            return next(i for i in range(chunk, min(chunk + step, size)) if left[i] != right[i])
    return size


def dos_seconds(date, time):
    """Seconds since 1980 of a DOS date and time; None when it is no date."""
    try:
        stamp = datetime.datetime(1980 + (date >> 9), (date >> 5) & 15, date & 31,
                                  time >> 11, (time >> 5) & 63, (time & 31) * 2)
    except ValueError:
        return None
    return int((stamp - datetime.datetime(1980, 1, 1)).total_seconds())


def time_gap(a, b, slack):
    """(largest gap in seconds, text of the first pair further apart than
    `slack`, or None)."""
    largest = 0
    for (label, a_date, a_time), (_, b_date, b_time) in zip(a.stamps, b.stamps):
        left, right = dos_seconds(a_date, a_time), dos_seconds(b_date, b_time)
        if left is None or right is None:
            if (a_date, a_time) != (b_date, b_time):
                return largest, ("%s: DOS date and time 0x%04x 0x%04x and 0x%04x 0x%04x"
                                 % (label, a_date, a_time, b_date, b_time))
            continue
        gap = abs(left - right)
        largest = max(largest, gap)
        if gap > slack:
            return largest, "%s: DOS times %d s apart, more than %d s" % (label, gap, slack)
    return largest, None


def compare(a_bytes, b_bytes, slack=None):
    """(status, text) for two archives' bytes. With `slack`, the DOS times
    of each header must also lie within `slack` seconds of each other."""
    try:
        a = Layout(a_bytes)
    except Unreadable as e:
        return 2, "the first archive cannot be parsed: %s" % e
    try:
        b = Layout(b_bytes)
    except Unreadable as e:
        return 2, "the second archive cannot be parsed: %s" % e
    left, right = a.blanked(), b.blanked()
    if left == right:
        text = "the same apart from time fields: %d entries, %d bytes" % (a.entries, len(a_bytes))
        if a.zip64_end:
            text += ", Zip64 end records"
        for ident, count in sorted(a.extra_counts.items()):
            text += ", %d extra fields 0x%04x (%s)" % (count, ident,
                                                        EXTRA_NAMES.get(ident, "unknown"))
        if slack is None:
            return 0, text
        largest, apart = time_gap(a, b, slack)
        if apart is not None:
            return 1, "differ in time: " + apart
        return 0, text + "; DOS times at most %d s apart" % largest
    offset = first_difference(left, right)
    if offset >= len(left) or offset >= len(right):
        return 1, ("differ in length (%d and %d bytes); the same up to byte %d"
                   % (len(a_bytes), len(b_bytes), offset))
    a_label, a_start, a_end = a.label(offset)
    b_label, b_start, b_end = b.label(offset)
    text = "differ first at byte %d, in %s" % (offset, a_label)
    if b_label != a_label:
        text += " (in the second: %s)" % b_label
    if a_end - a_start <= 8 and (a_start, a_end) == (b_start, b_end):
        text += ": 0x%x and 0x%x" % (int.from_bytes(a_bytes[a_start:a_end], "little"),
                                     int.from_bytes(b_bytes[b_start:b_end], "little"))
    return 1, text


def self_test():
    """Archives that differ in one thing each: every non-time difference is
    found in the field it lies in, time differences are not."""

    def make(entries, comment=b""):
        out = io.BytesIO()
        with zipfile.ZipFile(out, "w") as z:
            for name, body, options in entries:
                info = zipfile.ZipInfo(name, options.get("time", (2024, 5, 6, 7, 8, 10)))
                info.compress_type = zipfile.ZIP_DEFLATED
                info.external_attr = options.get("attributes", 0)
                info.extra = options.get("extra", b"")
                z.writestr(info, body)
            z.comment = comment
        return bytearray(out.getvalue())

    def stamp(seconds, flags=1):
        return struct.pack("<HHBI", 0x5455, 5, flags, seconds)

    def ntfs(ticks):
        return struct.pack("<HHIHH3Q", 0x000A, 32, 0, 1, 24, ticks, ticks + 1, ticks + 2)

    body = b"<tr><td>Gr\xc3\xbc\xc3\x9fe</td></tr>\n" * 40
    base = [("index.html", b"<html>index</html>", {"extra": ntfs(10**17)}),
            ("R\\R(1-10).html", body, {"extra": stamp(1700000000)}),
            ("R\\Gr\u00fc\u00dfe.png", bytes(range(256)) * 4, {})]

    def changed(position, **options):
        entries = [list(e) for e in base]
        entries[position][2] = {**entries[position][2], **options}
        return make([tuple(e) for e in entries])

    def flipped(archive, offset):
        archive[offset] ^= 0x01
        return archive

    reference = make(base)
    layout = Layout(bytes(reference))
    second_data = next(s for s, _, l, _ in layout.regions if l.startswith("entry 2 ") and
                       l.endswith(", data"))
    # The same entries ended by a Zip64 end record and its locator, the
    # classic record's count and offset holding markers.
    end = len(reference) - 22
    entries, size, offset = struct.unpack_from("<HII", reference, end + 10)
    many = reference[:end] + struct.pack("<IQHHIIQQQQ", ZIP64_END_SIG, 44, 45, 45, 0, 0,
                                         entries, entries, size, offset)
    many += struct.pack("<IIQI", ZIP64_LOCATOR_SIG, 0, end, 1)
    many += struct.pack("<IHHHHIIH", END_SIG, 0, 0, MARKER16, MARKER16, size, MARKER32, 0)
    zip64_version = end + 12
    hour_later = (2024, 5, 6, 8, 8, 10)
    cases = [
        # (what, archive, time slack, expected status, text the report must hold)
        ("the same archive", make(base), None, 0,
         "2 extra fields 0x000a (NTFS times), 2 extra fields 0x5455"),
        ("the same Zip64 archive", bytearray(many), None, 0, "bytes, Zip64 end records"),
        ("other DOS times", changed(1, time=(2030, 1, 2, 3, 4, 6)), None, 0, "the same"),
        ("DOS times within the slack", changed(1, time=(2024, 5, 6, 7, 8, 14)), 10, 0,
         "at most 4 s apart"),
        ("DOS times an hour apart", changed(1, time=hour_later), 600, 1,
         "entry 2 (R\\R(1-10).html), central header: DOS times 3600 s apart"),
        ("other extended timestamp", changed(1, extra=stamp(1800000000)), None, 0, "the same"),
        ("other NTFS times", changed(0, extra=ntfs(2 * 10**17)), None, 0, "the same"),
        ("other external attributes", changed(2, attributes=0o644 << 16), None, 1,
         "entry 3 (R\\Grüße.png), central header: external attributes"),
        ("other timestamp flags", changed(1, extra=stamp(1700000000, flags=3)), None, 1,
         "entry 2 (R\\R(1-10).html), local header: extra field 0x5455"),
        ("one compressed byte", flipped(make(base), second_data + 3), None, 1,
         "entry 2 (R\\R(1-10).html), data"),
        ("another order", make([base[0], base[2], base[1]]), None, 1, "entry 2"),
        ("an archive comment", make(base, comment=b"x"), None, 1, "end record: comment length"),
        ("a Zip64 end record's version", flipped(bytearray(many), zip64_version), None, 1,
         "Zip64 end record: version made by"),
        ("one more entry", make(base + [("x", b"", {})]), None, 1, "entry 4"),
        ("a cut archive", reference[:-30], None, 2, "cannot be parsed"),
    ]
    failures = 0
    for what, archive, slack, status, wanted in cases:
        other = many if "Zip64" in what else reference
        got, text = compare(bytes(other), bytes(archive), slack)
        if got != status or wanted not in text:
            print("self-test: %s: status %d, %r; expected status %d with %r"
                  % (what, got, text, status, wanted))
            failures += 1
    if failures:
        return 1
    print("self-test: %d cases: every difference found in its field, time fields ignored"
          % len(cases))
    return 0


def main(argv):
    if argv[1:] == ["--self-test"]:
        return self_test()
    slack = None
    if len(argv) == 5 and argv[1] == "--time-slack" and argv[2].isdigit():
        slack = int(argv[2])
        argv = argv[:1] + argv[3:]
    if len(argv) != 3:
        print(__doc__)
        return 2
    with open(argv[1], "rb") as f:
        a = f.read()
    with open(argv[2], "rb") as f:
        b = f.read()
    status, text = compare(a, b, slack)
    print("compare_zips: %s and %s %s" % (argv[1], argv[2], text))
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv))
