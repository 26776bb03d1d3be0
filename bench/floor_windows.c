/* The Windows floor: a program that only writes the three lines, with one
   WriteFile, against which bench/startup.sh and bench/windows_console.sh
   measure fastikal.exe. */
#include <windows.h>
static const char lines[] =
    "Hodie: a.d. III Non. Mar., a.u.c. MMDCCLXXVII\r\n"
    "Anglicus Lingua: 3rd day before the Nones of Mar., From Rome's Founding 2777\r\n"
    "(Invicem, [Anglicus] Christianus: March 5th, Anno Domini 2024)\r\n";
int main(void) {
    DWORD written = 0;
    return WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), lines, sizeof lines - 1, &written, NULL) ? 0 : 1;
}
