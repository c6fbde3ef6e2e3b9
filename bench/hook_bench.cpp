// Cost of the approval hook for the events it only passes on: a million
// non-approval events through the hook in the Tspr_dok descriptor against a
// million direct calls of the same host handler. Prints the figures and the
// ratio hook / direct; it never passes or fails on time.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "bench_plugin.h"
#include "simhost/simhost.h"
#include "simhost/tables.h"

namespace {

constexpr int kEvents = 1000000;
constexpr int kRounds = 9;
constexpr uint32_t kOtherEvent = 0x4101;

using EventHandler = int32_t(__stdcall*)(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                                         uint32_t, uint32_t, uint32_t, uint32_t);

// A host handler that does next to nothing, so that the figures measure the hook.
__attribute__((noinline)) int32_t __stdcall TrivialHostHandler(uint32_t a1, uint32_t, uint32_t, uint32_t,
                                                               uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                                                               uint32_t, uint32_t a11) {
    return static_cast<int32_t>(a1 ^ a11);
}

double Seconds(const LARGE_INTEGER& from, const LARGE_INTEGER& to, const LARGE_INTEGER& frequency) {
    return static_cast<double>(to.QuadPart - from.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// Calls the handler kEvents times with a non-approval event; returns the seconds taken.
double Run(EventHandler handler, const LARGE_INTEGER& frequency, uint32_t& sink) {
    volatile EventHandler target = handler;
    LARGE_INTEGER from, to;
    QueryPerformanceCounter(&from);
    uint32_t sum = 0;
    for (int i = 0; i < kEvents; ++i)
        sum += static_cast<uint32_t>(target(kOtherEvent, 2, 3, 4, 5, 6, 7, 8, 9, 10, static_cast<uint32_t>(i)));
    QueryPerformanceCounter(&to);
    sink += sum;
    return Seconds(from, to, frequency);
}

}  // namespace

int main() {
    sim::Reset();
    sim::Table(45)->eventHandler = reinterpret_cast<void*>(&TrivialHostHandler);

    HMODULE plugin = LoadAndSetUpPlugin("hook_bench");
    if (!plugin) return 1;
    const auto hook = reinterpret_cast<EventHandler>(sim::Table(45)->eventHandler);
    if (hook == &TrivialHostHandler) {
        std::printf("hook_bench: the hook is not in the Tspr_dok descriptor\n");
        return 1;
    }

    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    uint32_t sink = 0;
    Run(&TrivialHostHandler, frequency, sink);  // warm-up
    Run(hook, frequency, sink);
    double direct = 1e9, hooked = 1e9;
    for (int round = 0; round < kRounds; ++round) {
        const double d = Run(&TrivialHostHandler, frequency, sink);
        const double h = Run(hook, frequency, sink);
        if (d < direct) direct = d;
        if (h < hooked) hooked = h;
    }
    DetachAndUnloadPlugin(plugin);

    std::printf("non-approval events: %d per run, best of %d runs\n", kEvents, kRounds);
    std::printf("direct call of the host handler: %.2f ns per event\n", direct * 1e9 / kEvents);
    std::printf("through the approval hook:       %.2f ns per event\n", hooked * 1e9 / kEvents);
    std::printf("ratio hook / direct: %.3f (aim: 1.2 or less)\n", hooked / direct);
    std::printf("(checksum %u)\n", sink);
    return 0;
}
