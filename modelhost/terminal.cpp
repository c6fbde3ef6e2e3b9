// The model host's terminal: markup rendering, boxes and prompts.
#include "modelhost/terminal.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "simhost/simhost.h"

namespace term {
namespace {

// Init sets these four and the rest of the file reads them. Until it has run, Out writes plain
// UTF-8 bytes to stdout and marked runs get brackets without bold.
bool StyledOutput = false;
bool AsciiOutput = false;
bool InputIsConsole = false;
HANDLE Console = nullptr;  // the output console, when the output is one

constexpr const char* kMarkOn = "\x1b[1m";
constexpr const char* kMarkOff = "\x1b[0m";

// The brackets are added even without styling, so a marked run stays visible in a file or pipe.
// The bold sequence goes before the opening bracket and the reset after the closing one, so the
// brackets are bold too.
std::string MarkOpen() { return StyledOutput ? std::string(kMarkOn) + "[" : std::string("["); }
std::string MarkClose() { return StyledOutput ? std::string("]") + kMarkOff : std::string("]"); }

struct TabStop {
    bool right;  // 'p': the cell ends at the column; 'l': it starts there
    std::size_t column;
};

// "l18l33" -> two left stops; anything unreadable ends the list there.
std::vector<TabStop> ParseTabStops(const std::string& stopText) {
    std::vector<TabStop> stops;
    std::size_t i = 0;
    while (i < stopText.size()) {
        const char kind = stopText[i];
        if (kind != 'l' && kind != 'p') break;
        std::size_t j = i + 1;
        std::size_t column = 0;
        // The test on column stops after the fourth digit at the latest, which keeps the number
        // from overflowing. "l12345" gives a stop at 1234, and the 5 left over is no stop letter,
        // so the list ends there.
        while (j < stopText.size() && stopText[j] >= '0' && stopText[j] <= '9' && column < 1000)
            column = column * 10 + static_cast<std::size_t>(stopText[j++] - '0');
        if (j == i + 1) break;
        stops.push_back(TabStop{kind == 'p', column});
        i = j;
    }
    return stops;
}

// Lays the tab-separated cells of one line out on the stops.
std::string LayOut(const std::vector<std::string>& cells, const std::vector<TabStop>& stops) {
    std::string out = cells.empty() ? std::string() : cells[0];
    for (std::size_t k = 1; k < cells.size(); ++k) {
        const std::size_t now = Width(out);
        std::size_t start;
        if (k - 1 < stops.size()) {
            const TabStop& stop = stops[k - 1];
            const std::size_t w = Width(cells[k]);
            // A cell 3 columns wide on the stop p20 starts at column 17 and so ends at 20. A cell
            // wider than its stop would start below zero, hence the 0.
            start = stop.right ? (stop.column > w ? stop.column - w : 0) : stop.column;
            // When the text so far already reaches the stop, the cell follows after one blank
            // instead of running into it. With nothing laid out yet, the cell may start at column
            // 0.
            if (start <= now && now > 0) start = now + 1;
        } else {
            // Cells past the last stop go to the next multiple of 8, as on a plain terminal: from
            // column 5 to 8, from column 8 to 16.
            start = (now / 8 + 1) * 8;
        }
        out += std::string(start > now ? start - now : 0, ' ');
        out += cells[k];
    }
    return out;
}

// Under Wine the program's output reaches a Unix terminal in the character
// set of the caller's locale. wine-run.sh names it in WINE_RUN_CHARMAP when
// it had to run Wine in another one (Wine needs UTF-8 to open a file whose
// path holds Polish letters); otherwise the locale variables tell it.
bool TerminalLacksUtf8() {
    // Wine's ntdll exports wine_get_version and the one in Windows does not, which is how the two
    // are told apart.
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    if (!ntdll || !GetProcAddress(ntdll, "wine_get_version")) return false;  // a Windows console shows UTF-16
    std::string charset;
    if (const char* named = std::getenv("WINE_RUN_CHARMAP")) {
        charset = named;
    } else {
        // This is the order in which the locale variables override each other. An empty value
        // counts as unset, so the search goes on to the next name.
        for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
            const char* value = std::getenv(name);
            if (value && *value) {
                charset = value;
                break;
            }
        }
    }
    for (char& c : charset) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // With no character set named at all the string is empty, the answer is true, and output falls
    // back to ASCII.
    return charset.find("utf-8") == std::string::npos && charset.find("utf8") == std::string::npos;
}

// Box lines as + - |, Polish letters without their marks, anything else
// outside ASCII as ?: readable on a terminal without UTF-8.
std::string AsciiOnly(const std::string& utf8) {
    static constexpr struct {
        const char* from;
        char to;
    } kMap[] = {
        {"┌", '+'}, {"┐", '+'}, {"└", '+'}, {"┘", '+'}, {"─", '-'}, {"│", '|'}, {"ą", 'a'}, {"ć", 'c'},
        {"ę", 'e'}, {"ł", 'l'}, {"ń", 'n'}, {"ó", 'o'}, {"ś", 's'}, {"ź", 'z'}, {"ż", 'z'}, {"Ą", 'A'},
        {"Ć", 'C'}, {"Ę", 'E'}, {"Ł", 'L'}, {"Ń", 'N'}, {"Ó", 'O'}, {"Ś", 'S'}, {"Ź", 'Z'}, {"Ż", 'Z'},
    };
    std::string out;
    // Each letter, a lead byte with its continuation bytes, turns into exactly one character.
    // Boxes and tables that were laid out on the UTF-8 text therefore stay aligned. Bytes below
    // 0x80, escape sequences included, pass unchanged.
    for (std::size_t i = 0; i < utf8.size();) {
        const unsigned char c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x80) {
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        std::size_t n = 1;
        while (i + n < utf8.size() && (static_cast<unsigned char>(utf8[i + n]) & 0xC0) == 0x80) ++n;
        const std::string letter = utf8.substr(i, n);
        char mapped = '?';
        for (const auto& m : kMap)
            if (letter == m.from) mapped = m.to;
        out += mapped;
        i += n;
    }
    return out;
}

}  // namespace

