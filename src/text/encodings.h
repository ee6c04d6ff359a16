// Encoding primitives and character classes behind CZtString: UTF-8
// validation and decoding, the ISO-8859-1 and Windows-1252 byte mappings, the
// UTF-8 <-> UTF-16 steps, white space and case folding.
//
// All of it is pure: no state, no allocation, no failure beyond the answers
// given. Single-unit classes work on 16-bit units of the Basic Multilingual
// Plane; a character outside it is seen as U+FFFD.
#pragma once

#include <cstdint>

// General categories of the Unicode Character Database 3.2.0 (code 14 unused).
enum CharCategory : unsigned char {
    kCatCn = 0,
    kCatMn = 1,
    kCatMc = 2,
    kCatMe = 3,
    kCatNd = 4,
    kCatNl = 5,
    kCatNo = 6,
    kCatZs = 7,
    kCatZl = 8,
    kCatZp = 9,
    kCatCc = 10,
    kCatCf = 11,
    kCatCs = 12,
    kCatCo = 13,
    kCatLu = 15,
    kCatLl = 16,
    kCatLt = 17,
    kCatLm = 18,
    kCatLo = 19,
    kCatPc = 20,
    kCatPd = 21,
    kCatPs = 22,
    kCatPe = 23,
    kCatPi = 24,
    kCatPf = 25,
    kCatPo = 26,
    kCatSm = 27,
    kCatSc = 28,
    kCatSk = 29,
    kCatSo = 30,
};

// The sequence length a byte announces when it starts a character: 1 for
// 0x00-0xBF (a stray continuation byte counts as one ill-formed byte), 2 for
// 0xC0-0xDF, 3, 4, 5 and 6 for the rest (5 and 6 are always ill-formed).
unsigned Utf8SequenceLength(unsigned char lead);

// Whether the n bytes at p form one well-formed UTF-8 sequence (no overlong
// forms, surrogates or values above U+10FFFF). n outside 1-4 is false.
bool IsLegalUtf8Sequence(const unsigned char* p, unsigned n);
// Whether the n bytes at p are well-formed UTF-8 throughout. Null is false,
// n = 0 true.
bool IsValidUtf8(const char* p, unsigned n);
// Decodes the character at p within avail bytes into one BMP unit (U+FFFD for
// anything outside the BMP). Returns the sequence length, or -1 (unit set to
// 0xFFFD when the sequence is ill-formed or cut off; untouched for null
// arguments).
int DecodeUtf8Char(const char* p, unsigned avail, unsigned short* unit);
// Bytes taken by the first n characters of text (counting lead bytes, and the
// continuation bytes that follow the last counted one).
unsigned ByteCountOfChars(const char* text, unsigned n);
// Whether text holds one of the 27 bytes of 0x80-0x9F that Windows-1252 alone
// assigns. Null is false.
bool HasCp1252Bytes(const char* text);

CharCategory GetCharCategory(unsigned short unit);
// U+0009-U+000D and the Zs, Zl and Zp units.
bool IsTrimSpace(unsigned short unit);
// The simple lowercase of an uppercase letter (Lu); every other unit is itself.
unsigned short FoldCase(unsigned short unit);

// --- Unit-by-unit conversion steps. The callers own the output storage and
// check room before each step; these only map.

// Room a single step may need: Latin-1 2 bytes, Windows-1252 3, one code
// point 4 bytes of UTF-8 or 2 UTF-16 units.
constexpr unsigned kMaxLatin1Utf8Bytes = 2;
constexpr unsigned kMaxCp1252Utf8Bytes = 3;
constexpr unsigned kMaxUtf8Bytes = 4;
constexpr unsigned kMaxUtf16Units = 2;

// Writes the UTF-8 of ISO-8859-1 byte b (its own code point) to out; returns
// the byte count (1 or 2).
unsigned Latin1ToUtf8(unsigned char b, char* out);
// Writes the UTF-8 of Windows-1252 byte b to out ("?" for the five undefined
// bytes); returns the byte count (1 to 3).
unsigned Cp1252ToUtf8(unsigned char b, char* out);

// Reads one code point from the avail UTF-16 units at p. Returns the units
// used (1, or 2 for a surrogate pair), or 0 when the conversion must stop
// there: an unpaired surrogate, or avail = 0.
unsigned ReadUtf16(const char16_t* p, unsigned avail, char32_t* cp);
// Whether the NUL-terminated UTF-16 text is well-formed: every high surrogate
// followed by a low one, no low surrogate standing alone. Null counts as the
// empty text (true).
bool IsWellFormedUtf16(const char16_t* text);
// Bytes the UTF-8 form of cp takes (values above U+10FFFF: 3, as U+FFFD).
unsigned Utf8EncodedLength(char32_t cp);
// Writes the UTF-8 form of cp to out (U+FFFD for values above U+10FFFF);
// returns the byte count.
unsigned EncodeUtf8(char32_t cp, char* out);

// Reads one well-formed UTF-8 sequence from the avail bytes at p. Returns its
// length, or 0 when the conversion must stop there: cut off, ill-formed, or
// avail = 0.
unsigned ReadUtf8(const char* p, unsigned avail, char32_t* cp);
// Writes cp as UTF-16 (one unit, or a surrogate pair above U+FFFF) to out;
// returns the unit count. The caller checks room for kMaxUtf16Units first, or
// for Utf16EncodedLength(cp).
unsigned Utf16EncodedLength(char32_t cp);
unsigned EncodeUtf16(char32_t cp, char16_t* out);

// Converts the n UTF-8 bytes at p (terminator included when wanted) into at
// most room units at out, stopping at the first sequence that is ill-formed,
// cut off or would not fit. Returns the units written; the caller ends the
// output at that point.
unsigned Utf8ToUtf16(const char* p, unsigned n, char16_t* out, unsigned room);
