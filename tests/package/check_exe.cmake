# cmake -DEXE=Nelvora.exe -DOBJDUMP=<objdump> -DBITS=4|8 [-DSOURCE_DIR=<dir> -DBINARY_DIR=<dir>] -P check_exe.cmake
cmake_minimum_required(VERSION 3.21)
#
# The executable must run on a bare Windows 2000 or later: a GUI program that
# imports only DLLs that Windows ships, none of the functions that came later,
# and that carries its manifest and its version information; and, built the
# same from one commit anywhere, it holds no time stamp and no build folder.

set(failures "")
macro(fail msg)
  list(APPEND failures "${msg}")
endmacro()

execute_process(COMMAND ${OBJDUMP} -p ${EXE} OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "objdump failed on ${EXE}")
endif()

if(BITS EQUAL 4)
  set(format "pei-i386")
else()
  set(format "pei-x86-64")
endif()
if(NOT dump MATCHES "file format ${format}")
  fail("not a ${format} file")
endif()
if(NOT dump MATCHES "Subsystem[ \t]+00000002")
  fail("not a Windows GUI program")
endif()

# Imported DLLs: system DLLs only.
string(REGEX MATCHALL "DLL Name: [^\n]+" names "${dump}")
set(allowed KERNEL32.DLL USER32.DLL GDI32.DLL COMCTL32.DLL ADVAPI32.DLL MSVCRT.DLL VERSION.DLL IMAGEHLP.DLL
    WS2_32.DLL WSOCK32.DLL SHELL32.DLL)
foreach(entry IN LISTS names)
  string(REGEX REPLACE "DLL Name: " "" dll "${entry}")
  string(STRIP "${dll}" dll)
  string(TOUPPER "${dll}" upper)
  if(NOT upper IN_LIST allowed)
    fail("imports ${dll}")
  endif()
endforeach()

# Functions that Windows 2000 does not have; the toolchain's runtime pulls
# some of them in when built for newer systems.
set(newer GetTickCount64 InitializeCriticalSectionEx InitOnceExecuteOnce InitializeSRWLock
    AcquireSRWLockExclusive AcquireSRWLockShared SleepConditionVariableSRW SleepConditionVariableCS
    WakeAllConditionVariable WakeConditionVariable GetSystemTimePreciseAsFileTime FlsAlloc FlsGetValue
    FlsSetValue GetModuleHandleExW GetModuleHandleExA AddVectoredExceptionHandler
    RemoveVectoredExceptionHandler SetThreadStackGuarantee GetNumaHighestNodeNumber CreateSymbolicLinkW
    GetFinalPathNameByHandleW GetLogicalProcessorInformation GetCurrentProcessorNumber IcmpCreateFile
    IcmpSendEcho SetWindowSubclass DefSubclassProc RemoveWindowSubclass)
foreach(fn IN LISTS newer)
  if(dump MATCHES "[ \t]${fn}\n")
    fail("imports ${fn}, which Windows 2000 lacks")
  endif()
endforeach()

# Resources: the manifest is UTF-8, the version strings UTF-16LE.
file(READ ${EXE} hex HEX)
function(utf16_hex text out)
  # ASCII and Cyrillic (U+0400..U+04FF) text only.
  string(HEX "${text}" utf8)
  set(result "")
  string(LENGTH "${utf8}" n)
  set(i 0)
  while(i LESS n)
    string(SUBSTRING "${utf8}" ${i} 2 b0)
    math(EXPR v0 "0x${b0}")
    if(v0 LESS 128)
      string(APPEND result "${b0}00")
      math(EXPR i "${i} + 2")
    else()
      math(EXPR j "${i} + 2")
      string(SUBSTRING "${utf8}" ${j} 2 b1)
      math(EXPR cp "((${v0} & 31) << 6) | (0x${b1} & 63)")
      math(EXPR lo "${cp} & 255" OUTPUT_FORMAT HEXADECIMAL)
      math(EXPR hi "${cp} >> 8" OUTPUT_FORMAT HEXADECIMAL)
      string(REGEX REPLACE "^0x" "" lo "${lo}")
      string(REGEX REPLACE "^0x" "" hi "${hi}")
      string(LENGTH "${lo}" l)
      if(l EQUAL 1)
        set(lo "0${lo}")
      endif()
      string(LENGTH "${hi}" l)
      if(l EQUAL 1)
        set(hi "0${hi}")
      endif()
      string(APPEND result "${lo}${hi}")
      math(EXPR i "${i} + 4")
    endif()
  endwhile()
  string(TOLOWER "${result}" result)
  set(${out} "${result}" PARENT_SCOPE)
endfunction()

function(expect_bytes what hexbytes)
  string(FIND "${hex}" "${hexbytes}" at)
  if(at EQUAL -1)
    list(APPEND failures "no ${what}")
    set(failures "${failures}" PARENT_SCOPE)
  endif()
