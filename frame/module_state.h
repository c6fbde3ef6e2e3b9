// Module state written once at process attach, and the plug-in's description.
#pragma once

#include <windows.h>

inline constexpr int kPluginFileNameSize = 300;
inline constexpr int kDescriptionSize = 50;  // the description with its terminator

extern HINSTANCE PluginInstance;
extern char PluginFileName[kPluginFileNameSize];
extern HMODULE HostModuleHandle;

// Copies the 50 bytes of the description and returns destination.
char* __stdcall CopyDescription(char* destination);

// The module's first code at load; acts on process attach only. Returns TRUE.
BOOL __stdcall RawAttach(HINSTANCE instance, DWORD reason, LPVOID reserved);
void BindHostModule();
