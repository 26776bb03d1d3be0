// What a build that links no C++ library still needs from one. The
// program's objects are all made in place, never on the heap, but a class
// with a virtual destructor still gets a deleting destructor that names the
// global operator delete; nothing calls it, so reaching it is a fault.
#include <cstdlib>
#include <new>

void operator delete(void*) noexcept { std::abort(); }
