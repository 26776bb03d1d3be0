#include <windows.h>

#include <algorithm>
#include <atomic>

#include "windows/windows_layer.h"
#include "windows/windows_os.h"

namespace {

// What Windows gives a program that a console control event ended, so a
// calling batch file sees a break as it would for any other program.
constexpr UINT kControlCExitCode = 0xC000013A;
constexpr int kMostEndingWaitMs = 4000;

// What a caught event goes to. Console control events arrive on a thread of
// their own, so the table is read there with atomics.
std::atomic<SignalHandler> handlers[kSignalKinds];
bool controlHandlerInstalled = false;
PVOID trapHandler = nullptr;
// Events recorded and not yet delivered, one bit per kind, and how deep
// the holds nest.
std::atomic<int> holds{0};
std::atomic<unsigned> heldBack{0};

HANDLE wakeUp = nullptr;  // see windows_layer::controlEventWakeUp

// Ctrl-C's handler only records a request, so it may run on the control
// thread at once. An ending puts the console back and ends the process: it
// runs on the main thread, at its next call into the layer (a wait for a
// key ends for it), so never during one of its console calls.
constexpr unsigned kRecordOnly = 1U << static_cast<int>(SignalKind::interrupt);
constexpr unsigned kEveryKind = (1U << kSignalKinds) - 1;

void deliverNow(SignalKind kind) {
    if (const SignalHandler h = handlers[static_cast<int>(kind)].load(); h != nullptr) {
        h(SignalEvent{kind, ArithmeticFault::other, nullptr});
    }
}

// Whoever takes an event's bit delivers it, so none is lost and none comes
// twice.
void deliverHeldBack(unsigned kinds) {
    const unsigned pending = heldBack.fetch_and(~kinds) & kinds;
    for (int k = 0; k < kSignalKinds; ++k) {
        if ((pending & (1U << k)) != 0) deliverNow(static_cast<SignalKind>(k));
    }
}

// On the control thread.
void record(SignalKind kind) {
    heldBack.fetch_or(1U << static_cast<int>(kind));
    if (holds.load() == 0) deliverHeldBack(kRecordOnly);
    if (wakeUp != nullptr) ::SetEvent(wakeUp);
}

// The system ends the process once the handler of these events returns:
// this one waits (a few seconds at most, all that the system grants) for
// the main thread to put the console back and end the process itself.
BOOL endingEvent(SignalKind kind) {
    if (handlers[static_cast<int>(kind)].load() == nullptr) return FALSE;
    record(kind);
    ::Sleep(kMostEndingWaitMs);
    return TRUE;
}

}  // namespace

BOOL WINAPI windows_layer::onControlEvent(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
            if (handlers[static_cast<int>(SignalKind::interrupt)].load() == nullptr) return FALSE;
            record(SignalKind::interrupt);
            return TRUE;
        case CTRL_CLOSE_EVENT:  // the console window is going: a hang-up
            return endingEvent(SignalKind::hangUp);
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            return endingEvent(SignalKind::terminate);
        default:
            return FALSE;
    }
}

void windows_layer::deliverRecordedEvents() {
    if (holds.load() == 0 && heldBack.load() != 0) deliverHeldBack(kEveryKind);
}

namespace {

LONG WINAPI onException(EXCEPTION_POINTERS* info) {
    ArithmeticFault fault = ArithmeticFault::other;
    switch (info->ExceptionRecord->ExceptionCode) {
        case EXCEPTION_INT_DIVIDE_BY_ZERO:
            fault = ArithmeticFault::integerDivide;
            break;
        case EXCEPTION_INT_OVERFLOW:
            fault = ArithmeticFault::integerOverflow;
            break;
        case EXCEPTION_FLT_DIVIDE_BY_ZERO:
            fault = ArithmeticFault::floatDivide;
            break;
        case EXCEPTION_FLT_OVERFLOW:
            fault = ArithmeticFault::floatOverflow;
            break;
        case EXCEPTION_FLT_INVALID_OPERATION:
            fault = ArithmeticFault::floatInvalid;
            break;
        case EXCEPTION_FLT_UNDERFLOW:
        case EXCEPTION_FLT_INEXACT_RESULT:
        case EXCEPTION_FLT_DENORMAL_OPERAND:
        case EXCEPTION_FLT_STACK_CHECK:
            break;
        default:
            return EXCEPTION_CONTINUE_SEARCH;  // not a trap: C++ exceptions and faults go on
    }
    const SignalHandler h = handlers[static_cast<int>(SignalKind::arithmetic)].load();
    if (h == nullptr) return EXCEPTION_CONTINUE_SEARCH;
    h(SignalEvent{SignalKind::arithmetic, fault, info->ExceptionRecord->ExceptionAddress});
    return EXCEPTION_CONTINUE_SEARCH;
}

bool anyControlHandler() {
    constexpr SignalKind kControlKinds[] = {SignalKind::interrupt, SignalKind::hangUp, SignalKind::terminate};
    return std::ranges::any_of(kControlKinds,
                               [](SignalKind k) { return handlers[static_cast<int>(k)].load() != nullptr; });
}

}  // namespace

HANDLE windows_layer::controlEventWakeUp() { return wakeUp; }

bool WindowsOperatingSystem::catchSignal(SignalKind kind, SignalHandler handler) {
    switch (kind) {
        case SignalKind::interrupt:
        case SignalKind::hangUp:
        case SignalKind::terminate:
            if (wakeUp == nullptr) wakeUp = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
            handlers[static_cast<int>(kind)].store(handler);
            if (!controlHandlerInstalled)
                controlHandlerInstalled = ::SetConsoleCtrlHandler(windows_layer::onControlEvent, TRUE) != 0;
            return controlHandlerInstalled;
        case SignalKind::arithmetic:
            handlers[static_cast<int>(kind)].store(handler);
            if (trapHandler == nullptr) trapHandler = ::AddVectoredExceptionHandler(1, onException);
            return trapHandler != nullptr;
        default:
            return false;  // no such signal here: a failed write says so instead
    }
}

void WindowsOperatingSystem::holdSignals() { holds.fetch_add(1); }

void WindowsOperatingSystem::releaseSignals() {
    if (holds.fetch_sub(1) == 1) deliverHeldBack(kEveryKind);
}

void WindowsOperatingSystem::restoreSignals() {
    for (auto& handler : handlers) handler.store(nullptr);
    if (trapHandler != nullptr) {
        ::RemoveVectoredExceptionHandler(trapHandler);
        trapHandler = nullptr;
    }
    if (controlHandlerInstalled && !anyControlHandler()) {
        ::SetConsoleCtrlHandler(windows_layer::onControlEvent, FALSE);
        controlHandlerInstalled = false;
    }
}

// No job control: nothing stops the process.
bool WindowsOperatingSystem::suspendProcess() { return false; }

void WindowsOperatingSystem::exitProcess(int status) { ::ExitProcess(static_cast<UINT>(status)); }

// Every console control event ends a program this way by default.
void WindowsOperatingSystem::killProcess(SignalKind) { ::ExitProcess(kControlCExitCode); }
