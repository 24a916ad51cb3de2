# The demo's stand-in for the product's own programs (tools/demo/product_program.c),
# versioned and test-signed like the product's files: build/demo-fixtures/product_program.exe.
add_executable(demo_product_program WIN32 ${CMAKE_SOURCE_DIR}/tools/demo/product_program.c
                                          ${CMAKE_SOURCE_DIR}/tools/demo/product_program.rc)
set_target_properties(demo_product_program PROPERTIES OUTPUT_NAME product_program
                      RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/demo-fixtures)
lumora_sign(demo_product_program)
# Everything the demo lays out or starts.
add_custom_target(demo_fixtures)
add_dependencies(demo_fixtures Uninstall DarIR winctl demo_product_program companion_fixtures driver_fixtures
                 startup_fixtures lumora_signing_testdata)
