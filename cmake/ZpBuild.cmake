# Build helpers shared by every folder of the tree.
#
# Portable code: no <windows.h> (nor any other Win32 header); built as static libraries
# in both builds, tested natively with sanitizers and again under Wine as 64-bit code.
# Win32 code: built only in the Win32 build. Each folder keeps the two apart in its
# portable/ and win32/ subfolders; zp_portable_library refuses Win32 headers.

include_guard(GLOBAL)

if(WIN32)
  set(ZP_WIN32 ON)
  set(ZP_NATIVE OFF)
  enable_language(RC)
  # 32-bit is the shipping target; the 64-bit tree exists so the tests can run under Wine.
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(ZP_WIN32_I686 ON)
  else()
    set(ZP_WIN32_I686 OFF)
  endif()
else()
  set(ZP_WIN32 OFF)
  set(ZP_NATIVE ON)
endif()

set(ZP_ROOT ${CMAKE_SOURCE_DIR})
set(ZP_TOOLS ${CMAKE_SOURCE_DIR}/tools)

# --- compiler settings -------------------------------------------------------------
add_library(zp_settings INTERFACE)
target_include_directories(zp_settings INTERFACE ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated)
# The project's own code builds without warnings and is kept so: a warning is an error
# (ZP_WARNINGS_AS_ERRORS, on unless a tree turns it off). Third-party code keeps its own
# settings: googletest builds from its own targets and its headers are system headers, and
# widl's generated stubs compile with -w (zp_widl).
option(ZP_WARNINGS_AS_ERRORS "Treat compiler warnings in the project's own code as errors" ON)
set(ZP_WARNING_FLAGS -Wall -Wextra -Wno-unused-parameter)
if(ZP_WARNINGS_AS_ERRORS)
  list(APPEND ZP_WARNING_FLAGS -Werror)
endif()
target_compile_options(zp_settings INTERFACE "$<$<COMPILE_LANGUAGE:C,CXX>:${ZP_WARNING_FLAGS}>")
if(ZP_WIN32)
  # Windows 95 / NT 4.0 era interfaces only; ANSI (code page 932) throughout.
  target_compile_definitions(zp_settings INTERFACE WIN32_LEAN_AND_MEAN NOMINMAX
    _WIN32_WINNT=0x0400 WINVER=0x0400 _CRT_SECURE_NO_WARNINGS)
  # char is signed, as on the original compilers. Function pointers from GetProcAddress
  # are cast to their real types everywhere.
  target_compile_options(zp_settings INTERFACE -fsigned-char -Wno-cast-function-type)
  # Test programs run under Wine in the run's test bed (tools/lib/wine-testbed).
  set(CMAKE_CROSSCOMPILING_EMULATOR ${ZP_TOOLS}/lib/wine-exec ${CMAKE_BINARY_DIR})
