// The journal's words: its messages to the user, worded from what the journal returns, and the lists of warehouses in them.
#include "approval/journal_words.h"

#include <cstdio>
#include <cstring>

#include "approval/data_set.h"
#include "approval/holder.h"
#include "approval/lock_place.h"
#include "approval/notices.h"
#include "common/mazovia.h"

namespace {

// The placeholders in these texts are filled by position, so a change to their order must be made
// in the call as well: here who left the modes, then the list.
inline constexpr auto kRecovered =
    "Poprzednie zatwierdzanie dokumentu zostało przerwane\n(%s).\n"
    "Przywrócono własne tryby stanów ujemnych tym magazynom\n"
    "(rekord w pliku magazynów, licząc od 1: tryb):\n%s"_mz;
// Takes four strings: who left the modes, the list, an optional addition and the file that keeps
// the saved lines. The third placeholder follows the full stop directly, because kNotFoundAtTwo
// brings its own line break and an empty string must leave no gap.
inline constexpr auto kNotFound =
    "Poprzednie zatwierdzanie dokumentu zostało przerwane\n(%s).\n"
    "W pliku magazynów nie ma już rekordów, których własne tryby stanów ujemnych\n"
    "wtedy zapisano (rekord w chwili zatwierdzania, licząc od 1: tryb własny):\n%s\n"
    "Te magazyny usunięto albo zmieniono od tamtej pory. Rekord, który jest teraz\n"
    "na tym samym miejscu, może być innym magazynem: nie ustawiaj mu trybu z tej listy.\n"
    "Jeśli któryś magazyn ma teraz tryb 2 (stany ujemne dozwolone), a nie powinien,\n"
    "ustaw mu w programie jego własny tryb.%s Zapis zachowano w pliku\n%s"_mz;
// Filled in first and then handed to kNotFound as its third string. It opens with a line break
// because it continues that message's sentence.
inline constexpr auto kNotFoundAtTwo =
    "\nTryb 2 mają teraz rekordy na tych miejscach (licząc od 1): %s;\n"
    "wtyczka będzie je wymieniać, dopóki go mają."_mz;
// Here the list comes before the lock file's path, the other way round from the texts that open
// with the path.
inline constexpr auto kStillAtTwo =
    "Te magazyny mają nadal tryb 2 (stany ujemne dozwolone) po przerwanym\n"
    "zatwierdzaniu dokumentu, a wtyczka nie może im sama przywrócić trybów, bo ich\n"
    "rekordy zmieniły się albo zapis jest uszkodzony (rekord w pliku magazynów,\n"
    "licząc od 1: zapisany tryb własny):\n%s\n"
    "Ustaw im w programie właściwe tryby stanów ujemnych; do tego czasu ten\n"
    "komunikat będzie wracał. Jeśli tryb 2 jest dla nich właściwy, usuń plik\n%s\n"
    "wtedy, gdy program jest zamknięty na wszystkich stanowiskach."_mz;
// Serves this lock file as well as the ones in other places. The last string is a finished
// sentence on which warehouses are at mode 2 now, made from kDamagedAtTwo or kDamagedNoneAtTwo.
inline constexpr auto kDamaged =
    "Plik blokady\n%s\njest uszkodzony (%s).\nJego kopię zachowano w pliku\n%s\n%s"_mz;
inline constexpr auto kDamagedAtTwo =
    "Tryb 2 (stany ujemne dozwolone) mają teraz te magazyny; mogło to zostać po\n"
    "przerwanym zatwierdzaniu (rekord w pliku magazynów, licząc od 1): %s.\n"
    "Sprawdź w programie ich tryby stanów ujemnych i ustaw właściwe."_mz;
inline constexpr auto kDamagedNoneAtTwo =
    "Żaden magazyn nie ma teraz trybu 2 (stany ujemne dozwolone)."_mz;
inline constexpr auto kCutHeader = "ucięty nagłówek"_mz;
inline constexpr auto kBadLines = "uszkodzonych wierszy: %d"_mz;
// The missing lines come first, then the count that was read: 2 lines gone from a count of 5 reads
// "brakuje wierszy: 2 z 5".
inline constexpr auto kMissingLines = "brakuje wierszy: %d z %d"_mz;
inline constexpr auto kRepeatedLines = "powtórzonych wierszy: %d"_mz;
inline constexpr auto kBadCount = "uszkodzona liczba wierszy"_mz;
// The first placeholder stands inside the bracket, right after a word. It takes kWhenSaved, which
// begins with a space, or an empty string, so the sentence reads properly both ways.
inline constexpr auto kRecoveryFailed =
    "Poprzednie zatwierdzanie dokumentu zostało przerwane, a nie wszystkim\n"
    "magazynom udało się przywrócić ich własne tryby stanów ujemnych.\n"
    "Nastąpi ponowna próba przy następnym zatwierdzaniu lub uruchomieniu.\n"
    "Do tego czasu tryb 2 (stany ujemne dozwolone) mogą mieć te magazyny\n"
    "(rekord w pliku magazynów%s, licząc od 1: tryb własny):\n%s"_mz;
// Where the records named stand: where they stood when their modes were
// saved (the warehouse file could not be walked), or where the walk found them.
inline constexpr auto kWhenSaved = " w chwili zapisu"_mz;
inline constexpr auto kNotRestored =
    "Nie udało się przywrócić własnych trybów stanów ujemnych tym magazynom, więc\n"
    "mają nadal tryb 2 (stany ujemne dozwolone) (rekord w pliku magazynów, licząc\n"
    "od 1: tryb własny):\n%s\n"
    "Nastąpi ponowna próba przy następnym zatwierdzaniu lub uruchomieniu."_mz;
inline constexpr auto kUnprovable =
    "Plik blokady\n%s\nzawiera zapis przerwanego zatwierdzania, ale program nie podaje wtyczce,\n"
    "gdzie leżą jego dane, więc nie wiadomo, czy to zapis tych danych. Wtyczka go nie\n"
    "rusza. Zapisane w nim własne tryby (rekord w pliku magazynów, licząc od 1: tryb):\n%s\n"
    "Sprawdź w programie tryby stanów ujemnych tych magazynów i ustaw właściwe, a potem\n"
    "usuń ten plik, gdy program jest zamknięty na wszystkich stanowiskach."_mz;
inline constexpr auto kNotGivenBack =
    "Po zatwierdzeniu dokumentu nie udało się przywrócić własnych trybów stanów\n"
    "ujemnych tym magazynom, bo w trakcie zmieniły się albo usunięto je (rekord\n"
    "w pliku magazynów na początku zatwierdzania, licząc od 1: tryb własny):\n%s\n"
    "Nastąpi ponowna próba przy następnym zatwierdzaniu lub uruchomieniu."_mz;
inline constexpr auto kForeign =
    "Plik blokady\n%s\nzawiera zapis przerwanego zatwierdzania na innych danych. Wtyczka go\n"
    "nie rusza: jeśli tamte dane nadal istnieją, przywróci go program pracujący na\n"
    "nich przy swoim najbliższym uruchomieniu albo zatwierdzaniu."_mz;
// Four strings: the lock file, the other data's warehouse file, this data's warehouse file, and
// the records here that match.
inline constexpr auto kBothLive =
    "Plik blokady\n%s\nzawiera zapis przerwanego zatwierdzania na innych danych, z pliku\n%s\n"
    "Do tego zapisu pasują też rekordy tych danych (plik %s),\n"
    "które mają teraz tryb 2 (rekord w pliku magazynów, licząc od 1: zapisany tryb):\n%s\n"
    "Wtyczka go nie rusza: należy do tamtych danych i przywróci go program pracujący\n"
    "na nich. Jeśli tym magazynom tych danych tryb 2 nie jest właściwy, ustaw im\n"
    "w programie ich tryby."_mz;
inline constexpr auto kDataGone =
    "Plik blokady\n%s\nzawiera zapis przerwanego zatwierdzania na danych z pliku\n%s\n"
    "których już nie ma w tym miejscu. Do żadnego magazynu tych danych z trybem 2\n"
    "nie pasują te zapisane tryby (rekord w pliku magazynów w chwili zapisu,\n"
    "licząc od 1: tryb):\n%s\n"
    "Jeśli tamte dane przeniesiono gdzie indziej, uruchom na nich program: przywróci\n"
    "je. Gdy zapis nie jest już potrzebny, usuń ten plik, gdy program jest zamknięty\n"
    "na wszystkich stanowiskach. Do tego czasu ten komunikat wraca przy każdym\n"
    "uruchomieniu."_mz;
inline constexpr auto kMaybeOurs =
    "Plik blokady\n%s\nzawiera zapis przerwanego zatwierdzania na innych danych, o których wtyczka\n"
    "nie wie, gdzie leżą. Pasują do niego rekordy tych danych, które mają teraz\n"
    "tryb 2 (rekord w pliku magazynów, licząc od 1: zapisany tryb):\n%s\n"
    "Wtyczka go nie rusza. Jeśli to zapis tych danych (na przykład folder danych\n"
    "skopiowano w inne miejsce po awarii), ustaw tym magazynom w programie te tryby.\n"
    "Do tego czasu ten komunikat wraca przy każdym uruchomieniu."_mz;
inline constexpr auto kPlaceReadOnly =
    "Plik blokady\n%s\nzawiera zapis przerwanego zatwierdzania, ale jest tylko do odczytu, więc\n"
    "wtyczka nie przywraca z niego trybów: nie mogłaby zaznaczyć ich jako\n"
    "przywróconych i przywracałaby je przy każdym uruchomieniu (rekord w pliku\n"
    "magazynów w chwili zapisu, licząc od 1: tryb):\n%s\n"
    "Zezwól na zapis do tego pliku: przy następnym uruchomieniu wtyczka przywróci\n"
    "te tryby magazynom, które mają nadal tryb 2. Do tego czasu ten komunikat wraca\n"
    "przy każdym uruchomieniu."_mz;
inline constexpr auto kKeptForOthers =
    "Plik blokady\n%s\nzawiera zapis przerwanego zatwierdzania, o którym nie wiadomo, do których\n"
    "danych należy (z wersji 1.0.0 wtyczki albo bez oznaczenia danych). Żaden magazyn\n"
    "tych danych z trybem 2 nie ma takiego rekordu, więc wtyczka zostawia ten zapis\n"
    "(rekord w pliku magazynów w chwili zapisu, licząc od 1: tryb):\n%s\n"
    "Jeśli to zapis tych danych, ustaw tym magazynom w programie ich tryby. Gdy zapis\n"
    "nie jest już potrzebny, usuń ten plik, gdy program jest zamknięty na wszystkich\n"
    "stanowiskach. Do tego czasu ten komunikat wraca przy każdym uruchomieniu."_mz;
// The closing placeholder is joined to the full stop. TellReadiness puts a line break in front of
// what it adds there, or passes an empty string when no walk looked.
inline constexpr auto kNotAJournal =
    "Plik %s\nnie jest plikiem blokady tej wersji wtyczki. Sprawdź tryby stanów ujemnych\n"
    "magazynów i usuń ten plik. Do tego czasu dokumenty są zatwierdzane bez\n"
    "przełączania trybów magazynów.%s"_mz;
inline constexpr auto kReadOnlyHeldBack =
    "Plik blokady\n%s\njest tylko do odczytu i zawiera zapis przerwanego zatwierdzania dokumentu\n(%s).\n"
    "Wtyczka nie przywraca z niego trybów, bo nie może obok niego zapisać pliku\n%s\n"
    "z informacją, że już je przywróciła; bez niej przywracałaby je przy każdym\n"
    "uruchomieniu, także po tym, jak ktoś zmienił magazynowi tryb. Zapisane w nim\n"
    "własne tryby (rekord w pliku magazynów w chwili zatwierdzania, licząc od 1: tryb):\n%s\n"
    "Zezwól na zapis do pliku blokady: wtyczka przywróci je sama przy najbliższym\n"
    "uruchomieniu albo zatwierdzaniu. Do tego czasu te magazyny mogą mieć tryb 2\n"
    "(stany ujemne dozwolone), a dokumenty są zatwierdzane bez przełączania trybów\n"
    "magazynów."_mz;
inline constexpr auto kWriteFailed =
    "Nie mogę zapisać trybów magazynów w pliku %s.\n"
    "Nie wszystkie magazyny dopuściły stany ujemne: pozycje zaznaczonych grup\n"
    "mogły zostać ograniczone do stanu magazynu. Sprawdź wolne miejsce na dysku\n"
    "i prawo do zapisu w tym pliku."_mz;
inline constexpr auto kUnknownHolder = "nie wiadomo, na którym stanowisku"_mz;
inline constexpr auto kUnknownMode = "nieznany"_mz;
// Starts with a space because it is appended straight after the last listed warehouse.
inline constexpr auto kAndMore = " i jeszcze %d"_mz;


// "1: 0, 2: 1" and so on, at most kListedWarehouses of them, then how many more.
struct Listed {
    // Thirty entries fit with room to spare: the longest, with a separator, a 16-bit position and
    // the word for an unknown mode, is under 20 characters, so the list stays below 600 before the
    // closing count.
    char text[1024];
};

// Returns the text by value. Callers pass Shown(...).text straight into a call, where the
// temporary lives until the end of that statement; a pointer kept longer would dangle.
Listed Shown(const WarehouseList& list) {
    Listed out = {};
    std::size_t length = 0;
    // The count is of all warehouses and can be larger than the array, so the loop must stop at
    // the entries the array holds.
    const int listed = list.count < kListedWarehouses ? list.count : kListedWarehouses;
    for (int i = 0; i < listed; ++i) {
        const ListedWarehouse& w = list.listed[i];
        const std::size_t room = sizeof out.text - length;
        const char* comma = i > 0 ? ", " : "";
        int n = 0;
        // Records count from 0 in the journal and from 1 in the messages: position 0 with mode 1
        // is shown as "1: 1", or as "1" when the list carries no modes.
        if (!w.withMode)
            n = std::snprintf(out.text + length, room, "%s%d", comma, w.position + 1);
        else if (w.modeKnown)
            n = std::snprintf(out.text + length, room, "%s%d: %d", comma, w.position + 1, w.mode);
        else
            n = std::snprintf(out.text + length, room, "%s%d: %s", comma, w.position + 1, kUnknownMode.c_str());
        // snprintf returns the length the text would have had, even when it was cut. Counting a
        // cut entry would carry length past the buffer and make room wrap round to a huge value,
        // so length moves on only when the entry fitted whole.
        if (n > 0 && static_cast<std::size_t>(n) < room) length += static_cast<std::size_t>(n);
    }
    // With 34 warehouses, 30 are listed and " i jeszcze 4" follows.
    if (list.count > kListedWarehouses)
        std::snprintf(out.text + length, sizeof out.text - length, kAndMore.c_str(), list.count - kListedWarehouses);
    return out;
}

// Who left what is named, in Mazovia; leftBy nullptr: nobody is named.
void LeftByShown(const char* leftBy, char* out, int size) {
    // The null test must come first, as strlen may not be given a null pointer. When HolderShown
    // returns false, whatever it left in out is replaced by the wording for an unknown holder.
    if (!leftBy || !HolderShown(leftBy, static_cast<int>(std::strlen(leftBy)), out, size))
        std::snprintf(out, static_cast<std::size_t>(size), "%s", kUnknownHolder.c_str());
}

// What the damage is, in the user's words: "ucięty nagłówek", or the kinds of
// damage to the lines, each with its figures.
void DescribeDamage(const LockDamage& damage, char* out, std::size_t size) {
    // A cut header is told alone; the figures for the lines are left out even when they are set.
    if (damage.cutHeader) {
        std::snprintf(out, size, "%s", kCutHeader.c_str());
        return;
    }
    std::size_t used = 0;
    // Appends one kind of damage, with a comma before it unless it is the first. used grows by
    // what snprintf wanted to write, so it can pass size; it is tested before each write because
    // size - used would otherwise wrap round.
    auto add = [&](const char* format, int a, int b) {
        if (used >= size) return;
        if (used > 0) used += static_cast<std::size_t>(std::snprintf(out + used, size - used, ", "));
        if (used >= size) return;
        // Both numbers are passed whatever the format is. printf formats ignore surplus arguments,
        // so a text with one placeholder or none can share this call.
        used += static_cast<std::size_t>(std::snprintf(out + used, size - used, format, a, b));
    };
    // Leaves a valid empty text when none of the kinds below applies, as when the damage is only
    // in another place's file.
    out[0] = '\0';
    if (damage.badCount) add(kBadCount.c_str(), 0, 0);
    if (damage.missingLines > 0) add(kMissingLines.c_str(), damage.missingLines, damage.countRead);
    if (damage.damagedLines > 0) add(kBadLines.c_str(), damage.damagedLines, 0);
    if (damage.repeatedLines > 0) add(kRepeatedLines.c_str(), damage.repeatedLines, 0);
}

}  // namespace

