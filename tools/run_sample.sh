#!/usr/bin/env bash
# Builds Vantrel.exe and runs it end to end under Wine on a runnable copy of the
# sample launcher folder (sample/), with the stand-in IDE, debugger library and
# run-time files. Prints the machine's state before and after the run and what
# the stand-in IDE saw during it.
#
#   bash tools/run_sample.sh
#   VANTREL_WINEARCH=win64 bash tools/run_sample.sh    in a 64-bit Windows prefix
#
# Uses $DISPLAY when set, a private Xvfb otherwise; VANTREL_SAMPLE_BUILD names
# another cross build folder (default build/win32). The Wine prefix stays in
# build/sample-prefix (build/sample-prefix64 for win64) for a look afterwards
# (delete it to start afresh).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

bash tools/setup.sh
bash tools/wine_i386.sh

build=${VANTREL_SAMPLE_BUILD:-build/win32}
arch=${VANTREL_WINEARCH:-win32}
case "$arch" in
    win32) prefix=$root/build/sample-prefix ;;
    win64) prefix=$root/build/sample-prefix64 ;;
    *) echo "VANTREL_WINEARCH must be win32 or win64, not $arch" >&2; exit 2 ;;
esac
mkdir -p build/sample-logs
if ! { cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake -DCMAKE_BUILD_TYPE=Release &&
       cmake --build "$build" -j2; } >build/sample-logs/build.log 2>&1; then
    cat build/sample-logs/build.log >&2
    exit 1
fi
bin=$(cd "$build" && pwd)/bin
stand_ins=$bin/stand_ins

# The runnable launcher folder: the sample's text files plus the built pieces.
kit="$root/build/sample/Delphi7 Kit"
rm -rf "$root/build/sample"
mkdir -p "$kit/Files/Delphi7/Bin" "$kit/dlls_etc"
cp sample/info.ini sample/registry.REG sample/README.txt "$kit/"
cp "$bin/Vantrel.exe" "$kit/"
cp "$stand_ins/delphi32.exe" "$kit/Files/Delphi7/Bin/"
cp "$stand_ins/BORdbk70.dll" "$kit/dlls_etc/"
system_files=(AMERICAN.VTD CFX32.OCX MFCANS32.DLL OC30.DLL qtintf70.dll rtl70.bpl stdvcl32.dll
              stdvcl40.dll VCF132.OCX VCFI32.OCX VCFIDL32.DLL VCFIWZ32.DLL vcl70.bpl vclactnband70.bpl
              vcljpg70.bpl vclshlctrls70.bpl vclsmp70.bpl vclx70.bpl VSPELL32.DLL VSPELL32.OCX)
for name in "${system_files[@]}"; do
    printf 'Vantrel sample stand-in for the run-time file %s\r\n' "$name" > "$kit/dlls_etc/$name"
done
# Two of them are COM servers, as the IDE's own are: an ActiveX control and a type library holder.
cp "$stand_ins/control.ocx" "$kit/dlls_etc/CFX32.OCX"
cp "$stand_ins/strings.dll" "$kit/dlls_etc/stdvcl40.dll"

export WINEPREFIX=$prefix WINEARCH=$arch WINEDEBUG=-all LC_ALL=C.UTF-8
export WINEDLLOVERRIDES="mscoree,mshtml="
unset LANG LANGUAGE

