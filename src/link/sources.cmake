target_sources(bms_gui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/transport.h
  ${CMAKE_CURRENT_LIST_DIR}/serial_transport.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tcp_transport.cpp
  ${CMAKE_CURRENT_LIST_DIR}/link.cpp
  ${CMAKE_CURRENT_LIST_DIR}/panels.cpp
)
