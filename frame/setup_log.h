// What the set-up tells the log of the plug-in itself, in its own words.
#pragma once

// Set-up: the plug-in's version and build, its file's path and SHA-256.
void LogPluginIdentity();
// Set-up: whether the hook went in; when not, the tables that differ.
void LogHookInstalled(bool installed);
