// A slow, literal tag scanner to compare the iterator against: byte by byte,
// every rule written out plainly, over lines held as strings.
#pragma once

#include <string>
#include <vector>

namespace tabulon_test {

// The scanner walks lines byte by byte and hands back one tag at a time; a tag records its line
// index and the inclusive positions of its first and last byte within that line. Next finds a
// tag's `<`, ReadTag measures the tag, and the place kept between calls lets the following Next go
// on behind it. Attributes then reads the same line again from the tag's positions, without moving
// the scan. Kind is 1 for opening, 2 for closing, 3 for self-closing and 0 for a tag its line cuts
// short: `<br/>` gives start 0, end 4, kind 3.
struct ReferenceTag {
    int line = -1;
    int start = -1;
    int end = -1;
    int kind = 0;
    std::string name;
};

struct ReferenceAttribute {
    std::string name;
    std::string value;
    int start = -1;
    int end = -1;
};

class ReferenceTagScanner {
  public:
    explicit ReferenceTagScanner(std::vector<std::string> lines) : m_lines(std::move(lines)) {}

    // The next scan examines line `line` after position `after`.
    void Place(int line, int after) {
        m_line = line;
        m_end = after;
    }

    // The next tag, or false when the lines run out (the scan then starts from
    // the top again).
    bool Next(ReferenceTag& tag) {
        int line = m_line < 0 ? 0 : m_line;
        if (line >= static_cast<int>(m_lines.size())) {
            return false;
        }
        bool inComment = false;
        for (bool first = true; line < static_cast<int>(m_lines.size()); ++line, first = false) {
            const std::string& s = m_lines[static_cast<size_t>(line)];
            const int n = static_cast<int>(s.size());
            // Only the first line examined resumes behind the kept position; later lines start at
            // 0.
            int p = first && m_end >= 0 ? m_end + 1 : 0;
            m_line = -1;
            m_end = -1;
            for (; p < n; ++p) {
                if (inComment) {
                    // The closer must stand whole on one line, while inComment itself carries over
                    // line ends.
                    if (p + 2 < n && s.compare(static_cast<size_t>(p), 3, "-->") == 0) {
                        inComment = false;
                        p += 2;
                    }
                    continue;
                }
                if (s[static_cast<size_t>(p)] != '<') {
                    continue;
                }
                if (p + 3 < n && s.compare(static_cast<size_t>(p) + 1, 3, "!--") == 0) {
                    inComment = true;
                    // That hyphen may begin the closer, so `<!--->` is a complete comment but
                    // `<!-->` is still open.
                    p += 2;  // the loop's step lands on the last hyphen
                    continue;
                }
                if (p + 1 < n && Opener(s[static_cast<size_t>(p) + 1])) {
                    tag = ReadTag(line, s, p + 1);
                    m_line = tag.line;
                    m_end = tag.end;
                    return true;
                }
            }
        }
        m_line = -1;
        m_end = -1;
        return false;
    }

    // Every valued attribute of the tag, in order.
    std::vector<ReferenceAttribute> Attributes(const ReferenceTag& tag) const {
        std::vector<ReferenceAttribute> found;
        const std::string& s = m_lines[static_cast<size_t>(tag.line)];
        const int end = tag.end;
        // For a closing tag this lands on the name's last letter: in `</td x=1>` the `d` is read
        // as a name without a value and dropped, and `x` follows.
        int p = tag.start + static_cast<int>(tag.name.size()) + 1;
        auto at = [&](int i) { return s[static_cast<size_t>(i)]; };
        for (;;) {
            while (p <= end && Space(at(p))) {
                ++p;
            }
            if (p > end) {
                return found;
            }
            ReferenceAttribute attribute;
            attribute.start = p;
            attribute.name += at(p++);
            // The tag's `>` counts as a name byte here, so in `<td nowrap>` the name runs past the
            // end and nothing is reported.
            while (p <= end && at(p) != '=' && !Space(at(p))) {
                attribute.name += at(p++);
            }
            if (p > end) {
                return found;
            }
            if (Space(at(p))) {
                ++p;
                while (p <= end && Space(at(p))) {
                    ++p;
                }
                if (p > end) {
                    return found;
                }
                // No `=` follows, so the name is dropped and p already stands on the next one: `b
                // c d=1` yields only `d`.
                if (at(p) != '=') {
                    continue;
                }
            }
            if (p + 1 == end) {
                attribute.end = p;
                found.push_back(attribute);
                p = attribute.end + 1;
                continue;
            }
            ++p;
            while (p <= end && Space(at(p))) {
                ++p;
            }
            if (p > end) {
                return found;
            }
            if (at(p) == '"' || at(p) == '\'') {
                const char quote = at(p++);
                // A backslash keeps the quote from closing and stays in the value; a value never
                // closed ends the list unreported.
                while (p <= end && !(at(p) == quote && at(p - 1) != '\\')) {
                    attribute.value += at(p++);
                }
                if (p > end) {
                    return found;
                }
                attribute.end = p;
            } else {
                // Stopping before end keeps `>` out, but a slash stays: `src=a.png/>` gives
                // `a.png/`.
                while (p < end && !Space(at(p))) {
                    attribute.value += at(p++);
                }
                attribute.end = p - 1;
            }
            found.push_back(attribute);
            p = attribute.end + 1;
        }
    }

  private:
    static bool Space(char c) { return c == ' ' || c == '\r' || c == '\n' || c == '\t'; }
    static bool Opener(char c) {
        return c == '/' || c == '!' || c == '?' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    }

    static ReferenceTag ReadTag(int line, const std::string& s, int p) {
        ReferenceTag tag;
        tag.line = line;
        tag.start = p - 1;
        tag.kind = 1;
        if (s[static_cast<size_t>(p)] == '/') {
            tag.kind = 2;
            ++p;
        }
        const int nameStart = p;
        bool named = false;
        char quote = 0;
        char previous = 0;
        for (; p < static_cast<int>(s.size()); ++p) {
            const char c = s[static_cast<size_t>(p)];
            // This runs before the `>` test so that `<b>` has its name by the time it returns. A
            // quote opened inside the name keeps it from ending.
            if (!quote && !named && (Space(c) || c == '/' || c == '>')) {
                tag.name =
                    s.substr(static_cast<size_t>(nameStart), static_cast<size_t>(p - nameStart));
                named = true;
            }
            if ((c == '"' || c == '\'') && previous != '\\') {
                if (!quote) {
                    quote = c;
                } else if (quote == c) {
                    quote = 0;
                }
            } else if (c == '>' && !quote) {
                tag.end = p;
                // Only a slash directly before `>` counts: `<br/ >` stays kind 1, and `</a/>`
                // stays 2.
                if (tag.kind == 1 && previous == '/') {
                    tag.kind = 3;
                }
                return tag;
            }
            previous = c;
        }
        tag.kind = 0;
        // Ending on the last byte makes the next scan start on the following line.
        tag.end = static_cast<int>(s.size()) - 1;
        return tag;  // a name that did not end on the line stays empty
    }

    std::vector<std::string> m_lines;
    // -1 means start from the top.
    int m_line = -1;
    int m_end = -1;
};

}  // namespace tabulon_test
