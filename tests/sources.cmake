# Test sources, one per line.
set(QUORBEL_TEST_SUPPORT_SOURCES
  tests/support/bytes.cpp
  tests/support/css_recorder.cpp
  tests/support/pdbdump.cpp
  tests/support/temp_dir.cpp
)

# Tests of the document-format library (links quorbel_format only).
set(QUORBEL_FORMAT_TEST_SOURCES
  tests/format/bytes_test.cpp
  tests/format/decimal_test.cpp
  tests/format/deflate_test.cpp
  tests/format/mbcs_test.cpp
  tests/format/mbcs_threads_test.cpp
  tests/format/names_exports_test.cpp
  tests/format/names_targets_test.cpp
  tests/format/names_test.cpp
  tests/format/palmdoc_test.cpp
  tests/format/parallel_test.cpp
  tests/format/pdb_test.cpp
  tests/format/read_charset_test.cpp
  tests/format/read_kinds_test.cpp
  tests/format/read_names_test.cpp
  tests/format/read_tables_test.cpp
  tests/format/read_test.cpp
  tests/format/read_text_test.cpp
  tests/format/read_threads_test.cpp
  tests/format/seal_test.cpp
  tests/format/store_test.cpp
  tests/format/text_record_test.cpp
  tests/format/utf8_test.cpp
  tests/format/zlib_oracle.cpp
)

# The fuzz targets, by name: tests/fuzz/NAME_fuzz.cpp, seeds and reproducers in
# tests/data/fuzz/NAME/. Each builds into a fuzzer of its own (QUORBEL_FUZZ) and replays its
# stored inputs in the core's tests.
set(QUORBEL_FUZZ_TARGETS
  code_page_decode
  command_line
  css_parse
  deflate_roundtrip
  diag_message
  html_lexer
  image_decode
  inflate
  link_pattern
  lint_pos
  names_key
  page_tree
  pdb_parse
  props_analyze
  re_subset
  read_document
  text_decode
  url
)
set(QUORBEL_FUZZ_SOURCES)
foreach(target IN LISTS QUORBEL_FUZZ_TARGETS)
  list(APPEND QUORBEL_FUZZ_SOURCES tests/fuzz/${target}_fuzz.cpp)
endforeach()

# Tests of the core (tests/support/declarations.cpp, page_recorder.cpp and page_tree.cpp use
# the core, so they are listed here).
set(QUORBEL_TEST_SOURCES
  tests/support/declarations.cpp
  tests/support/page_recorder.cpp
  tests/support/page_tree.cpp
  tests/support/rules.cpp
  ${QUORBEL_FUZZ_SOURCES}
  tests/fuzz/replay_test.cpp
  tests/cli/cli_test.cpp
  tests/cli/end_test.cpp
  tests/cli/events_test.cpp
  tests/cli/options_test.cpp
  tests/codec/codec_test.cpp
  tests/conv/image_kind_test.cpp
  tests/conv/imgload_test.cpp
  tests/conv/kind_test.cpp
  tests/conv/link/files_test.cpp
  tests/conv/link/url_test.cpp
  tests/conv/out/section4_test.cpp
  tests/conv/out/urls_test.cpp
  tests/conv/pix_test.cpp
  tests/conv/pixel_image_test.cpp
  tests/crawl/nocase_test.cpp
  tests/css/builder/encode_test.cpp
  tests/css/builder/links_test.cpp
  tests/css/builder/patterns_test.cpp
  tests/css/builder_test.cpp
  tests/css/cells/close_test.cpp
  tests/css/cells/columns_test.cpp
  tests/css/cells/groups_test.cpp
  tests/css/cells/links_test.cpp
  tests/css/cells/pages_test.cpp
  tests/css/cells/pool_test.cpp
  tests/css/cells/properties_test.cpp
  tests/css/cells_test.cpp
  tests/css/colours_test.cpp
  tests/css/compiler_test.cpp
  tests/css/externals/match_test.cpp
  tests/css/externals_test.cpp
  tests/css/kinds_test.cpp
  tests/css/parser_test.cpp
  tests/css/pcre_test.cpp
  tests/css/properties_test.cpp
  tests/css/tokenizer_test.cpp
  tests/diag/clock_test.cpp
  tests/diag/message_test.cpp
  tests/diag/paths_test.cpp
  tests/diag/timings_test.cpp
  tests/diag/write_test.cpp
  tests/dom/construct_test.cpp
  tests/dom/lexer_test.cpp
  tests/dom/names_test.cpp
  tests/dom/tree_test.cpp
  tests/lex/lex_test.cpp
  tests/lint/codes_test.cpp
  tests/lint/emit_test.cpp
  tests/lint/encoding_test.cpp
  tests/lint/output_test.cpp
  tests/lint_pos/lint_pos_test.cpp
  tests/progress/progress_test.cpp
  tests/props/props_test.cpp
  tests/sdoc/classes_test.cpp
  tests/sdoc/directory_test.cpp
  tests/sdoc/exports_test.cpp
  tests/sdoc/groups_test.cpp
  tests/sdoc/assemble_test.cpp
  tests/sdoc/header_test.cpp
  tests/sdoc/legacy_tables_test.cpp
  tests/sdoc/maps_test.cpp
  tests/sdoc/read_back_test.cpp
  tests/sdoc/runs_test.cpp
  tests/sdoc/tables_test.cpp
  tests/text/text_test.cpp
)

# Tests of threaded code, also run under ThreadSanitizer (a subset of the core's tests).
set(QUORBEL_THREAD_TEST_SOURCES
  tests/format/read_threads_test.cpp
  tests/format/mbcs_threads_test.cpp
  tests/crawl/nocase_test.cpp
  tests/diag/timings_test.cpp
  tests/sdoc/assemble_test.cpp
  tests/format/parallel_test.cpp
)