xvfb_pid=""
cleanup() {
    wineserver -k 2>/dev/null || true
    if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; fi
}
trap cleanup EXIT
if [ -z "${DISPLAY:-}" ]; then
    for n in $(seq 90 99); do
        [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
        Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp >"$root/build/sample-logs/xvfb.log" 2>&1 &
        xvfb_pid=$!
        for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.05; done
        export DISPLAY=":$n"
        break
    done
fi
echo "display: $DISPLAY"

if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "creating the $arch Wine prefix $WINEPREFIX (a minute or so)"
    # To a file: Wine's services would hold a pipe open for a minute.
    wineboot -i >"$root/build/sample-logs/wineboot.log" 2>&1
    wineserver -w
fi
# Keeps one server for all the calls below; fails harmlessly when one already runs.
wineserver -p 2>/dev/null || true
# The launcher is a 32-bit program: in a 64-bit prefix its system32 is syswow64 on
# disk and its HKLM\SOFTWARE the 32-bit view; the 64-bit ones stay untouched.
windows=$WINEPREFIX/drive_c/windows
view=()
system32=$windows/system32
if [ "$arch" = win64 ]; then
    view=(/reg:32)
    system32=$windows/syswow64
fi
# Wine's own regedit has no /a: the stand-in in the launcher's system32 turns it into
# /e for Wine's 32-bit editor, copied first to C:\vantrel_regedit where the stand-in
# looks (in a 64-bit prefix C:\windows\regedit.exe would lead a 32-bit program back
# to the stand-in in syswow64).
real_editor=$WINEPREFIX/drive_c/vantrel_regedit/regedit.exe
if [ ! -f "$real_editor" ]; then
    for editor in "$system32/regedit.exe" "$windows/regedit.exe"; do
        if [ -f "$editor" ] && head -c 256 "$editor" | grep -q "Wine builtin"; then
            mkdir -p "$(dirname "$real_editor")"
            cp "$editor" "$real_editor"
            break
        fi
    done
fi
cp "$stand_ins/regedit.exe" "$system32/regedit.exe"
wine reg add 'HKCU\Software\Wine\DllOverrides' /v regedit.exe /d native,builtin /f >/dev/null 2>&1
rm -f "$WINEPREFIX/drive_c/vantrel_regedit.log" "$WINEPREFIX/drive_c/vantrel_regsvr.log"

key_lm='HKLM\SOFTWARE\Borland\Delphi\7.0'
key_cu='HKCU\Software\Borland\Delphi\7.0'
show_key() {  # KEY [reg switches]
    local key=$1
    shift
    if wine reg query "$key" /s "$@" >"$root/build/sample-logs/reg.txt" 2>/dev/null; then
        tr -d '\r' <"$root/build/sample-logs/reg.txt" | sed '/^$/d; s/^/  /'
    else
        echo "  $key: absent"
    fi
}
staged_in() {  # FOLDER: the staged names found there
    local present=()
    for name in BORdbk70.dll "${system_files[@]}"; do
        [ -e "$1/$name" ] && present+=("$name")
    done
    echo "${#present[@]} of 21${present:+ (${present[*]})}"
}
show_state() {
    echo "== machine state $1 the run"
    for key in "$key_lm" "$key_cu"; do show_key "$key" "${view[@]}"; done
    echo "  staged names present in the launcher's system32 (${system32#"$WINEPREFIX/"}): $(staged_in "$system32")"
    # The stand-in debugger library's class and the stand-in control's, as registering them writes them.
    show_key 'HKLM\SOFTWARE\Classes\CLSID\{6A1D0B7E-3C55-4F0B-9E2A-7B1D2C3E4F50}' "${view[@]}"
    show_key 'HKLM\SOFTWARE\Classes\CLSID\{6A1D0B7E-3C55-4F0B-9E2A-7B1D2C3E4F60}' "${view[@]}"
    echo "  registry files in the user's temp: $(cd "$WINEPREFIX/drive_c/users/$(id -un)/Temp" 2>/dev/null && ls -- *.REG *.reg 2>/dev/null | tr '\n' ' ')"
    # Where the launcher keeps a run's files, and its record while something of a run is staged.
    echo "  working folders in the Windows folder's Temp: $(cd "$windows/temp" 2>/dev/null && ls -d -- Vantrel.* 2>/dev/null | tr '\n' ' ')"
    show_key 'HKLM\SOFTWARE\Vantrel staged runs' "${view[@]}"
    if [ "$arch" = win64 ]; then
        echo "  the 64-bit view, which stays as it was:"
        show_key 'HKLM\SOFTWARE\Borland' /reg:64
        echo "  staged names present in the 64-bit system32 (drive_c/windows/system32): $(staged_in "$windows/system32")"
    fi
}

# What the stand-in IDE looks at while it runs (paths inside Wine).
checks="$root/build/sample-logs/ide_checks.txt"
{
    echo "value HKLM\\SOFTWARE\\Borland\\Delphi\\7.0|RootDir"
    echo "value HKLM\\SOFTWARE\\Borland\\Delphi\\7.0|App"
    echo "value HKLM\\SOFTWARE\\Borland\\Delphi\\7.0\\Debugging|DebugDLL"
    echo "value HKCU\\Software\\Borland\\Delphi\\7.0\\Library|Package DPL Output"
    echo "value HKCR\\CLSID\\{6A1D0B7E-3C55-4F0B-9E2A-7B1D2C3E4F50}\\InprocServer32|"
    echo "value HKCR\\CLSID\\{6A1D0B7E-3C55-4F0B-9E2A-7B1D2C3E4F60}\\InprocServer32|"
    echo "value HKCR\\TypeLib\\{6A1D0B7E-3C55-4F0B-9E2A-7B1D2C3E4F71}\\1.0\\0\\win32|"
    echo "file C:\\windows\\system32\\BORdbk70.dll"
    for name in "${system_files[@]}"; do echo "file C:\\windows\\system32\\$name"; done
} | sed 's/$/\r/' >"$checks"
export VANTREL_IDE_CHECKS="Z:${checks//\//\\}"

# A machine on which the IDE was once installed, so the run shows its key put back.
wine reg add "$key_lm" /v RootDir /d 'D:\Former Delphi7\' /f "${view[@]}" >/dev/null 2>&1

show_state before
kit_win="Z:${kit//\//\\}"
echo "== running $kit_win\\Vantrel.exe"
wine "$kit_win\\Vantrel.exe" >"$root/build/sample-logs/vantrel.log" 2>&1 &
launcher=$!
# Answers any message box with Enter (its default button) so the run never hangs.
for _ in $(seq 600); do
    kill -0 "$launcher" 2>/dev/null || break
    boxes=$(wine "$stand_ins/boxes.exe" list 2>/dev/null | tr -d '\r')
    if [ -n "$boxes" ]; then
        echo "message box:"
        echo "$boxes" | sed 's/^/  /'
        caption=$(echo "$boxes" | awk -F'\t' '$1 == "box" { print $5; exit }')
        wine "$stand_ins/boxes.exe" key "$caption" enter >/dev/null 2>&1 || true
    fi
    sleep 1
done
status=0
wait "$launcher" || status=$?
echo "Vantrel.exe exit code: $status"

echo "== what the stand-in IDE saw"
tr -d '\r' <"$kit/Files/Delphi7/Bin/ide_report.txt" | sed 's/\\\\/\\/g; s/^/  /'
echo "== registry editor calls"
tr -d '\r' <"$WINEPREFIX/drive_c/vantrel_regedit.log" 2>/dev/null | sed -n 's/^call /  /p'
echo "== registrations (\"in Vantrel.exe\": learned in a process of the launcher's own program)"
tr -d '\r' <"$WINEPREFIX/drive_c/vantrel_regsvr.log" 2>/dev/null | sed 's/^/  /'
show_state after
