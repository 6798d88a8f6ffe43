# The libraries without Widgets stay without them: none links the Qt Widgets
# or Gui module or a GUI library (checked when configuring), and none includes
# a Widgets or Gui header or a header of a GUI library, directly or through
# its own headers (checked by kt_check_widget_free on every build).

set(KT_WIDGET_FREE_LIBRARIES kt_platform kt_wire kt_vexlink kt_quenlo kt_comm kt_sim kt_model
                             kt_app_core kt_chains kt_transfer_chain kt_devicedlg_core
                             kt_discovery_core kt_nodeload kt_customview kt_compare)
set(KT_GUI_LIBRARIES kt_platform_ui kt_comm_ui kt_app_ui kt_frame kt_app kt_devicedlg_ui
                     kt_nodeload_ui kt_compare_ui)

function(kt_sources_of target out)
  get_target_property(sources ${target} SOURCES)
  get_target_property(dir ${target} SOURCE_DIR)
  set(files)
  foreach(s ${sources})
    if(s MATCHES "\\$<")
      continue()
    endif()
    if(NOT IS_ABSOLUTE "${s}")
      set(s "${dir}/${s}")
    endif()
    if(EXISTS "${s}")
      list(APPEND files "${s}")
    endif()
    get_filename_component(stem "${s}" NAME_WLE)
    get_filename_component(sdir "${s}" DIRECTORY)
    if(EXISTS "${sdir}/${stem}.h")
      list(APPEND files "${sdir}/${stem}.h")
    endif()
  endforeach()
  set(${out} ${files} PARENT_SCOPE)
endfunction()

function(kt_links_of target out)
  set(seen)
  set(todo ${target})
  while(todo)
    list(POP_FRONT todo t)
    if(t IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${t})
    if(TARGET ${t})
      get_target_property(imported ${t} IMPORTED)
      if(imported)
        continue()
      endif()
      get_target_property(links ${t} LINK_LIBRARIES)
      if(links)
        list(APPEND todo ${links})
      endif()
    endif()
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

set(check_files)
foreach(lib ${KT_WIDGET_FREE_LIBRARIES})
  if(NOT TARGET ${lib})
    message(FATAL_ERROR "Widget-free library ${lib} does not exist")
  endif()
  kt_links_of(${lib} links)
  foreach(l ${links})
    if(l MATCHES "^Qt6?::(Widgets|Gui)$" OR l IN_LIST KT_GUI_LIBRARIES)
      message(FATAL_ERROR "${lib} has no Widgets, but links ${l}")
    endif()
  endforeach()
  kt_sources_of(${lib} files)
  list(APPEND check_files ${files})
endforeach()

set(gui_headers)
foreach(lib ${KT_GUI_LIBRARIES})
  if(TARGET ${lib})
    kt_sources_of(${lib} files)
    foreach(f ${files})
      if(f MATCHES "\\.h$")
        list(APPEND gui_headers "${f}")
      endif()
    endforeach()
  endif()
endforeach()

find_path(KT_QT_WIDGETS_DIR QWidget PATH_SUFFIXES QtWidgets HINTS ${Qt6Widgets_INCLUDE_DIRS})
find_path(KT_QT_GUI_DIR QGuiApplication PATH_SUFFIXES QtGui HINTS ${Qt6Gui_INCLUDE_DIRS})

set(list_file "${CMAKE_BINARY_DIR}/widget-free-files.cmake")
file(WRITE "${list_file}"
     "set(KT_CHECK_FILES \"${check_files}\")\n"
     "set(KT_GUI_HEADERS \"${gui_headers}\")\n"
     "set(KT_SOURCE_ROOT \"${CMAKE_SOURCE_DIR}/src\")\n"
     "set(KT_QT_DIRS \"${KT_QT_WIDGETS_DIR};${KT_QT_GUI_DIR}\")\n")
add_custom_target(kt_check_widget_free ALL
  COMMAND ${CMAKE_COMMAND} -DLIST_FILE=${list_file}
          -P ${CMAKE_SOURCE_DIR}/cmake/CheckWidgetFree.cmake
  COMMENT "Checking that the Widget-free libraries include no GUI header"
  VERBATIM)
