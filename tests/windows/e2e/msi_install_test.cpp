// The Windows installer under Wine's msiexec, as a user runs it: installed for that user alone,
// started from its Start-menu shortcut, replaced by a newer package, and removed. The package is
// the one STRIP_MSI names (scripts/test.sh names the release's), else this build's; the newer one
// is made from this build's program with the next version.
#include <gtest/gtest.h>

#include <windows.h>
#include <msi.h>
#include <msiquery.h>
#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "adapters/win32/wide_text.h"
#include "core/strip/strip_layout.h"
#include "tests/windows/e2e/desktop.h"
#include "tests/windows/e2e/strip_program.h"
#include "tests/windows/windows_temp_folder.h"

namespace fs = std::filesystem;
using namespace e2e;

namespace {

const std::wstring ProductName = L"Регулятор звуку";
const std::wstring Publisher = L"the volume-strip authors";

fs::path packageUnderTest() {
    const char* given = std::getenv("STRIP_MSI");
    return windowsPath(given && *given ? given : STRIP_BUILT_MSI);
}

fs::path newerPackage() {
    return windowsPath(STRIP_NEWER_MSI);
}

fs::path knownFolder(int csidl) {
    wchar_t path[MAX_PATH] = {};
    SHGetFolderPathW(nullptr, csidl | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT, path);
    return path;
}

// Where a per-user package puts programs, and this one its shortcut.
fs::path installFolder() {
    return knownFolder(CSIDL_LOCAL_APPDATA) / L"Programs" / L"volume-strip";
}
fs::path shortcutFile() {
    return knownFolder(CSIDL_PROGRAMS) / (ProductName + L".lnk");
}

// What a package says of itself, read from its own tables.
struct Package {
    fs::path file;
    std::wstring productCode;
    std::wstring upgradeCode;
    std::wstring version;
    std::optional<std::wstring> allUsers;  // the property that would make it install for everyone
    int wordCount = 0;                     // the summary's flags: 8 is "needs no elevation"
};

std::optional<std::wstring> property(MSIHANDLE database, const std::wstring& name) {
    const std::wstring query = L"SELECT `Value` FROM `Property` WHERE `Property` = '" + name + L"'";
    MSIHANDLE view = 0;
    MSIHANDLE record = 0;
    std::optional<std::wstring> value;
    if (MsiDatabaseOpenViewW(database, query.c_str(), &view) == ERROR_SUCCESS &&
        MsiViewExecute(view, 0) == ERROR_SUCCESS && MsiViewFetch(view, &record) == ERROR_SUCCESS) {
        wchar_t text[512] = {};
        DWORD size = 512;
        if (MsiRecordGetStringW(record, 1, text, &size) == ERROR_SUCCESS) {
            value = text;
        }
    }
    if (record) {
        MsiCloseHandle(record);
    }
    if (view) {
        MsiCloseHandle(view);
    }
    return value;
}

Package readPackage(const fs::path& file) {
    Package package{file, {}, {}, {}, {}, 0};
    MSIHANDLE database = 0;
    if (MsiOpenDatabaseW(file.c_str(), MSIDBOPEN_READONLY, &database) != ERROR_SUCCESS) {
        ADD_FAILURE() << "cannot open " << file.string();
        return package;
    }
    package.productCode = property(database, L"ProductCode").value_or(L"");
    package.upgradeCode = property(database, L"UpgradeCode").value_or(L"");
    package.version = property(database, L"ProductVersion").value_or(L"");
    package.allUsers = property(database, L"ALLUSERS");
    MSIHANDLE summary = 0;
    if (MsiGetSummaryInformationW(database, nullptr, 0, &summary) == ERROR_SUCCESS) {
        UINT type = 0;
        INT value = 0;
        FILETIME ignored{};
        DWORD size = 0;
        if (MsiSummaryInfoGetPropertyW(summary, PIDSI_WORDCOUNT, &type, &value, &ignored, nullptr, &size) ==
            ERROR_SUCCESS) {
            package.wordCount = value;
        }
        MsiCloseHandle(summary);
    }
    MsiCloseHandle(database);
    return package;
}

std::optional<std::wstring> productInfo(const std::wstring& productCode, const wchar_t* name) {
    wchar_t value[1024] = {};
    DWORD size = 1024;
    if (MsiGetProductInfoW(productCode.c_str(), name, value, &size) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    return std::wstring(value);
}

// The products installed under an upgrade code, as msiexec and the installed-programs list see them.
std::vector<std::wstring> installedProducts(const std::wstring& upgradeCode) {
    std::vector<std::wstring> products;
    wchar_t product[39] = {};
    for (DWORD i = 0; MsiEnumRelatedProductsW(upgradeCode.c_str(), 0, i, product) == ERROR_SUCCESS; ++i) {
        products.emplace_back(product);
    }
    return products;
}

// The installed-programs entry's key: the user's, or (where Wine keeps even a user's) the machine's.
std::optional<std::pair<HKEY, std::wstring>> uninstallEntry(const std::wstring& productCode) {
    const std::wstring key = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + productCode;
    for (const HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
        HKEY opened = nullptr;
        if (RegOpenKeyExW(root, key.c_str(), 0, KEY_READ, &opened) == ERROR_SUCCESS) {
            RegCloseKey(opened);
            return std::pair{root, key};
        }
    }
    return std::nullopt;
}

std::wstring registryText(HKEY root, const std::wstring& key, const wchar_t* name) {
    wchar_t value[1024] = {};
    DWORD size = sizeof value;
    if (RegGetValueW(root, key.c_str(), name, RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND, nullptr,
                     value, &size) != ERROR_SUCCESS) {
        return L"(none)";
    }
    return value;
}

bool keyExists(HKEY root, const wchar_t* key) {
    HKEY opened = nullptr;
    if (RegOpenKeyExW(root, key, 0, KEY_READ, &opened) != ERROR_SUCCESS) {
        return false;
    }
    RegCloseKey(opened);
    return true;
}

// Runs msiexec with these arguments and a log of its own; its exit code, the log's end on failure.
DWORD msiexec(const std::wstring& arguments) {
    const fs::path log = fs::temp_directory_path() /
                         (L"volume-strip-msiexec-" + std::to_wstring(GetCurrentProcessId()) + L".log");
    std::wstring commandLine = L"msiexec.exe " + arguments + L" /qn /l*v \"" + log.wstring() + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    DWORD status = 1603;
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process)) {
        ADD_FAILURE() << "cannot start msiexec: " << GetLastError();
        return status;
    }
    if (WaitForSingleObject(process.hProcess, 120000) != WAIT_OBJECT_0 ||
        !GetExitCodeProcess(process.hProcess, &status)) {
        TerminateProcess(process.hProcess, 1);
        ADD_FAILURE() << "msiexec did not end";
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    if (status != ERROR_SUCCESS) {
        const std::string text = readBytes(log);
        ADD_FAILURE() << "msiexec " << toUtf8(arguments) << " ended with " << status << "; its log ends:\n"
                      << text.substr(text.size() > 3000 ? text.size() - 3000 : 0);
    }
    std::error_code ignored;
    fs::remove(log, ignored);
    return status;
}

DWORD install(const Package& package) {
    return msiexec(L"/i \"" + package.file.wstring() + L"\"");
}
DWORD uninstall(const std::wstring& productCode) {
    return msiexec(L"/x " + productCode);
}

// Every file under a folder, by its path inside it; empty when the folder is not there.
std::vector<std::wstring> filesIn(const fs::path& folder) {
    std::vector<std::wstring> found;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(folder, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        found.push_back(fs::relative(it->path(), folder).wstring());
    }
    std::sort(found.begin(), found.end());
    return found;
}

// Where a shortcut points, and the folder it starts in.
struct LinkTarget {
    fs::path program;
    fs::path folder;
};
std::optional<LinkTarget> readShortcut(const fs::path& link) {
    IShellLinkW* shell = nullptr;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                reinterpret_cast<void**>(&shell)))) {
        return std::nullopt;
    }
    std::optional<LinkTarget> target;
    IPersistFile* file = nullptr;
    if (SUCCEEDED(shell->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
        wchar_t program[MAX_PATH] = {};
        wchar_t folder[MAX_PATH] = {};
        if (SUCCEEDED(file->Load(link.c_str(), STGM_READ)) &&
            SUCCEEDED(shell->GetPath(program, MAX_PATH, nullptr, SLGP_RAWPATH)) &&
            SUCCEEDED(shell->GetWorkingDirectory(folder, MAX_PATH))) {
            target = LinkTarget{program, folder};
        }
        file->Release();
    }
    shell->Release();
    return target;
}

