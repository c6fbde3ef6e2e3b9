// The journal an earlier version kept in wtyczki.ini (Magazyny_zapis).
#pragma once

// Under the lock, at set-up: gives back what the value holds, when the whole
// value is well-formed, and keeps in it only what could not be given back.
void RecoverEarlierValue();
