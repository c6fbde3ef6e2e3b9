// The lock file's bytes alone: builds and reads the header, the holder's line, the journal's lines, the stamp and the 1.0.0 form.
#include "approval/lock_file.h"

#include <cstring>

#include "approval/fnv.h"
#include "approval/hex.h"

namespace {

// Takes ASCII digits only, so a value read here lies in 0 to 99; on failure *value is left as it
// was.
bool Digits2(const char* in, int* value) {
    if (in[0] < '0' || in[0] > '9' || in[1] < '0' || in[1] > '9') return false;
    *value = (in[0] - '0') * 10 + (in[1] - '0');
    return true;
}

// True only for bytes shorter than the header. No bytes at all would match too, which is why
// FormOf answers Empty before it asks.
bool PrefixOf(const char* bytes, DWORD size, const char* header, DWORD headerLength) {
    return size < headerLength && std::memcmp(bytes, header, size) == 0;
}

}  // namespace

// Fills exactly kLineLength bytes of out. The position must lie in 0 to 99: 100 would put ':' in
// the tens place, and ReadJournalLine would then call the line Damaged.
void PutJournalLine(char* out, const JournalLine& line) {
    PutHex(out, line.tag, 8);
    out[8] = ' ';
    out[9] = static_cast<char>('0' + line.position / 10);
    out[10] = static_cast<char>('0' + line.position % 10);
    out[11] = ' ';
    // The cast to 16 bits keeps a negative mode from being sign-extended: -2 goes in as FFFE.
    if (line.modeKnown)
        PutHex(out + 12, static_cast<uint16_t>(line.mode), 4);
    else
        std::memcpy(out + 12, "????", 4);
    out[16] = ' ';
    PutHex(out + 17, line.fingerprint, 8);
    out[25] = ' ';
    out[kStateAt] = line.state;
    out[27] = ' ';
    // Comes after every field, as the check covers bytes 0 to 27. Whoever changes the state of a
    // written line must therefore renew its check as well.
    PutHex(out + kCheckAt, Fnv(kFnvBasis, out, kCheckedLength), 8);
    out[36] = '\r';
    out[37] = '\n';
}

LineKind ReadJournalLine(const char* bytes, DWORD length, uint32_t dataTag, JournalLine* line) {
    uint32_t tag = 0, mode = 0, fingerprint = 0, check = 0;
    int position = 0;
    // The length is tested before any byte is looked at, here and in shaped, so a line cut at the
    // file's end is never read past its end.
    const bool modeKnown = length == kLineLength && GetHex(bytes + 12, 4, &mode);
    const bool shaped = length == kLineLength && GetHex(bytes, 8, &tag) && bytes[8] == ' ' &&
                        Digits2(bytes + 9, &position) && bytes[11] == ' ' &&
                        (modeKnown || std::memcmp(bytes + 12, "????", 4) == 0) && bytes[16] == ' ' &&
                        GetHex(bytes + 17, 8, &fingerprint) && bytes[25] == ' ' &&
                        (bytes[kStateAt] == kStillToGiveBack || bytes[kStateAt] == kGivenBack) && bytes[27] == ' ' &&
                        GetHex(bytes + kCheckAt, 8, &check) && bytes[36] == '\r' && bytes[37] == '\n';
    // The line is filled only once shape and check hold; for a Damaged one the caller's *line
    // stays untouched.
    if (!shaped || check != Fnv(kFnvBasis, bytes, kCheckedLength)) return LineKind::Damaged;
    *line = {tag, position, static_cast<int16_t>(mode), modeKnown, fingerprint, bytes[kStateAt]};
    if (line->state == kStillToGiveBack) return LineKind::StillToGiveBack;
    // A stamp of other data reads as a plain GivenBack line. For data tag 1234ABCD the stamp's tag
    // is EDCB5432. Tag 0 means no data, so it is ruled out first; otherwise a line tagged FFFFFFFF
    // would pass for its stamp.
    return dataTag != 0 && tag == ~dataTag && modeKnown ? LineKind::Stamp : LineKind::GivenBack;
}

// Takes no length: the caller must have at least the bytes up to and including the state (27) in
// hand. An unknown mode is no failure, it only clears modeKnown.
bool LineFields(const char* bytes, JournalLine* line) {
    uint32_t tag = 0, mode = 0, fingerprint = 0;
    int position = -1;
    const bool modeKnown = GetHex(bytes + 12, 4, &mode);
    if (!GetHex(bytes, 8, &tag) || !GetHex(bytes + 17, 8, &fingerprint)) return false;
    if (!Digits2(bytes + 9, &position)) position = -1;
    *line = {tag, position, static_cast<int16_t>(mode), modeKnown, fingerprint, bytes[kStateAt]};
    return true;
}

bool LineCarriesNoTag(const char* bytes) { return std::memcmp(bytes, "00000000", 8) == 0; }

LineKind ReadEarlierLine(const char* bytes, DWORD length, JournalLine* line) {
    uint32_t mode = 0, fingerprint = 0, check = 0;
    int position = 0;
    const bool shaped = length == kEarlierLineLength && Digits2(bytes, &position) && bytes[2] == ' ' &&
                        GetHex(bytes + 3, 4, &mode) && bytes[7] == ' ' && GetHex(bytes + 8, 8, &fingerprint) &&
                        bytes[16] == ' ' && GetHex(bytes + 17, 8, &check) && bytes[25] == ' ' &&
                        (bytes[kEarlierStateAt] == kStillToGiveBack || bytes[kEarlierStateAt] == kGivenBack) &&
                        bytes[27] == '\r' && bytes[28] == '\n';
    // Unlike the current form, the check here leaves the state out, so it stays valid when only
    // the state byte changes.
    if (!shaped || check != Fnv(kFnvBasis, bytes, 16)) return LineKind::Damaged;
    *line = {0, position, static_cast<int16_t>(mode), true, fingerprint, bytes[kEarlierStateAt]};
    return line->state == kStillToGiveBack ? LineKind::StillToGiveBack : LineKind::GivenBack;
}