// byPlace must hold an entry for each place up to OtherLockFileCount, in the same order as
// OtherLockFileShown numbers them. Places with an empty list get no message.
void TellPlacesReadOnly(const WarehouseList* byPlace) {
    for (int place = 0; place < OtherLockFileCount(); ++place)
        if (byPlace[place].count > 0)
            DeferNoticef(kPlaceReadOnly.c_str(), OtherLockFileShown(place), Shown(byPlace[place]).text);
}

// Words the result of JournalReadyForOverride. Apart from a file that is no journal, which ends
// the telling at once, several of the messages can follow one another for the same result.
void TellReadiness(const OverrideReadiness& readiness) {
    if (readiness.notAJournal) {
        char atTwo[1200] = "";
        // Three cases: warehouses found at mode 2 are named, a look that found none says so, and
        // without a look nothing is added, so that the message doesn't claim a result nobody
        // checked.
        if (readiness.looked && readiness.atTwo->count > 0) {
            // The line break takes the first character and the sentence is written from the
            // second, hence the size less one.
            atTwo[0] = '\n';
            std::snprintf(atTwo + 1, sizeof atTwo - 1, kDamagedAtTwo.c_str(), Shown(*readiness.atTwo).text);
        } else if (readiness.looked) {
            std::snprintf(atTwo, sizeof atTwo, "\n%s", kDamagedNoneAtTwo.c_str());
        }
        DeferNoticef(kNotAJournal.c_str(), LockPathShown(), atTwo);
        return;
    }
    // Lines that nobody can attribute take precedence: when there are some, the notice on other
    // data's lines is not given as well.
    if (readiness.unprovable->count > 0)
        DeferNoticef(kUnprovable.c_str(), LockPathShown(), Shown(*readiness.unprovable).text);
    else if (readiness.foreign)
        DeferNoticef(kForeign.c_str(), LockPathShown());
    if (readiness.heldBack) {
        char leftBy[512];
        LeftByShown(readiness.leftBy, leftBy, sizeof leftBy);
        DeferNoticef(kReadOnlyHeldBack.c_str(), LockPathShown(), leftBy, readiness.noteShown,
                     Shown(*readiness.heldBackLines).text);
    }
    if (readiness.notWritten) TellJournalNotWritten();
}

