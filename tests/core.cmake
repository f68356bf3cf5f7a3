# The tester core against in-process doubles of both components.
add_library(test_doubles STATIC doubles/fake_component.cpp)
# The fake view lists the text boxes from the window's layout table.
quenbrook_sees(test_doubles PUBLIC tests window)
target_link_libraries(test_doubles PUBLIC core)
quenbrook_warnings(test_doubles)

quenbrook_test(core_tests
  SOURCES core_value_type_table.cpp core_startup.cpp core_controller.cpp core_variable.cpp
          core_value.cpp core_typed_text.cpp core_com_ptr.cpp core_error_info.cpp
          core_provider_results.cpp
  LIBS test_doubles)
