# Makes the zip that Windows users download: the program, the licence and a short README, in one
# folder. Run by the windows_zip target with these set:
#   PROGRAM  the built zornivex.exe      STRIP    MinGW-w64's strip, or empty
#   LICENSE  the licence file            README   the configured README.txt
#   OUTPUT   the zip to write            FOLDER   the folder name inside it
cmake_minimum_required(VERSION 3.25)
foreach(input PROGRAM LICENSE README)
  if(NOT EXISTS "${${input}}")
    message(FATAL_ERROR "windows-zip: ${${input}} is missing; run make build first")
  endif()
endforeach()

get_filename_component(work "${OUTPUT}" DIRECTORY)
set(staging "${work}/windows-zip/${FOLDER}")
file(REMOVE_RECURSE "${work}/windows-zip")
file(MAKE_DIRECTORY "${staging}")

file(COPY_FILE "${PROGRAM}" "${staging}/zornivex.exe")
# The debug information is for us, not for the download.
if(STRIP)
  execute_process(COMMAND "${STRIP}" --strip-debug "${staging}/zornivex.exe"
                  COMMAND_ERROR_IS_FATAL ANY)
endif()
# Notepad of older Windows shows a text file with bare line feeds as one line.
file(READ "${LICENSE}" licence)
file(CONFIGURE OUTPUT "${staging}/LICENSE.txt" CONTENT "${licence}" @ONLY NEWLINE_STYLE CRLF)
file(COPY_FILE "${README}" "${staging}/README.txt")

file(REMOVE "${OUTPUT}")
execute_process(COMMAND "${CMAKE_COMMAND}" -E tar cf "${OUTPUT}" --format=zip "${FOLDER}"
                WORKING_DIRECTORY "${work}/windows-zip" COMMAND_ERROR_IS_FATAL ANY)
file(REMOVE_RECURSE "${work}/windows-zip")
message(STATUS "windows-zip: ${OUTPUT}")
