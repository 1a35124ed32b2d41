# Shared compile rules and the helpers every component folder uses.

# Guest arithmetic must be exact: no fused multiply-add, no fast-math, and the
# compiler must not assume round-to-nearest because game code switches the
# rounding mode at run time.
#
# Every component builds with warnings as errors: a warning is mended at its
# cause, so a new one stands out in any build.
#
# __FILE__ names a source by its path in the checkout: a unity unit includes
# its sources by their full paths, and GoogleTest's checks and the fatal
# reports write __FILE__ into the object, which would then hold the
# checkout's folder, and a fresh clone in another folder would find none of
# those units in the compiler cache (ccache hashes only the new side of the
# map).
set(PHC_COMMON_FLAGS
    -Wall -Wextra -Wno-unused-parameter -Werror
    -ffp-contract=off -fno-fast-math -frounding-math -fno-strict-aliasing
    -fmacro-prefix-map=${PROJECT_SOURCE_DIR}/=)

# The linker of every target, given to the compiler as -fuse-ld=NAME. The
# scripts pick lld or mold when installed; empty keeps the compiler's default.
set(PHC_LINKER "" CACHE STRING "Linker for every target, as -fuse-ld=NAME (mold, lld, gold); empty: the compiler's default")
if(PHC_LINKER)
    include(CheckLinkerFlag)
    string(MAKE_C_IDENTIFIER "PHC_LINKER_WORKS_${PHC_LINKER}" _phc_linker_check)
    check_linker_flag(CXX "-fuse-ld=${PHC_LINKER}" ${_phc_linker_check})
    if(NOT ${_phc_linker_check})
        message(FATAL_ERROR "PHC_LINKER=${PHC_LINKER}: the compiler cannot link with -fuse-ld=${PHC_LINKER}")
    endif()
    add_link_options(-fuse-ld=${PHC_LINKER})
endif()