void Init() {
    AsciiOutput = TerminalLacksUtf8();
    SetConsoleOutputCP(CP_UTF8);
    SetConsoleCP(CP_UTF8);
    // In text mode the C runtime would write each \n as \r\n; binary mode leaves the bytes as the
    // callers built them.
    _setmode(_fileno(stdout), _O_BINARY);
    DWORD mode = 0;
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    // Both tests are needed: _isatty also accepts other character devices, while GetConsoleMode
    // succeeds only on a real console handle, the kind WriteConsoleW needs.
    if (_isatty(_fileno(stdout)) && GetConsoleMode(out, &mode)) Console = out;
    // The mere presence of NO_COLOR turns bold off, whatever its value.
    StyledOutput = Console && std::getenv("NO_COLOR") == nullptr;
    InputIsConsole = _isatty(_fileno(stdin)) != 0;
}

bool Styled() { return StyledOutput; }

// A console gets UTF-16, which it shows whatever its code page; files and
// pipes get the UTF-8 bytes.
void Out(const std::string& given) {
    std::string text;
    text.reserve(given.size());
    for (char c : given)
        if (c != kPathOpen && c != kPathClose) text += c;
    const std::string utf8 = AsciiOutput ? AsciiOnly(text) : text;
    if (Console) {
        // WriteConsoleW bypasses the stdio buffer, so anything still waiting in stdout has to go
        // out first to keep the order. If the console write fails, control falls through and the
        // bytes go to stdout instead.
        std::fflush(stdout);
        const std::wstring wide = sim::Wide(utf8);
        DWORD written = 0;
        if (wide.empty() || WriteConsoleW(Console, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr))
            return;
    }
    std::fwrite(utf8.data(), 1, utf8.size(), stdout);
    std::fflush(stdout);
}