// Stands on its own so that a failed journal write can be told outside TellReadiness too, in the
// same words.
void TellJournalNotWritten() { DeferNoticef(kWriteFailed.c_str(), LockPathShown()); }

// Words the result of a give-back walk, for a recovery and for this approval's own restore. The
// two share most lists, but recovery picks the wording for modes that could not be written, and
// only a recovery tells of lines kept for others.
void TellGiveBack(const GiveBackOutcome& outcome) {
    // What such a look found reaches the user through TellReadiness, in the notice on a file that
    // is no journal.
    if (outcome.look) return;
    const bool recovery = outcome.recovery;
    // Without the warehouse file no record was compared, so only the failed list is told and the
    // other lists are passed over.
    if (!outcome.opened) {
        // Nothing could be settled: every mode still to be given back is named.
        if (outcome.failed.count > 0) {
            if (recovery)
                DeferNoticef(kRecoveryFailed.c_str(), kWhenSaved.c_str(), Shown(outcome.failed).text);
            else
                DeferNoticef(kNotRestored.c_str(), Shown(outcome.failed).text);
        }
        return;
    }
    char leftBy[512];
    // Worded once, for both messages below that name who left the modes.
    LeftByShown(outcome.leftBy, leftBy, sizeof leftBy);
    if (outcome.givenBack.count > 0) DeferNoticef(kRecovered.c_str(), leftBy, Shown(outcome.givenBack).text);
    if (outcome.failed.count > 0) {
        if (recovery)
            DeferNoticef(kRecoveryFailed.c_str(), "", Shown(outcome.failed).text);
        else
            DeferNoticef(kNotRestored.c_str(), Shown(outcome.failed).text);
    }
    // The records now at mode 2 in those positions are told only as part of this message, never by
    // themselves.
    if (outcome.notFound.count > 0) {
        char atTwo[1200] = "";
        if (outcome.notFoundAtTwo.count > 0)
            std::snprintf(atTwo, sizeof atTwo, kNotFoundAtTwo.c_str(), Shown(outcome.notFoundAtTwo).text);
        DeferNoticef(kNotFound.c_str(), leftBy, Shown(outcome.notFound).text, atTwo, outcome.copyShown);
    }
    if (outcome.notGivenBack.count > 0) DeferNoticef(kNotGivenBack.c_str(), Shown(outcome.notGivenBack).text);
    if (outcome.stillAtTwo.count > 0)
        DeferNoticef(kStillAtTwo.c_str(), Shown(outcome.stillAtTwo).text, LockPathShown());
    bool foreignTold = false;  // once for every set of other data that matched nothing
    // toldBySet is part of the loop condition, so when it is false the sets are passed over
    // whatever setCount says.
    for (int set = 0; outcome.toldBySet && set < outcome.setCount; ++set) {
        const DataAt at = outcome.setAt[set];
        const WarehouseList& matched = outcome.bySet[set];
        if (matched.count == 0) {
            // Sets that matched nothing share one notice: two such sets whose data are not gone
            // give a single message. A set whose data are gone and whose list is empty is not
            // mentioned.
            if (at != DataAt::Gone && !foreignTold) DeferNoticef(kForeign.c_str(), LockPathShown());
            foreignTold = foreignTold || at != DataAt::Gone;
        } else if (at == DataAt::There) {
            DeferNoticef(kBothLive.c_str(), LockPathShown(), outcome.setFile[set], DataFileName(), Shown(matched).text);
        } else if (at == DataAt::Gone) {
            // The text presents this list by the positions at the time of saving, as modes that
            // fit no warehouse here at mode 2, unlike the other two branches, which name matching
            // records.
            DeferNoticef(kDataGone.c_str(), LockPathShown(), outcome.setFile[set], Shown(matched).text);
        } else {
            // Remaining case: where the other data lie is not known, so the message names no data
            // file.
            DeferNoticef(kMaybeOurs.c_str(), LockPathShown(), Shown(matched).text);
        }
    }
    // The index runs one past the other places on purpose: the entry at kOtherLockFiles is this
    // lock file itself, and its path comes from LockPathShown.
    for (int place = 0; recovery && place <= kOtherLockFiles; ++place)
        if (outcome.keptForOthers[place].count > 0)
            DeferNoticef(kKeptForOthers.c_str(), place < kOtherLockFiles ? OtherLockFileShown(place) : LockPathShown(),
                         Shown(outcome.keptForOthers[place]).text);
    if (outcome.damaged) {
        char what[256];
        // Covers this lock file's damage only. The text may come out empty when just another place
        // is damaged, and it is then not shown.
        DescribeDamage(outcome.damage, what, sizeof what);
        char atTwo[1200];
        // One sentence serves every damage notice below, since each of them concerns the same
        // warehouse file.
        if (outcome.damagedAtTwo.count > 0)
            std::snprintf(atTwo, sizeof atTwo, kDamagedAtTwo.c_str(), Shown(outcome.damagedAtTwo).text);
        else
            std::snprintf(atTwo, sizeof atTwo, "%s", kDamagedNoneAtTwo.c_str());
        // damaged is also set for damage found elsewhere, so this file is named only when
        // damagedHere says so.
        if (outcome.damagedHere) DeferNoticef(kDamaged.c_str(), LockPathShown(), what, outcome.copyShown, atTwo);
        for (int place = 0; place < OtherLockFileCount(); ++place) {
            if (outcome.placeDamaged[place] == 0) continue;
            // Reuses the buffer, whose earlier text has been used by now. Other places have just a
            // number of damaged lines; ReadPlace notes a header or holder line cut short there as
            // one of them.
            std::snprintf(what, sizeof what, kBadLines.c_str(), outcome.placeDamaged[place]);
            DeferNoticef(kDamaged.c_str(), OtherLockFileShown(place), what, outcome.placeCopyShown[place], atTwo);
        }
    }
}
