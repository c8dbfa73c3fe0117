target_sources(bms_gui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/password_vault.cpp
  ${CMAKE_CURRENT_LIST_DIR}/settings_file.cpp
  ${CMAKE_CURRENT_LIST_DIR}/captions.cpp
  ${CMAKE_CURRENT_LIST_DIR}/main_window.cpp
)