// Windows paths name one file whatever their case and a trailing separator.
bool samePath(const fs::path& a, const fs::path& b) {
    const auto plain = [](const fs::path& p) {
        std::wstring text = p.lexically_normal().wstring();
        while (text.size() > 3 && (text.back() == L'\\' || text.back() == L'/')) {
            text.pop_back();
        }
        CharLowerBuffW(text.data(), static_cast<DWORD>(text.size()));
        return text;
    };
    return plain(a) == plain(b);
}

std::string testName() {
    return ::testing::UnitTest::GetInstance()->current_test_info()->name();
}

// The place of the close cross on a strip at the screen's origin, from the program's own layout.
Point closePicture() {
    const Rect& b = StripLayout().control(ControlId::ClosePicture).bounds;
    return Point{(b.left + b.right) / 2, (b.top + std::min(b.bottom, StripLayout::Height)) / 2};
}

class MsiInstall : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        // Wine's menu builder would copy the Start menu's shortcut into this machine's own menus:
        // off, in the tests' prefix (an empty override disables it).
        RegSetKeyValueW(HKEY_CURRENT_USER, L"Software\\Wine\\DllOverrides", L"winemenubuilder.exe", REG_SZ,
                        L"", sizeof(wchar_t));
    }

    void SetUp() override {
        ASSERT_TRUE(fs::is_regular_file(package.file)) << package.file.string();
        ASSERT_FALSE(package.upgradeCode.empty());
        removeAll();
        ASSERT_TRUE(endpoint.run("reset")) << "endpoint-control.exe did not run";
    }
    void TearDown() override {
        if (started_) {
            TerminateProcess(started_, 1);
            WaitForSingleObject(started_, 10000);
            CloseHandle(started_);
        }
        removeAll();
    }

    // Whatever an earlier run left: every product of ours, then the folder with the settings in it.
    void removeAll() {
        for (const std::wstring& product : installedProducts(package.upgradeCode)) {
            uninstall(product);
        }
        std::error_code ignored;
        fs::remove_all(installFolder(), ignored);
        fs::remove(shortcutFile(), ignored);
    }

    // Nothing of the package is left but what the list names (paths in the install folder).
    void expectRemovedLeaving(const std::vector<std::wstring>& kept, const Package& removed) {
        EXPECT_EQ(filesIn(installFolder()), kept);
        EXPECT_FALSE(fs::exists(shortcutFile())) << "the Start menu's shortcut stays";
        EXPECT_TRUE(installedProducts(package.upgradeCode).empty());
        EXPECT_EQ(MsiQueryProductStateW(removed.productCode.c_str()), INSTALLSTATE_UNKNOWN);
        EXPECT_FALSE(uninstallEntry(removed.productCode).has_value())
            << "the installed programs' entry stays";
        EXPECT_FALSE(keyExists(HKEY_CURRENT_USER, L"Software\\volume-strip"))
            << "the package's registry keys stay";
    }

    // Starts the installed program as the Start menu does with its shortcut: its target, in its
    // folder. (Wine's shell gives no process for a shortcut it starts.) Ended with the test.
    HANDLE startFromShortcut() {
        const std::optional<LinkTarget> target = readShortcut(shortcutFile());
        if (!target) {
            ADD_FAILURE() << "no shortcut at " << shortcutFile().string();
            return nullptr;
        }
        std::wstring commandLine = L"\"" + target->program.wstring() + L"\"";
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESHOWWINDOW;
        startup.wShowWindow = SW_SHOWNORMAL;
        PROCESS_INFORMATION process{};
        if (!CreateProcessW(target->program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                            target->folder.c_str(), &startup, &process)) {
            ADD_FAILURE() << "the shortcut's program does not start: " << GetLastError();
            return nullptr;
        }
        CloseHandle(process.hThread);
        started_ = process.hProcess;
        return started_;
    }

    const Package package = readPackage(packageUnderTest());
    Endpoint endpoint{"install-" + testName()};

