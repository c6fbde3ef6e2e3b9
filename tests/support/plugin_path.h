// Where the plug-in DLL lies: beside the running test or benchmark program.
// The path is UTF-8 (load it with sim::LoadPlugin), so any folder works.
#pragma once

#include <string>

#include "simhost/simhost.h"

inline std::string PluginPath() { return sim::ProgramFolder() + "MinusGrupy.dll"; }
