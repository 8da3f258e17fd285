# Small helpers that keep each folder's CMakeLists.txt to a few lines.

# Adds every direct or nested subfolder of ROOT that holds a CMakeLists.txt,
# shallowest first, so a folder can be added without touching its parent.
function(kelvo_add_subdirs root)
  set(base ${CMAKE_CURRENT_SOURCE_DIR}/${root})
  if(NOT EXISTS ${base})
    message(FATAL_ERROR "kelvo_add_subdirs: ${root} does not exist")
  endif()
  if(EXISTS ${base}/CMakeLists.txt)
    add_subdirectory(${base} ${CMAKE_CURRENT_BINARY_DIR}/${root})
    return()
  endif()
  file(GLOB_RECURSE lists RELATIVE ${base} ${base}/*/CMakeLists.txt)
  list(SORT lists)
  foreach(l IN LISTS lists)
    get_filename_component(d ${l} DIRECTORY)
    # skip folders nested in a folder that is itself added (it adds them)
    set(nested FALSE)
    foreach(o IN LISTS lists)
      get_filename_component(od ${o} DIRECTORY)
      if(NOT od STREQUAL d AND d MATCHES "^${od}/")
        set(nested TRUE)
      endif()
    endforeach()
    if(NOT nested)
      add_subdirectory(${base}/${d} ${CMAKE_CURRENT_BINARY_DIR}/${root}/${d})
    endif()
  endforeach()
endfunction()

function(kelvo_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wno-unused-parameter)
  if(KELVO_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

if(KELVO_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# kelvo_library(NAME name [GUI] [DEPS ...] [SOURCES ...])
# Without SOURCES, every *.cpp of the current folder is a source. The folder's
# parent of the project root is the include root, so headers are included as
# "platform/rtl/SysUtils.h".
function(kelvo_library)
  cmake_parse_arguments(A "GUI" "NAME" "DEPS;SOURCES" ${ARGN})
  if(A_GUI AND NOT KELVO_GUI)
    return()
  endif()
  if(NOT A_SOURCES)
    file(GLOB A_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  add_library(${A_NAME} STATIC ${A_SOURCES})
  target_include_directories(${A_NAME} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${A_NAME} PUBLIC ${A_DEPS})
  kelvo_warnings(${A_NAME})
endfunction()

# kelvo_test(NAME name [GUI] [DEPS ...] [SOURCES ...])
# One GoogleTest executable per test folder; each test case is a CTest test.
function(kelvo_test)
  cmake_parse_arguments(A "GUI" "NAME" "DEPS;SOURCES" ${ARGN})
  if(A_GUI AND NOT KELVO_GUI)
    return()
  endif()
  if(NOT A_SOURCES)
    file(GLOB A_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  add_executable(${A_NAME} ${A_SOURCES})
  target_link_libraries(${A_NAME} PRIVATE ${A_DEPS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_compile_definitions(${A_NAME} PRIVATE
    KELVO_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    KELVO_BINARY_DIR="${PROJECT_BINARY_DIR}"
    KELVO_FIXTURES_DIR="${PROJECT_SOURCE_DIR}/tests/fixtures")
  kelvo_warnings(${A_NAME})
  # gtest's EXPECT_* macros under a braceless if trip this warning.
  target_compile_options(${A_NAME} PRIVATE -Wno-dangling-else)
  set(props ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LC_ALL=C.UTF-8")
  if(A_GUI)
    set(labels gui)
  else()
    set(labels nogui)
  endif()
  gtest_discover_tests(${A_NAME} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES ${props} LABELS ${labels})
endfunction()