private:
    HANDLE started_ = nullptr;
};

}  // namespace

// For the user alone, where no administrator's rights are needed: the program and its licence in
// the user's programs folder, a shortcut to it in the user's Start menu, an entry in the installed
// programs; removed, none of it is left.
TEST_F(MsiInstall, InstallsForTheUserAloneAndRemovesAllItInstalled) {
    EXPECT_FALSE(package.allUsers.has_value()) << "ALLUSERS would install for every user";
    EXPECT_EQ(package.wordCount & 8, 8) << "the package asks for elevation";

    ASSERT_EQ(install(package), 0u);
    EXPECT_EQ(filesIn(installFolder()), (std::vector<std::wstring>{L"LICENSE.txt", L"volume-strip.exe"}));
    const std::string licence = readBytes(installFolder() / L"LICENSE.txt");
    EXPECT_NE(licence.find("MIT License\r\n"), std::string::npos);
    EXPECT_NE(licence.find("Copyright (c) 2026 the volume-strip authors"), std::string::npos);

    const std::optional<LinkTarget> target = readShortcut(shortcutFile());
    ASSERT_TRUE(target.has_value()) << "no shortcut at " << shortcutFile().string();
    EXPECT_TRUE(samePath(target->program, installFolder() / L"volume-strip.exe")) << target->program.string();
    EXPECT_TRUE(samePath(target->folder, installFolder())) << target->folder.string();

    EXPECT_EQ(installedProducts(package.upgradeCode), std::vector<std::wstring>{package.productCode});
    EXPECT_EQ(productInfo(package.productCode, INSTALLPROPERTY_INSTALLEDPRODUCTNAME), ProductName);
    EXPECT_EQ(productInfo(package.productCode, INSTALLPROPERTY_VERSIONSTRING), package.version);
    EXPECT_EQ(productInfo(package.productCode, INSTALLPROPERTY_PUBLISHER), Publisher);
    const auto entry = uninstallEntry(package.productCode);
    ASSERT_TRUE(entry.has_value()) << "no entry in the installed programs";
    const auto& [root, key] = *entry;
    EXPECT_EQ(registryText(root, key, L"DisplayName"), ProductName);
    EXPECT_EQ(registryText(root, key, L"DisplayVersion"), package.version);
    EXPECT_EQ(registryText(root, key, L"Publisher"), Publisher);
    EXPECT_TRUE(samePath(registryText(root, key, L"InstallLocation"), installFolder()));
    EXPECT_NE(registryText(root, key, L"UninstallString").find(L"/X" + package.productCode),
              std::wstring::npos);

    ASSERT_EQ(uninstall(package.productCode), 0u);
    expectRemovedLeaving({}, package);
    EXPECT_FALSE(fs::exists(installFolder())) << "the empty folder stays";
}

