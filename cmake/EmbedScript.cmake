# Writes OUTPUT, a C++ file defining `const char NAME[]` with the bytes of
# INPUT and a terminating zero: a server script embedded as it is in the
# source tree. Run at build time: cmake -DINPUT=... -DOUTPUT=... -DNAME=... -P
file(READ "${INPUT}" hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
file(WRITE "${OUTPUT}.new"
  "// Generated from ${INPUT}; edit that file.\n"
  "namespace remote_backup {\n"
  "extern const char ${NAME}[];\n"
  "const char ${NAME}[] = {${bytes}0};\n"
  "}  // namespace remote_backup\n")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
