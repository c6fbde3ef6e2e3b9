// Cost of a call through a binding slot against a direct call of the same
// function.
//
// The slots live inside the plug-in, so the figure is taken from outside, on
// the group dialog's callback: with a notification of the group field it
// calls host entries 52083 and 52034 through their slots, with notification 2
// it calls no host entry at all. Both entries are bound, at the plug-in's
// load, to trivial functions of this program instead of the simulated host
// (whose call log would drown the figure). The same two functions are also
// called directly from here. Prints the figures; it never passes or fails on
// time.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "bench_plugin.h"
#include "simhost/dialog.h"
#include "simhost/simhost.h"

namespace {

constexpr int kCalls = 1000000;
constexpr int kRounds = 9;
constexpr uint32_t kGroupField = 0x430F;
constexpr uint32_t kTransfer = 0;  // a group-field notification that transfers the flags
constexpr uint32_t kNothing = 2;   // the group-field notification that needs nothing

using CallbackFn = int32_t(__stdcall*)(uint32_t item, uint32_t code);

// Stand-ins for 52083 and 52034, with their conventions (three arguments, removed).
__attribute__((noinline)) int32_t __stdcall Trivial52083(int16_t* flags, uint32_t field, uint32_t mode) {
    return flags ? static_cast<int32_t>(field + mode) : 0;
}
__attribute__((noinline)) int32_t __stdcall Trivial52034(uint32_t a, uint32_t b, uint32_t c) {
    return static_cast<int32_t>(a ^ b ^ c);
}

int16_t Flags[451];
// Read on every call, so that the compiler can neither fold nor hoist the direct calls.
volatile uint32_t FieldArg = kGroupField, ModeArg = 1, RefreshBit = 0x8000;

LARGE_INTEGER Frequency;
double Seconds(const LARGE_INTEGER& from, const LARGE_INTEGER& to) {
    return static_cast<double>(to.QuadPart - from.QuadPart) / static_cast<double>(Frequency.QuadPart);
}

double ThroughCallback(CallbackFn callback, uint32_t code, uint32_t& sink) {
    volatile CallbackFn target = callback;
    LARGE_INTEGER from, to;
    QueryPerformanceCounter(&from);
    uint32_t sum = 0;
    for (int i = 0; i < kCalls; ++i) sum += static_cast<uint32_t>(target(kGroupField, code));
    QueryPerformanceCounter(&to);
    sink += sum;
    return Seconds(from, to);
}

// The callback's two host calls, made directly.
double Direct(uint32_t& sink) {
    LARGE_INTEGER from, to;
    QueryPerformanceCounter(&from);
    uint32_t sum = 0;
    for (int i = 0; i < kCalls; ++i) {
        sum += static_cast<uint32_t>(Trivial52083(Flags, FieldArg, ModeArg));
        sum += static_cast<uint32_t>(Trivial52034(0, RefreshBit, ModeArg));
    }
    QueryPerformanceCounter(&to);
    sink += sum;
    return Seconds(from, to);
}

}  // namespace

int main() {
    QueryPerformanceFrequency(&Frequency);
    sim::Reset();
    sim::SetExportTarget(52083, reinterpret_cast<const void*>(&Trivial52083));
    sim::SetExportTarget(52034, reinterpret_cast<const void*>(&Trivial52034));

    HMODULE plugin = LoadAndSetUpPlugin("slot_bench");
    if (!plugin) return 1;
    if (sim::Commands().empty()) {
        std::printf("slot_bench: the plug-in registered no command\n");
        return 1;
    }
    // One run of the group command hands the host the dialog's callback.
    sim::RunCommand(sim::Commands().front().id);
    if (sim::DialogRuns().empty() || !sim::DialogRuns().back().callback) {
        std::printf("slot_bench: the group dialog handed over no callback\n");
        return 1;
    }
    const auto callback = reinterpret_cast<CallbackFn>(static_cast<uintptr_t>(sim::DialogRuns().back().callback));
    if (callback(kGroupField, kTransfer) != -2) {
        std::printf("slot_bench: the callback did not transfer the flags\n");
        return 1;
    }

    uint32_t sink = 0;
    ThroughCallback(callback, kTransfer, sink);  // warm-up
    Direct(sink);
    double transfer = 1e9, nothing = 1e9, direct = 1e9;
    for (int round = 0; round < kRounds; ++round) {
        const double t = ThroughCallback(callback, kTransfer, sink);
        const double n = ThroughCallback(callback, kNothing, sink);
        const double d = Direct(sink);
        if (t < transfer) transfer = t;
        if (n < nothing) nothing = n;
        if (d < direct) direct = d;
    }
    DetachAndUnloadPlugin(plugin);
    sim::Reset();

    const double ns = 1e9 / kCalls;
    const double viaSlots = (transfer - nothing) * ns / 2;
    const double directly = direct * ns / 2;
    std::printf("group dialog callback, %d calls per run, best of %d runs\n", kCalls, kRounds);
    std::printf("  calling 52083 and 52034 through their slots:  %.2f ns per callback\n", transfer * ns);
    std::printf("  calling no host entry:                        %.2f ns per callback\n", nothing * ns);
    std::printf("one host call through a binding slot (difference / 2): %.2f ns\n", viaSlots);
    std::printf("the same trivial function called directly:             %.2f ns\n", directly);
    std::printf("ratio slot / direct: %.3f\n", directly > 0 ? viaSlots / directly : 0.0);
    std::printf("(the slot call includes the plug-in's pushing of the arguments; checksum %u)\n", sink);
    return 0;
}