// Started from its shortcut, the installed program shows the strip; its folder is the user's, so
// it keeps its settings beside itself, and they are the user's: removal leaves them alone.
TEST_F(MsiInstall, TheInstalledProgramStartsFromItsShortcutAndItsSettingsOutliveIt) {
    ASSERT_EQ(install(package), 0u);
    const HANDLE process = startFromShortcut();
    ASSERT_NE(process, nullptr);
    const DWORD pid = GetProcessId(process);
    wchar_t image[MAX_PATH] = {};
    DWORD size = MAX_PATH;
    ASSERT_TRUE(QueryFullProcessImageNameW(process, 0, image, &size));
    EXPECT_TRUE(samePath(image, installFolder() / L"volume-strip.exe")) << toUtf8(image);

    HWND strip = nullptr;
    EXPECT_TRUE(eventually([&] {
        const auto shown = windowsOf(pid, L"VolumeStrip");
        strip = shown.empty() ? nullptr : shown.front();
        return strip != nullptr;
    })) << "the strip never came";
    if (strip) {
        EXPECT_EQ(rectOf(strip).left, 0);
        clickAgain(closePicture());
    }
    DWORD status = 1;
    const bool ended =
        WaitForSingleObject(process, 20000) == WAIT_OBJECT_0 && GetExitCodeProcess(process, &status);
    ASSERT_TRUE(ended) << "\"Закрити\" did not end it";
    EXPECT_EQ(status, 0u);
    const fs::path settings = installFolder() / L"volume-strip.ini";
    const std::string saved = readBytes(settings);
    EXPECT_NE(saved.find("Left=0"), std::string::npos) << "no place saved beside the program";

    ASSERT_EQ(uninstall(package.productCode), 0u);
    expectRemovedLeaving({L"volume-strip.ini"}, package);
    EXPECT_EQ(readBytes(settings), saved);
}

