# Run after a test program is built: writes the names of its GoogleTest suites into
# OUTPUT as `set(vk_suites ...)`, for the CTest file that registers one entry per suite.
#   cmake -DPROGRAM=<test program> -DOUTPUT=<file> -P list_suites.cmake
execute_process(COMMAND "${PROGRAM}" --gtest_list_tests
                OUTPUT_VARIABLE listing RESULT_VARIABLE result TIMEOUT 60)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} --gtest_list_tests failed (${result}):\n${listing}")
endif()
string(REPLACE "\n" ";" lines "${listing}")
set(suites "")
foreach(line IN LISTS lines)
  # A suite's line starts in the first column and ends its name with a full stop (a
  # typed or parameterised suite may add "  # TypeParam = ...").
  if(line MATCHES "^([^ #][^ ]*)\\.( |$)")
    list(APPEND suites "${CMAKE_MATCH_1}")
  endif()
endforeach()
file(WRITE "${OUTPUT}" "set(vk_suites [==[${suites}]==])\n")
