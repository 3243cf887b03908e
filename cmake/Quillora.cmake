# Helpers that keep one library per folder and one test program per test folder.

# quillora_library(NAME DEPS...): a static library of every .cpp in the current folder except the
# programs' *_main.cpp files. A folder with no sources yet still gives a (header-only) target.
function(quillora_library name)
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(FILTER srcs EXCLUDE REGEX "_main\\.cpp$")
  if(srcs)
    add_library(${name} STATIC ${srcs})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARGN})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARGN})
  endif()
endfunction()

# quillora_tests(NAME DEPS...): one GoogleTest program of every *_test.cpp in the current folder.
function(quillora_tests name)
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  if(NOT srcs)
    return()
  endif()
  file(GLOB helpers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_helpers.cpp)
  add_executable(${name} ${srcs} ${helpers})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${ARGN} quillora_test_support GTest::gtest GTest::gmock
                        GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    QUILLORA_SOURCE_DIR="${PROJECT_SOURCE_DIR}" QUILLORA_BINARY_DIR="${PROJECT_BINARY_DIR}")
  include(GoogleTest)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endfunction()

# The file version our programs carry, read back by setup's version checks (an ELF section
# ".quillora.version" holding the version text).
set(QUILLORA_FILE_VERSION "1.0.0.0" CACHE STRING "File version stamped into the programs")
function(quillora_stamp_version target)
  set(stamp ${PROJECT_BINARY_DIR}/quillora_version_stamp.cpp)
  set(text "// The file version setup reads back from this program.\n__attribute__((section(\".quillora.version\"), used)) extern const char kQuilloraFileVersion[] = \"${QUILLORA_FILE_VERSION}\";\n")
  if(EXISTS ${stamp})
    file(READ ${stamp} old)
  endif()
  if(NOT old STREQUAL text)
    file(WRITE ${stamp} "${text}")
  endif()
  target_sources(${target} PRIVATE ${stamp})
endfunction()
