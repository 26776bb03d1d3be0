// Runs the whole program in-process on the fake layer over the seeded table
// of generated command tails, most of them malformed, and prints each tail
// with the bytes and the status that it gave. Two builds of the program (one
// per processor) must print the same thing: the output is compared whole.
//
// Usage: fastikal_same_bytes [count] (default 10000)
#include <cstdlib>
#include <string>

#include "command_tails.h"
#include "fake_os.h"

int main(int argc, char** argv) {
    const long count = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 10000;
    command_tails::Generator g(command_tails::kSeed);
    for (long i = 0; i < count; ++i) {
        const std::string tail = command_tails::generatedTail(g);
        FakeOperatingSystem os;
        os.setTail(tail);
        const int status = runProgramOnFake(os);
        command_tails::printAnswer(i, tail, status, os.written[kStandardOutput]);
    }
    return 0;
}
