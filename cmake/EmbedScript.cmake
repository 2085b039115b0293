# Writes OUTPUT, a C++ file defining `const char NAME[]` with the bytes of
# INPUT and a terminating zero: a server script embedded as it is in the
# source tree, except that each line sourcing a fragment beside it
# (`. "${0%/*}/FRAGMENT.sh"`) becomes that fragment's text, since the
# server has only what the command carries. Run at build time:
#   cmake -DINPUT=... -DOUTPUT=... -DNAME=... -P EmbedScript.cmake
file(READ "${INPUT}" script)
get_filename_component(folder "${INPUT}" DIRECTORY)
string(REGEX MATCHALL [=[\. "\$\{0%/\*\}/[a-z_]+\.sh"]=] sourcing_lines "${script}")
foreach(line IN LISTS sourcing_lines)
  string(REGEX REPLACE [=[^.*/([a-z_]+\.sh)"$]=] [=[\1]=] fragment_name "${line}")
  file(READ "${folder}/${fragment_name}" fragment)
  string(REPLACE "${line}\n" "${fragment}" script "${script}")
endforeach()
string(HEX "${script}" hex)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
file(WRITE "${OUTPUT}.new"
  "// Generated from ${INPUT}; edit that file.\n"
  "namespace remote_backup {\n"
  "extern const char ${NAME}[];\n"
  "const char ${NAME}[] = {${bytes}0};\n"
  "}  // namespace remote_backup\n")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
