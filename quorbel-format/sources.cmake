# Sources of the document-format library, one per line.
set(QUORBEL_FORMAT_SOURCES
  quorbel-format/src/deflate.cpp
  quorbel-format/src/error.cpp
  quorbel-format/src/inflate.cpp
  quorbel-format/src/internal_error.cpp
  quorbel-format/src/mbcs.cpp
  quorbel-format/src/mbcs_tables.cpp
  quorbel-format/src/names.cpp
  quorbel-format/src/names_exports.cpp
  quorbel-format/src/names_targets.cpp
  quorbel-format/src/palmdoc.cpp
  quorbel-format/src/pdb.cpp
  quorbel-format/src/read/charset.cpp
  quorbel-format/src/seal.cpp
  quorbel-format/src/utf8.cpp
  quorbel-format/src/store.cpp
)