else()
  option(ZP_SANITIZE "Build the native tree with ASan and UBSan" ON)
  # The ThreadSanitizer tree of tools/tsan: instead of ASan and UBSan (the two cannot be
  # mixed), and without the fuzz targets (libFuzzer does not run under ThreadSanitizer).
  option(ZP_TSAN "Build the native tree with ThreadSanitizer instead of ASan and UBSan" OFF)
  if(ZP_TSAN)
    set(ZP_SANITIZER_FLAGS -fsanitize=thread -fno-omit-frame-pointer)
  elseif(ZP_SANITIZE)
    set(ZP_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all
        -fno-omit-frame-pointer)
  endif()
  if(ZP_SANITIZER_FLAGS)
    target_compile_options(zp_settings INTERFACE ${ZP_SANITIZER_FLAGS})
    target_link_options(zp_settings INTERFACE ${ZP_SANITIZER_FLAGS})
  endif()
  target_compile_options(zp_settings INTERFACE -fsigned-char)
  # Coverage instrumentation in every native library, so that fuzz targets see the code
  # they reach through the libraries they link, not only their own file. Only in the
  # sanitized tree: its runtime defines the coverage hooks, which a tree without sanitizers
  # (the benchmarks') would leave unresolved at link time.
  if(ZP_SANITIZE AND NOT ZP_TSAN AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    target_compile_options(zp_settings INTERFACE -fsanitize=fuzzer-no-link)
  endif()
endif()

# Tests are built in the native tree and the tree whose programs run under Wine; the
# i686 tree builds the deliverables only (this machine cannot run 32-bit programs).
if(ZP_WIN32_I686)
  option(ZP_BUILD_TESTS "Build the test programs" OFF)
else()
  option(ZP_BUILD_TESTS "Build the test programs" ON)
endif()

# --- GoogleTest ----------------------------------------------------------------------
set(ZP_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources (Debian package googletest)")
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
if(ZP_WIN32)
  # gtest uses Win32 threads on Windows; pthreads would mix two thread models.
  set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
endif()
if(ZP_BUILD_TESTS)
  add_subdirectory(${ZP_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
endif()
if(ZP_BUILD_TESTS AND ZP_NATIVE AND ZP_SANITIZER_FLAGS)
  foreach(t gtest gtest_main gmock gmock_main)
    target_compile_options(${t} PRIVATE ${ZP_SANITIZER_FLAGS})
  endforeach()
endif()

# --- layering ---------------------------------------------------------------------------
# Every folder of the tree has a layer; a library or program may link only targets of its
# own folder or of a lower layer, and its sources (with the headers they include, followed
# through the tree) may include only headers of its own folder or of a folder whose
# targets it links. Tests and test helpers may link any layer but are held to the same
# include rule. zp_check_layering() at the end of the top CMakeLists.txt fails the
# configuration on the first breach, so a library that reaches upward does not build.
set(ZP_LAYERS
  base=0 platform=1 contracts=2 transport=3
  xkdparse=4 dqtpapi=4 mib=4
  qnlmc=5 qnapi=5 porthelper=5
  agent=6 zp2api=6
  plugins=7
  apps=8 setup=8
  sim=9 tests=10)

function(_zp_register name role)
  file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  string(REGEX REPLACE "/.*" "" folder "${rel}")
  set_target_properties(${name} PROPERTIES ZP_FOLDER "${folder}" ZP_ROLE ${role})
  set_property(GLOBAL APPEND PROPERTY ZP_TARGETS ${name})
endfunction()

function(_zp_layer folder out)
  set(rank "")
  foreach(entry ${ZP_LAYERS})
    if(entry MATCHES "^${folder}=([0-9]+)$")
      set(rank ${CMAKE_MATCH_1})
    endif()
  endforeach()
  if(rank STREQUAL "")
    message(FATAL_ERROR "layering: folder ${folder} has no layer in ZP_LAYERS (cmake/ZpBuild.cmake)")
  endif()
  set(${out} ${rank} PARENT_SCOPE)
endfunction()

# The quoted includes of one file that name a file of the source tree (cached per file).
function(_zp_file_includes path out)
  get_property(known GLOBAL PROPERTY "ZP_INCLUDES_${path}" SET)
  if(NOT known)
    set(found "")
    if(EXISTS ${path} AND NOT IS_DIRECTORY ${path})
      file(STRINGS ${path} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
      foreach(line ${lines})
        if(line MATCHES "#[ \t]*include[ \t]*\"([^\"]+)\"")
          set(inc ${CMAKE_MATCH_1})
          if(EXISTS ${CMAKE_SOURCE_DIR}/${inc})
            list(APPEND found ${inc})
          endif()
        endif()
      endforeach()
    endif()
    set_property(GLOBAL PROPERTY "ZP_INCLUDES_${path}" "${found}")
  endif()
  get_property(value GLOBAL PROPERTY "ZP_INCLUDES_${path}")
  set(${out} "${value}" PARENT_SCOPE)
endfunction()

function(zp_check_layering)
  get_property(targets GLOBAL PROPERTY ZP_TARGETS)
  foreach(t ${targets})
    get_target_property(folder ${t} ZP_FOLDER)
    get_target_property(role ${t} ZP_ROLE)
    _zp_layer(${folder} rank)
    # Folders of every zp target this one links, directly or through others.
    set(allowed ${folder})
    set(queue ${t})
    set(seen "")
    while(queue)
      list(POP_FRONT queue cur)
      get_target_property(links ${cur} LINK_LIBRARIES)
      get_target_property(ilinks ${cur} INTERFACE_LINK_LIBRARIES)
      foreach(l ${links} ${ilinks})
        if(TARGET ${l} AND NOT l IN_LIST seen)
          list(APPEND seen ${l})
          get_target_property(lf ${l} ZP_FOLDER)
          if(lf)
            list(APPEND allowed ${lf})
            list(APPEND queue ${l})
            if(cur STREQUAL t AND role STREQUAL "DELIVERABLE" AND NOT lf STREQUAL folder)
              _zp_layer(${lf} lrank)
              if(lrank GREATER rank)
                message(FATAL_ERROR "layering: ${t} (${folder}) links ${l} of ${lf}, a higher layer")
              endif()
            endif()
          endif()
        endif()
      endforeach()
    endwhile()
    list(REMOVE_DUPLICATES allowed)
    # Its sources and the tree's headers they reach.
    get_target_property(sources ${t} SOURCES)
    get_target_property(srcdir ${t} SOURCE_DIR)
    set(files "")
    foreach(src ${sources})
      if(NOT IS_ABSOLUTE ${src})
        set(src ${srcdir}/${src})
      endif()
      if(src MATCHES "\\.(c|cpp|h)$" AND src MATCHES "^${CMAKE_SOURCE_DIR}/")
        list(APPEND files ${src})
      endif()
    endforeach()
    set(visited "")
    while(files)
      list(POP_FRONT files f)
      if(f IN_LIST visited)
        continue()
      endif()
      list(APPEND visited ${f})
      _zp_file_includes(${f} incs)
      foreach(inc ${incs})
        string(REGEX REPLACE "/.*" "" top "${inc}")
        if(NOT top IN_LIST allowed)
          file(RELATIVE_PATH relf ${CMAKE_SOURCE_DIR} ${f})
          message(FATAL_ERROR "layering: ${t} (${folder}) reaches ${inc} through ${relf} "
            "without linking a library of ${top}")
        endif()
        list(APPEND files ${CMAKE_SOURCE_DIR}/${inc})
      endforeach()
    endwhile()
  endforeach()
endfunction()

# --- libraries and programs ---------------------------------------------------------
function(_zp_refuse_win32_headers name)
  foreach(src ${ARGN})
    get_filename_component(path ${src} ABSOLUTE)
    if(EXISTS ${path})
      file(STRINGS ${path} hits REGEX "^[ \t]*#[ \t]*include[ \t]*<(windows|winspool|winsock|winsock2|winreg|winbase|rpc|objbase|shellapi|commctrl)\\.h>")
      if(hits)
        message(FATAL_ERROR "${name}: portable source ${src} includes a Win32 header: ${hits}")
      endif()
    endif()
  endforeach()
endfunction()

# zp_portable_library(name SOURCES ... [LINKS ...])
function(zp_portable_library name)
  cmake_parse_arguments(A "" "" "SOURCES;LINKS" ${ARGN})
  _zp_refuse_win32_headers(${name} ${A_SOURCES})
  add_library(${name} STATIC ${A_SOURCES})
  target_link_libraries(${name} PUBLIC zp_settings ${A_LINKS})
  _zp_register(${name} DELIVERABLE)
endfunction()

# Programs and libraries ship without their debug information: Wine reads a program's
# sections into memory when it loads it, debug sections included (13 MB of the agent's
# 14 MB). After each link the debug sections move to .debug/<file>.debug beside the file
# (objcopy --only-keep-debug), the file keeps none of them and names its debug file in a
# .gnu_debuglink section, where debuggers look for it (beside the file and in .debug/).
# tools/lib/check-stripped checks the result (CTest: shipped_programs_stripped).
function(_zp_split_debug_info name)
  if(NOT CMAKE_OBJCOPY)
    message(FATAL_ERROR "${name}: no objcopy for this toolchain (CMAKE_OBJCOPY); its debug information cannot be split off")
  endif()
  set(file $<TARGET_FILE:${name}>)
  set(debug_dir $<TARGET_FILE_DIR:${name}>/.debug)
  set(debug_file ${debug_dir}/$<TARGET_FILE_NAME:${name}>.debug)
  add_custom_command(TARGET ${name} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E make_directory ${debug_dir}
    COMMAND ${CMAKE_OBJCOPY} --only-keep-debug ${file} ${debug_file}
    COMMAND ${CMAKE_OBJCOPY} --strip-debug --add-gnu-debuglink=${debug_file} ${file}
    VERBATIM)
  set_property(GLOBAL APPEND PROPERTY ZP_STRIPPED_TARGETS ${name})
endfunction()

# zp_win32_library(name SOURCES ... [LINKS ...]): static library, Win32 build only.
function(zp_win32_library name)
  if(NOT ZP_WIN32)
    return()
  endif()
  cmake_parse_arguments(A "" "" "SOURCES;LINKS" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES})
  target_link_libraries(${name} PUBLIC zp_settings ${A_LINKS})
  _zp_register(${name} DELIVERABLE)
endfunction()

# zp_win32_dll(name DEF file.def [OUTPUT_NAME name] SOURCES ... [LINKS ...])
# A DLL whose exports come only from its .def file: undecorated names (--kill-at) and the
# ordinals the .def gives. stdcall functions are listed as Name@N in the .def.
function(zp_win32_dll name)
  if(NOT ZP_WIN32)
    return()
  endif()
  cmake_parse_arguments(A "" "DEF;OUTPUT_NAME;SUFFIX" "SOURCES;LINKS" ${ARGN})
  add_library(${name} SHARED ${A_SOURCES} ${A_DEF})
  target_link_libraries(${name} PRIVATE zp_settings ${A_LINKS})
  _zp_register(${name} DELIVERABLE)
  _zp_split_debug_info(${name})
  set_target_properties(${name} PROPERTIES PREFIX "" RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
  if(A_OUTPUT_NAME)
    set_target_properties(${name} PROPERTIES OUTPUT_NAME ${A_OUTPUT_NAME})
  endif()
  if(A_SUFFIX)
    set_target_properties(${name} PROPERTIES SUFFIX ${A_SUFFIX})
  endif()
endfunction()

# zp_win32_program(name [GUI] [CONSOLE] SOURCES ... [LINKS ...])
function(zp_win32_program name)
  if(NOT ZP_WIN32)
    return()
  endif()
  cmake_parse_arguments(A "GUI" "OUTPUT_NAME" "SOURCES;LINKS" ${ARGN})
  if(A_GUI)
    add_executable(${name} WIN32 ${A_SOURCES})
  else()
    add_executable(${name} ${A_SOURCES})
  endif()
  target_link_libraries(${name} PRIVATE zp_settings ${A_LINKS})
  _zp_register(${name} DELIVERABLE)
  _zp_split_debug_info(${name})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
  if(A_OUTPUT_NAME)
    set_target_properties(${name} PROPERTIES OUTPUT_NAME ${A_OUTPUT_NAME})
  endif()
endfunction()

# zp_widl(IDL file.idl [CLIENT var] [SERVER var]): runs widl on file.idl and sets the vars
# to the generated client and server stub sources (NDR stubs of the mixed kind, -Oif, for
# this tree's pointer size); the header lands in generated/. Generated sources compile
# without warnings, as widl writes them.
function(zp_widl)
  if(NOT ZP_WIN32)
    return()
  endif()
  cmake_parse_arguments(A "" "IDL;CLIENT;SERVER" "" ${ARGN})
  get_filename_component(base ${A_IDL} NAME_WE)
  get_filename_component(idl ${A_IDL} ABSOLUTE)
  set(out ${CMAKE_BINARY_DIR}/generated)
  file(MAKE_DIRECTORY ${out})
  if(ZP_WIN32_I686)
    set(bits --win32)
  else()
    set(bits --win64)
  endif()
  add_custom_command(
    OUTPUT ${out}/${base}.h ${out}/${base}_c.c ${out}/${base}_s.c
    COMMAND ${ZP_WIDL} -Oif ${bits} -h -H ${out}/${base}.h
            -c -C ${out}/${base}_c.c -s -S ${out}/${base}_s.c ${idl}
    DEPENDS ${idl}
    COMMENT "widl ${base}.idl")
  set_source_files_properties(${out}/${base}_c.c ${out}/${base}_s.c PROPERTIES
    GENERATED ON COMPILE_OPTIONS -w)
  if(A_CLIENT)
    set(${A_CLIENT} ${out}/${base}_c.c ${out}/${base}.h PARENT_SCOPE)
  endif()
  if(A_SERVER)
    set(${A_SERVER} ${out}/${base}_s.c ${out}/${base}.h PARENT_SCOPE)
  endif()
endfunction()

# --- tests -----------------------------------------------------------------------------
# zp_test(name SOURCES ... [LINKS ...] [DEPENDS helper-targets...] [WIN32_ONLY] [NO_GTEST_MAIN]
#         [THREADED] [TIMEOUT s])
# One CTest entry per program. Portable tests build in the native and the Windows tree;
# WIN32_ONLY tests only in the Windows tree, where every test runs under Wine in the run's
# test bed (one prefix, one wineserver, one Xvfb screen). THREADED marks a program whose
# tests run threads of their own against the code: label "threaded". It is read in the
# native trees only: tools/tsan runs those suites under ThreadSanitizer in its own tree,
# tools/test runs them once more with every test repeated; no script reads it in the Windows
# tree (it is kept there for a "ctest -L threaded" by hand).
function(zp_test name)
  cmake_parse_arguments(A "WIN32_ONLY;NO_GTEST_MAIN;THREADED" "TIMEOUT" "SOURCES;LINKS;DEPENDS"
    ${ARGN})
  if(NOT ZP_BUILD_TESTS OR (A_WIN32_ONLY AND NOT ZP_WIN32))
    return()
  endif()
  add_executable(${name} ${A_SOURCES})
  if(A_NO_GTEST_MAIN)
    set(main gtest)
  else()
    set(main gtest_main)
  endif()
  target_link_libraries(${name} PRIVATE zp_settings test_waits ${A_LINKS} gmock ${main})
  _zp_register(${name} TEST)
  if(A_DEPENDS)
    add_dependencies(${name} ${A_DEPENDS})
  endif()
  if(ZP_WIN32)
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
  endif()
  add_test(NAME ${name} COMMAND ${name})
  # CTest's time-out only says that the program hung: 15 minutes at least, whatever TIMEOUT
  # asks, so that a busy machine (two busy loops per processor beside the run) never
  # reaches it.
  if(NOT A_TIMEOUT OR A_TIMEOUT LESS 900)
    set(A_TIMEOUT 900)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${A_TIMEOUT})
  if(ZP_WIN32)
    set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED wine_testbed LABELS win32)
  else()
    set_tests_properties(${name} PROPERTIES LABELS native)
  endif()
  if(A_THREADED)
    set_property(TEST ${name} APPEND PROPERTY LABELS threaded)
  endif()
endfunction()

# zp_wine_helper(name SOURCES ... [LINKS ...] [GUI]): a Win32 program that tests start
# (a peer process, a probe); built into bin/ next to the tests. Win32 build only.
function(zp_wine_helper name)
  if(NOT ZP_WIN32 OR NOT ZP_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(A "GUI" "" "SOURCES;LINKS" ${ARGN})
  if(A_GUI)
    zp_win32_program(${name} GUI SOURCES ${A_SOURCES} LINKS ${A_LINKS})
  else()
    zp_win32_program(${name} SOURCES ${A_SOURCES} LINKS ${A_LINKS})
  endif()
  set_property(TARGET ${name} PROPERTY ZP_ROLE TEST)
endfunction()

# zp_fuzz_target(name SOURCES ... [LINKS ...] CORPUS dir [DICT file])
# libFuzzer target (native build with clang only). CTest runs it for ZP_FUZZ_SECONDS over
# the committed corpus; new inputs go to a scratch folder in the build tree, never into
# the source tree. A crash fails the test.
set(ZP_FUZZ_SECONDS 10 CACHE STRING "Seconds each fuzz target runs under CTest")
function(zp_fuzz_target name)
  if(NOT ZP_NATIVE OR ZP_TSAN OR NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    return()
  endif()
  cmake_parse_arguments(A "" "CORPUS;DICT" "SOURCES;LINKS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE zp_settings test_waits ${A_LINKS})
  _zp_register(${name} TEST)
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  get_filename_component(corpus ${A_CORPUS} ABSOLUTE)
  set(scratch ${CMAKE_BINARY_DIR}/fuzz-scratch/${name})
  set(args -max_total_time=${ZP_FUZZ_SECONDS} -seed=1 -timeout=10 -rss_limit_mb=2048)
  if(A_DICT)
    get_filename_component(dict ${A_DICT} ABSOLUTE)
    list(APPEND args -dict=${dict})
  endif()
  add_test(NAME ${name} COMMAND ${ZP_TOOLS}/lib/run-fuzzer ${scratch}
    $<TARGET_FILE:${name}> ${args} ${scratch} ${corpus})
  set_tests_properties(${name} PROPERTIES LABELS "native;fuzz" TIMEOUT 300)
endfunction()

# zp_write_target_files(file targets...): writes FILE (at generation time) with the file of
# each target, one path a line.
function(zp_write_target_files file)
  set(files "")
  foreach(t ${ARGN})
    string(APPEND files "$<TARGET_FILE:${t}>\n")
  endforeach()
  file(GENERATE OUTPUT ${file} CONTENT "${files}")
endfunction()

# zp_check_stripped(): a CTest entry (shipped_programs_stripped) that checks every program
# and library whose debug information was split off (_zp_split_debug_info): no debug
# sections left, a debug link, the debug file beside it. Called once, at the end of the top
# CMakeLists.txt; the i686 shipping tree gets it too (it runs no Wine).
function(zp_check_stripped)
  if(NOT ZP_WIN32)
    return()
  endif()
  get_property(targets GLOBAL PROPERTY ZP_STRIPPED_TARGETS)
  set(list ${CMAKE_BINARY_DIR}/generated/stripped-programs.txt)
  zp_write_target_files(${list} ${targets})
  add_test(NAME shipped_programs_stripped
    COMMAND ${ZP_TOOLS}/lib/check-stripped ${CMAKE_OBJDUMP} ${list})
  set_tests_properties(shipped_programs_stripped PROPERTIES TIMEOUT 300 LABELS win32)
endfunction()
