// A library of the tests' own, planted beside the program under the name of a system library: it
// does nothing but tell that it was loaded, by leaving "<its own path>.loaded" beside itself.
#include <windows.h>

#include <string>

BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        wchar_t path[MAX_PATH * 2];
        const DWORD length = GetModuleFileNameW(self, path, static_cast<DWORD>(std::size(path)));
        const std::wstring marker = std::wstring(path, length) + L".loaded";
        const HANDLE file = CreateFileW(marker.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            CloseHandle(file);
        }
    }
    return TRUE;
}
