// A plain Win32 program standing in for the SYNCROOM client: built as
// "SYNCROOM.exe", it opens its main window "SYNCROOM" with the client area
// given on the command line (x y width height), and beside it the windows a
// docking program must pass over: an owned dialog and a tool window, both
// larger than the main window, and a smaller second main window. It runs until
// it is ended.
#ifndef NOMINMAX
 #define NOMINMAX
#endif
#include <windows.h>

#include <cstdlib>

namespace
{
    LRESULT CALLBACK windowProc (HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
    {
        if (message == WM_DESTROY)
        {
            PostQuitMessage (0);
            return 0;
        }
        return DefWindowProcW (hwnd, message, wParam, lParam);
    }

    HWND open (const wchar_t* title, DWORD exStyle, DWORD style, HWND owner, RECT client)
    {
        AdjustWindowRectEx (&client, style, FALSE, exStyle);
        HWND hwnd = CreateWindowExW (exStyle, L"MorvadeSyncroomStandin", title, style,
                                     client.left, client.top, client.right - client.left, client.bottom - client.top,
                                     owner, nullptr, GetModuleHandleW (nullptr), nullptr);
        if (hwnd != nullptr)
            ShowWindow (hwnd, SW_SHOWNOACTIVATE);
        return hwnd;
    }
}

int main (int argc, char** argv)
{
    if (argc < 5)
        return 2;
    const int x = std::atoi (argv[1]), y = std::atoi (argv[2]);
    const int w = std::atoi (argv[3]), h = std::atoi (argv[4]);

    WNDCLASSW windowClass {};
    windowClass.lpfnWndProc = windowProc;
    windowClass.hInstance = GetModuleHandleW (nullptr);
    windowClass.hCursor = LoadCursorW (nullptr, reinterpret_cast<LPCWSTR> (IDC_ARROW));
    windowClass.hbrBackground = CreateSolidBrush (RGB (40, 90, 160));
    windowClass.lpszClassName = L"MorvadeSyncroomStandin";
    if (RegisterClassW (&windowClass) == 0)
        return 3;

    HWND main = open (L"SYNCROOM", 0, WS_OVERLAPPEDWINDOW, nullptr, { x, y, x + w, y + h });
    if (main == nullptr)
        return 4;

    // Far away from the main window, so that they never cover what a test
    // looks at beside it.
    open (L"SYNCROOM settings", 0, WS_OVERLAPPEDWINDOW, main, { 1200, 500, 1200 + w + 100, 500 + h + 100 });
    open (L"SYNCROOM meters", WS_EX_TOOLWINDOW, WS_OVERLAPPEDWINDOW, nullptr, { 1250, 550, 1250 + w + 100, 550 + h + 100 });
    open (L"SYNCROOM chat", 0, WS_OVERLAPPEDWINDOW, nullptr, { 1300, 50, 1300 + w / 2, 50 + h / 2 });

    MSG message;
    while (GetMessageW (&message, nullptr, 0, 0) > 0)
    {
        TranslateMessage (&message);
        DispatchMessageW (&message);
    }
    return 0;
}
