// The stand-in for the classic sound control panel in tests: a control panel item (a DLL that
// exports CPlApplet), copied into the prefix's system folder as mmsys.cpl by settings_stand_in.h,
// so that Wine's own control.exe loads it as Windows' would. Opened (CPL_STARTWPARMS or
// CPL_DBLCLK), it writes "mmsys.cpl opened" to the file VOLUME_STRIP_TEST_SETTINGS_LOG names.
#include <windows.h>
#include <cpl.h>

#include "tests/windows/stand_in_log.h"

extern "C" __declspec(dllexport) LONG APIENTRY CPlApplet(HWND, UINT message, LPARAM, LPARAM info) {
    switch (message) {
        case CPL_INIT: return TRUE;
        case CPL_GETCOUNT: return 1;
        case CPL_INQUIRE: {
            auto* about = reinterpret_cast<CPLINFO*>(info);
            about->idIcon = CPL_DYNAMIC_RES;
            about->idName = CPL_DYNAMIC_RES;
            about->idInfo = CPL_DYNAMIC_RES;
            about->lData = 0;
            return 0;
        }
        case CPL_STARTWPARMSW:
        case CPL_STARTWPARMSA:
            noteInStandInLog("mmsys.cpl opened\n");
            return TRUE;
        case CPL_DBLCLK: noteInStandInLog("mmsys.cpl opened\n"); return 0;
        default: return 0;
    }
}
