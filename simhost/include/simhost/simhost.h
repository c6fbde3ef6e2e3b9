// Simulated host module TALVEN: the control interface that tests and the model host use.
//
// The module exports every host entry the plug-in binds, by ordinal, with the
// host's calling conventions. Each call is logged (ordinal, arguments, texts
// as bytes) and answered by a behaviour: the area's default, a scripted
// result, or a behaviour a test installs for that ordinal.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#ifdef SIMHOST_BUILD
#define SIMHOST_API __declspec(dllexport)
#else
#define SIMHOST_API __declspec(dllimport)
#endif

namespace sim {

// Pseudo-ordinals for calls that reach the host other than through its entries.
inline constexpr uint32_t kLineTableHandler = 100045;  // the host's event handler of table 45
inline constexpr uint32_t kMessageBoxCall = 100000;     // user32's MessageBoxA (texts: message, title)

struct Call {
    uint32_t ordinal = 0;
    std::vector<uint32_t> args;      // every 32-bit argument as passed (33197: the ECX value)
    std::vector<std::string> texts;  // text arguments as bytes; 52029: the formatted text last
    uint32_t result = 0;
};

using Behaviour = std::function<uint32_t(Call&)>;

// Back to the state of a fresh host: empty log, default answers, default tables,
// empty stores, every entry exported, interface version 112.
SIMHOST_API void Reset();

SIMHOST_API const std::vector<Call>& Calls();
SIMHOST_API std::vector<Call> CallsOf(uint32_t ordinal);
SIMHOST_API std::vector<uint32_t> CallOrder();  // the ordinals of the log, in order
SIMHOST_API void ClearCalls();

// The answer of an entry whose area has nothing better to say (default 0; 51594: 112).
SIMHOST_API void SetResult(uint32_t ordinal, uint32_t value);
SIMHOST_API uint32_t ScriptedResult(uint32_t ordinal);
// Replaces the area's behaviour of one entry; an empty function restores it.
SIMHOST_API void SetBehaviour(uint32_t ordinal, Behaviour behaviour);

// What the entry's area answers, whatever behaviour is installed for it: a
// behaviour that fails only some calls of an entry hands the others on to it.
SIMHOST_API uint32_t AreaAnswer(Call& call);

// Makes an entry missing from the export table (for the next load of the
// plug-in) or puts it back. Reset puts every entry back.
SIMHOST_API void SetMissing(uint32_t ordinal, bool missing);
// Makes the export of an entry lead to code instead (for the next load of the
// plug-in), so that a benchmark can time a call without the log behind it.
// The code must have the entry's convention. SetMissing(ordinal, false) and
// Reset put the simulated entry back.
SIMHOST_API void SetExportTarget(uint32_t ordinal, const void* code);

// ---- The platform's message box, intercepted in this process ----
struct Box {
    std::string text;
    std::string title;
    uint32_t style = 0;
};
// Patches user32's MessageBoxA once; call before the plug-in is loaded.
SIMHOST_API void InterceptMessageBox();
// Answers for the next boxes, in order (3 Abort, 4 Retry, 5 Ignore, 0 cannot be shown).
// With none left a box answers Abort.
SIMHOST_API void ScriptBoxAnswers(std::vector<int> answers);
SIMHOST_API const std::vector<Box>& Boxes();
// Replaces the scripted answers by a function (the model host asks its user).
SIMHOST_API void SetBoxHandler(std::function<int(const Box&)> handler);

// ---- The plug-in's own file name, as the system reports it ----
// Patches kernel32's GetModuleFileNameA once; call before the plug-in is loaded.
SIMHOST_API void InterceptModuleFileName();
// For modules other than the program and TALVEN: report path (cut to the
// caller's buffer without a terminator when longer, as older systems do), or
// fail with 0. No path and no failure: the real name. Reset clears it.
SIMHOST_API void ScriptPluginFileName(std::optional<std::string> path, bool fails = false);

// ---- Loading the plug-in as the host does, from any folder ----
// File names are UTF-8 here and reach the system through its wide functions, so
// a folder with Polish letters works whatever the system's ANSI code page.
SIMHOST_API std::wstring Wide(const std::string& utf8);
SIMHOST_API std::string Utf8(const std::wstring& wide);
// The same for bytes in any code page (the system's ANSI one: CP_ACP, 0).
SIMHOST_API std::wstring WideFrom(const std::string& bytes, unsigned codePage);
SIMHOST_API std::string BytesIn(const std::wstring& wide, unsigned codePage);
// The folder of the running program, with a trailing backslash.
SIMHOST_API std::string ProgramFolder();
// Loads the DLL; null when the system refused, with why in plain words.
SIMHOST_API void* LoadPlugin(const std::string& utf8Path, std::string* why);
// What a system error of a failed load means, in words, with its number.
SIMHOST_API std::string LoadFailureText(unsigned long error);

// ---- Guard bytes around every host buffer the plug-in may write ----
// A block of host memory with guard bytes on both sides; registered so that
// AllGuardsIntact can check every live block.
SIMHOST_API uint8_t* AllocGuarded(size_t size, uint8_t fill = 0);
// A block that ends where an inaccessible page begins: the first byte read or
// written past its end raises an access violation. FreeGuarded frees it too.
SIMHOST_API uint8_t* AllocAtPageEnd(size_t size, uint8_t fill = 0);
SIMHOST_API void FreeGuarded(uint8_t* block);
SIMHOST_API bool AllGuardsIntact(std::string* report = nullptr);
SIMHOST_API size_t LiveGuardedBlocks();

// ---- Texts ----
SIMHOST_API std::string MazoviaToUtf8(const std::string& bytes);
SIMHOST_API std::string Utf8ToMazovia(const std::string& text);  // unmapped letters become '?'
SIMHOST_API std::string MazoviaToCp1250(const std::string& bytes);

}  // namespace sim
