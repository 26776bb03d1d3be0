#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <iterator>

#include "windows/windows_layer.h"
#include "windows/windows_os.h"

namespace {

constexpr int kFirstFileDescriptor = 3;
constexpr int kMostOpenFiles = 8;

HANDLE files[kMostOpenFiles];

}  // namespace

namespace windows_layer {

HANDLE handleOf(int fd) {
    if (fd == kStandardInput) return ::GetStdHandle(STD_INPUT_HANDLE);
    if (fd == kStandardOutput) return ::GetStdHandle(STD_OUTPUT_HANDLE);
    if (fd == 2) return ::GetStdHandle(STD_ERROR_HANDLE);
    const int k = fd - kFirstFileDescriptor;
    if (k < 0 || k >= kMostOpenFiles || files[k] == nullptr) return INVALID_HANDLE_VALUE;
    return files[k];
}

bool isConsole(HANDLE h) {
    DWORD mode = 0;
    return h != nullptr && h != INVALID_HANDLE_VALUE && ::GetConsoleMode(h, &mode) != 0;
}

std::atomic<int> standardConsole[3] = {-1, -1, -1};
bool standardIsConsole(int fd) {
    int known = standardConsole[fd].load();
    if (known < 0) {
        // Input counts as the console only while the output shows on it:
        // with the output redirected the keyboard is not read (Ctrl-C,
        // a control event, still breaks; Ctrl-P would echo nothing), and
        // its keys stay for the shell as typed. Under wine the first call
        // on a console's input alone costs as much as a whole run, which a
        // batch file writing dates into a file would pay for each.
        const bool shown = fd != kStandardInput || standardIsConsole(kStandardOutput);
        known = shown && isConsole(handleOf(fd)) ? 1 : 0;
        standardConsole[fd].store(known);
    }
    return known == 1;
}

}  // namespace windows_layer

using windows_layer::handleOf;

WriteFailure windowsWriteFailure(int code) {
    switch (code) {
        case ERROR_NOT_READY:
            return WriteFailure::deviceTimeout;
        case ERROR_NOT_READY | kApplicationErrorBit:
            return WriteFailure::diskNotReady;
        case ERROR_WRITE_FAULT:
        case ERROR_GEN_FAILURE:
            return WriteFailure::deviceFault;
        case ERROR_OUT_OF_PAPER:
            return WriteFailure::outOfPaper;
        case ERROR_BAD_UNIT:
        case ERROR_DEV_NOT_EXIST:
            return WriteFailure::deviceUnavailable;
        case ERROR_WRITE_PROTECT:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
        case ERROR_ACCESS_DENIED:
            return WriteFailure::permissionDenied;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return WriteFailure::diskFull;
        case ERROR_UNRECOGNIZED_MEDIA:
            return WriteFailure::diskMedia;
        default:
            return WriteFailure::deviceIo;
    }
}

bool WindowsOperatingSystem::isTerminal(int fd) { return fd >= 0 && fd <= 2 && windows_layer::standardIsConsole(fd); }

int WindowsOperatingSystem::writeAll(int fd, const std::uint8_t* bytes, std::size_t count) {
    windows_layer::deliverRecordedEvents();
    HANDLE h = handleOf(fd);
    // A console shows UTF-16: the text for a terminal, which is UTF-8, is
    // handed to it as such rather than read in the console's code page.
    if (isTerminal(fd)) return writeConsoleText(fd, h, bytes, count);
    while (count > 0) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(count, 1U << 30));
        DWORD written = 0;
        if (::WriteFile(h, bytes, chunk, &written, nullptr) == 0) {
            const DWORD code = ::GetLastError();
            if (code == ERROR_NOT_READY && ::GetFileType(h) != FILE_TYPE_CHAR) {
                return static_cast<int>(code) | kApplicationErrorBit;
            }
            return static_cast<int>(code);
        }
        if (written == 0) return ERROR_HANDLE_DISK_FULL;
        bytes += written;
        count -= written;
    }
    return 0;
}

namespace {

int openWide(const wchar_t* name, bool mayCreate) {
    int k = 0;
    while (k < kMostOpenFiles && files[k] != nullptr) ++k;
    if (k == kMostOpenFiles) return -ERROR_TOO_MANY_OPEN_FILES;
    HANDLE h = ::CreateFileW(name,
                             FILE_APPEND_DATA,
                             FILE_SHARE_READ | FILE_SHARE_WRITE,
                             nullptr,
                             mayCreate ? OPEN_ALWAYS : OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL,
                             nullptr);
    if (h == INVALID_HANDLE_VALUE) return -static_cast<int>(::GetLastError());
    files[k] = h;
    return kFirstFileDescriptor + k;
}

}  // namespace

int WindowsOperatingSystem::openForAppend(const char* path, bool mayCreate) {
    // The name is in the console's code page, as the environment gives it.
    wchar_t name[MAX_PATH + 1] = {};
    const std::size_t length = std::strlen(path);
    if (length > 0 &&
        fromCodePage(
            windows_layer::consoleCodePage(), reinterpret_cast<const std::uint8_t*>(path), length, name, MAX_PATH) ==
            0) {
        return -ERROR_INVALID_NAME;
    }
    return openWide(name, mayCreate);
}

int WindowsOperatingSystem::openPrinter() {
    // The longest value the environment holds, and so the longest name
    // that the system opens with the long-path prefix.
    static wchar_t name[32768];
    const DWORD n = ::GetEnvironmentVariableW(L"FASTIKAL_PRINTER", name, static_cast<DWORD>(std::size(name)));
    if (n == 0 || n >= std::size(name)) return openForAppend(standardPrinterPath(), false);
    return openWide(name, true);
}

void WindowsOperatingSystem::closeFile(int fd) {
    const int k = fd - kFirstFileDescriptor;
    if (k < 0 || k >= kMostOpenFiles || files[k] == nullptr) return;
    ::CloseHandle(files[k]);
    files[k] = nullptr;
}
