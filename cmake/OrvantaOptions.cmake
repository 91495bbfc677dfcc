# Shared compile settings: every target of ours links orvanta_options.
add_library(orvanta_options INTERFACE)
target_compile_options(orvanta_options INTERFACE -Wall -Wextra -Werror -Wpedantic)
target_compile_definitions(orvanta_options INTERFACE
    QT_NO_CAST_FROM_ASCII QT_NO_URL_CAST_FROM_STRING QT_NO_KEYWORDS QT_NO_CAST_TO_ASCII)
if(CMAKE_UNITY_BUILD)
    # A unity file includes sources, so GCC takes their anonymous types for header ones.
    target_compile_options(orvanta_options INTERFACE -Wno-subobject-linkage)
endif()
if(ORVANTA_SANITIZE)
    target_compile_options(orvanta_options INTERFACE
        -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    target_link_options(orvanta_options INTERFACE -fsanitize=address,undefined)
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
# One GoogleTest program, registered with ctest. Widget tests run offscreen.
function(orvanta_add_gtest)
    cmake_parse_arguments(T "" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
    if(NOT T_LABELS)
        set(T_LABELS unit)
    endif()
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 300)
    endif()
    add_executable(${T_NAME} ${T_SOURCES})
    target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} orvanta_test_support GTest::gtest GTest::gmock
        orvanta_options)
    add_test(NAME ${T_NAME} COMMAND ${T_NAME})
    set_tests_properties(${T_NAME} PROPERTIES LABELS "${T_LABELS}" TIMEOUT ${T_TIMEOUT}
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_LOGGING_RULES=*.debug=false")
endfunction()
