// The plug-in's log: what it did, one block of text lines per event. It
// offers blocks, lines and the note of a message shown, and knows no feature:
// each feature words its own facts and names its own events.
//
// Off unless the setting Dziennik in [Parvolen] of wtyczki.ini names a file.
// The setting is read once, at set-up, like every other setting of the
// plug-in's own: a change takes effect at the next start of the program.
// Until then, and while it is off, nothing is opened and facts are dropped. A
// block is written whole with one append when it ends; a file that cannot be
// written changes nothing else, and is told to the user once per load, where
// the host expects a message (LogTellFailure).
//
// Host texts are Mazovia bytes; the file is UTF-8 with a byte-order mark.
#pragma once

#include <cstdint>

// At set-up: reads the setting, and from then on notes every message the
// plug-in shows (hostbind/message.h). A value naming no usable path is a
// log that cannot be written.
void LogReadSetting();
// Starts a block for an event, named in the block's header (UTF-8) after its
// start time, the computer, the Windows user, the session and the process; a
// block already open goes on. Its last line carries its end time, taken when
// the block goes to the file.
void LogBegin(const char* eventName);
// Ends the block and appends it to the file.
void LogEnd();
// The same, the file kept open for the next block, which follows soon
// (diag/log_file.h): within one event only.
void LogEndKeepingFile();
// Whether lines given now are kept (a block is open and the log is on).
bool LogRecording();

// One line of the block, printf-style (UTF-8); a line that does not fit the
// block is left out whole and counted in the block's last line.
__attribute__((format(printf, 1, 2))) void LogLine(const char* format, ...);
// The same for lines that come by the hundred (one per item of a long list):
// they stop short of the block's end, so the facts after them fit.
__attribute__((format(printf, 1, 2))) void LogBulkLine(const char* format, ...);
// Lines of a long list left out before they were worded (a feature's own
// bound): counted in the block's last line as lines that did not fit.
void LogCountLeftOut(int lines);
// A line built in pieces: opened (LogOpenBulkLine: one of a long list, as
// LogBulkLine), added to, closed.
void LogOpenLine();
void LogOpenBulkLine();
__attribute__((format(printf, 1, 2))) void LogPut(const char* format, ...);
// A host text (Mazovia) in words, as messages are; a UTF-16 text (a path).
void LogPutHostText(const char* text);
void LogPutWide(const wchar_t* text);
void LogCloseLine();

// A message the plug-in showed (Mazovia title and text, markup left out); a
// block of its own when no event is under way.
void LogMessage(const char* title, const char* text);

// Where the host expects a message (the set-up's end, after an approval's
// notices): tells the user, once per load, that the log could not be written.
void LogTellFailure();

