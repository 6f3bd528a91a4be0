#pragma once

#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <string_view>

// The main of a test program that is its own helper process too: started with a first argument
// "--MODE" that is none of GoogleTest's, it runs helper(argc, argv) and ends with its answer;
// otherwise it runs its tests.
inline int runTestsOrHelper(int (*helper)(int, wchar_t**)) {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (argc > 1 && std::wstring_view(argv[1]).starts_with(L"--") &&
        !std::wstring_view(argv[1]).starts_with(L"--gtest")) {
        return helper(argc, argv);
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
