// The lock file's bytes alone: its header, the holder's line with the line count, the journal's lines, the stamp and the 1.0.0 form, built and read here with no state and no file of their own.
#pragma once

#include <windows.h>

#include <cstdint>

// ---- The file's start ----
// The header, then the holder's line (who holds the lock, since when), which
// the lock writes and a waiter reads; the journal's lines follow them.
inline constexpr char kLockHeader[] = "MinusGrupy blokada 2\r\n";
inline constexpr DWORD kLockHeaderLength = sizeof kLockHeader - 1;
inline constexpr DWORD kHolderLength = 160;  // "H " + text, blank-padded, the count, CRLF
inline constexpr DWORD kJournalStart = kLockHeaderLength + kHolderLength;
// The holder line's last bytes before its CRLF say how many journal lines the
// file holds: '\0' NNNN ' ' CCCCCCCC (NNNN in hexadecimal, CCCCCCCC FNV-1a over
// NNNN). Every reader of the holder's text stops at the NUL, so earlier
// versions show the holder as before; they write their line without it.
inline constexpr DWORD kLineCountAt = 144;  // within the holder's line
inline constexpr DWORD kLineCountLength = 14;
inline constexpr DWORD kHolderTextLength = kLineCountAt - 2;
// The holder's text as a reader takes it: after "H ", up to the CRLF's last
// two bytes before it (the count's NUL ends it where there is one).
inline constexpr DWORD kHolderTextAt = kLockHeaderLength + 2;
inline constexpr DWORD kHolderFieldLength = kHolderLength - 4;
// The longest lock file a reader reads.
inline constexpr DWORD kLongestJournal = 16384;

// ---- One line of the journal ----
//
//   DDDDDDDD PP MMMM FFFFFFFF S CCCCCCCC\r\n        38 bytes
//
//   DDDDDDDD  tag of the data the mode belongs to (the warehouse file's identity)
//   PP        position in the warehouse file when the mode was saved (00 to 99)
//   MMMM      the warehouse's own 16-bit mode in hexadecimal; "????" when unknown
//   FFFFFFFF  fingerprint of the record: FNV-1a over its bytes but the mode
//   S         1: still to be given back; 0: given back
//   CCCCCCCC  FNV-1a over every byte before it, the state included
inline constexpr DWORD kLineLength = 38;
inline constexpr DWORD kCheckedLength = 28;
inline constexpr DWORD kStateAt = 26;
inline constexpr DWORD kCheckAt = 28;
inline constexpr char kStillToGiveBack = '1';
inline constexpr char kGivenBack = '0';

// ---- The 1.0.0 form ----
// "MinusGrupy blokada 1\r\n", then lines PP MMMM FFFFFFFF CCCCCCCC S\r\n
// (CCCCCCCC FNV-1a over the 16 bytes before it), with no holder's line.
inline constexpr char kEarlierHeader[] = "MinusGrupy blokada 1\r\n";
inline constexpr DWORD kEarlierHeaderLength = sizeof kEarlierHeader - 1;
inline constexpr DWORD kEarlierLineLength = 29;
inline constexpr DWORD kEarlierStateAt = 26;
// What 1.0.0 looks for at a file's start: its header without the line end.
inline constexpr DWORD kEarlierSignatureLength = kEarlierHeaderLength - 2;
// What both headers start with.
inline constexpr DWORD kSignatureLength = 18;  // "MinusGrupy blokada"

// What a line says.
struct JournalLine {
    uint32_t tag;          // 0 in the 1.0.0 form, which carries none
    int position;
    int16_t mode;
    bool modeKnown;
    uint32_t fingerprint;
    char state;            // kStillToGiveBack or kGivenBack (LineFields: the byte as it stands)
};

enum class LineKind {
    Damaged,          // cut, misshapen or its check fails
    StillToGiveBack,
    GivenBack,
    Stamp,            // given back, the stamp of the data tag the reader names (PutStampLine)
};

// A line of this version, 38 bytes.
void PutJournalLine(char* out, const JournalLine& line);
// Reads one line; length may be short (a line cut at the file's end).
// dataTag: the reader's data (0: none), whose stamp the line may be.
LineKind ReadJournalLine(const char* bytes, DWORD length, uint32_t dataTag, JournalLine* line);
// The fields of a line that was read whole before (no shape or check asked
// for): false when its tag or fingerprint are no digits; position -1 when
// its position is none.
bool LineFields(const char* bytes, JournalLine* line);
// Whether a line's tag field says no data (all zeros, as 1.1.0 wrote it
// when the host named no warehouse file).
bool LineCarriesNoTag(const char* bytes);
// A line of the 1.0.0 form; length may be short. Its tag is 0.
LineKind ReadEarlierLine(const char* bytes, DWORD length, JournalLine* line);

// ---- The stamp ----
// The stamp that a restore leaves after its lines: a line marked given back
// whose tag is the data tag's complement, its mode field the first of its
// lines (slot from the journal's start, times 128) and how many, its
// fingerprint field a hash of the warehouse file's size and last-write time
// after the restore's flush and of those lines.
struct Stamp {
    DWORD firstSlot;
    DWORD lines;
    uint32_t hash;
};
inline constexpr DWORD kStampLines = 128;   // fewer lines than this
inline constexpr DWORD kStampSlots = 512;   // from a slot before this
void PutStampLine(char* out, uint32_t dataTag, const Stamp& stamp);
// What a line of kind Stamp says.
Stamp StampOf(const JournalLine& line);

// ---- The header and the holder's line ----
enum class LockFileForm {
    Empty,
    Current,        // this version's header and a whole holder's line
    Earlier,        // the 1.0.0 header
    CutHeader,      // a header of this plug-in's cut short or changed, or no whole holder's line
    NotALockFile,
};
LockFileForm FormOf(const char* bytes, DWORD size);
// Whether the bytes start as every lock file of this plug-in does.
bool HasSignature(const char* bytes, DWORD size);
// The header and a holder's line of who (UTF-8, cut to fit) whose count says lines.
void PutFileStart(char* out, const char* who, DWORD lines);
// The count field alone (kLineCountLength bytes, at kLineCountAt in the holder's line).
void PutLineCount(char* field, DWORD lines);
enum class LineCount {
    None,  // an earlier version wrote the holder's line: no count
    Bad,   // its check fails
    Read,
};
// The count of a file whose form is Current.
LineCount ReadLineCount(const char* start, DWORD* lines);
// The holder's text of a file of this version (kHolderFieldLength bytes at
// kHolderTextAt), or nullptr when the bytes hold no whole holder's line that
// starts with "H ".
const char* HolderText(const char* bytes, DWORD size);

// A lock file whose CR LF line ends an editor turned into LF (no CR in it, a
// header of this plug-in's): the CRs are put back in place, within capacity.
// Returns the new size, or 0 when nothing was put back.
DWORD PutBackLineEnds(char* bytes, DWORD size, DWORD capacity);
