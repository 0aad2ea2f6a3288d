// Prints the time zone the Windows process sees, so tests can check that a TZ set on
// the Linux side reaches it: "bias=<minutes> standard=<name>".
#include <windows.h>
#include <cstdio>

int main()
{
    TIME_ZONE_INFORMATION zone{};
    if (GetTimeZoneInformation(&zone) == TIME_ZONE_ID_INVALID)
    {
        std::printf("error=%lu\n", GetLastError());
        return 1;
    }
    char name[64] = {};
    WideCharToMultiByte(CP_UTF8, 0, zone.StandardName, -1, name, sizeof name, nullptr, nullptr);
    std::printf("bias=%ld standard=%s\n", zone.Bias, name);
    return 0;
}
