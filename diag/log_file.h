// The log's file: one block appended whole, a full file moved to the previous
// one first. diag/log.cpp builds the blocks; this module owns what the file
// system sees of them.
#pragma once

#include <cstdint>

// The size past which the file moves to the previous file (its name with
// kPreviousSuffix, replacing the one before), so that the log takes at most
// about twice this.
inline constexpr int64_t kLogSizeLimit = 1024 * 1024;
inline constexpr wchar_t kPreviousSuffix[] = L".1";
// The longest suffix the file's path is given: a path must leave room for it.
inline constexpr int kLongestSuffix = sizeof kPreviousSuffix / sizeof kPreviousSuffix[0] - 1;

// Appends the block (length bytes, starting with the 3-byte UTF-8 byte-order
// mark, which is written only when the file is new and empty) to the file at
// path, which is created when missing. A file that the block would take past
// kLogSizeLimit moves to path + kPreviousSuffix first. False when the block
// was not written: the path names a folder, the file cannot be opened or
// written, or it is full and cannot move.
//
// stampAt >= 0: the offset in the block of a placeholder of kLogStampLength
// bytes that takes the local time (YYYY-MM-DD hh:mm:ss.mmm) once the append
// holds the file's lock, just before the write, so that blocks of several
// processes lie in the file in the order of these times. The block is
// written into (the stamp) for that.
//
// keepOpen: the file stays open (its lock given up) for the next append,
// which uses it whatever the path names by then and closes it; for two blocks
// that follow each other closely (an approval's start entry and its block),
// so that the second costs no open.
inline constexpr int kLogStampLength = 23;
bool AppendLogBlock(const wchar_t* path, char* block, int length, int stampAt = -1, bool keepOpen = false);
// The local time as a stamp of kLogStampLength bytes, no terminator.
void PutLogStamp(char* out);
