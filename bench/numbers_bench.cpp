// Reading and writing numbers against the standard library on the same
// values, and the extended type's operations against the compiler's long
// double (the x87 type on x86-64). Each benchmark reports "per_call", the
// time of one conversion or operation.
#include <benchmark/benchmark.h>

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string_view>

#include "console/console.h"
#include "fake_os.h"
#include "runtime/numbers.h"

namespace {

// Both statics are built on the first call only, so whichever benchmark runs first starts the run
// time and later calls do no more than check that it is done. The fake system is static too, so it
// stays in place for the rest of the process. Callers run this before their timed loop, which
// keeps the start-up out of the result.
void startOnFake() {
    static FakeOperatingSystem os;
    // The comma expression calls startUp for its effect and yields true, so the one-time
    // initialisation of a static makes the call.
    [[maybe_unused]] static const bool started = (startUp(os), true);
}

// Inputs every reader accepts: the program's own (month, day, year) and
// general ones that leave the short exact path.
constexpr std::string_view kDecimals[] = {
    "2024",
    "03",
    "25",
    "-20",
    "1.5",
    "12345.678",
    "0.001234",
    "3.4028235e38",
    "1.17549435e-38",
    "123456789012345678",
};
// Taken from the array itself, so adding an input keeps the per-call figure right.
constexpr std::size_t kDecimalCount = std::size(kDecimals);

// The rate flag multiplies the count by the iterations and divides by the elapsed time, and the
// invert flag turns calls per second into seconds per call. With 10 calls per iteration and 1000
// iterations in 1 ms, the rate is 10,000,000 per second and the counter shows 100 ns. The count
// must match the calls the loop body makes.
benchmark::Counter perCall(std::size_t callsPerIteration) {
    return {static_cast<double>(callsPerIteration),
            benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert};
}

void parseNumberOurs(benchmark::State& state) {
    startOnFake();
    for (auto _ : state) {
        for (std::string_view s : kDecimals) benchmark::DoNotOptimize(parseNumber(TextSource(s)));
    }
    state.counters["per_call"] = perCall(kDecimalCount);
}
BENCHMARK(parseNumberOurs);

// The same inputs as parseNumberOurs, but handed over as a byte pointer and a length, with no
// TextSource built for each call.
void parseNumberBytesOurs(benchmark::State& state) {
    startOnFake();
    for (auto _ : state) {
        for (std::string_view s : kDecimals) {
            benchmark::DoNotOptimize(parseNumberBytes(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()));
        }
    }
    state.counters["per_call"] = perCall(kDecimalCount);
}
BENCHMARK(parseNumberBytesOurs);

// Inputs that lie within a hair of the halfway point between two
// neighbouring doubles, or in the denormals and at the top of the range:
// the ones that the reader decides by exact comparison.
constexpr std::string_view kHardDecimals[] = {
    "9007199254740993",
    "4503599627370497.5",
    "0.100000000000000005551",
    "2.4703282292062328E-324",
    "4.9406564584124654E-324",
    "2.2250738585072011E-308",
    "1.7976931348623158E308",
    "8.98846567431158E307",
};
constexpr std::size_t kHardDecimalCount = std::size(kHardDecimals);

// The loop is that of parseNumberOurs, so the gap between the two per-call times comes from the
// inputs.
void parseNumberNearHalfwayOurs(benchmark::State& state) {
    startOnFake();
    for (auto _ : state) {
        for (std::string_view s : kHardDecimals) benchmark::DoNotOptimize(parseNumber(TextSource(s)));
    }
    state.counters["per_call"] = perCall(kHardDecimalCount);
}
BENCHMARK(parseNumberNearHalfwayOurs);

void parseNearHalfwayStdStrtod(benchmark::State& state) {
    for (auto _ : state) {
        // strtod takes no length and reads until a character that cannot belong to the number.
        // Each view covers a whole string literal, so a 0 byte follows its data; a view of part of
        // a longer string would be read past its end.
        for (std::string_view s : kHardDecimals) benchmark::DoNotOptimize(std::strtod(s.data(), nullptr));
    }
    state.counters["per_call"] = perCall(kHardDecimalCount);
}
BENCHMARK(parseNearHalfwayStdStrtod);

void parseStdFromChars(benchmark::State& state) {
    for (auto _ : state) {
        for (std::string_view s : kDecimals) {
            double v = 0;
            // The end is passed explicitly, so no terminator is needed here, unlike with strtod.
            std::from_chars(s.data(), s.data() + s.size(), v);
            benchmark::DoNotOptimize(v);
        }
    }
    state.counters["per_call"] = perCall(kDecimalCount);
}
BENCHMARK(parseStdFromChars);

void parseStdStrtod(benchmark::State& state) {
    for (auto _ : state) {
        for (std::string_view s : kDecimals) benchmark::DoNotOptimize(std::strtod(s.data(), nullptr));
    }
    state.counters["per_call"] = perCall(kDecimalCount);
}
BENCHMARK(parseStdStrtod);

// Whole numbers, fractions and the ends of the range: 16777216 is 2 to the 24th, FLT_MAX the
// largest finite single and 0x1p-149f the smallest positive one.
const Single kSingles[] = {
    2024.0f,
    5.0f,
    2777.0f,
    -3.0f,
    0.5f,
    123456.7f,
    16777216.0f,
    1e20f,
    0.1f,
    1.0f / 3.0f,
    1.5e-7f,
    FLT_MAX,
    0x1p-149f,
};
constexpr std::size_t kSingleCount = std::size(kSingles);

void formatNumberOurs(benchmark::State& state) {
    startOnFake();
    for (auto _ : state) {
        for (Single v : kSingles) {
            const TempText t = formatNumber(v);
            benchmark::DoNotOptimize(t.length());
        }
    }
    state.counters["per_call"] = perCall(kSingleCount);
}
BENCHMARK(formatNumberOurs);

void formatNumberCharsOurs(benchmark::State& state) {
    startOnFake();
    char buffer[kFormattedNumberBytes];
    for (auto _ : state) {
        for (Single v : kSingles) {
            benchmark::DoNotOptimize(formatNumberChars(v, buffer));
            // The characters go into the buffer, not into the returned value, so the compiler has
            // to be told that memory may be read; otherwise it could drop the writes.
            benchmark::ClobberMemory();
        }
    }
    state.counters["per_call"] = perCall(kSingleCount);
}
BENCHMARK(formatNumberCharsOurs);

// Without a precision, to_chars writes the shortest text that reads back as the same value, and
// adds no terminator.
void formatStdToCharsFloat(benchmark::State& state) {
    char buffer[32];
    for (auto _ : state) {
        for (Single v : kSingles) {
            benchmark::DoNotOptimize(std::to_chars(buffer, buffer + sizeof buffer, v).ptr);
            benchmark::ClobberMemory();
        }
    }
    state.counters["per_call"] = perCall(kSingleCount);
}
BENCHMARK(formatStdToCharsFloat);

// Rounds to seven significant digits, which need not read back as the same value: FLT_MAX gives
// 3.402823e+38 here, but 3.4028235e+38 from to_chars.
void formatSnprintf7g(benchmark::State& state) {
    char buffer[32];
    for (auto _ : state) {
        for (Single v : kSingles) {
            benchmark::DoNotOptimize(std::snprintf(buffer, sizeof buffer, "%.7g", double{v}));
            benchmark::ClobberMemory();
        }
    }
    state.counters["per_call"] = perCall(kSingleCount);
}
BENCHMARK(formatSnprintf7g);

// ---- the extended type against long double ---------------------------------

// Operands of every size that expressions meet: whole numbers, fractions and
// the singles' extremes, each in both types.
struct OperandPairs {
    static constexpr std::size_t kCount = 256;
    Extended ours[kCount][2];
    long double theirs[kCount][2];

