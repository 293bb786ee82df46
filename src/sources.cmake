# Sources of the core library, one per line (src/main.cpp is the executable's own).
set(QUORBEL_CORE_SOURCES
  src/cli.cpp
  src/cli/paths.cpp
  src/css/cells.cpp
  src/diag.cpp
  src/diag/clock.cpp
  src/diag/timings.cpp
  src/diag/write.cpp
  src/lint/diagnostic.cpp
  src/sdoc/classes.cpp
  src/sdoc/directory.cpp
  src/sdoc/header.cpp
  src/sdoc/legacy_tables.cpp
  src/sdoc/maps.cpp
  src/sdoc/runs.cpp
  src/sdoc/tables.cpp
)
