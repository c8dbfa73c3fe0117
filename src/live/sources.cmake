target_sources(bms_gui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/status_refresh.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cells.cpp
  ${CMAKE_CURRENT_LIST_DIR}/running_info.cpp
  ${CMAKE_CURRENT_LIST_DIR}/records.cpp
)
