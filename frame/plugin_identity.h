// The plug-in's own file as an integrator finds it on disk: its full path and
// its SHA-256, the same digest SHA256SUMS and `certutil -hashfile` give.
#pragma once

// Reads the file once (later calls return what the first found). The path is
// UTF-16 and empty when unknown; the hash is 64 lowercase hexadecimal digits,
// or empty when the file could not be read whole.
const wchar_t* PluginFilePath();
const char* PluginFileSha256();
