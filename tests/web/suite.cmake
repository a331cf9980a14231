# qv4200 serve, the browser panel: Debian's headless Chromium driven by python3-selenium
# against the panel on the simulator; what the page holds and what the instrument was
# set to are read back with PyVISA, Python's csv, NumPy and h5py.
if(TARGET qv4200 AND TARGET qv4200-sim)
  find_program(DVQV4200_SYSTEM_PYTHON NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)
  if(DVQV4200_SYSTEM_PYTHON)
    add_test(NAME web.panel
      COMMAND ${DVQV4200_SYSTEM_PYTHON} -m unittest -v test_panel
      WORKING_DIRECTORY ${CMAKE_CURRENT_LIST_DIR})
    set_tests_properties(web.panel PROPERTIES TIMEOUT 300 LABELS web
      ENVIRONMENT "QV4200=$<TARGET_FILE:qv4200>;QV4200_SIM=$<TARGET_FILE:qv4200-sim>")
  endif()
endif()