// The text is formatted into a fixed buffer, so anything past 4095 bytes is cut. Longer texts are
// built as strings and given to Out.
void Outf(const char* format, ...) {
    char buffer[4096];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    Out(buffer);
}

// One pass over the bytes with three pieces of state: marked (inside a run), centring (inside
// centred text) and lineCentred (the current line has been touched by centring). Finished cells
// collect in cells, which is never empty, so cells.back() is valid throughout. Letters are
// converted one byte at a time as they are added.
std::vector<Line> RenderMarkup(const std::string& bytes) {
    std::vector<Line> lines;
    std::vector<TabStop> stops;
    std::vector<std::string> cells(1);
    bool marked = false;
    bool centring = false;
    bool lineCentred = false;

    // A run that crosses a line break is closed here and reopened on the next line, so each Line
    // carries balanced styling and can be padded or boxed alone. The stops are applied at this
    // point, so a tab command in the middle of a line also governs that line.
    auto endLine = [&] {
        if (marked) cells.back() += MarkClose();
        lines.push_back(Line{LayOut(cells, stops), lineCentred || centring});
        cells.assign(1, std::string());
        if (marked) cells.back() += MarkOpen();
        lineCentred = centring;
    };

    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        const char next = i + 1 < bytes.size() ? bytes[i + 1] : '\0';
        if (c == 0x02 || c == 0x05) {
            if (!marked) cells.back() += MarkOpen();
            marked = true;
        } else if (c == 0x01) {
            // The byte 0x01 has two roles, and this order of tests separates them. Inside a run it
            // closes the run and the next letter is plain text; outside one it starts a 'c' or 't'
            // command, or else ends centring.
            if (marked) {
                cells.back() += MarkClose();
                marked = false;
            } else if (next == 'c') {
                // Both flags are set because centring may end before the line does; lineCentred
                // keeps the whole line centred until endLine resets it.
                centring = lineCentred = true;
                ++i;
            } else if (next == 't') {
                const std::size_t end = bytes.find('\x01', i + 2);
                const std::size_t stop = end == std::string::npos ? bytes.size() : end;
                stops = ParseTabStops(bytes.substr(i + 2, stop - (i + 2)));
                // This leaves i on the closing 0x01, which the loop then steps over; read again,
                // it would end centring. Without a closing byte the rest of the text is taken as
                // stops.
                i = stop;
            } else {
                centring = false;
            }
        } else if (c == '\n') {
            endLine();
        } else if (c == '\t') {
            cells.emplace_back();
        } else if (c >= 0x20) {
            cells.back() += sim::MazoviaToUtf8(std::string(1, static_cast<char>(c)));
        }
    }
    if (marked) cells.back() += MarkClose();
    marked = false;
    // A line break at the end adds no empty line: "a\n" gives one line. An empty text still gives
    // one empty line, so the result has at least one element.
    if (!(cells.size() == 1 && cells[0].empty() && !lines.empty())) {
        lines.push_back(Line{LayOut(cells, stops), lineCentred || centring});
    }
    return lines;
}

std::string RenderInline(const std::string& mazovia) {
    std::string out;
    for (const Line& line : RenderMarkup(mazovia)) {
        if (!out.empty()) out += ' ';
        out += line.text;
    }
    return out;
}

// Each UTF-8 lead byte counts as one column, and continuation bytes, path marks and escape
// sequences count as none. A bold "[ł]" is thus 3 columns wide. The other layout methods measure
// with this one, so what it leaves out must match what CutAt and Clip skip.
std::size_t Width(const std::string& s) {
    std::size_t w = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c == 0x1b) {  // ESC [ ... m
            while (i < s.size() && s[i] != 'm') ++i;
            continue;
        }
        if (c == static_cast<unsigned char>(kPathOpen) || c == static_cast<unsigned char>(kPathClose)) continue;
        if ((c & 0xC0) != 0x80) ++w;
    }
    return w;
}

