// The Windows layer's command tail: what follows the program's name in the
// raw command line, as typed.
#include <windows.h>

#include <gtest/gtest.h>

#include "windows/windows_os.h"

namespace {

TEST(WindowsLayer, TheTailFollowsTheProgramNameAsTyped) {
    const struct {
        const wchar_t* commandLine;
        const wchar_t* tail;
    } cases[] = {
        {L"fastikal 03-05-2024", L" 03-05-2024"},
        {L"fastikal", L""},
        {L"fastikal\t 1-1-2000  ", L"\t 1-1-2000  "},
        {L"\"C:\\My Tools\\fastikal.exe\" 3-5-2024", L" 3-5-2024"},
        {L"\"C:\\My Tools\\fastikal.exe\"3-5-2024", L"3-5-2024"},  // nothing between them
        {L"fastikal \"a b\" c", L" \"a b\" c"},                    // no quote removed, no re-quoting
        {L"\"unclosed", L""},
    };
    for (const auto& c : cases) EXPECT_STREQ(commandTailOf(c.commandLine), c.tail);
}

}  // namespace
