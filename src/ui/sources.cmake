target_sources(bms_gui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/controls.cpp
  ${CMAKE_CURRENT_LIST_DIR}/lamp.cpp
  ${CMAKE_CURRENT_LIST_DIR}/window.cpp
)
