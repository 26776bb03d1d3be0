// Concatenate-and-assign, the program's way of building a line, on our
// texts in the string space against std::string on the heap.
#include <benchmark/benchmark.h>

#include <string>

#include "console/console.h"
#include "fake_os.h"
#include "runtime/text.h"

namespace {

void startOnFake() {
    static FakeOperatingSystem os;
    [[maybe_unused]] static const bool started = (startUp(os), true);
}

// Texts grow to 1000 bytes and start again, so the string space fills up and
// is reclaimed along the way.
constexpr int kAppendsBeforeReset = 500;

void concatAssignText(benchmark::State& state) {
    startOnFake();
    Text line;
    int appends = 0;
    for (auto _ : state) {
        assignText(line, concatText(line, "xy"));
        if (++appends == kAppendsBeforeReset) {
            assignText(line, "");
            appends = 0;
        }
    }
    benchmark::DoNotOptimize(line.length());
}
BENCHMARK(concatAssignText);

void concatAssignStdString(benchmark::State& state) {
    std::string line;
    int appends = 0;
    for (auto _ : state) {
        // A new string, then an assignment: what the text operations do.
        line = line + "xy";  // NOLINT(performance-inefficient-string-concatenation)
        if (++appends == kAppendsBeforeReset) {
            line = "";
            appends = 0;
        }
    }
    benchmark::DoNotOptimize(line.size());
}
BENCHMARK(concatAssignStdString);

}  // namespace
