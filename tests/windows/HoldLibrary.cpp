// Holds a library loaded, as a host holds a plug-in, while it runs a command, and exits with the
// command's exit status:  vorrel_hold_library LIBRARY PROGRAM [ARGUMENT...]
#include "StartProgram.h"

#include <windows.h>

#include <cstdio>
#include <string>

int wmain(int argc, wchar_t* argv[])
{
    if (argc < 3)
    {
        std::fputs("usage: vorrel_hold_library LIBRARY PROGRAM [ARGUMENT...]\n", stderr);
        return 100;
    }
    const HMODULE library = LoadLibraryW(argv[1]);
    if (library == nullptr)
    {
        std::fprintf(stderr, "cannot load %ls (error %lu)\n", argv[1], GetLastError());
        return 101;
    }

    PROCESS_INFORMATION process;
    if (!startProgram(argc, argv, 2, process))
        return 102;
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 0;
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    FreeLibrary(library);
    return static_cast<int>(status);
}
