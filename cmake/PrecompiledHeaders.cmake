# Precompiled system headers. About half of the compile time of a file goes
# into parsing the Qt, standard library and GoogleTest headers again, so
# those are parsed once per build into a few shared precompiled headers:
#   core          Qt Core and the standard library: every library and tool
#   widgets       core and the usual widgets: what links Qt Widgets
#   tests         core and GoogleTest: the tests
#   tests_widgets tests and widgets: the tests of the window
# Only the system headers go in, never the project's own, so editing a
# project header rebuilds only the files that include it.
#
# A precompiled header is used only where it was built with the same flags
# and with no macro the using file lacks, so each one is built in a target
# of its own that takes the include folders and options of the libraries
# but none of their definitions (every user of a library adds those); GCC
# warns (-Winvalid-pch) and parses the headers itself when one is refused.
#
# GCC only (clang, as in ./fuzz, builds without), and only without a
# compiler launcher: ccache does not cache files that use a precompiled
# header unless told to be sloppy about it, and where ccache holds the
# objects a precompiled header saves nothing.
option(TELVO_PCH "Precompile the system headers (GCC, without a compiler launcher)" ON)

set(TELVO_PCH_CORE_HEADERS
    <QByteArray> <QDateTime> <QDir> <QFile> <QFileInfo> <QHash> <QList> <QLocale> <QObject>
    <QString> <QStringList>
    <algorithm> <cmath> <cstdint> <cstring> <functional> <map> <memory> <optional> <string>
    <utility> <vector>)
set(TELVO_PCH_WIDGETS_HEADERS
    <QAction> <QApplication> <QComboBox> <QDialog> <QHBoxLayout> <QHeaderView> <QLabel> <QMenu>
    <QPainter> <QPushButton> <QTableView> <QVBoxLayout> <QWidget>)
set(TELVO_PCH_TESTS_HEADERS <gtest/gtest.h> <QCoreApplication> <QProcess> <QTemporaryDir>)

# telvo_pch_carrier(<kind> <headers...>): the target telvo_pch_<kind> that
# builds the precompiled header of these headers.
function(telvo_pch_carrier kind)
    set(source ${CMAKE_BINARY_DIR}/pch/${kind}.cpp)
    file(CONFIGURE OUTPUT ${source} CONTENT "// The precompiled headers are built beside this file.\n")
    set(target telvo_pch_${kind})
    add_library(${target} OBJECT ${source})
    set_target_properties(${target} PROPERTIES AUTOMOC OFF)
    # Qt Core as its users have it (its definitions, such as QT_NO_DEBUG
    # outside Debug, come with every Qt library); of Gui and Widgets only
    # the include folders: a definition the header was built with that a
    # user of it lacks would make GCC refuse it.
    target_link_libraries(${target} PRIVATE Qt6::Core)
    foreach(qt Gui Widgets)
        target_include_directories(${target} SYSTEM PRIVATE
            $<TARGET_PROPERTY:Qt6::${qt},INTERFACE_INCLUDE_DIRECTORIES>)
    endforeach()
    target_precompile_headers(${target} PRIVATE ${ARGN})
endfunction()

# telvo_precompile_headers(): gives each C++ target of the build the
# precompiled header that fits what it links. Called once, at the end of the
# top CMakeLists.txt, when every target exists.
function(telvo_precompile_headers)
    if(NOT TELVO_PCH OR NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU" OR CMAKE_CXX_COMPILER_LAUNCHER)
        return()
    endif()
    telvo_pch_carrier(core ${TELVO_PCH_CORE_HEADERS})
    telvo_pch_carrier(widgets ${TELVO_PCH_CORE_HEADERS} ${TELVO_PCH_WIDGETS_HEADERS})
    set(test_kinds)
    if(TARGET telvo_test_support)
        # Found again here: the tests' folder found it for itself only.
        find_package(GTest REQUIRED)
        telvo_pch_carrier(tests ${TELVO_PCH_CORE_HEADERS} ${TELVO_PCH_TESTS_HEADERS})
        telvo_pch_carrier(tests_widgets ${TELVO_PCH_CORE_HEADERS} ${TELVO_PCH_TESTS_HEADERS}
                          ${TELVO_PCH_WIDGETS_HEADERS})
        # GoogleTest's headers read GTEST_HAS_PTHREAD, which every test has
        # from the GTest::gtest it links.
        target_link_libraries(telvo_pch_tests PRIVATE GTest::gtest)
        target_link_libraries(telvo_pch_tests_widgets PRIVATE GTest::gtest)
        set(test_kinds tests tests_widgets)
    endif()

    set(directories ${CMAKE_SOURCE_DIR})
    while(directories)
        list(POP_FRONT directories directory)
        get_property(subdirectories DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
        list(APPEND directories ${subdirectories})
        get_property(targets DIRECTORY ${directory} PROPERTY BUILDSYSTEM_TARGETS)
        foreach(target ${targets})
            get_target_property(type ${target} TYPE)
            if(NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|OBJECT_LIBRARY)$"
               OR target MATCHES "^telvo_pch_")
                continue()
            endif()
            get_target_property(own ${target} PRECOMPILE_HEADERS)
            get_target_property(reused ${target} PRECOMPILE_HEADERS_REUSE_FROM)
            get_target_property(libraries ${target} LINK_LIBRARIES)
            if(own OR reused OR NOT libraries)
                continue()
            endif()
            # The libraries named directly tell the kind: a test links the
            # test support (or GoogleTest), a window Qt Widgets or the ui.
            set(tests OFF)
            set(widgets OFF)
            foreach(library ${libraries})
                if(library MATCHES "^(telvo_test_support|telvo_test_main|GTest::gtest)$")
                    set(tests ON)
                elseif(library MATCHES "^(telvo_ui|telvo_app)$"
                       OR (library STREQUAL "Qt6::Widgets" AND NOT target MATCHES "^telvo_test_"))
                    set(widgets ON)
                endif()
            endforeach()
            if(tests AND NOT test_kinds)
                continue()
            elseif(tests AND widgets)
                set(kind tests_widgets)
            elseif(tests)
                set(kind tests)
            elseif(widgets)
                set(kind widgets)
            else()
                set(kind core)
            endif()
            target_precompile_headers(${target} REUSE_FROM telvo_pch_${kind})
        endforeach()
    endwhile()
endfunction()
