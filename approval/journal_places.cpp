// The journal's search of the other places' lock files: what each holds, what is still to be given back there, its damage and copy, and the marks made there.
#include "approval/journal_places.h"

#include <cstdio>

#include "approval/damage_copy.h"
#include "approval/lock_file.h"
#include "approval/other_lock_files.h"

namespace {

// The other places' lock files, read at set-up (JournalLookEverywhere).
char PlaceText[kLongestJournal] = {};
bool PlaceEarlierForm[kOtherLockFiles] = {};
int PlacePending[kOtherLockFiles] = {};  // lines still to be given back there
int PlaceDamaged[kOtherLockFiles] = {};  // damaged lines there, until told
bool PlaceKept[kOtherLockFiles] = {};    // damaged: never cut
char PlaceCopy[kOtherLockFiles][1024] = {};

}  // namespace

void PlacesTake() {
    TakeOtherLockFiles();
    for (int i = 0; i < kOtherLockFiles; ++i) {
        PlaceEarlierForm[i] = false;
        PlacePending[i] = 0;
        PlaceDamaged[i] = 0;
        PlaceKept[i] = false;
    }
}

void ReadPlace(int place, PlaceLineReader current, PlaceLineReader earlier) {
    DWORD size = 0;
    if (!ReadOtherLockFile(place, PlaceText, kLongestJournal, &size)) return;
    const LockFileForm form = FormOf(PlaceText, size);
    if (form == LockFileForm::Current) {
        for (DWORD at = kJournalStart; at < size; at += kLineLength)
            current(PlaceText, at, size - at < kLineLength ? size - at : kLineLength, place);
    } else if (form == LockFileForm::Earlier) {
        PlaceEarlierForm[place] = true;
        for (DWORD at = kEarlierHeaderLength; at < size; at += kEarlierLineLength)
            earlier(PlaceText, at, size - at < kEarlierLineLength ? size - at : kEarlierLineLength, place);
    } else if (form != LockFileForm::NotALockFile) {
        NotePlaceDamage(place);  // a header or holder line cut short
    }
    PlaceKept[place] = PlaceDamaged[place] > 0;
    if (PlaceKept[place] && !KeepCopyOfFile(OtherLockFilePath(place), PlaceText, size, PlaceCopy[place], 1024))
        std::snprintf(PlaceCopy[place], 1024, "%s", OtherLockFileShown(place));
}

void NotePlacePending(int place) { ++PlacePending[place]; }

void NotePlaceDamage(int place) { ++PlaceDamaged[place]; }

bool PlacesDamaged() {
    bool elsewhere = false;
    for (int i = 0; i < OtherLockFileCount(); ++i) elsewhere = elsewhere || PlaceDamaged[i] > 0;
    return elsewhere;
}

int PlaceDamageTold(int place) {
    const int damaged = PlaceDamaged[place];
    PlaceDamaged[place] = 0;
    return damaged;
}

const char* PlaceCopyShown(int place) { return PlaceCopy[place]; }

bool MarkGivenBackInPlace(int place, DWORD at, bool earlierForm, const char* line) {
    if (!OtherLockFileWritable(place)) return false;
    const char earlierMark[1] = {kGivenBack};
    if (!(earlierForm ? WriteOtherLockFile(place, at + kEarlierStateAt, earlierMark, 1)
                      : WriteOtherLockFile(place, at, line, kLineLength)))
        return false;
    --PlacePending[place];
    return true;
}

void PlacesLeave(bool settled) {
    for (int place = 0; place < OtherLockFileCount(); ++place) {
        if (!PlaceEarlierForm[place] || PlacePending[place] != 0 || PlaceKept[place] ||
            !OtherLockFileWritable(place))
            continue;
        EmptyOtherLockFile(place);
    }
    ReleaseOtherLockFiles(settled);
}
