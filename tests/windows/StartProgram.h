// Starts PROGRAM [ARGUMENT...], given as argv[first] onwards, for the Windows test helpers.
#pragma once

#include <windows.h>

#include <cstdio>
#include <string>

// Arguments with blanks are quoted, others go as they are: an NSIS program reads "/S" and
// "_?=FOLDER" (always the last, blanks and all) only unquoted. False, with the reason printed,
// when the program cannot be started.
inline bool startProgram(int argc, wchar_t* argv[], int first, PROCESS_INFORMATION& process)
{
    std::wstring command;
    for (int i = first; i < argc; ++i)
    {
        const std::wstring argument = argv[i];
        const bool quote = argument.find(L' ') != std::wstring::npos && argument.rfind(L"_?=", 0) != 0;
        command += (quote ? L"\"" + argument + L"\"" : argument) + L" ";
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    process = {};
    if (CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                       &process))
        return true;
    std::fprintf(stderr, "cannot start %ls (error %lu)\n", argv[first], GetLastError());
    return false;
}
