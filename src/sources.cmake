# Sources of the core library, one per line (src/main.cpp is the executable's own).
set(QUORBEL_CORE_SOURCES
  src/cli.cpp
  src/sdoc/header.cpp
)
