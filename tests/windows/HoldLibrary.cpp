// Holds a library loaded, as a host holds a plug-in, while it runs a command, and exits with the
// command's exit status:  vorrel_hold_library LIBRARY PROGRAM [ARGUMENT...]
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

    // Arguments with blanks are quoted, others go as they are: an NSIS program reads "/S" and
    // "_?=FOLDER" (always the last, blanks and all) only unquoted.
    std::wstring command;
    for (int i = 2; i < argc; ++i)
    {
        const std::wstring argument = argv[i];
        const bool quote = argument.find(L' ') != std::wstring::npos && argument.rfind(L"_?=", 0) != 0;
        command += (quote ? L"\"" + argument + L"\"" : argument) + L" ";
    }

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process))
    {
        std::fprintf(stderr, "cannot start %ls (error %lu)\n", argv[2], GetLastError());
        return 102;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 0;
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    FreeLibrary(library);
    return static_cast<int>(status);
}
