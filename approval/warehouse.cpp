// Warehouse negative-stock override around the host's approval.
#include "approval/approval.h"

int32_t __stdcall zmienWszystkieMagazynyNaMinusy(int32_t) { return 0; }