// Pads by display columns, where a byte count would come out short for Polish letters. Text that
// is already wide enough is returned whole, so callers that need a fixed column clip it first.
std::string PadRight(const std::string& s, std::size_t width) {
    const std::size_t w = Width(s);
    return w >= width ? s : s + std::string(width - w, ' ');
}

std::string PadLeft(const std::string& s, std::size_t width) {
    const std::size_t w = Width(s);
    return w >= width ? s : std::string(width - w, ' ') + s;
}

std::string Centre(const std::string& s, std::size_t width) {
    const std::size_t w = Width(s);
    if (w >= width) return s;
    // An odd blank goes to the right: 5 columns centred in 10 get 2 blanks before and 3 after.
    const std::size_t left = (width - w) / 2;
    return std::string(left, ' ') + s + std::string(width - w - left, ' ');
}

std::string Clip(const std::string& s, std::size_t width) {
    if (Width(s) <= width) return s;
    std::string out;
    std::size_t w = 0;
    bool styled = false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c == 0x1b) {
            const std::size_t end = s.find('m', i);
            const std::size_t stop = end == std::string::npos ? s.size() - 1 : end;
            const std::string seq = s.substr(i, stop - i + 1);
            // Remembers whether styling is still on, because a cut drops the reset that would have
            // followed. The reset is then added after the loop.
            styled = seq != kMarkOff;
            out += seq;
            i = stop;
            continue;
        }
        if (c == static_cast<unsigned char>(kPathOpen) || c == static_cast<unsigned char>(kPathClose)) {
            out += static_cast<char>(c);
            continue;
        }
        if ((c & 0xC0) != 0x80) {
            // The test comes at the lead byte of the next letter, so the continuation bytes of the
            // last letter that fits have already been copied.
            if (w == width) break;
            ++w;
        }
        out += static_cast<char>(c);
    }
    if (styled) out += kMarkOff;
    return out;
}

void Box(const std::string& title, const std::vector<Line>& given, std::size_t minInner, std::size_t indent) {
    // Lines too long for the screen are broken at spaces.
    const std::size_t most = kWidth > indent + 4 ? kWidth - indent - 4 : 1;
    std::vector<Line> lines;
    for (const Line& line : given) {
        if (Width(line.text) <= most) {
            lines.push_back(line);
            continue;
        }
        std::string wrapped = Wrap(line.text, 0, most);
        for (std::size_t start = 0;;) {
            const std::size_t end = wrapped.find('\n', start);
            lines.push_back(Line{wrapped.substr(start, end == std::string::npos ? std::string::npos : end - start),
                                 line.centred});
            if (end == std::string::npos) break;
            start = end + 1;
        }
    }
    std::size_t inner = minInner;
    for (const Line& line : lines) inner = std::max(inner, Width(line.text) + 2);
    // The 6 columns are a blank and at least two dashes on each side of the title. This also keeps
    // the subtraction for the left part of the top edge from going below zero.
    if (!title.empty()) inner = std::max(inner, Width(title) + 6);
    const std::string pad(indent, ' ');

    std::string top = "┌";
    if (title.empty()) {
        for (std::size_t i = 0; i < inner; ++i) top += "─";
    } else {
        const std::string label = " " + title + " ";
        const std::size_t left = (inner - Width(label)) / 2;
        for (std::size_t i = 0; i < left; ++i) top += "─";
        top += label;
        // This run takes the odd dash: for an inner width of 30 and a title of 7 columns, the
        // label is 9 wide, with 10 dashes before it and 11 here.
        for (std::size_t i = left + Width(label); i < inner; ++i) top += "─";
    }
    top += "┐";
    std::string out = pad + top + "\n";
    for (const Line& line : lines) {
        const std::string body = line.centred ? Centre(line.text, inner) : PadRight(" " + line.text, inner);
        out += pad + "│" + body + "│\n";
    }
    std::string bottom = "└";
    for (std::size_t i = 0; i < inner; ++i) bottom += "─";
    out += pad + bottom + "┘\n";
    Out(out);
}

