# Source checks that need no build: plain scripts over the tree.
find_package(Python3 REQUIRED COMPONENTS Interpreter)

# GCC 12 destroys temporaries built inside an awaited call twice; the tree must not hold the form,
# and the checker must still see it in its fixtures.
add_test(NAME checks.coawait_forms
  COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tools/check_coawait.py ${PROJECT_SOURCE_DIR}/src)
add_test(NAME checks.coawait_checker
  COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tools/check_coawait.py --self-test
          ${PROJECT_SOURCE_DIR}/tests/data/coawait)
