# Shared compile settings: every target of ours links orvanta_options.
option(ORVANTA_UNIT_TESTS_IN_ALL "Build the unit test programs with the default target" ON)

# lld links the many test programs several times faster than the default linker.
find_program(ORVANTA_LLD ld.lld)
if(ORVANTA_LLD)
    add_link_options(-fuse-ld=lld)
endif()

add_library(orvanta_options INTERFACE)
target_compile_options(orvanta_options INTERFACE -Wall -Wextra -Werror -Wpedantic)
target_compile_definitions(orvanta_options INTERFACE
    QT_NO_CAST_FROM_ASCII QT_NO_URL_CAST_FROM_STRING QT_NO_KEYWORDS QT_NO_CAST_TO_ASCII)
if(CMAKE_UNITY_BUILD AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # A unity file includes sources, so GCC takes their anonymous types for header ones.
    target_compile_options(orvanta_options INTERFACE -Wno-subobject-linkage)
endif()
if(ORVANTA_FUZZ AND NOT ORVANTA_SANITIZE)
    message(FATAL_ERROR "ORVANTA_FUZZ goes with ORVANTA_SANITIZE")
endif()
if(ORVANTA_SANITIZE)
    set(ORVANTA_SANITIZERS -fsanitize=address,undefined -fno-omit-frame-pointer
        -fno-sanitize-recover=undefined)
    if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        # Clang 14 checks a call's function type through the coroutine frame's resume pointer
        # and reports every coroutine resumption.
        list(APPEND ORVANTA_SANITIZERS -fno-sanitize=function)
    endif()
    if(ORVANTA_FUZZ)
        if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
            message(FATAL_ERROR "ORVANTA_FUZZ needs clang (libFuzzer)")
        endif()
        # Coverage for libFuzzer in every library the harnesses link; the unit tests of the
        # same build run these objects too, so nothing is compiled twice.
        list(APPEND ORVANTA_SANITIZERS -fsanitize=fuzzer-no-link)
    endif()
    target_compile_options(orvanta_options INTERFACE ${ORVANTA_SANITIZERS})
    target_link_options(orvanta_options INTERFACE ${ORVANTA_SANITIZERS})
endif()

# Adds a subdirectory only once its owner has created it, so areas can grow independently.
macro(orvanta_add_subdirectories)
    foreach(dir ${ARGN})
        if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
            add_subdirectory(${dir})
        endif()
    endforeach()
endmacro()

# orvanta_add_gtest(NAME name SOURCES ... LIBS ... [LABELS ...] [TIMEOUT s])
# One GoogleTest program, registered with ctest. Widget tests run offscreen. Programs labelled
# unit join the target orvanta_unit_tests; with ORVANTA_UNIT_TESTS_IN_ALL off they are left out
# of the default build (still registered), so a build that only runs the system tests never
# compiles them.
function(orvanta_add_gtest)
    cmake_parse_arguments(T "" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
    if(NOT T_LABELS)
        set(T_LABELS unit)
    endif()
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 300)
    endif()
    if(ORVANTA_SANITIZE)
        # Unoptimised, instrumented code runs the compute-heavy cases several times slower.
        math(EXPR T_TIMEOUT "${T_TIMEOUT} * 3")
    endif()
    add_executable(${T_NAME} ${T_SOURCES})
    target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} orvanta_test_support GTest::gtest GTest::gmock
        orvanta_options)
    if("unit" IN_LIST T_LABELS)
        add_dependencies(orvanta_unit_tests ${T_NAME})
        if(NOT ORVANTA_UNIT_TESTS_IN_ALL)
            set_target_properties(${T_NAME} PROPERTIES EXCLUDE_FROM_ALL ON)
        endif()
    endif()
    add_test(NAME ${T_NAME} COMMAND ${T_NAME})
    set_tests_properties(${T_NAME} PROPERTIES LABELS "${T_LABELS}" TIMEOUT ${T_TIMEOUT}
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_LOGGING_RULES=*.debug=false")
endfunction()