void PutStampLine(char* out, uint32_t dataTag, const Stamp& stamp) {
    // Slot and count share the 16-bit mode field: slot 3 with 5 lines gives 3 * 128 + 5 = 389,
    // written 0185. Nothing is checked here, so the caller must keep to kStampSlots and
    // kStampLines; the largest pair, 511 and 127, just fills FFFF.
    const JournalLine line = {~dataTag, 0, static_cast<int16_t>(stamp.firstSlot << 7 | stamp.lines), true, stamp.hash,
                              kGivenBack};
    PutJournalLine(out, line);
}

Stamp StampOf(const JournalLine& line) {
    // Back to unsigned before the shift: from slot 256 on the mode is negative, and sign extension
    // would yield a huge slot.
    const DWORD cover = static_cast<uint16_t>(line.mode);
    return {cover >> 7, cover & 0x7F, line.fingerprint};
}

bool HasSignature(const char* bytes, DWORD size) {
    return size >= kSignatureLength && std::memcmp(bytes, kLockHeader, kSignatureLength) == 0;
}

// The whole headers are tested before the signature, since both begin with it and an intact file
// would otherwise count as CutHeader.
LockFileForm FormOf(const char* bytes, DWORD size) {
    if (size == 0) return LockFileForm::Empty;
    if (size >= kLockHeaderLength && std::memcmp(bytes, kLockHeader, kLockHeaderLength) == 0)
        return size < kJournalStart ? LockFileForm::CutHeader : LockFileForm::Current;
    if (size >= kEarlierHeaderLength && std::memcmp(bytes, kEarlierHeader, kEarlierHeaderLength) == 0)
        return LockFileForm::Earlier;
    // A header cut short, or one whose bytes were changed (line ends turned
    // round by an editor): the file is this plug-in's, damaged.
    if (PrefixOf(bytes, size, kLockHeader, kLockHeaderLength) ||
        PrefixOf(bytes, size, kEarlierHeader, kEarlierHeaderLength) || HasSignature(bytes, size))
        return LockFileForm::CutHeader;
    return LockFileForm::NotALockFile;
}

// The count has four hexadecimal digits, so lines must not exceed FFFF.
void PutLineCount(char* field, DWORD lines) {
    field[0] = '\0';
    PutHex(field + 1, lines, 4);
    field[5] = ' ';
    PutHex(field + 6, Fnv(kFnvBasis, field + 1, 4), 8);
}

void PutFileStart(char* out, const char* who, DWORD lines) {
    std::memcpy(out, kLockHeader, kLockHeaderLength);
    char* holder = out + kLockHeaderLength;
    // Blanks first, so that a short name leaves none of the buffer's old bytes in the line.
    std::memset(holder, ' ', kHolderLength);
    holder[0] = 'H';
    std::size_t whoLength = std::strlen(who);
    // "H " and 142 bytes of text end right at kLineCountAt (144), so the longest name cannot run
    // into the count.
    if (whoLength > kHolderTextLength) whoLength = kHolderTextLength;
    std::memcpy(holder + 2, who, whoLength);
    PutLineCount(holder + kLineCountAt, lines);
    holder[kHolderLength - 2] = '\r';
    holder[kHolderLength - 1] = '\n';
}

// The caller must hand over kJournalStart bytes; *lines is set only when the answer is Read.
LineCount ReadLineCount(const char* start, DWORD* lines) {
    const char* field = start + kLockHeaderLength + kLineCountAt;
    if (field[0] != '\0') return LineCount::None;
    uint32_t count = 0, check = 0;
    if (field[5] != ' ' || !GetHex(field + 1, 4, &count) || !GetHex(field + 6, 8, &check) ||
        check != Fnv(kFnvBasis, field + 1, 4))
        return LineCount::Bad;
    *lines = count;
    return LineCount::Read;
}

// The result points into the caller's bytes and lives only as long as they do. The text need not
// end in a NUL, so a reader limits itself to kHolderFieldLength.
const char* HolderText(const char* bytes, DWORD size) {
    if (size < kJournalStart || std::memcmp(bytes, kLockHeader, kLockHeaderLength) != 0) return nullptr;
    const char* line = bytes + kLockHeaderLength;
    return line[0] == 'H' && line[1] == ' ' ? bytes + kHolderTextAt : nullptr;
}

DWORD PutBackLineEnds(char* bytes, DWORD size, DWORD capacity) {
    // A single CR anywhere is enough to refuse, as doubling the ends that are still whole would
    // damage the file.
    if (!HasSignature(bytes, size) || std::memchr(bytes, '\r', size) != nullptr) return 0;
    DWORD ends = 0;
    for (DWORD i = 0; i < size; ++i) ends += bytes[i] == '\n';
    if (ends == 0 || size + ends > capacity) return 0;
    // Runs from the end, so that a byte is moved before its place is overwritten: to stays ahead
    // of from by the number of LFs still to come. "a\nb\n" grows from 4 to 6 bytes, and the two
    // meet at the first LF.
    for (DWORD from = size, to = size + ends; from > 0;) {
        const char c = bytes[--from];
        bytes[--to] = c;
        if (c == '\n') bytes[--to] = '\r';
    }
    return size + ends;
}