set(PHC_SANITIZER_FLAGS "")
if(PHC_SANITIZE)
    string(REPLACE ";" "," _phc_san "${PHC_SANITIZE}")
    set(PHC_SANITIZER_FLAGS -fsanitize=${_phc_san} -fno-omit-frame-pointer)
    if("undefined" IN_LIST PHC_SANITIZE)
        list(APPEND PHC_SANITIZER_FLAGS -fno-sanitize-recover=undefined)
    endif()
    # GCC warns that ThreadSanitizer cannot model the fences of Debian's
    # lock-free queue header (moodycamel's concurrentqueue), which this tree
    # uses but does not own; that one warning stays a warning there.
    if("thread" IN_LIST PHC_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        list(APPEND PHC_SANITIZER_FLAGS -Wno-error=tsan)
    endif()
    add_compile_options(${PHC_SANITIZER_FLAGS})
    add_link_options(${PHC_SANITIZER_FLAGS})
endif()

# With the fuzz targets (tests/CMakeLists.txt), the libraries they link carry
# libFuzzer's coverage instrumentation, whose hooks every program that links
# such a library needs.
if(PHC_BUILD_FUZZERS AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    add_link_options(-fsanitize=fuzzer-no-link)
endif()

add_compile_options(${PHC_COMMON_FLAGS})

# The o32 discipline of game code is checked as it runs (a function returns
# with the stack pointer it was entered with; stack arguments lie in a frame the
# caller opened) in every build but the release builds, which leave the checks
# out and keep their speed.
add_compile_definitions($<$<NOT:$<CONFIG:Release,MinSizeRel>>:PHC_O32_CHECKS>)
# A tree that builds the tests, at any type but the release types, hands every
# guest store to the write watch a test may install (execution/guest/
# GuestWriteWatch.h): one branch on a null pointer while none is. The release
# trees, the player's module builder and the trees without tests carry none of it.
if(PHC_BUILD_TESTS)
    add_compile_definitions($<$<NOT:$<CONFIG:Release,MinSizeRel>>:PHC_GUEST_WRITE_WATCH>)
endif()
include_directories(${PROJECT_SOURCE_DIR})

# phc_compile_apart(file...): sources of the calling folder that a unity build
# (the scripts' builds join each target's sources into translation units of
# eight) compiles on their own, because they define a name that another source
# of their target defines too, in an unnamed namespace or as a static.
function(phc_compile_apart)
    set_source_files_properties(${ARGN} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()

# Adds every direct sub-folder of FOLDER that holds a CMakeLists.txt, so a new
# component needs no edit outside its own folder.
function(phc_add_component_folders folder)
    file(GLOB _children RELATIVE ${PROJECT_SOURCE_DIR}/${folder}
         ${PROJECT_SOURCE_DIR}/${folder}/*/CMakeLists.txt)
    list(SORT _children)
    foreach(_child ${_children})
        get_filename_component(_dir ${_child} DIRECTORY)
        add_subdirectory(${folder}/${_dir})
    endforeach()
endfunction()

# Adds every folder under FOLDER, at any depth, that holds a CMakeLists.txt, so
# a nested component such as game/race/racer/ needs no edit elsewhere; a
# folder's own list therefore never adds its sub-folders.
function(phc_add_component_tree folder)
    file(GLOB_RECURSE _lists RELATIVE ${PROJECT_SOURCE_DIR}/${folder} ${PROJECT_SOURCE_DIR}/${folder}/*/CMakeLists.txt)
    list(SORT _lists)
    foreach(_list ${_lists})
        get_filename_component(_dir ${_list} DIRECTORY)
        add_subdirectory(${folder}/${_dir})
    endforeach()
endfunction()

# phc_engine_component(target): a static library linked whole into
# PowderhopCrewEngine, so that every routine it exports to the game module is
# present even when the program itself never calls it.
function(phc_engine_component target)
    set_property(GLOBAL APPEND PROPERTY PHC_ENGINE_COMPONENTS ${target})
endfunction()

# The engine components that carry the routines the game module resolves by
# name in its host (the `_relux` routines, the Controller Pak and input
# services, the files under them) and the OS layer's routine libraries they
# come with. The module refers to them as strong symbols and is opened with
# immediate binding, so every host of the module links these whole, as the
# engine links every component; nothing in a host need call them itself.
set(PHC_MODULE_ROUTINE_LIBRARIES
    relux_ultra relux_cartridge relux_rsp phc_pfs corevisor_input relux_files
    corevisor_vi corevisor_timers corevisor_audio corevisor_messages corevisor_threads corevisor_startup)

# phc_module_host(target): TARGET opens the game module as the engine does. It
# exports its symbols, and every library of PHC_MODULE_ROUTINE_LIBRARIES that
# its links bring in, directly or through another library, is linked whole:
# one list, so that a build without unity units, whose objects hold one source
# each, keeps a routine's object even when the host calls nothing else of its
# library. The override names no library itself, so a library the host does not
# link stays out, and one it also names as a direct link item is still linked
# once.
function(phc_module_host target)
    string(REPLACE ";" "," _phc_routines "${PHC_MODULE_ROUTINE_LIBRARIES}")
    set_target_properties(${target} PROPERTIES ENABLE_EXPORTS ON
        LINK_LIBRARY_OVERRIDE "WHOLE_ARCHIVE,${_phc_routines}")
endfunction()

# phc_pch_checksum(target): TARGET, which makes a precompiled header, makes it
# through cmake/pch-checksum.py, which writes beside the header a digest of what
# it was made of, without the checkout's folder: ccache hashes that digest for
# the units that read the header (scripts/build-env turns this on), so a fresh
# clone finds them in the cache. Clang is given the precompiled header by the
# driver's -include-pch, whose path ccache takes relative to the checkout (not
# one given through -Xclang), and which clang reads before any -include a
# target forces, wherever it stands on the line.
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    set(CMAKE_CXX_COMPILE_OPTIONS_USE_PCH -include-pch <PCH_FILE>)
endif()
function(phc_pch_checksum target)
    if(CMAKE_CXX_COMPILER_LAUNCHER)
        find_package(Python3 REQUIRED COMPONENTS Interpreter)
        set_property(TARGET ${target} PROPERTY CXX_COMPILER_LAUNCHER ${Python3_EXECUTABLE}
            ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/pch-checksum.py ${PROJECT_SOURCE_DIR} ${CMAKE_BINARY_DIR}
            ${CMAKE_CXX_COMPILER_LAUNCHER})
    endif()
endfunction()

# phc_module_objects(target): the target's objects go into the game module,
# which the engine may load, refuse, unload and then load another of. GCC
# gives inline variables and the statics of inline functions the GNU "unique"
# binding, which the dynamic loader shares between every library that defines
# the name and which keeps a library that has one loaded for the rest of the
# process: a refused module's tables would then stand in for those of the
# module loaded after it. Without it each module keeps its own and is unloaded
# when closed (clang never gives the binding).
# Every game component has it, so it is none of a folder's own options for the
# game functions' header it precompiles (it changes no parse of a header).
set(PHC_MODULE_OBJECT_OPTIONS "$<$<CXX_COMPILER_ID:GNU>:-fno-gnu-unique>")
function(phc_module_objects target)
    target_compile_options(${target} PRIVATE ${PHC_MODULE_OBJECT_OPTIONS})
endfunction()

# phc_game_component(target): a static library of game code linked whole into
# PowderhopCrewGame (and into the tests that drive that code).
#
# Game components are no unity builds: the programs that link one of them only
# in part (benchmarks, fuzzers, the tests of the game frame's fallbacks) take the
# archive members they need, and a member of eight sources would bring the
# references and definitions of all eight.
#
# Under clang and in the sanitizer builds every game unit reads
# game/frame/GameFunctions.h, which nearly every game source includes and which
# took half of a unit's time, from one precompiled header (phc_game_pch). The
# other GCC builds (the module the player's builder makes and the release
# build, whose units the compiler cache shares with it) parse it as before: a
# GCC precompiled header differs from build to build, and the units made with
# it would then differ too. Clang leaves the header's timestamp out, and the
# header's digest (phc_pch_checksum) stands for it in the compiler cache
# (scripts/build-env sets the sloppiness and the digest this needs).
#
# A precompiled header is read only by units compiled as it was: clang refuses
# one made at another optimisation level, and a definition added after it was
# made does not reach the code it holds. So a component with compile options
# or definitions of its own (game/rsp builds at -O3) precompiles the header
# with them, for itself. That is decided once its folder's list has run, so
# that options set after the call count too. scripts/pch-flags.py checks every
# tree's units against the header they read.
option(PHC_GAME_PCH "Precompile the game functions' header for the game's units (clang, sanitizer builds)" ON)
function(phc_game_component target)
    set_property(GLOBAL APPEND PROPERTY PHC_GAME_COMPONENTS ${target})
    set_target_properties(${target} PROPERTIES UNITY_BUILD OFF)
    phc_module_objects(${target})
    if(PHC_GAME_PCH AND (CMAKE_CXX_COMPILER_ID MATCHES "Clang" OR PHC_SANITIZE))
        cmake_language(EVAL CODE "cmake_language(DEFER CALL _phc_game_component_pch [[${target}]])")
    endif()
endfunction()

function(_phc_precompile_game_functions target)
    target_precompile_headers(${target} PRIVATE ${PROJECT_SOURCE_DIR}/game/frame/GameFunctions.h)
    if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        target_compile_options(${target} PRIVATE "SHELL:-Xclang -fno-pch-timestamp")
    endif()
    phc_pch_checksum(${target})
endfunction()

# The options and definitions that change what a header compiles to, beyond
# the ones every target has from the top folder (warnings change nothing).
function(_phc_own_code_options target out_var)
    get_target_property(_options ${target} COMPILE_OPTIONS)
    get_target_property(_definitions ${target} COMPILE_DEFINITIONS)
    get_target_property(_folder ${target} SOURCE_DIR)
    get_directory_property(_folder_definitions DIRECTORY ${_folder} COMPILE_DEFINITIONS)
    get_directory_property(_base DIRECTORY ${PROJECT_SOURCE_DIR} COMPILE_OPTIONS)
    get_directory_property(_base_definitions DIRECTORY ${PROJECT_SOURCE_DIR} COMPILE_DEFINITIONS)
    set(_own "")
    foreach(_option IN LISTS _options)
        if(NOT _option MATCHES "^-W" AND NOT _option IN_LIST _base AND NOT _option IN_LIST PHC_MODULE_OBJECT_OPTIONS)
            list(APPEND _own ${_option})
        endif()
    endforeach()
    if(_definitions)
        list(APPEND _own ${_definitions})
    endif()
    if(NOT "${_folder_definitions}" STREQUAL "${_base_definitions}")
        list(APPEND _own ${_folder_definitions})
    endif()
    set(${out_var} "${_own}" PARENT_SCOPE)
endfunction()

function(_phc_game_component_pch target)
    _phc_own_code_options(${target} _own)
    if(_own)
        _phc_precompile_game_functions(${target})
        return()
    endif()
    if(NOT TARGET phc_game_pch)
        # The header comes into its unit through the build's forced include.
        # It is made with the top folder's options and those of every game
        # unit, whichever game folder comes first.
        file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/phc_game_pch.cpp CONTENT "// The game's precompiled header.\n")
        add_library(phc_game_pch STATIC EXCLUDE_FROM_ALL ${CMAKE_BINARY_DIR}/phc_game_pch.cpp)
        get_directory_property(_base DIRECTORY ${PROJECT_SOURCE_DIR} COMPILE_OPTIONS)
        set_target_properties(phc_game_pch PROPERTIES COMPILE_OPTIONS "${_base};${PHC_MODULE_OBJECT_OPTIONS}")
        target_link_libraries(phc_game_pch PUBLIC phc_guest phc_game_functions)
        _phc_precompile_game_functions(phc_game_pch)
    endif()
    target_precompile_headers(${target} REUSE_FROM phc_game_pch)
endfunction()

# phc_linked_names(target out_var): the names TARGET links directly (its
# interface links for an interface library), with a library named through a
# link feature or group, $<LINK_LIBRARY:F,a,b> or $<LINK_GROUP:F,a,b>, or as
# $<LINK_ONLY:a> given by its name.
function(phc_linked_names target out_var)
    get_target_property(_type ${target} TYPE)
    if(_type STREQUAL "INTERFACE_LIBRARY")
        get_target_property(_links ${target} INTERFACE_LINK_LIBRARIES)
    else()
        get_target_property(_links ${target} LINK_LIBRARIES)
    endif()
    set(_names "")
    if(_links)
        foreach(_link ${_links})
            if(_link MATCHES "^\\$<LINK_(LIBRARY|GROUP):[A-Za-z_]+,(.*)>$")
                string(REPLACE "," ";" _inner "${CMAKE_MATCH_2}")
                list(APPEND _names ${_inner})
            elseif(_link MATCHES "^\\$<LINK_ONLY:(.*)>$")
                list(APPEND _names ${CMAKE_MATCH_1})
            else()
                list(APPEND _names ${_link})
            endif()
        endforeach()
    endif()
    set(${out_var} ${_names} PARENT_SCOPE)
endfunction()

# phc_ordered_engine_components(out_var): the engine components ordered so that
# each comes before every component it links. Whole-archive linking must name
# each library once, so the link line has to need no repeats.
function(_phc_visit_engine_component target)
    get_property(_seen GLOBAL PROPERTY _PHC_VISITED_COMPONENTS)
    if(target IN_LIST _seen)
        return()
    endif()
    set_property(GLOBAL APPEND PROPERTY _PHC_VISITED_COMPONENTS ${target})
    get_property(_all GLOBAL PROPERTY PHC_ENGINE_COMPONENTS)
    phc_linked_names(${target} _deps)
    foreach(_dep ${_deps})
        if(_dep IN_LIST _all)
            _phc_visit_engine_component(${_dep})
        endif()
    endforeach()
    set_property(GLOBAL APPEND PROPERTY _PHC_COMPONENT_POSTORDER ${target})
endfunction()

function(phc_ordered_engine_components out_var)
    set_property(GLOBAL PROPERTY _PHC_VISITED_COMPONENTS "")
    set_property(GLOBAL PROPERTY _PHC_COMPONENT_POSTORDER "")
    get_property(_all GLOBAL PROPERTY PHC_ENGINE_COMPONENTS)
    foreach(_component ${_all})
        _phc_visit_engine_component(${_component})
    endforeach()
    get_property(_order GLOBAL PROPERTY _PHC_COMPONENT_POSTORDER)
    list(REVERSE _order)
    set(${out_var} ${_order} PARENT_SCOPE)
endfunction()
