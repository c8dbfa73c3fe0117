target_sources(bms_gui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/monitor.cpp
)
