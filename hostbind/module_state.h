// Module state written once at process attach, and the plug-in's description.
#pragma once

#include <windows.h>

inline constexpr int kPluginFileNameSize = 300;
inline constexpr int kDescriptionSize = 50;  // the description with its terminator

extern HINSTANCE PluginInstance;
extern char PluginFileName[kPluginFileNameSize];
extern HMODULE HostModuleHandle;

// The folder of the plug-in's own file with its trailing backslash, in UTF-16:
// a relative log path lies there, and so does the lock file when the host
// names no data folder; the ANSI PluginFileName cannot name a folder whose
// letters the system's code page lacks. Returns its length, 0 when the path is unknown or does not fit.
int PluginFolder(wchar_t* folder, int size);

// Copies the 50 bytes of the description and returns destination.
char* __stdcall CopyDescription(char* destination);

// The module's first code at load; acts on process attach only. Returns TRUE.
BOOL __stdcall RawAttach(HINSTANCE instance, DWORD reason, LPVOID reserved);
void BindHostModule();
