#!/bin/sh
# Runs a Windows test program under Wine in a prefix of its own, where nothing is registered over
# Wine's classes, with a private PulseAudio server (Wine's endpoints are the sound server's sinks).
#
#   in_own_prefix.sh PREFIX SOUND_SERVER_SCRIPT PROGRAM [ARGUMENT]...
#
# PREFIX is made on the first run and kept. Its Wine server is started before and stopped after,
# and so is the sound server (SOUND_SERVER_SCRIPT is scripts/sound-server.sh). Without a sound
# server the script can start (PulseAudio, or PipeWire) the program runs without one and may skip;
# exit code 77 then.
set -eu

prefix=$1
sound_script=$2
shift 2

export WINEPREFIX="$prefix" WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
sound_dir="$prefix.sound"
mkdir -p "$prefix"

cleanup() {
    wineserver -k 2>/dev/null || true
    if [ -n "${sound_started:-}" ]; then
        "$sound_script" stop "$sound_dir" || true
    fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

sound_started=
if "$sound_script" kind >/dev/null 2>&1; then
    eval "$("$sound_script" start "$sound_dir")"
    sound_started=1
    export VOLUME_STRIP_EXPECT_WINE_ENDPOINT=1
else
    unset PULSE_SERVER 2>/dev/null || true
fi

# A server that stays up, warmed by one program whose output goes nowhere: the first Wine program
# of a server session hands its output to Wine's background services, which would keep CTest's
# pipe open.
wineserver -p
timeout 120 wine wineboot >/dev/null 2>&1 </dev/null || true
# A crash ends the run instead of waiting for a debugger nobody sees.
timeout 60 wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1
timeout 60 wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Debugger /t REG_SZ \
    /d false /f >/dev/null 2>&1

set +e
timeout 120 wine "$@"
status=$?
set -e
if [ $status -eq 0 ] && [ -z "$sound_started" ]; then
    exit 77
fi
exit $status
