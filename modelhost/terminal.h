// The model host's terminal: host texts (Mazovia bytes with the renderer's
// markup) turned into UTF-8 lines, boxes, tables and prompts.
//
// Markup as this renderer reads it:
//   0x02 ... 0x01        a marked run, shown as [run] (and bold on a console)
//   0x05 ... 0x01        a key name inside a label, shown like a marked run
//   0x01 'c' ... 0x01    centred text: every line it touches is centred
//   0x01 't' stops 0x01  tab stops for the tab-separated cells of the lines
//                        that follow: 'l' N puts the next cell's start at
//                        column N, 'p' N puts its end at column N
// Other control bytes are dropped; letters are converted from Mazovia.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace term {

// Output is laid out for a terminal of 80 columns: lines of at most 79.
inline constexpr std::size_t kWidth = 79;

// Sets the console to UTF-8 and binary output; call once at start. On a
// terminal without UTF-8, output is turned into ASCII (box lines as + - |).
void Init();
// True when the output is a console (marked runs are then also shown in bold).
bool Styled();

void Out(const std::string& utf8);
void Outf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// One rendered line of host text and whether the markup centred it.
struct Line {
    std::string text;  // UTF-8, possibly with ANSI styling
    bool centred = false;
};
std::vector<Line> RenderMarkup(const std::string& mazovia);
// The whole text on one line (line breaks become spaces), for short texts.
std::string RenderInline(const std::string& mazovia);

// Display columns of a UTF-8 text, ANSI styling not counted.
std::size_t Width(const std::string& utf8);
std::string PadRight(const std::string& utf8, std::size_t width);
std::string PadLeft(const std::string& utf8, std::size_t width);
std::string Centre(const std::string& utf8, std::size_t width);
// Cut to at most width columns (styling kept balanced by a reset).
std::string Clip(const std::string& utf8, std::size_t width);

// A framed box with the title in its top edge; centred lines are centred inside.
void Box(const std::string& titleUtf8, const std::vector<Line>& lines, std::size_t minInner = 30,
         std::size_t indent = 2);

// Windows-1250 letters (the platform box's code page after the host's conversion) to UTF-8.
std::string Cp1250ToUtf8(const std::string& bytes);

// Asks on the terminal and reads one line; nullopt at the end of the input.
// When the input is not a console the answer is echoed, so a transcript reads well.
std::optional<std::string> Ask(const std::string& prompt);

// Control bytes as \xNN, so that a text cannot move the terminal's cursor.
std::string Escape(const std::string& text);
// Escaped and, when longer than most columns, cut to end in "...".
std::string Shorten(const std::string& text, std::size_t most);
// Text the user typed, for a message: shortened to 30 columns and quoted, so
// that a long input does not flood the screen.
std::string Quote(const std::string& text, std::size_t most = 30);
// A path (a file or folder name) inside a text, marked so that Wrap keeps it
// whole: never broken at a blank inside it, moved to a line of its own when
// it does not fit beside the words before it, and, when it is longer than a
// line, cut between letters over lines of its own, no other word beside it.
// Out drops the marks; Width does not count them.
inline constexpr char kPathOpen = '\x1e';
inline constexpr char kPathClose = '\x1f';
std::string Path(const std::string& path);
// The text with every occurrence of path marked as a path.
std::string MarkPath(const std::string& text, const std::string& path);
// One paragraph broken at spaces into lines of at most width columns; every
// line after the first starts with indent blanks. A word longer than a line
// (a long path, a long run without blanks) is cut between letters over lines
// of its own. Each line break in text starts a new paragraph with the same
// indent for its continuation lines. No final line break.
std::string Wrap(const std::string& text, std::size_t indent, std::size_t width = kWidth);
// Wrap of text, written out with a final line break.
void OutWrapped(const std::string& text, std::size_t indent);

// Trims blanks at both ends.
std::string Trim(const std::string& text);

}  // namespace term
