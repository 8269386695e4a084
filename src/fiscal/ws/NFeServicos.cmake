# The address table of the SEFAZ web services ("NFeServicos", INI form) is generated from the published
# address list in the reference folder and compiled into notivo_fiscal as the Qt resource ":/NFeServicos".
# Sections: NFe_<authority>_<P|H> with "<service>_<version>=<url>" keys; states served by a shared
# authority get only "Usar=NFe_SVRS_P" (or SVAN).
set(_ws_dir "${NOTIVO_REFERENCE_DIR}/webservices")
set(_ws_csv "${_ws_dir}/ws_nfe55.csv")
set(_uf_csv "${_ws_dir}/uf_authority_nfe55.csv")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${_ws_csv}" "${_uf_csv}")

file(STRINGS "${_ws_csv}" _linhas)
list(POP_FRONT _linhas)
set(_secoes "")
foreach(_l IN LISTS _linhas)
  string(REPLACE "," ";" _c "${_l}")
  list(LENGTH _c _n)
  if(NOT _n EQUAL 5)
    continue()
  endif()
  list(GET _c 0 _aut)
  list(GET _c 1 _amb)
  list(GET _c 2 _srv)
  list(GET _c 3 _ver)
  list(GET _c 4 _url)
  set(_sec "NFe_${_aut}_${_amb}")
  string(MAKE_C_IDENTIFIER "${_sec}" _var)
  if(NOT _sec IN_LIST _secoes)
    list(APPEND _secoes "${_sec}")
    set(_conteudo_${_var} "")
  endif()
  string(APPEND _conteudo_${_var} "${_srv}_${_ver}=${_url}\n")
endforeach()

set(_ini "; Endereços dos web services da NF-e 4.00 (modelo 55), produção (P) e homologação (H).\n")
string(APPEND _ini "; Gerado na compilação a partir da lista pública de endereços das autorizadoras.\n")
foreach(_sec IN LISTS _secoes)
  string(MAKE_C_IDENTIFIER "${_sec}" _var)
  string(APPEND _ini "\n[${_sec}]\n${_conteudo_${_var}}")
endforeach()

file(STRINGS "${_uf_csv}" _ufs)
list(POP_FRONT _ufs)
foreach(_l IN LISTS _ufs)
  string(REPLACE "," ";" _c "${_l}")
  list(GET _c 0 _uf)
  list(GET _c 2 _aut)
  if(NOT _aut STREQUAL "own")
    foreach(_amb P H)
      string(APPEND _ini "\n[NFe_${_uf}_${_amb}]\nUsar=NFe_${_aut}_${_amb}\n")
    endforeach()
  endif()
endforeach()

set(_ini_arq "${CMAKE_CURRENT_BINARY_DIR}/NFeServicos.ini")
file(WRITE "${_ini_arq}.tmp" "${_ini}")
file(COPY_FILE "${_ini_arq}.tmp" "${_ini_arq}" ONLY_IF_DIFFERENT)
file(REMOVE "${_ini_arq}.tmp")

set_source_files_properties("${_ini_arq}" PROPERTIES QT_RESOURCE_ALIAS "NFeServicos")
qt_add_resources(notivo_fiscal notivo_fiscal_nfeservicos
  PREFIX "/"
  BASE "${CMAKE_CURRENT_BINARY_DIR}"
  FILES "${_ini_arq}")
