// endpoint-control.exe: sets and reads the stand-in endpoint's state from outside the program, for
// tests under Wine.
//
//   endpoint-control.exe COMMAND [ARGUMENT]...  [COMMAND [ARGUMENT]...]...
//
// The changes of one call are made as one, in the order given, then announced together: the
// stand-in's thread calls the program back with what differs (OnDeviceAdded / OnDeviceRemoved /
// OnDeviceStateChanged, then OnPropertyValueChanged for a new name, then OnDefaultDeviceChanged for
// each role whose default changed, then OnNotify). Devices are numbered 0 to 9.
//
//   reset          devices 0 and 1 active at level 0.5, not muted, 0 the default of every role; 2
//                  to 9 absent; each device with its name (see initialState); writes, switches and
//                  notification clients taken, changes announced
//   level D X      device D's master volume to the scalar X (0 to 1)
//   mute D 0|1     device D muted (1) or not (0)
//   default D      device D the default render device (for every role)
//   default none   no default render device: GetDefaultAudioEndpoint answers E_NOTFOUND
//   default-for R D|none  the same for one role R alone: console, multimedia or communications
//   name D TEXT    device D's friendly name (UTF-16 from the command line, at most 63 characters)
//   policy 0|1     the policy configuration class is missing (0), as on a system without it, or
//                  there (1); it makes a device the default of a role
//   refuse-switch 0|1  it refuses every switch with E_ACCESSDENIED (1), or takes them (0)
//   unplug D       device D unplugged; if it was the default, there is none
//   remove D       device D gone from the system; if it was the default, there is none
//   plug D         device D present and active; an endpoint activated before stays invalid
//   refuse 0|1     the endpoint refuses level writes with E_NOTIMPL (1), as Wine's own does, or takes them
//   quiet 0|1      changes are not announced (1): only a program that looks again finds them
//   clients 0|1    the enumerator refuses notification clients with E_NOTIMPL (0), so that a
//                  program that opens now is told of nothing; or takes them (1), as Windows does
//   get [D]        prints "LEVEL MUTED" of device D, or of the default device: the level as a scalar
//                  with six decimals, e.g. "0.500000 0"; "none" when that device is not active
//   writes         prints "TAKEN REFUSED MUTES": the level writes the endpoint took and refused so
//                  far, and the mute writes it took
//   defaults       prints "CONSOLE MULTIMEDIA COMMUNICATIONS": each role's default device, -1 for none
//   switches       prints the switches of a default the policy configuration took so far
//   register       makes the stand-in beside this .exe (endpoint-stand-in.dll) the prefix's
//                  MMDeviceEnumerator class (HKLM\Software\Classes\CLSID\{BCDE0395-...}, ThreadingModel Both)
//                  and its policy configuration class ({870AF99C-...}, which Wine has none of)
//   unregister     gives the enumerator class back to Wine's own mmdevapi.dll, and takes the policy
//                  configuration class away
//
// The state is the one named by the environment variable VOLUME_STRIP_TEST_ENDPOINT ("default" when
// unset), the same the stand-in in the program reads. It outlasts the processes (a file in %TEMP%):
// a test begins with reset. Exit code 0; 2 for a command line it does not
// understand; 1 when the state or the registry could not be written.
#include <windows.h>
#include <shellapi.h>

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tests/windows/endpoint/endpoint_state.h"

namespace {

using namespace stand_in;

const wchar_t ClassKey[] =
    L"Software\\Classes\\CLSID\\{BCDE0395-E52F-467C-8E3D-C4579291692E}\\InprocServer32";
const wchar_t PolicyClass[] = L"Software\\Classes\\CLSID\\{870AF99C-171D-4F9E-AF0D-E63DF40C2BC9}";
const wchar_t WinesOwn[] = L"C:\\windows\\system32\\mmdevapi.dll";

bool registerServer(const std::wstring& classKey, const std::wstring& path) {
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, classKey.c_str(), 0, nullptr, 0, KEY_SET_VALUE | KEY_WOW64_64KEY,
                        nullptr, &key, nullptr) != ERROR_SUCCESS) {
        return false;
    }
    const wchar_t both[] = L"Both";
    const bool done =
        RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                       static_cast<DWORD>((path.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS &&
        RegSetValueExW(key, L"ThreadingModel", 0, REG_SZ, reinterpret_cast<const BYTE*>(both), sizeof both) ==
            ERROR_SUCCESS;
    RegCloseKey(key);
    return done;
}

std::wstring besideThisProgram(const wchar_t* file) {
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path, length);
    folder.erase(folder.find_last_of(L"\\/") + 1);
    return folder + file;
}

