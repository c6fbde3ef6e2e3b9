// The one-time notice that the plug-in has been installed.
#include "groups/groups.h"

int32_t __stdcall ShowInstallNotice() { return 0; }