    // The fixed seed repeats the same operands on every run of a build.
    OperandPairs() {
        std::mt19937_64 random(1753);
        std::uniform_real_distribution<double> mantissa(1.0, 2.0);
        for (std::size_t i = 0; i < kCount; ++i) {
            for (int j = 0; j < 2; ++j) {
                // The exponent runs from -30 to 29, so operands are positive and below 2 to the
                // 30th. A mantissa of 1.5 with a remainder of 33 gives 1.5 times 2 to the 3rd,
                // which is 12.
                const double v = std::ldexp(mantissa(random), static_cast<int>(random() % 60) - 30);
                // Both types start from the same double, which the x87 type holds exactly.
                ours[i][j] = v;
                theirs[i][j] = v;
            }
        }
    }
};

// Built on the first call, which both runners make before their timed loop, and shared so that
// both sides work on the same operands.
const OperandPairs& operandPairs() {
    static const OperandPairs pairs;
    return pairs;
}

// Taking the operation as a template parameter gives each lambda its own instance, which the
// compiler can inline, so no call through a pointer is added to the time.
template <typename Operation>
void benchmarkOurs(benchmark::State& state, Operation operation) {
    startOnFake();
    const OperandPairs& p = operandPairs();
    for (auto _ : state) {
        for (const auto& pair : p.ours) benchmark::DoNotOptimize(operation(pair[0], pair[1]));
    }
    state.counters["per_call"] = perCall(OperandPairs::kCount);
}

template <typename Operation>
void benchmarkLongDouble(benchmark::State& state, Operation operation) {
    const OperandPairs& p = operandPairs();
    for (auto _ : state) {
        for (const auto& pair : p.theirs) benchmark::DoNotOptimize(operation(pair[0], pair[1]));
    }
    state.counters["per_call"] = perCall(OperandPairs::kCount);
}

// The same step on our type and on long double, side by side; each
// expression may use the operands a and b.
#define BENCHMARK_PAIR(name, ours, theirs)                                                                          \
    void name##Extended(benchmark::State& state) {                                                                  \
        benchmarkOurs(state, []([[maybe_unused]] Extended a, [[maybe_unused]] Extended b) { return ours; });        \
    }                                                                                                               \
    BENCHMARK(name##Extended);                                                                                      \
    void name##LongDouble(benchmark::State& state) {                                                                \
        benchmarkLongDouble(state,                                                                                  \
                            []([[maybe_unused]] long double a, [[maybe_unused]] long double b) { return theirs; }); \
    }                                                                                                               \
    BENCHMARK(name##LongDouble)

// Defines and registers addExtended and addLongDouble. The macro leaves off the last semicolon, so
// each use supplies it.
BENCHMARK_PAIR(add, a + b, a + b);
BENCHMARK_PAIR(subtract, a - b, a - b);
BENCHMARK_PAIR(multiply, a* b, a* b);
BENCHMARK_PAIR(divide, a / b, a / b);
BENCHMARK_PAIR(compare, a < b, a < b);
// The addition is part of the time on both sides; the add pair shows how much of it that is.
BENCHMARK_PAIR(remainderBy100, fmod(a + b, Extended{100}), std::fmod(a + b, 100.0L));
BENCHMARK_PAIR(nearestWhole, nearbyint(a + b), std::nearbyint(a + b));
// The first argument is only pasted into the function names, giving storeSingleExtended, so the
// second still calls the run time's storeSingle.
BENCHMARK_PAIR(storeSingle, storeSingle(a), static_cast<float>(a));
// lrint rounds by the current rounding mode, where a cast would cut the fraction off. Operands
// below 2 to the 30th fit even a 32-bit long.
BENCHMARK_PAIR(roundToLong, roundToLong(a), std::lrint(a));

}  // namespace
