// For the Windows stage (scripts/test-windows-run): waits for a shown top-level
// window of the given title, lets it settle, and says where its frame lies
// against the work area of its monitor (the screen less the taskbar), in
// physical pixels, with the window's DPI:
//   windowframe TITLE SECONDS
//   frame 0,0,1920,1040 work 0,0,1920,1040 dpi 96 (within)
// Exits 0 when the frame lies within the work area, 1 when it does not, 2 when
// no such window showed within SECONDS.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

struct Search
{
    std::wstring title;
    HWND found = nullptr;
};

BOOL CALLBACK visit(HWND window, LPARAM data)
{
    auto *search = reinterpret_cast<Search *>(data);
    if (!IsWindowVisible(window) || GetWindow(window, GW_OWNER))
        return TRUE;
    wchar_t text[256] = {};
    GetWindowTextW(window, text, 256);
    if (search->title == text) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

HWND findWindow(const std::wstring &title)
{
    Search search {title};
    EnumWindows(visit, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// The frame as the user sees it: the extended frame bounds where the desktop
// composes (Windows 10 and 11 draw an invisible resize border outside them),
// else the window rectangle.
RECT frameOf(HWND window)
{
    RECT rect {};
    GetWindowRect(window, &rect);
    using Attribute = HRESULT(WINAPI *)(HWND, DWORD, PVOID, DWORD);
    if (HMODULE dwm = LoadLibraryW(L"dwmapi.dll")) {
        auto get = reinterpret_cast<Attribute>(
            reinterpret_cast<void *>(GetProcAddress(dwm, "DwmGetWindowAttribute")));
        RECT bounds {};
        const DWORD extendedFrameBounds = 9; // DWMWA_EXTENDED_FRAME_BOUNDS
        if (get && get(window, extendedFrameBounds, &bounds, sizeof bounds) == S_OK
            && bounds.right > bounds.left)
            rect = bounds;
    }
    return rect;
}

UINT dpiOf(HWND window)
{
    using GetDpi = UINT(WINAPI *)(HWND);
    auto get = reinterpret_cast<GetDpi>(reinterpret_cast<void *>(
        GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
    return get ? get(window) : 96;
}

void beDpiAware()
{
    using SetContext = BOOL(WINAPI *)(HANDLE);
    auto set = reinterpret_cast<SetContext>(reinterpret_cast<void *>(
        GetProcAddress(GetModuleHandleW(L"user32.dll"), "SetProcessDpiAwarenessContext")));
    // DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2
    if (!set || !set(reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-4))))
        SetProcessDPIAware();
}

bool same(const RECT &a, const RECT &b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

} // namespace

int wmain(int argc, wchar_t **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: windowframe TITLE SECONDS\n");
        return 2;
    }
    beDpiAware();
    const std::wstring title = argv[1];
    const int steps = std::wcstol(argv[2], nullptr, 10) * 5;
    HWND window = nullptr;
    for (int i = 0; i < steps && !window; ++i) {
        window = findWindow(title);
        if (!window)
            Sleep(200);
    }
    if (!window) {
        std::fprintf(stderr, "no window \"%ls\" within %ls s\n", argv[1], argv[2]);
        return 2;
    }
    // Settled: the same frame for a second (the tool checks its place once
    // it has appeared).
    RECT frame = frameOf(window);
    for (int still = 0, i = 0; still < 5 && i < 50; ++i) {
        Sleep(200);
        const RECT now = frameOf(window);
        still = same(now, frame) ? still + 1 : 0;
        frame = now;
    }
    MONITORINFO monitor {};
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor);
    const RECT &work = monitor.rcWork;
    const bool within = frame.left >= work.left && frame.top >= work.top
        && frame.right <= work.right && frame.bottom <= work.bottom;
    std::printf("frame %ld,%ld,%ld,%ld work %ld,%ld,%ld,%ld dpi %u (%s)\n", frame.left,
        frame.top, frame.right, frame.bottom, work.left, work.top, work.right, work.bottom,
        dpiOf(window), within ? "within" : "outside");
    return within ? 0 : 1;
}
