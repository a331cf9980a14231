# The documentation: every relative link of the README and of docs/*.md leads to a file
# (and heading) that exists; the header filter keeps every comment; and, where doxygen
# and sphinx-build are installed, the docs target builds into a directory of its own
# with no warning and no broken link, and documents every function of the header.
find_program(DVQV4200_DOCS_TEST_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH)
if(DVQV4200_DOCS_TEST_PYTHON)
  set(_docs_environment "DOCS_SOURCE=${PROJECT_SOURCE_DIR}")
  if(DVQV4200_DOCS_DOXYFILE)
    list(APPEND _docs_environment "DOCS_DOXYFILE=${DVQV4200_DOCS_DOXYFILE}"
         "DOCS_DOXYGEN=${DVQV4200_DOXYGEN}" "DOCS_SPHINX_BUILD=${DVQV4200_SPHINX_BUILD}")
  endif()
  add_test(NAME docs.pages
           COMMAND ${DVQV4200_DOCS_TEST_PYTHON} -m pytest -q -p no:cacheprovider
                   ${CMAKE_CURRENT_LIST_DIR}/test_docs.py)
  set_tests_properties(docs.pages PROPERTIES LABELS docs TIMEOUT 300
                       ENVIRONMENT "${_docs_environment}")
endif()