// Only the letters in the table are converted. Any other byte from 0x80 up becomes ?, since copied
// as it is it would not be valid UTF-8.
std::string Cp1250ToUtf8(const std::string& bytes) {
    struct Letter {
        unsigned char cp1250;
        const char* utf8;
    };
    static constexpr Letter kLetters[] = {
        {0xB9, "ą"}, {0xE6, "ć"}, {0xEA, "ę"}, {0xB3, "ł"}, {0xF1, "ń"}, {0xF3, "ó"},
        {0x9C, "ś"}, {0x9F, "ź"}, {0xBF, "ż"}, {0xA5, "Ą"}, {0xC6, "Ć"}, {0xCA, "Ę"},
        {0xA3, "Ł"}, {0xD1, "Ń"}, {0xD3, "Ó"}, {0x8C, "Ś"}, {0x8F, "Ź"}, {0xAF, "Ż"},
    };
    std::string out;
    for (unsigned char c : bytes) {
        const char* mapped = nullptr;
        for (const Letter& l : kLetters)
            if (l.cp1250 == c) mapped = l.utf8;
        if (mapped)
            out += mapped;
        else if (c < 0x80)
            out += static_cast<char>(c);
        else
            out += '?';
    }
    return out;
}

// An empty answer comes back as an empty string, which callers can tell from nullopt at the end of
// the input. The line is returned as typed; only the echo is escaped and shortened.
std::optional<std::string> Ask(const std::string& prompt) {
    Out(prompt);
    std::string line;
    if (!std::getline(std::cin, line)) {
        Out("\n");
        return std::nullopt;
    }
    // Piped input may carry Windows line ends, of which getline removes only the \n.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // The transcript shows what was typed, cut to the line like any input.
    if (!InputIsConsole) Out(Shorten(line, Width(prompt) < kWidth - 10 ? kWidth - Width(prompt) : 10) + "\n");
    return line;
}

// Bytes from 0x80 up pass, so UTF-8 letters survive. The path marks are control bytes as well, so
// Escape has to run before Path; the other way round the marks would show as \x1E and \x1F.
std::string Escape(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// Escaping comes before measuring because it lengthens the text: one control byte becomes four
// columns. With most at 30, a text of 31 columns is cut to 27 plus the three dots.
std::string Shorten(const std::string& text, std::size_t most) {
    const std::string escaped = Escape(text);
    return Width(escaped) > most ? Clip(escaped, most > 3 ? most - 3 : most) + "..." : escaped;
}

// The quotes come on top of most, so the default of 30 can fill 32 columns.
std::string Quote(const std::string& text, std::size_t most) {
    std::string out(1, '"');
    out += Shorten(text, most);
    out += '"';
    return out;
}

std::string Path(const std::string& path) { return kPathOpen + path + kPathClose; }

std::string MarkPath(const std::string& text, const std::string& path) {
    // An empty path would be found at every position without moving from forward, and the loop
    // would not end.
    if (path.empty()) return text;
    std::string out;
    std::size_t from = 0;
    for (std::size_t at; (at = text.find(path, from)) != std::string::npos; from = at + path.size())
        out += text.substr(from, at - from) + Path(path);
    return out + text.substr(from);
}

namespace {

// The byte at which the first columns display columns of s end (styling and
// path marks take none, a letter is never split).
std::size_t CutAt(const std::string& s, std::size_t columns) {
    std::size_t w = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c == 0x1b) {
            while (i < s.size() && s[i] != 'm') ++i;
            continue;
        }
        if (c == static_cast<unsigned char>(kPathOpen) || c == static_cast<unsigned char>(kPathClose) ||
            (c & 0xC0) == 0x80)
            continue;
        // The cut falls before the first letter that no longer fits, so marks and continuation
        // bytes after the last fitting letter stay with it. Two columns of "żabc" end at byte 3,
        // since ż takes two bytes.
        if (w == columns) return i;
        ++w;
    }
    return s.size();
}