bool parseDevice(const char* text, int& device) {
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (*text == '\0' || *end != '\0' || value < 0 || value >= Devices) {
        return false;
    }
    device = static_cast<int>(value);
    return true;
}

bool parseFlag(const char* text, bool& flag) {
    if (std::strcmp(text, "0") != 0 && std::strcmp(text, "1") != 0) {
        return false;
    }
    flag = text[0] == '1';
    return true;
}

bool parseLevel(const char* text, float& level) {
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    if (*text == '\0' || *end != '\0' || !(value >= 0.0 && value <= 1.0)) {
        return false;
    }
    level = static_cast<float>(value);
    return true;
}

int usage(const char* why) {
    std::fprintf(stderr, "endpoint-control: %s (see the comment at the top of endpoint_control.cpp)\n", why);
    return 2;
}

}  // namespace

int main() {
    // Lines end in \n alone, for the shell scripts that read them.
    _setmode(_fileno(stdout), _O_BINARY);
    // The arguments as the system has them, so that a name may be in any script.
    int argc = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &argc);
    std::vector<std::wstring> wideArguments(wide, wide + argc);
    LocalFree(wide);
    std::vector<std::string> narrow;
    for (const std::wstring& argument : wideArguments) {
        const int length =
            WideCharToMultiByte(CP_UTF8, 0, argument.c_str(), -1, nullptr, 0, nullptr, nullptr);
        std::string text(static_cast<std::size_t>(std::max(length, 1)), '\0');
        WideCharToMultiByte(CP_UTF8, 0, argument.c_str(), -1, text.data(), length, nullptr, nullptr);
        text.resize(text.size() - 1);
        narrow.push_back(std::move(text));
    }
    std::vector<char*> pointers;
    for (std::string& argument : narrow) {
        pointers.push_back(argument.data());
    }
    char** argv = pointers.data();
    std::vector<std::function<void(State&)>> edits;
    std::vector<std::function<bool(const State&)>> after;  // outputs and registry work, in order
    bool readsState = false;
    for (int i = 1; i < argc; ++i) {
        const std::string command = argv[i];
        const char* argument = i + 1 < argc ? argv[i + 1] : "";
        int device = 0;
        bool flag = false;
        float level = 0.0f;
        if (command == "reset") {
            edits.push_back([](State& state) { state = initialState(); });
        } else if (command == "level" && i + 2 < argc && parseDevice(argv[i + 1], device) &&
                   parseLevel(argv[i + 2], level)) {
            i += 2;
            edits.push_back([device, level](State& state) {
                state.devices[device].level = level;
                state.devices[device].context = GUID_NULL;
            });
        } else if (command == "mute" && i + 2 < argc && parseDevice(argv[i + 1], device) &&
                   parseFlag(argv[i + 2], flag)) {
            i += 2;
            edits.push_back([device, flag](State& state) {
                state.devices[device].muted = flag ? 1 : 0;
                state.devices[device].context = GUID_NULL;
            });
        } else if (command == "default" && std::strcmp(argument, "none") == 0) {
            ++i;
            edits.push_back([](State& state) {
                for (std::int32_t& role : state.defaults) {
                    role = -1;
                }
            });
        } else if (command == "default" && parseDevice(argument, device)) {
            ++i;
            edits.push_back([device](State& state) {
                for (std::int32_t& role : state.defaults) {
                    role = device;
                }
            });
        } else if ((command == "unplug" || command == "remove" || command == "plug") &&
                   parseDevice(argument, device)) {
            ++i;
            const DeviceState to = command == "plug" ? Active : command == "unplug" ? Unplugged : Absent;
            edits.push_back([device, to](State& state) { setDeviceState(state, device, to); });
        } else if ((command == "refuse" || command == "quiet") && parseFlag(argument, flag)) {
            ++i;
            const bool refuse = command == "refuse";
            edits.push_back(
                [refuse, flag](State& state) { (refuse ? state.refuseWrites : state.quiet) = flag ? 1 : 0; });
        } else if (command == "clients" && parseFlag(argument, flag)) {
            ++i;
            edits.push_back([flag](State& state) { state.refuseClients = flag ? 0 : 1; });
        } else if (command == "default-for" && i + 2 < argc &&
                   (std::strcmp(argv[i + 2], "none") == 0 || parseDevice(argv[i + 2], device))) {
            const std::string role = argv[i + 1];
            const int index = role == "console"          ? 0
                              : role == "multimedia"     ? 1
                              : role == "communications" ? 2
                                                         : -1;
            if (index < 0) {
                return usage(("no role '" + role + "'").c_str());
            }
            const int to = std::strcmp(argv[i + 2], "none") == 0 ? -1 : device;
            i += 2;
            edits.push_back([index, to](State& state) { state.defaults[index] = to; });
        } else if (command == "name" && i + 2 < argc && parseDevice(argv[i + 1], device)) {
            const std::wstring name = wideArguments[i + 2];
            i += 2;
            edits.push_back([device, name](State& state) { setName(state.devices[device], name); });
        } else if ((command == "policy" || command == "refuse-switch") && parseFlag(argument, flag)) {
            ++i;
            const bool policy = command == "policy";
            edits.push_back([policy, flag](State& state) {
                (policy ? state.policy : state.refuseSwitches) = flag ? 1 : 0;
            });
        } else if (command == "defaults") {
            readsState = true;
            after.push_back([](const State& state) {
                std::printf("%d %d %d\n", activeDefault(state, 0), activeDefault(state, 1),
                            activeDefault(state, 2));
                return true;
            });
        } else if (command == "switches") {
            readsState = true;
            after.push_back([](const State& state) {
                std::printf("%u\n", static_cast<unsigned>(state.switches));
                return true;
            });
        } else if (command == "get") {
            readsState = true;
            int asked = -1;
            if (parseDevice(argument, device)) {
                ++i;
                asked = device;
            }
            after.push_back([asked](const State& state) {
                const int shown = asked >= 0 ? asked : activeDefault(state);
                if (shown < 0 || state.devices[shown].state != Active) {
                    std::printf("none\n");
                } else {
                    std::printf("%.6f %d\n", static_cast<double>(state.devices[shown].level),
                                state.devices[shown].muted);
                }
                return true;
            });
        } else if (command == "writes") {
            readsState = true;
            after.push_back([](const State& state) {
                std::printf("%u %u %u\n", static_cast<unsigned>(state.writes),
                            static_cast<unsigned>(state.refused), static_cast<unsigned>(state.muteWrites));
                return true;
            });
        } else if (command == "register" || command == "unregister") {
            const bool own = command == "register";
            after.push_back([own](const State&) {
                const std::wstring standIn = besideThisProgram(L"endpoint-stand-in.dll");
                bool done = registerServer(ClassKey, own ? standIn : WinesOwn);
                if (own) {
                    done = done && registerServer(std::wstring(PolicyClass) + L"\\InprocServer32", standIn);
                } else {
                    const LSTATUS gone = RegDeleteTreeW(HKEY_LOCAL_MACHINE, PolicyClass);
                    done = done && (gone == ERROR_SUCCESS || gone == ERROR_FILE_NOT_FOUND);
                }
                if (!done) {
                    std::fprintf(stderr, "endpoint-control: could not write the class registration\n");
                }
                return done;
            });
        } else {
            return usage(("cannot use '" + command + "' here").c_str());
        }
    }
    if (argc < 2) {
        return usage("nothing to do");
    }

    State state;
    if (!edits.empty() || readsState) {
        SharedState shared(SharedState::nameFromEnvironment());
        if (!shared.opened()) {
            std::fprintf(stderr, "endpoint-control: cannot open the shared state\n");
            return 1;
        }
        if (!edits.empty()) {
            shared.change([&](State& changed) {
                for (const auto& edit : edits) {
                    edit(changed);
                }
            });
        }
        state = shared.read();
    }
    for (const auto& step : after) {
        if (!step(state)) {
            return 1;
        }
    }
    std::fflush(stdout);
    return 0;
}
