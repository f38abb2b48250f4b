# Common settings of every library, executable and test of the project.

# A sanitizer build, e.g. -DVEK_SANITIZE=thread, in a build tree of its own for a manual run:
# every library, test and the devserver are instrumented (Qt is not). Off in the normal build.
set(VEK_SANITIZE "" CACHE STRING "Sanitizer to build with (thread, address, undefined), empty for none")
if(VEK_SANITIZE)
  add_compile_options(-fsanitize=${VEK_SANITIZE} -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${VEK_SANITIZE})
endif()

# The sanitizer run (scripts/test --asan): the tests added to it carry the label "sanitize"
# beside their area's, and vek_sanitizer_tests builds them alone, with what they start.
add_custom_target(vek_sanitizer_tests)
function(vek_add_to_sanitizer_run name)
  set_property(TEST ${name} APPEND PROPERTY LABELS sanitize)
  add_dependencies(vek_sanitizer_tests ${name})
endfunction()

# Every log line carries the qualified function and the line, also in release builds.
add_compile_definitions(QT_MESSAGELOGCONTEXT QT_NO_CAST_FROM_BYTEARRAY QT_USE_QSTRINGBUILDER
                        VEK_VERSION_CODE=${VEK_VERSION_CODE} VEK_VERSION_TEXT="${PROJECT_VERSION}")

set(VEK_QT_PCH <QObject> <QString> <QStringList> <QVariant> <QVariantMap> <QByteArray>
               <QList> <QMap> <QHash> <QDir> <QFile> <QFileInfo> <QDateTime> <QDebug>
               <QSharedPointer> <memory>)

# vek_add_library(name SOURCES ... LIBS ...): one static library per subsystem.
function(vek_add_library name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${A_LIBS})
  target_compile_options(${name} PRIVATE -Wall -Wextra)
  target_precompile_headers(${name} PRIVATE ${VEK_QT_PCH})
endfunction()

# vek_add_test(name LABEL label SOURCES ... LIBS ... [XVFB]): one QtTest executable, registered
# with CTest; with XVFB it runs inside an X server of its own (xvfb-run) where one is installed.
find_program(VEK_XVFB_RUN xvfb-run)
function(vek_add_test name)
  cmake_parse_arguments(A "XVFB" "LABEL;TIMEOUT" "SOURCES;LIBS;ENV" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  # Every test sees the same Qt modules so that the shared precompiled header fits all.
  target_link_libraries(${name} PRIVATE ${A_LIBS} Qt5::Test Qt5::Core Qt5::Gui Qt5::Widgets Qt5::Network Qt5::Sql)
  target_precompile_headers(${name} REUSE_FROM vek_test_pch)
  # A test's moc output is included by its own source, which leaves the generated
  # mocs_compilation.cpp empty; loading the ~200 MB test header into it cost seconds a test.
  set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/${name}_autogen/mocs_compilation.cpp
                              PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
  if(A_XVFB AND VEK_XVFB_RUN)
    add_test(NAME ${name} COMMAND ${VEK_XVFB_RUN} -a $<TARGET_FILE:${name}>)
  else()
    add_test(NAME ${name} COMMAND ${name})
  endif()
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 120)
  endif()
  # ENV adds variables of the test's own ("NAME=value" each) to the headless platform.
  set(environment QT_QPA_PLATFORM=offscreen ${A_ENV})
  set_tests_properties(${name} PROPERTIES LABELS ${A_LABEL} TIMEOUT ${A_TIMEOUT}
                       ENVIRONMENT "${environment}")
endfunction()

# Adds a subsystem folder when it has a CMakeLists.txt and is not listed in VEK_SKIP.
function(vek_add_subdirectory_unless_skipped folder)
  get_filename_component(area ${folder} NAME)
  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/CMakeLists.txt AND NOT area IN_LIST VEK_SKIP)
    add_subdirectory(${folder})
  endif()
endfunction()