std::string WrapParagraph(const std::string& text, std::size_t indent, std::size_t width) {
    const std::size_t start = text.find_first_not_of(' ');
    if (start == std::string::npos) return text;
    // Words end at blanks outside a marked path.
    std::vector<std::string> words(1);
    bool inPath = false;
    for (std::size_t i = start; i < text.size(); ++i) {
        const char c = text[i];
        if (c == kPathOpen) inPath = true;
        if (c == kPathClose) inPath = false;
        // Each blank ends a word, so a run of blanks leaves empty words: "a  b" becomes "a", ""
        // and "b". The loop below turns the empty ones back into blanks.
        if (c == ' ' && !inPath) {
            words.emplace_back();
            continue;
        }
        words.back() += c;
    }
    // The columns a word has on a continuation line; a wider word must be cut. The value stays at
    // least 1 even when the indent uses up the width.
    const std::size_t room = width > indent + 1 ? width - indent : 1;
    std::string out;
    std::string line = text.substr(0, start);  // the paragraph's own indent
    bool hasWord = false;
    auto newLine = [&](bool trim) {
        while (trim && hasWord && !line.empty() && line.back() == ' ') line.pop_back();
        out += line + "\n";
        line = std::string(indent, ' ');
        hasWord = false;
    };
    for (std::string word : words) {
        if (word.empty()) {  // a run of blanks is kept inside a line
            if (hasWord) line += ' ';
            continue;
        }
        const std::size_t w = Width(word);
        if (w > room) {
            // Longer than any line: cut between letters over lines of its own.
            if (hasWord) newLine(true);
            while (!word.empty()) {
                // At least one column is free here even after a wide indent, so each round takes a
                // letter off the word and the loop ends.
                const std::size_t free = width > Width(line) ? width - Width(line) : 1;
                // After a folder's backslash when one lies in the second
                // half of the line, else at the line's end.
                std::size_t cut = CutAt(word, free);
                const std::size_t slash = cut < word.size() ? word.find_last_of("\\/", cut - 1) : std::string::npos;
                // With 75 columns free, a piece of 40 up to the backslash is used, as 80 > 75, but
                // one of 37 is not, which avoids very short lines.
                if (slash != std::string::npos && Width(word.substr(0, slash + 1)) * 2 > free) cut = slash + 1;
                // The next piece starts with a letter, not a blank a reader
                // would take for the indent.
                while (cut > 1 && cut < word.size() && word[cut] == ' ')
                    do --cut;
                    while (cut > 1 && (static_cast<unsigned char>(word[cut]) & 0xC0) == 0x80);
                line += word.substr(0, cut);
                word.erase(0, cut);
                hasWord = true;
                // Blanks at the end of a cut piece belong to the path, so they are not trimmed.
                // The new line holds only the indent, and the next word starts there rather than
                // beside the path.
                newLine(false);
            }
            continue;
        }
        if (hasWord && Width(line) + 1 + w > width) newLine(true);
        line += (hasWord ? " " : "") + word;
        hasWord = true;
    }
    if (!hasWord && !out.empty()) return out.substr(0, out.size() - 1);  // ended with a cut word
    return out + line;
}

}  // namespace

// Paragraphs are wrapped one by one and their line breaks put back, so empty lines in the text are
// kept.
std::string Wrap(const std::string& text, std::size_t indent, std::size_t width) {
    std::string out;
    for (std::size_t from = 0;;) {
        const std::size_t end = text.find('\n', from);
        out += WrapParagraph(text.substr(from, end == std::string::npos ? std::string::npos : end - from), indent, width);
        if (end == std::string::npos) return out;
        out += '\n';
        from = end + 1;
    }
}

void OutWrapped(const std::string& text, std::size_t indent) { Out(Wrap(text, indent) + "\n"); }

std::string Trim(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    // A text of blanks only has to return here, since substr would throw on npos.
    if (first == std::string::npos) return std::string();
    const std::size_t last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

}  // namespace term
