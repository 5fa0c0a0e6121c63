# Installs the build into a fresh prefix and checks that every file lands where the desktop and
# the application look for it.
#   cmake -DBUILD_DIR=<build> -DPREFIX=<empty folder> -DWITH_WINDOW=0|1 -DWITH_MAN=0|1
#         -DSOURCE_DIR=<resources> -P install_test.cmake

file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
                RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${result}):\n${out}\n${err}")
endif()

set(expected
    bin/molk-cli
    share/doc/molk/molk.html
    share/bash-completion/completions/molk-cli
    share/applications/molk.desktop
    share/mime/packages/molk.xml)
if(WITH_WINDOW)
  list(APPEND expected bin/molk)
endif()
if(WITH_MAN)
  list(APPEND expected share/man/man1/molk-cli.1)
  if(WITH_WINDOW)
    list(APPEND expected share/man/man1/molk.1)
  endif()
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
# The help document lives in share/doc/molk only: bin/ holds programs.
if(EXISTS ${PREFIX}/bin/molk.html)
  message(FATAL_ERROR "bin/molk.html installed: the help document belongs in share/doc/molk")
endif()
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

# The manual pages render, and the runner's says what its own --help says.
find_program(man_program man)
if(WITH_MAN AND man_program)
  set(pages molk-cli)
  if(WITH_WINDOW)
    list(APPEND pages molk)
  endif()
  foreach(page ${pages})
    execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C.UTF-8 MANWIDTH=100
                            ${man_program} -l ${PREFIX}/share/man/man1/${page}.1
                    RESULT_VARIABLE result OUTPUT_VARIABLE text ERROR_VARIABLE err)
    if(NOT result EQUAL 0 OR NOT err STREQUAL "")
      message(FATAL_ERROR "man -l ${page}.1 failed (${result}): ${err}")
    endif()
    string(FIND "${text}" "NAME" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "${page}.1 renders without a NAME section:\n${text}")
    endif()
    set(rendered_${page} "${text}")
  endforeach()
  execute_process(COMMAND ${PREFIX}/bin/molk-cli --version OUTPUT_VARIABLE version
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  foreach(part "${version}" "--dry-run" "--also-ignore" "--log FILE" "--when-full WHAT"
               "24時間以内" "2026/12/1--2026/12/20" "書き込み失敗" "Exit status:"
               "\nEXAMPLES\n" "\nFILES\n" "\nENVIRONMENT\n")
    string(REPLACE "molk-cli " "" part "${part}")
    string(FIND "${rendered_molk-cli}" "${part}" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "molk-cli.1 does not hold \"${part}\":\n${rendered_molk-cli}")
    endif()
  endforeach()
  # Each usage line of a command on a line of its own: two run together read as one command.
  string(FIND "${rendered_molk-cli}" "[--also-ignore LIST] molk-cli" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "molk-cli.1 runs two usage lines together:\n${rendered_molk-cli}")
  endif()
elseif(WITH_MAN)
  message(STATUS "man is not installed: the manual pages were not rendered")
endif()

# The completion offers every long option of run and save, and the --format values.
execute_process(COMMAND bash -c "source \"$1\"; for w in $2; do COMP_WORDS=(molk-cli $w --); COMP_CWORD=2; _molk_cli; printf '%s\\n' \"\${COMPREPLY[@]}\"; done; COMP_WORDS=(molk-cli run --format ''); COMP_CWORD=3; _molk_cli; printf '%s\\n' \"\${COMPREPLY[@]}\""
                        bash ${PREFIX}/share/bash-completion/completions/molk-cli "run save"
                RESULT_VARIABLE result OUTPUT_VARIABLE offered ERROR_VARIABLE err)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the completion failed (${result}): ${err}")
endif()
foreach(command run save)
  execute_process(COMMAND ${PREFIX}/bin/molk-cli ${command} --help OUTPUT_VARIABLE help)
  string(REGEX MATCHALL "--[a-z][a-z-]+" options "${help}")
  list(REMOVE_DUPLICATES options)
  foreach(option ${options})
    string(FIND "${offered}" "${option}\n" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "the completion does not offer ${option} (molk-cli ${command} --help has it)")
    endif()
  endforeach()
endforeach()
foreach(value table tsv json)
  string(FIND "${offered}" "\n${value}\n" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the completion does not offer --format ${value}:\n${offered}")
  endif()
endforeach()
file(REMOVE_RECURSE ${PREFIX})