// A newer package replaces the installed one where it lies: one product, the newer; the same
// folder and shortcut; the settings as they were. Removed, it leaves them too.
TEST_F(MsiInstall, ANewerPackageReplacesTheInstalledOneInPlace) {
    const Package newer = readPackage(newerPackage());
    ASSERT_EQ(newer.upgradeCode, package.upgradeCode);
    ASSERT_NE(newer.productCode, package.productCode);

    ASSERT_EQ(install(package), 0u);
    // "Розміщення" with a place, in Windows-1251, as the program saves it.
    const std::string settings = "[\xD0\xEE\xE7\xEC\xB3\xF9\xE5\xED\xED\xFF]\r\nTop=200\r\nLeft=300\r\n";
    writeBytes(installFolder() / L"volume-strip.ini", settings);

    ASSERT_EQ(install(newer), 0u);
    EXPECT_EQ(installedProducts(package.upgradeCode), std::vector<std::wstring>{newer.productCode});
    EXPECT_EQ(MsiQueryProductStateW(package.productCode.c_str()), INSTALLSTATE_UNKNOWN);
    EXPECT_FALSE(uninstallEntry(package.productCode).has_value()) << "the older entry stays";
    EXPECT_EQ(productInfo(newer.productCode, INSTALLPROPERTY_VERSIONSTRING), newer.version);
    EXPECT_EQ(filesIn(installFolder()),
              (std::vector<std::wstring>{L"LICENSE.txt", L"volume-strip.exe", L"volume-strip.ini"}));
    EXPECT_EQ(readBytes(installFolder() / L"volume-strip.ini"), settings);
    const std::optional<LinkTarget> target = readShortcut(shortcutFile());
    ASSERT_TRUE(target.has_value());
    EXPECT_TRUE(samePath(target->program, installFolder() / L"volume-strip.exe"));

    ASSERT_EQ(uninstall(newer.productCode), 0u);
    expectRemovedLeaving({L"volume-strip.ini"}, newer);
    EXPECT_EQ(readBytes(installFolder() / L"volume-strip.ini"), settings);
}