endfunction()

foreach(text
    "name=\"UACAwareApplication\""
    "version=\"1.0.0.0\""
    "processorArchitecture=\"*\""
    "type=\"win32\""
    "level=\"requireAdministrator\" uiAccess=\"false\"")
  string(HEX "${text}" h)
  expect_bytes("manifest text ${text}" "${h}")
endforeach()
string(HEX "Microsoft.Windows.Common-Controls" cc)
string(FIND "${hex}" "${cc}" at)
if(NOT at EQUAL -1)
  fail("the manifest asks for a Common-Controls version")
endif()

# VS_FIXEDFILEINFO: signature, structure version, file and product version
# 0.1.2.2, flags mask 0x3F, pre-release, VOS__WINDOWS32, VFT_APP, no subtype
# and no file date (a date would make two builds of one commit differ).
expect_bytes("fixed version information"
  "bd04effe00000100010000000200020001000000020002003f000000020000000400000001000000000000000000000000000000")

foreach(pair
    "041904E3"
    "FileVersion|0.1.2.2"
    "ProductVersion|0.1.0.0"
    "FileDescription|Программа включения DHCP-протокола"
    "Comments|Программа включения DHCP-протокола"
    "InternalName|Nelvora"
    "ProductName|Nelvora"
    "OriginalFilename|Nelvora.exe")
  string(REPLACE "|" ";" parts "${pair}")
  list(GET parts 0 key)
  utf16_hex("${key}" k)
  list(LENGTH parts count)
  if(count EQUAL 2)
    list(GET parts 1 value)
    utf16_hex("${value}" v)
    # key, its terminating zero, padding to 32 bits, value
    string(REGEX MATCH "${k}0000(0000)?${v}0000" found "${hex}")
    if(NOT found)
      list(APPEND failures "no version string ${key} = ${value}")
    endif()
  else()
    expect_bytes("string table ${key}" "${k}")
  endif()
endforeach()
# VarFileInfo\Translation: 0x0419, 1251
utf16_hex("Translation" t)
string(REGEX MATCH "${t}0000(0000)?1904e304" found "${hex}")
if(NOT found)
  list(APPEND failures "no translation entry 0x0419, 1251")
endif()

# Reproducible build: nothing in the file tells when or where it was built.
# The PE header's link time stamp (at offset 8 of the header that the DOS
# header's e_lfanew, at 0x3C, points to) is zero.
function(u32_at offset out)
  math(EXPR pos "${offset} * 2")
  string(SUBSTRING "${hex}" ${pos} 8 le)
  string(REGEX REPLACE "^(..)(..)(..)(..)$" "\\4\\3\\2\\1" be "${le}")
  set(${out} "${be}" PARENT_SCOPE)
endfunction()
u32_at(60 pe)
math(EXPR pe "0x${pe}")
math(EXPR pos "${pe} * 2")
string(SUBSTRING "${hex}" ${pos} 8 signature)
if(NOT signature STREQUAL "50450000")
  fail("no PE header where e_lfanew points")
else()
  math(EXPR at "${pe} + 8")
  u32_at(${at} stamp)
  if(NOT stamp STREQUAL "00000000")
    fail("link time stamp 0x${stamp} in the PE header")
  endif()
endif()
# No debug directory: it would carry a time stamp and the path of a debug file.
if(NOT dump MATCHES "Entry 6 0+ 0+ Debug Directory")
  fail("a debug directory")
endif()
# Every table of the resource directory has a zero time stamp.
string(REGEX MATCHALL "Table: Char: [0-9a-f]+, Time: [0-9a-f]+" tables "${dump}")
if(NOT tables)
  fail("no resource directory tables")
endif()
foreach(table IN LISTS tables)
  if(NOT table MATCHES "Time: 0+$")
    fail("resource directory time stamp in \"${table}\"")
    break()
  endif()
endforeach()
# No build folder, in 8-bit or UTF-16 text: __FILE__ and the like are mapped
# to paths relative to the source tree.
foreach(dir IN ITEMS "${SOURCE_DIR}" "${BINARY_DIR}")
  if(dir STREQUAL "")
    continue()
  endif()
  string(HEX "${dir}" h8)
  utf16_hex("${dir}" h16)
  foreach(h IN ITEMS "${h8}" "${h16}")
    string(FIND "${hex}" "${h}" at)
    if(NOT at EQUAL -1)
      fail("the build folder ${dir}")
      break()
    endif()
  endforeach()
endforeach()

if(failures)
  list(JOIN failures "\n  " text)
  message(FATAL_ERROR "${EXE}:\n  ${text}")
endif()
message(STATUS "${EXE}: imports, manifest and version information as required")
