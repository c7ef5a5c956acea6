// Runs a setup program's pages as a user who always clicks the default way on: it starts the
// program, and on each page, once its button to go on is enabled, prints the page's texts, saves a
// picture of it and presses that button (Next, I Agree, Install, Finish, Close). A question is
// answered Yes or No as told. Exits with the program's exit status.
//   vorrel_click_through PICTURE_FOLDER yes|no PROGRAM [ARGUMENT...]
#include "StartProgram.h"

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace
{
constexpr int goOnButton = 1; // IDOK: an NSIS page's Next button, a message box's OK
constexpr DWORD settleMilliseconds = 400;
constexpr DWORD timeoutMilliseconds = 180000;

struct Window
{
    HWND handle;
    bool isQuestion; // a message box with Yes and No
};

// A control's text; GetWindowText would read only captions of another process's windows.
std::wstring textOf(HWND window)
{
    DWORD_PTR length = 0;
    if (!SendMessageTimeoutW(window, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 1000, &length) || length == 0)
        return {};
    std::wstring text(length + 1, L'\0');
    DWORD_PTR copied = 0;
    SendMessageTimeoutW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()),
                        SMTO_ABORTIFHUNG, 1000, &copied);
    // A rich edit control counts more than it gives; the text ends at its first null.
    text.resize(wcsnlen(text.c_str(), text.size()));
    return text;
}

// The program's visible top-level dialog: its main window or a message box in front of it.
std::vector<Window> dialogsOf(DWORD processId)
{
    struct Search
    {
        DWORD processId;
        std::vector<Window> found;
    } search{processId, {}};
    EnumWindows(
        [](HWND window, LPARAM context) -> BOOL
        {
            auto& s = *reinterpret_cast<Search*>(context);
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            wchar_t className[64]{};
            GetClassNameW(window, className, 64);
            if (owner == s.processId && IsWindowVisible(window) && std::wstring(className) == L"#32770")
                s.found.push_back({window, GetDlgItem(window, IDYES) != nullptr});
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// Every visible text of the window and its controls, one a line; a long text (the licence) only
// begins.
std::wstring pageText(HWND window)
{
    std::wstring page = textOf(window) + L"\n";
    EnumChildWindows(
        window,
        [](HWND child, LPARAM context) -> BOOL
        {
            wchar_t className[64]{};
            GetClassNameW(child, className, 64);
            // The page's own dialog inside the window holds no text of its own.
            if (!IsWindowVisible(child) || std::wstring(className) == L"#32770")
                return TRUE;
            auto text = textOf(child);
            if (text.empty() || text.front() == L'\xffff') // an icon's resource number
                return TRUE;
            if (text.size() > 1000)
                text = text.substr(0, 300) + L"...";
            for (auto& c : text)
                if (c == L'\r' || c == L'\n')
                    c = L' ';
            *reinterpret_cast<std::wstring*>(context) += L"  " + text + L"\n";
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&page));
    return page;
}

// As UTF-8, whatever the console's code page.
void print(FILE* stream, const std::wstring& text)
{
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                         nullptr, nullptr);
    std::string bytes(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(), size, nullptr,
                        nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), stream);
}

// The window as it is on the screen, as a 24-bit BMP file.
void savePicture(HWND window, const std::wstring& file)
{
    RECT area{};
    GetWindowRect(window, &area);
    const int width = area.right - area.left, height = area.bottom - area.top;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info{};
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), width, height, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ previous = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, width, height, screen, area.left, area.top, SRCCOPY);
    GdiFlush();

    const DWORD rowBytes = (static_cast<DWORD>(width) * 3 + 3) & ~3u;
    const DWORD imageBytes = rowBytes * static_cast<DWORD>(height);
    BITMAPFILEHEADER header{
        0x4d42, static_cast<DWORD>(sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER)) + imageBytes, 0, 0,
        sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER)};
    if (FILE* out = _wfopen(file.c_str(), L"wb"))
    {
        std::fwrite(&header, sizeof header, 1, out);
        std::fwrite(&info.bmiHeader, sizeof info.bmiHeader, 1, out);
        std::fwrite(bits, 1, imageBytes, out);
        std::fclose(out);
    }
    SelectObject(memory, previous);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
}
} // namespace

int wmain(int argc, wchar_t* argv[])
{
    if (argc < 4)
    {
        std::fputs("usage: vorrel_click_through PICTURE_FOLDER yes|no PROGRAM [ARGUMENT...]\n", stderr);
        return 100;
    }
    const std::wstring pictures = argv[1];
    const int answer = std::wstring(argv[2]) == L"yes" ? IDYES : IDNO;

    PROCESS_INFORMATION process;
    if (!startProgram(argc, argv, 3, process))
        return 102;

    // A page is taken once its text has stayed the same for a moment and its button is enabled
    // (the progress page's only at the end).
    int pageNumber = 0;
    std::wstring lastTaken, seen;
    DWORD seenSince = GetTickCount();
    const DWORD start = GetTickCount();
    while (WaitForSingleObject(process.hProcess, 100) == WAIT_TIMEOUT)
    {
        if (GetTickCount() - start > timeoutMilliseconds)
        {
            std::fputs("timed out; the last page stayed:\n", stderr);
            print(stderr, seen);
            TerminateProcess(process.hProcess, 103);
            return 103;
        }
        const auto dialogs = dialogsOf(process.dwProcessId);
        if (dialogs.empty())
            continue;
        const Window& front = dialogs.front();
        const auto text = pageText(front.handle);
        if (text != seen)
        {
            seen = text;
            seenSince = GetTickCount();
            continue;
        }
        const HWND button = GetDlgItem(front.handle, front.isQuestion ? answer : goOnButton);
        if (GetTickCount() - seenSince < settleMilliseconds || text == lastTaken || button == nullptr ||
            !IsWindowEnabled(button))
            continue;

        ++pageNumber;
        std::printf("--- %s %d\n", front.isQuestion ? "question" : "page", pageNumber);
        print(stdout, text);
        std::fflush(stdout);
        savePicture(front.handle, pictures + L"\\page-" + std::to_wstring(pageNumber) + L".bmp");
        lastTaken = text;
        PostMessageW(front.handle, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(button), BN_CLICKED),
                     reinterpret_cast<LPARAM>(button));
    }

    DWORD status = 0;
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    std::printf("--- exit %lu\n", status);
    return static_cast<int>(status);
}
