// The words for an approval without the override. A lasting cause (the lock
// file cannot be opened or cannot be written) is explained at length once per
// load, at set-up or at the first approval that meets it; every later
// approval that meets it gets the short box, so that no document is approved
// without the override unsaid.
// A cause that the contract's own box or the journal's names already gets
// one box of its own at most, and one approval tells one cause.
#include "approval/no_override.h"

#include "approval/lock_place.h"
#include "approval/notices.h"
#include "common/mazovia.h"

namespace {

// ---- The long explanations ----
inline constexpr auto kLockUnavailable =
    "Nie mogę otworzyć pliku blokady:\n%s\n"
    "Dokumenty są zatwierdzane bez przełączania trybów magazynów: pozycje\n"
    "zaznaczonych grup są traktowane tak jak pozostałe. Sprawdź folder\n"
    "(Katalog_wspolny w pliku wtyczki.ini) i prawo do zapisu w nim."_mz;
inline constexpr auto kReadOnly =
    "Plik blokady\n%s\njest tylko do odczytu. Dopóki wtyczka nie może w nim zapisywać, dokumenty\n"
    "są zatwierdzane bez przełączania trybów magazynów: pozycje zaznaczonych grup są\n"
    "traktowane tak jak pozostałe. Zezwól na zapis do tego pliku."_mz;

// ---- The short boxes: what happened to this document, why, what to check ----
#define MINUSGRUPY_WITHOUT_OVERRIDE                                                       \
    "Ten dokument był zatwierdzany bez przełączania trybów magazynów: pozycje\n"         \
    "zaznaczonych grup potraktowano tak jak pozostałe.\n"
#define MINUSGRUPY_CHECK_DATA                                                             \
    "\nSprawdź dostęp do danych programu (dysk sieciowy, uprawnienia, plik zablokowany\n" \
    "przez inny program)."
inline constexpr auto kShortLockUnavailable =
    MINUSGRUPY_WITHOUT_OVERRIDE
    "Przyczyna: nie można otworzyć pliku blokady\n%s\n"
    "Sprawdź folder (Katalog_wspolny w pliku wtyczki.ini) i prawo do zapisu w nim."_mz;
inline constexpr auto kShortReadOnly =
    MINUSGRUPY_WITHOUT_OVERRIDE
    "Przyczyna: plik blokady\n%s\njest tylko do odczytu. Zezwól na zapis do tego pliku."_mz;
inline constexpr auto kShortRecoveryFailed =
    MINUSGRUPY_WITHOUT_OVERRIDE
    "Przyczyna: nie udało się otworzyć pliku magazynów, aby najpierw przywrócić\n"
    "tryby po przerwanym zatwierdzaniu." MINUSGRUPY_CHECK_DATA ""_mz;
inline constexpr auto kShortWarehouseFileNotOpened =
    MINUSGRUPY_WITHOUT_OVERRIDE
    "Przyczyna: nie udało się otworzyć pliku magazynów." MINUSGRUPY_CHECK_DATA ""_mz;
inline constexpr auto kShortOverrideIncomplete =
    "W tym dokumencie nie wszystkie magazyny dopuściły stany ujemne: pozycje\n"
    "zaznaczonych grup mogły zostać ograniczone do stanu magazynu.\n"
    "Przyczyna: nie udało się odczytać lub zapisać niektórych rekordów pliku\n"
    "magazynów." MINUSGRUPY_CHECK_DATA ""_mz;
#undef MINUSGRUPY_WITHOUT_OVERRIDE
#undef MINUSGRUPY_CHECK_DATA

// The long explanation of each lasting cause has been told in this load.
bool LockUnavailableTold = false;
bool ReadOnlyTold = false;

// The long explanation the first time, the short box afterwards (in approvals).
void Tell(bool* told, const char* explanation, const char* shortBox, bool approval) {
    if (!*told) {
        *told = true;
        DeferNoticef(explanation, LockPathShown());
    } else if (approval) {
        DeferNoticef(shortBox, LockPathShown());
    }
}

}  // namespace

void TellNoOverride(NoOverride why, bool approval) {
    switch (why) {
        case NoOverride::None:
        case NoOverride::NotAJournal:
        case NoOverride::JournalNotWritten:
            // Told by the journal itself at every approval, in its own words.
            return;
        case NoOverride::LockUnavailable:
            Tell(&LockUnavailableTold, kLockUnavailable.c_str(), kShortLockUnavailable.c_str(), approval);
            return;
        case NoOverride::ReadOnly:
            Tell(&ReadOnlyTold, kReadOnly.c_str(), kShortReadOnly.c_str(), approval);
            return;
        case NoOverride::ReadOnlyExplained:
            ReadOnlyTold = true;
            return;
        case NoOverride::RecoveryFailed:
            if (approval) DeferNotice(kShortRecoveryFailed.c_str());
            return;
        case NoOverride::WarehouseFileNotOpened:
            if (approval) DeferNotice(kShortWarehouseFileNotOpened.c_str());
            return;
        case NoOverride::OverrideIncomplete:
            if (approval) DeferNotice(kShortOverrideIncomplete.c_str());
            return;
    }
}
