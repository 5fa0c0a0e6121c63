# Installs the build into a fresh prefix and checks that every file lands where the desktop and
# the application look for it.
#   cmake -DBUILD_DIR=<build> -DPREFIX=<empty folder> -DWITH_WINDOW=0|1 -DSOURCE_DIR=<resources>
#         -P install_test.cmake
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
                RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${result}):\n${out}\n${err}")
endif()

set(expected
    bin/molk-cli
    share/doc/molk/molk.html
    share/applications/molk.desktop
    share/mime/packages/molk.xml)
if(WITH_WINDOW)
  list(APPEND expected bin/molk)
endif()
file(GLOB app_icons RELATIVE ${SOURCE_DIR}/icons ${SOURCE_DIR}/icons/molk-[0-9]*.png)
file(GLOB job_icons RELATIVE ${SOURCE_DIR}/icons ${SOURCE_DIR}/icons/molk-job-[0-9]*.png)
foreach(name ${app_icons})
  string(REGEX REPLACE "^molk-([0-9]+)\\.png$" "\\1" size ${name})
  list(APPEND expected share/icons/hicolor/${size}x${size}/apps/molk.png)
endforeach()
foreach(name ${job_icons})
  string(REGEX REPLACE "^molk-job-([0-9]+)\\.png$" "\\1" size ${name})
  list(APPEND expected share/icons/hicolor/${size}x${size}/mimetypes/application-x-molk-job.png)
endforeach()
if(NOT app_icons OR NOT job_icons)
  message(FATAL_ERROR "resources/icons holds no application or job icon to install")
endif()

set(missing)
foreach(f ${expected})
  if(NOT EXISTS ${PREFIX}/${f})
    list(APPEND missing ${f})
  endif()
endforeach()
if(missing)
  file(GLOB_RECURSE installed RELATIVE ${PREFIX} ${PREFIX}/*)
  message(FATAL_ERROR "not installed: ${missing}\ninstalled: ${installed}")
endif()

foreach(f bin/molk-cli bin/molk)
  if(EXISTS ${PREFIX}/${f} AND NOT IS_DIRECTORY ${PREFIX}/${f})
    execute_process(COMMAND test -x ${PREFIX}/${f} RESULT_VARIABLE notExecutable)
    if(notExecutable)
      message(FATAL_ERROR "${f} is not executable")
    endif()
  endif()
endforeach()

# The installed files are the ones in the source tree, byte for byte.
foreach(pair "molk.html;share/doc/molk/molk.html" "molk.desktop;share/applications/molk.desktop"
             "molk-job.xml;share/mime/packages/molk.xml")
  list(GET pair 0 source)
  list(GET pair 1 target)
  file(SHA256 ${SOURCE_DIR}/${source} a)
  file(SHA256 ${PREFIX}/${target} b)
  if(NOT a STREQUAL b)
    message(FATAL_ERROR "${target} differs from resources/${source}")
  endif()
endforeach()

# With the MIME tool present, the install refreshed the prefix's database, which therefore took
# the package: its globs name the type.
find_program(update_mime update-mime-database)
if(update_mime)
  file(STRINGS ${PREFIX}/share/mime/globs2 globs REGEX "x-molk-job")
  foreach(pattern "*.molk" "*.mlk")
    string(FIND "${globs}" ":${pattern}" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "the installed MIME database has no glob ${pattern}: ${globs}")
    endif()
  endforeach()
endif()
file(REMOVE_RECURSE ${PREFIX})
